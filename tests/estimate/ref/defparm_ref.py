# Reference starting values of vectors started at Gauss-Hermite points or at
# the cut points of Gauss-Hermite weights, computed with mpmath at 50 digits,
# independently of the library: the n-point rule for the standard normal
# density from the roots of the probabilists' Hermite polynomial He_n
# (polyroots) with the weights n! / (n^2 He_(n-1)(x)^2); the cut points are
# the normal quantiles sqrt(2) erfinv(2p - 1) of the running sums of the
# (n + 1)-point weights. Prints the values the tests embed.
# Run: python3 defparm_ref.py
from mpmath import mp, mpf, sqrt, erfinv, factorial, polyroots

mp.dps = 50


def he_coeffs(n):
    """Coefficients of He_n, highest power first: He_j = x He_(j-1) - (j-1) He_(j-2)."""
    a, b = [mpf(1)], [mpf(1), mpf(0)]
    if n == 0:
        return a
    for j in range(2, n + 1):
        c = b + [mpf(0)]
        for i, v in enumerate(a):
            c[i + 2] -= (j - 1) * v
        a, b = b, c
    return b


def he(n, x):
    h0, h1 = mpf(1), x
    if n == 0:
        return h0
    for j in range(2, n + 1):
        h0, h1 = h1, x * h1 - (j - 1) * h0
    return h1


def rule(n):
    xs = sorted(mp.re(r) for r in polyroots(he_coeffs(n), maxsteps=500, extraprec=400))
    ws = [factorial(n) / (n * n * he(n - 1, x) ** 2) for x in xs]
    assert abs(sum(ws) - 1) < mpf(10) ** -30
    return xs, ws


def qnorm(p):
    return sqrt(2) * erfinv(2 * p - 1)


def weights_cuts(n):
    _, ws = rule(n + 1)
    s, out = mpf(0), []
    for i in range(n):
        s += ws[i]
        out.append(qnorm(s))
    return out


def points(n, sd):
    xs, _ = rule(n)
    return [x * sd for x in xs]


def show(title, v):
    print(f"// {title}")
    print("    " + ", ".join(mp.nstr(x, 17) for x in v))


show("GHQ WEIGHTS, DIM = 2", weights_cuts(2))
show("GHQ WEIGHTS, DIM = 3", weights_cuts(3))
show("GHQ WEIGHTS, DIM = 19", weights_cuts(19))
show("GHQ POINTS(STD=2), DIM = 3", points(3, 2))
show("GHQ POINTS(STD=0.5), DIM = 4", points(4, mpf("0.5")))
show("GHQ POINTS(STD=1.5), DIM = 20", points(20, mpf("1.5")))
