#!/usr/bin/env python3
"""Reference log-probabilities and derivatives of trivariate probit blocks
whose correlation derivatives the tail-accurate method once gave wrong
(by factors up to 2,700) after a bound on its work, shared by every
integral of the block, was spent: blocks found by the random search of
bench/tail_worst (seeds 4 and 2, 100,000 blocks each), on the scale the
generator draws them (limits and deviations; locations 0).

With mpmath, whose numbers have no exponent range to underflow. Each
limit is standardised exactly (limit / deviation at the working
precision). The probability is the integral of tailref.py (P3), over the
variate with the narrowest interval outermost (over a wide one first, the
steep conditional probabilities of the near-singular third block leave
the integral right to about 1e-7 only); the derivative in a limit c of
Xi is +-phi(c) times the probability of the other two variates' box
given Xi = c (P2, over its narrower interval outermost), divided by the
deviation; the
derivative in r_ij is the sum over the finite corners of the pair,
signed as the corners, of phi2(ci, cj; r_ij) times the probability of
the third variate's interval given the pair (Plackett's identity), a sum
that cancels in double precision on a narrow box but keeps its digits
here. As an independent check of that form, each correlation
derivative is also taken as the central difference of the probability
itself (steps h and h/2, Richardson's extrapolation), which must agree
to 1e-6; and the probability and the limit derivatives are computed again
with ten more digits, which must agree to 1e-12.

Usage: python3 boundref.py > boundref.inc   (about half an hour)
Test-time tool only; nothing in the build runs it.
"""
import multiprocessing
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tailref  # noqa: E402

INF = mp.inf
DPS = 30

# Limits (lower, upper per equation), deviations, correlations r12, r13,
# r23, as the generator drew them; the comment gives the probability and
# the derivative that came out wrong.
BLOCKS = [
    # 8.8e-95; d/d r13 was -1.5706e-95 for -5.716e-99.
    ([-19.759905660254574, -19.759905658899513, -32.583680419476138, 17.307869034588066,
      -1.0456492287856776, 44.865266210765093],
     [1.0, 1.0, 1.0],
     [-0.55295552335627729, -0.18829100869585536, -0.5890601767258834]),
    # 4.1e-296; d/d r23 was about 120 times too large.
    ([-4.2827352179789687e-05, -4.2822116729441811e-05, -11.918273580211675, -11.918271159837193,
      -17.468515680847204, 18.853798844771347],
     [1.2017537549157621e-06, 1.0, 1.6291205900002845],
     [0.13785707709667561, 0.29679941730309256, -0.46869429347363556]),
    # 2.3e-131; d/d r23 was 1.2% off.
    ([-0.011239421762441942, None, 0.00023664842349011719, 0.00023664842506356643,
      0.91443324717837848, 1.3987871837785046],
     [0.002815165539564078, 1.2471435746676266e-05, 0.039073077052130548],
     [0.88245776256634945, 0.99999334259907779, 0.88330958066446164]),
]

PAIRS = ((0, 1), (0, 2), (1, 2))


def standard(lims, sds):
    lo, hi = [], []
    for o in range(3):
        a, b = lims[2 * o], lims[2 * o + 1]
        lo.append(-INF if a is None else mp.mpf(a) / mp.mpf(sds[o]))
        hi.append(INF if b is None else mp.mpf(b) / mp.mpf(sds[o]))
    return lo, hi


def corrs(rs, k=None, h=0):
    R = {p: mp.mpf(r) for p, r in zip(PAIRS, rs)}
    if k is not None:
        R[PAIRS[k]] += h
    return R


def P3(lo, hi, R):
    """The probability of the box, the variate of the narrowest interval
    integrated over outermost."""
    order = sorted(range(3), key=lambda o: hi[o] - lo[o])
    Ro = {(a, c): tailref.corr(R, order[a], order[c]) for a, c in PAIRS}
    return tailref.P3([lo[o] for o in order], [hi[o] for o in order], Ro)


