# Reference Gauss-Hermite rules for the standard normal density, computed at
# 60 significant digits with mpmath, independently of the library: the zeros
# of the physicists' Hermite polynomial H_n are bracketed by sign changes on
# a fine grid and refined by bisection; the weights are
#   w = 2^(n-1) n! / (n^2 H_(n-1)(t)^2)      (normal density, nodes x = sqrt(2) t)
# then multiplied by 1.7724538509 / sqrt(pi), the ten-decimal square root of
# pi that the library's weight constant uses. Prints C++ table rows of the
# non-positive half, most negative first, as the library stores them.
# Run: python3 gausshermite_ref.py
from mpmath import mp, mpf, sqrt, pi, factorial

mp.dps = 60


def herm(n, t):
    """H_n(t) and H_(n-1)(t) by the physicists' recurrence."""
    h0, h1 = mpf(1), 2 * t
    if n == 0:
        return h0, mpf(0)
    for j in range(2, n + 1):
        h0, h1 = h1, 2 * t * h1 - 2 * (j - 1) * h0
    return h1, h0


def bisect(n, lo, hi, hlo):
    # Plain bisection to far below double precision (the polynomial values
    # themselves run to 1e260 for n = 171, so a residual test would not do).
    for _ in range(220):
        mid = (lo + hi) / 2
        hm = herm(n, mid)[0]
        if hm == 0:
            return mid
        if hm * hlo < 0:
            hi = mid
        else:
            lo, hlo = mid, hm
    return (lo + hi) / 2


def rule(n):
    # Non-negative zeros: grid on [0, sqrt(2n+1) + 1].
    top = sqrt(2 * n + 1) + 1
    steps = 20000
    roots = []
    if n % 2 == 1:
        roots.append(mpf(0))
    prev_t = mpf(top) / steps * mpf("0.5")
    prev_h = herm(n, prev_t)[0]
    for s in range(1, steps + 1):
        t = mpf(top) * s / steps
        h = herm(n, t)[0]
        if prev_h == 0:
            pass
        elif h * prev_h < 0:
            roots.append(bisect(n, prev_t, t, prev_h))
        prev_t, prev_h = t, h
    assert len(roots) == (n + 1) // 2, (n, len(roots))
    full = sorted([-r for r in roots] + [r for r in roots if r != 0])
    assert len(full) == n
    out = []
    total = mpf(0)
    for t in full:
        w = mpf(2) ** (n - 1) * factorial(n) / (n * n * herm(n, t)[1] ** 2)
        total += w
        out.append((sqrt(2) * t, w))
    assert abs(total - 1) < mpf(10) ** -40, total
    scale = mpf("1.7724538509") / sqrt(pi)
    return [(x, w * scale) for x, w in out], total * scale


for n in (1, 2, 3, 12, 20, 171):
    r, total = rule(n)
    print(f"// n = {n}: weights sum to {mp.nstr(total, 20)}")
    for x, w in r[: (n + 1) // 2]:
        print(f"    {{{mp.nstr(x, 20, min_fixed=-3, max_fixed=3)}, {mp.nstr(w, 20)}}},")
