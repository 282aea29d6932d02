#!/usr/bin/env python3
"""Reference values for the far-tail likelihood tests (test_tails.cpp):
one-record models whose contributions lie where the working-precision
forms underflow or cancel, evaluated in 60-digit arithmetic with mpmath.
Prints the numbers the tests embed; run from the repository root:
    python3 tests/oracles/tails_oracle.py
"""
from mpmath import mp, mpf, ncdf, npdf, log, exp, expm1, loggamma, digamma, diff

mp.dps = 60


def show(name, lnl, grad):
    print("%s: lnl %s" % (name, mp.nstr(lnl, 17)))
    for i, g in enumerate(grad):
        print("   grad %d %s" % (i + 1, mp.nstr(g, 17)))


def logphi(z):
    return log(ncdf(z))


# Probit-family contributions at indices whose probability is subnormal.
# probit y = 1 at b, y = 0 at b: log Phi(b), log Phi(-b); parameter b.
for b, y in ((-38, 1), (38, 0), (-37.8, 1)):
    b = mpf(b)
    f = lambda t: logphi(t if y == 1 else -t)
    show("probit y=%d b=%s" % (y, b), f(b), [diff(f, b)])

# Ordered probit, thresholds c1 < c2, eta = g (x = 1): lowest category
# Phi(c1 - g); middle category Phi(c2 - g) - Phi(c1 - g).
def oprob_low(c1, c2, g):
    return logphi(c1 - g)


def oprob_mid(c1, c2, g):
    return log(ncdf(c2 - g) - ncdf(c1 - g))


for name, fn, v in (("oprobit low", oprob_low, (0, 1, 38)),
                    ("oprobit mid", oprob_mid, (0, 0.4, 38))):
    v = [mpf(x) for x in v]
    grads = []
    for i in range(3):
        def fi(t, i=i):
            w = list(v)
            w[i] = t
            return fn(*w)
        grads.append(diff(fi, v[i]))
    show(name + " " + str(v), fn(*v), grads)

# Tobit with lower limit 0, outcome at the limit: log Phi((0 - b) / s);
# parameters b, s.
for b, s in ((38, 1), (76, 2)):
    b, s = mpf(b), mpf(s)
    show("tobit b=%s s=%s" % (b, s), logphi(-b / s),
         [diff(lambda t: logphi(-t / s), b), diff(lambda t: logphi(-b / t), s)])

# Binomial with the NORMPROB link, k successes of n: k log Phi(b) +
# (n - k) log Phi(-b) (no binomial coefficient in the derivative; the
# reported log-likelihood adds log C(n, k)).
for b, k, n in ((-38, 1, 3), (38, 2, 3)):
    b = mpf(b)
    f = lambda t: k * logphi(t) + (n - k) * logphi(-t)
    show("binom normprob b=%s k=%d n=%d" % (b, k, n),
         f(b) + log(mp.binomial(n, k)), [diff(f, b)])

# Three records y = 1, 0, 0 of the intercept probit: the maximum.
bhat = -mp.sqrt(2) * mp.erfinv(mpf(1) / 3)
bhat = mp.findroot(lambda t: diff(lambda u: logphi(u) + 2 * logphi(-u), t), mpf(-0.43))
print("three-record probit maximum b %s lnl %s" %
      (mp.nstr(bhat, 12), mp.nstr(logphi(bhat) + 2 * logphi(-bhat), 12)))


# Hazard: log-hazard b0 t up to the node 1, then b0 + b1 (t - 1); H(t) the
# cumulative hazard. An event in (d1, d2]: log(exp(-H(d1)) - exp(-H(d2))).
def seg(s, L):
    return L if s == 0 else expm1(s * L) / s


def H(t, b0, b1):
    if t <= 1:
        return seg(b0, t)
    return seg(b0, mpf(1)) + exp(b0) * seg(b1, t - 1)


def event(d1, d2, b0, b1):
    # The window's hazard can lie 100 digits below the cumulative one:
    # 400 digits keep the difference.
    with mp.workdps(400):
        h1 = H(d1, b0, b1)
        w = H(d2, b0, b1) - h1
        return -h1 + log(-expm1(-w))


for d1, d2, b0, b1 in ((5, 6, 0, -50), (5, 6, 0, -30), (2, 3, mpf('0.5'), -20)):
    d1, d2, b0, b1 = mpf(d1), mpf(d2), mpf(b0), mpf(b1)
    show("hazard event (%s,%s] b0=%s b1=%s" % (d1, d2, b0, b1), event(d1, d2, b0, b1),
         [diff(lambda t: event(d1, d2, t, b1), b0), diff(lambda t: event(d1, d2, b0, t), b1)])

for b1 in (50, 80):
    print("hazard censored 10 slope %d: lnl %s" % (b1, mp.nstr(-H(mpf(10), 0, mpf(b1)), 20)))


# Negative binomial, dispersion a = exp(a0), mean mu = exp(b0): the full
# log-likelihood with its log-gamma terms, derivatives by a0 and b0.
def negbin(y, a0, b0):
    a, mu = exp(a0), exp(b0)
    r = 1 / a
    p = 1 / (1 + a * mu)
    return loggamma(y + r) - loggamma(r) - loggamma(y + 1) + r * log(p) + y * log(1 - p)


for y, a, mu in ((5, mpf('1e-8'), 5), (100000, mpf('1e-8'), 100000),
                 (100000, mpf('1e-5'), 90000), (3, mpf('1e-4'), 2), (40, mpf('1e-6'), 50),
                 (7, mpf('0.5'), 3)):
    # The parameters as the test gives them, rounded to doubles.
    a0, b0 = mpf(float(log(a))), mpf(float(log(mpf(mu))))
    show("negbin y=%d a=%s mu=%s (a0 %s b0 %s)" % (y, a, mu, mp.nstr(a0, 20), mp.nstr(b0, 20)),
         negbin(y, a0, b0),
         [diff(lambda t: negbin(y, t, b0), a0), diff(lambda t: negbin(y, a0, t), b0)])
