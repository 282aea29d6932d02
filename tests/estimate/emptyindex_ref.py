# Reference log-likelihoods of the models of test_runedges.cpp over the six
# observations of its data (d binary, n a count), in 50-digit arithmetic
# (mpmath):
# - a logit or probit model whose index is 0, and a multinomial logit model
#   of d with one equation whose index is 0 beside the omitted category:
#   every outcome has probability 1/2, so ln L = 6 ln(1/2);
# - a Poisson model whose index is 0 (incidence exp(0) = 1, no exposure):
#   ln L = sum(-1 - ln n!);
# - the Poisson model with index b0 at b0 = -1 (the grid point that
#   succeeds): ln L = sum(n b0 - exp(b0) - ln n!), and its maximum at
#   b0 = ln(mean n).
import mpmath as mp

mp.mp.dps = 50
d = [1, 0, 1, 0, 1, 0]
n = [0, 3, 1, 2, 0, 4]
half = 6 * mp.log(mp.mpf(1) / 2)
pois0 = mp.fsum(-1 - mp.log(mp.factorial(k)) for k in n)
def pois(b):
    return mp.fsum(k * b - mp.exp(b) - mp.log(mp.factorial(k)) for k in n)
bhat = mp.log(mp.mpf(sum(n)) / len(n))
print("logit/probit/multinomial logit index 0:", mp.nstr(half, 17))
print("Poisson index 0:", mp.nstr(pois0, 17))
print("Poisson at b0 = -1:", mp.nstr(pois(-1), 17))
print("Poisson maximum: b0 =", mp.nstr(bhat, 17), "ln L =", mp.nstr(pois(bhat), 17))