def P2(l1, u1, l2, u2, r):
    """The probability of the bivariate box, its narrower interval
    integrated over outermost."""
    if u2 - l2 < u1 - l1:
        return tailref.P2(l2, u2, l1, u1, r)
    return tailref.P2(l1, u1, l2, u2, r)


def job(args):
    """One task: ("P", b, k, h) the probability of block b with correlation
    k moved by h; ("dl", b) its limit derivatives; ("dr", b) the Plackett
    forms; ("P+", b) and ("dl+", b) the first two with ten more digits."""
    kind, b = args[0], args[1]
    mp.mp.dps = DPS + 10 if kind.endswith("+") else DPS
    lims, sds, rs = BLOCKS[b]
    lo, hi = standard(lims, sds)
    if kind == "P":
        _, _, k, h = args
        return P3(lo, hi, corrs(rs, k, mp.mpf(h)))
    R = corrs(rs)
    if kind == "P+":
        return P3(lo, hi, R)
    if kind in ("dl", "dl+"):
        out = []
        for o in range(3):
            for e, c in enumerate((lo[o], hi[o])):
                if c in (INF, -INF):
                    out.append(mp.mpf(0))
                    continue
                d = mp.npdf(c) * P2(*tailref.condbox(lo, hi, R, o, c)) / mp.mpf(sds[o])
                out.append(d if e == 1 else -d)
        return out
    return [tailref.plackett(lo, hi, R, i, j) for i, j in PAIRS]


def step(b, k):
    """The step of the central differences in correlation k of block b:
    small beside 1 - |r| and beside the scale on which log P changes."""
    return min(mp.mpf("1e-7"), (1 - abs(mp.mpf(BLOCKS[b][2][k]))) / 100)


def main():
    mp.mp.dps = DPS
    tasks = []
    for b in range(len(BLOCKS)):
        tasks += [("P", b, None, 0), ("dl", b), ("dr", b), ("P+", b), ("dl+", b)]
        for k in range(3):
            h = step(b, k)
            tasks += [("P", b, k, s) for s in (h, -h, h / 2, -h / 2)]
    with multiprocessing.Pool(int(os.environ.get("JOBS", "3"))) as pool:
        res = pool.map(job, tasks, chunksize=1)
    got = dict(zip(tasks, res))
    print("// Trivariate blocks the random search of tail_worst found, on the")
    print("// generator's scale: limits (lower, upper per equation), deviations,")
    print("// correlations r12, r13, r23, log P, d log P / d each limit (0 where")
    print("// infinite), d log P / d each correlation; made by: python3 boundref.py")
    for b, (lims, sds, rs) in enumerate(BLOCKS):
        P = got[("P", b, None, 0)]
        dl, dr = got[("dl", b)], got[("dr", b)]
        assert abs(got[("P+", b)] - P) <= mp.mpf("1e-12") * P, (b, P, got[("P+", b)])
        for x, y in zip(dl, got[("dl+", b)]):
            assert abs(x - y) <= mp.mpf("1e-12") * abs(y), (b, x, y)
        for k in range(3):
            h = step(b, k)
            c1 = (got[("P", b, k, h)] - got[("P", b, k, -h)]) / (2 * h)
            c2 = (got[("P", b, k, h / 2)] - got[("P", b, k, -h / 2)]) / h
            cd = (4 * c2 - c1) / 3
            assert abs(cd - dr[k]) <= mp.mpf("1e-6") * abs(dr[k]) + mp.mpf("1e-14") * P, (b, k, cd, dr[k], P)
        lim = ", ".join("-inf" if v is None and e % 2 == 0 else "inf" if v is None else repr(v)
                        for e, v in enumerate(lims))
        print("    {{%s}, {%s}, {%s}, %s, {%s}, {%s}}," % (
            lim, ", ".join(repr(s) for s in sds), ", ".join(repr(r) for r in rs),
            tailref.fmt(mp.log(P)), ", ".join(tailref.fmt(x / P) for x in dl),
            ", ".join(tailref.fmt(x / P) for x in dr)))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
