# References of test_overflow.cpp, in mpmath.
#
# 1. The negative binomial's log-gamma terms of a count of 2 at a size P
# from 1 to 1e307: for each predictor x (a double, printed exactly) of the
# size P = exp(x) (form 3) the value log Gamma(P + 2) - log Gamma(P) -
# log Gamma(3) and its derivative by x, P (psi(P + 2) - psi(P)), in
# 400-digit arithmetic (P + 2 keeps its digits). Form 2 takes
# P = 1 / exp(x): the same value at -x, the derivative negated.
#
# 2. log P(X1 < h1, X2 < h2, X3 < h3) of a trivariate normal block far in
# the tail (the block a trivariate probit fit stepped into, its second and
# third variates reflected), as the integral over X1 of its density times
# the conditional bivariate probability, itself an integral of the density
# times Phi; 30 digits. Below h1 - 3 the integrand is below e^-110 of its
# value at h1.
import mpmath as mp

mp.mp.dps = 400
for k in [0, 1, 5, 50, 100, 150, 154, 154.2, 155, 200, 250, 300, 307.5]:
    x = float(mp.log(mp.mpf(10) ** k))
    P = mp.exp(mp.mpf(x))
    v = mp.loggamma(P + 2) - mp.loggamma(P) - mp.loggamma(3)
    d = P * (mp.digamma(P + 2) - mp.digamma(P))
    print("{%r, %s, %s}," % (x, mp.nstr(v, 20), mp.nstr(d, 20)))

mp.mp.dps = 30


def bvn(a, b, r):
    s = mp.sqrt(1 - r * r)
    return mp.quad(lambda y: mp.npdf(y) * mp.ncdf((b - r * y) / s), [-mp.inf, a])


def lntvn(h, r12, r13, r23):
    s12 = mp.sqrt(1 - r12**2)
    s13 = mp.sqrt(1 - r13**2)
    rho = (r23 - r12 * r13) / (s12 * s13)
    f = lambda x: mp.npdf(x) * bvn((h[1] - r12 * x) / s12, (h[2] - r13 * x) / s13, rho)
    return mp.log(mp.quad(f, [h[0] - 3, h[0] - 1, h[0] - 0.2, h[0]]))


h = [mp.mpf(-37.699152437942168 / 1.0013847274579633), mp.mpf(1.2501918317107112),
     mp.mpf(0.4287680193996139)]
print(repr(float(h[0])), mp.nstr(lntvn(h, mp.mpf(-0.4), mp.mpf(-0.3), mp.mpf(-0.55916471535202295)), 20))
