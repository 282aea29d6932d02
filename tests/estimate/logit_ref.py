# Reference maximum of the logistic-regression test surface of test_opt.cpp,
# by Newton's method in 50-digit arithmetic (mpmath): P(y=1) = 1/(1+exp(-(b0
# + b1 x))). Prints b0, b1 and the log-likelihood at the maximum.
import mpmath as mp

mp.mp.dps = 50
xs = [-2, -1, -0.5, 0, 0.5, 1, 1.5, 2, 3]
ys = [0, 0, 1, 0, 1, 0, 1, 1, 1]
b = mp.matrix([0, 0])
for _ in range(60):
    g = mp.matrix([0, 0])
    H = mp.matrix(2, 2)
    for x, y in zip(xs, ys):
        x = mp.mpf(x)
        p = 1 / (1 + mp.exp(-(b[0] + b[1] * x)))
        r = y - p
        g[0] += r
        g[1] += r * x
        w = p * (1 - p)
        H[0, 0] -= w
        H[0, 1] -= w * x
        H[1, 0] -= w * x
        H[1, 1] -= w * x * x
    b = b - mp.lu_solve(H, g)
lnl = mp.mpf(0)
for x, y in zip(xs, ys):
    p = 1 / (1 + mp.exp(-(b[0] + b[1] * mp.mpf(x))))
    lnl += mp.log(p) if y == 1 else mp.log(1 - p)
print(mp.nstr(b[0], 17), mp.nstr(b[1], 17), mp.nstr(lnl, 17))
