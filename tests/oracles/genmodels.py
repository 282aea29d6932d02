#!/usr/bin/env python3
"""Generated models for the differential test of the likelihood.

Each seed gives a small random model: one to three outcome classes among
probit, ordered probit, logit, Poisson, continuous and multinomial logit
(up to five models, some taking only the units of one kind by KEEP IF); one
to three data levels; integrated normal residuals of one to three
dimensions, some with a loading parameter, drawn per observation (_id or
_LEVEL 1), per cluster of records (DRAW=cls), per record (DRAW=rec or
_LEVEL 2), per level-3 unit or independently per outcome (_IID);
non-integrated normal residuals (an own residual per outcome, a correlated
block of two or three shared by the models of one unit, a residual shared by
the whole observation); sometimes an integrated distribution that enters the
continuous models without being integrated out of them; the MODEL
statements in shuffled order; two to six outcomes per case; a few dozen
cases.  The script writes the data (raw text for kezprep), the control file,
random parameter values and, computed here, the log-likelihood and its
gradient, or what the program must do instead: fail the evaluation with the
probit block-size message, or stop the data pass with the message of a rule
of the language (two independent draws of one distribution in one outcome).

The log-likelihood is computed from the model's mathematics, never from the
program's code.  Given the integrated residuals, the outcomes are
independent except the probit-family and continuous outcomes that share
non-integrated normal residuals: their residuals are jointly normal with
covariance C (shared draws of a distribution covary by its covariance
matrix; a probit outcome without a residual of its own has the standard
normal one).  The continuous outcomes contribute their joint normal density
with covariance S = C_cc; the probit outcomes, given the continuous
residuals e, are normal with mean C_pc S^-1 e and covariance
E = C_pp - C_pc S^-1 C_cp, and contribute the probability of their
intervals, jointly within each connected group of E (one, two or three
outcomes: the univariate, bivariate or trivariate normal distribution
function, the last two by Gauss-Legendre quadrature of Plackett's identity
dPhi_k/dr_ij = phi_2(h_i, h_j; r_ij) Phi(h_k given h_i, h_j) along the
straight path from the identity).  A group of more than three outcomes
cannot be evaluated: the program must fail the evaluation with its
block-size message.

The integrated residuals are integrated by the product rule of the
Gauss-Hermite rule (roots of H_n times sqrt 2, weights over sqrt pi) over
the dimensions of each distribution that the case uses, the residual vector
being L z with L the lower Cholesky factor of the covariance of those
dimensions.  Draws nest by the data hierarchy (observation, cluster, record,
level-3 unit, single outcome); each factor of the likelihood (one outcome,
the continuous density, one probit group) is evaluated inside the deepest
draw it depends on, and every sum over nodes is taken on the log scale.
A model whose factors do not lie on one path of draws is not generated.
An integrated distribution that also enters continuous models without being
integrated out of them is integrated given the continuous residuals e: its
rule is applied to its conditional distribution, mean G S^-1 e and
covariance Sigma - G S^-1 G', G its covariance with the continuous
residuals.

The log-likelihood is evaluated at 30 digits.  The gradient is the
five-point central difference of the same evaluator in double precision
(mpmath's fp context) with step 1e-3 (relative); against differences at 30
digits it is good to about 1e-9 relative, far inside the 1e-6 the test asks.

    python3 tests/oracles/genmodels.py --count 330 > tests/fixtures/genmodels.txt
    python3 tests/oracles/genmodels.py --count 49 --first 5001 | tail -n +3 \
        >> tests/fixtures/genmodels.txt    # the probit-block stress seeds
    python3 tests/oracles/genmodels.py --seed 17 --show     # one model
    python3 tests/oracles/genmodels.py --seed 17 --obs 1 > one.txt
        # its first observation only; replay with KEZ_GENMODELS=one.txt

Needs mpmath (Debian: python3-mpmath).
"""
import argparse
import itertools
import multiprocessing
import random
import sys

from mpmath import fp, mp, mpf, sqrt, hermite, polyroots, factorial
from mpmath.calculus.quadrature import GaussLegendre

mp.dps = 30

# The arithmetic of the evaluator: mpmath's multiprecision context for the
# log-likelihood, its double-precision context (same functions) for the
# differences that give the gradient.
C = mp
CLASSES = ["probit", "oprobit", "logit", "poisson", "cont", "mnlogit"]
PROBITS = ("probit", "oprobit")
BLOCK_MESSAGE = "are larger in your model"
FOCUS = 5001
STOP_APART = "do not lie on one path of nested distributions"
STOP_DRAWS = "multiple draws of an integrated distribution are not allowed"

# ---------------------------------------------------------------------------
# Quadrature rules


_GH = {}


def gausshermite(n):
    """The rule of n points in the current arithmetic."""
    key = (n, C is fp)
    if key not in _GH:
        _GH[key] = [(C.mpf(z), C.mpf(w)) for z, w in gausshermite_mp(n)]
    return _GH[key]


_GHMP = {}


def gausshermite_mp(n):
    """Standard-normal Gauss-Hermite rule of n points: roots of the
    physicists' H_n times sqrt 2, weights 2^(n-1) n! / (n^2 H_(n-1)(x)^2)
    (the physicists' weights over sqrt pi)."""
    if n not in _GHMP:
        with mp.workdps(60):
            # H_n by the recurrence on coefficient lists (highest first).
            h0, h1 = [mpf(1)], [mpf(2), mpf(0)]
            for k in range(1, n):
                nxt = [2 * c for c in h1] + [mpf(0)]
                for i, c in enumerate(h0):
                    nxt[i + 2] -= 2 * k * c
                h0, h1 = h1, nxt
            roots = sorted(polyroots(h1, maxsteps=200, extraprec=200),
                           key=lambda r: mp.re(r))
            rule = []
            for r in roots:
                x = mp.re(r)
                for _ in range(3):  # Newton polish
                    x -= hermite(n, x) / (2 * n * hermite(n - 1, x))
                w = 2 ** (n - 1) * factorial(n) / (n * n * hermite(n - 1, x) ** 2)
                rule.append((sqrt(2) * x, w))
        _GHMP[n] = [(+z, +w) for z, w in rule]
    return _GHMP[n]


_GL = {}


def gausslegendre():
    """24-point Gauss-Legendre rule on [0, 1]."""
    key = C is fp
    if key not in _GL:
        nodes = GaussLegendre(mp).calc_nodes(4, mp.prec)
        _GL[key] = [(C.mpf((x + 1) / 2), C.mpf(w / 2)) for x, w in nodes]
    return _GL[key]


# ---------------------------------------------------------------------------
# Normal distribution functions


def phi2(a, b, r):
    q = 1 - r * r
    return C.exp(-(a * a - 2 * r * a * b + b * b) / (2 * q)) / (2 * C.pi * C.sqrt(q))


def Phi2(a, b, r):
    """Bivariate standard normal distribution function, finite limits."""
    s = 0
    for t, w in gausslegendre():
        s += w * phi2(a, b, t * r)
    return C.ncdf(a) * C.ncdf(b) + r * s


def Phi3(h, R):
    """Trivariate standard normal distribution function, finite limits,
    correlation matrix R, by Plackett's identity along R(t) = I + t(R - I)."""
    pairs = [(0, 1, 2), (0, 2, 1), (1, 2, 0)]
    s = 0
    for t, w in gausslegendre():
        for i, j, k in pairs:
            rij, rik, rjk = t * R[i][j], t * R[i][k], t * R[j][k]
            q = 1 - rij * rij
            mu = (rik * (h[i] - rij * h[j]) + rjk * (h[j] - rij * h[i])) / q
            var = 1 - (rik * rik - 2 * rij * rik * rjk + rjk * rjk) / q
            s += w * R[i][j] * phi2(h[i], h[j], rij) * C.ncdf((h[k] - mu) / C.sqrt(var))
    return C.ncdf(h[0]) * C.ncdf(h[1]) * C.ncdf(h[2]) + s


def orthant(h, R):
    """P(X_i <= h_i for all i), X standard normal with correlations R; limits
    may be +-Infinity."""
    if any(x == -C.inf for x in h):
        return C.mpf(0)
    keep = [i for i, x in enumerate(h) if x != C.inf]
    h = [h[i] for i in keep]
    R = [[R[i][j] for j in keep] for i in keep]
    if len(h) == 0:
        return C.mpf(1)
    if len(h) == 1:
        return C.ncdf(h[0])
    if len(h) == 2:
        return Phi2(h[0], h[1], R[0][1])
    return Phi3(h, R)


def rectangle(lo, hi, R):
    """P(lo_i < X_i <= hi_i for all i) by inclusion and exclusion over the
    corners of the rectangle."""
    n = len(lo)
    if n == 1:
        a, b = lo[0], hi[0]
        if a > 0:  # the upper tail, without cancellation
            return C.ncdf(-a) - (C.ncdf(-b) if b != C.inf else 0)
        return (C.ncdf(b) if b != C.inf else 1) - (C.ncdf(a) if a != -C.inf else 0)
    p = C.mpf(0)
    for choice in itertools.product((0, 1), repeat=n):
        if any(c == 1 and lo[i] == -C.inf for i, c in enumerate(choice)):
            continue
        corner = [lo[i] if c else hi[i] for i, c in enumerate(choice)]
        p += (-1) ** sum(choice) * orthant(corner, R)
    return p


def logsumexp(terms):
    m = max(terms)
    if m == -C.inf:
        return m
    return m + C.log(sum(C.exp(t - m) for t in terms))


def lower_cholesky(A):
    n = len(A)
    L = [[C.mpf(0)] * n for _ in range(n)]
    for i in range(n):
        for j in range(i + 1):
            s = A[i][j] - sum(L[i][k] * L[j][k] for k in range(j))
            L[i][j] = C.sqrt(s) if i == j else s / L[j][j]
    return L


def inverse_logdet(A):
    """Inverse and log determinant of a symmetric positive definite matrix,
    through its Cholesky factor."""
    n = len(A)
    L = lower_cholesky(A)
    # Inverse of L by forward substitution, then A^-1 = L^-T L^-1.
    Li = [[C.mpf(0)] * n for _ in range(n)]
    for j in range(n):
        Li[j][j] = 1 / L[j][j]
        for i in range(j + 1, n):
            Li[i][j] = -sum(L[i][k] * Li[k][j] for k in range(j, i)) / L[i][i]
    inv = [[sum(Li[k][i] * Li[k][j] for k in range(max(i, j), n)) for j in range(n)]
           for i in range(n)]
    return inv, 2 * sum(C.log(L[i][i]) for i in range(n))


# ---------------------------------------------------------------------------
# The generated model


class Dist:
    def __init__(self, name, dim, integrated, draw):
        self.name, self.dim, self.integrated, self.draw = name, dim, integrated, draw
        self.points = []
        self.par1 = None  # first parameter (0-based)

    def dimname(self, k):
        return self.name if self.dim == 1 else self.name + "abc"[k]

    def cov(self, th):
        d = self.dim
        sd = th[self.par1:self.par1 + d]
        C = [[sd[i] * sd[i] if i == j else None for j in range(d)] for i in range(d)]
        p = self.par1 + d
        for i in range(d):
            for j in range(i + 1, d):
                C[i][j] = C[j][i] = sd[i] * sd[j] * th[p]
                p += 1
        return C


class Term:
    """One residual term of an equation: dimension k of dist, times the
    parameter coef (None: times 1)."""

    def __init__(self, dist, k, coef=None, integrated=None):
        self.dist, self.k, self.coef = dist, k, coef
        # A residual of an integrated distribution in a continuous model is
        # not integrated out of it.
        self.integrated = dist.integrated if integrated is None else integrated

    def value(self, th):
        return 1 if self.coef is None else th[self.coef]


class Eq:
    def __init__(self, icpt, slope):
        self.icpt, self.slope, self.terms = icpt, slope, []

    def xb(self, th, x):
        v = th[self.slope] * x
        return v + th[self.icpt] if self.icpt is not None else v


class Model:
    def __init__(self, cls, number):
        self.cls, self.number = cls, number
        self.eqs = []
        self.cuts = None  # first threshold parameter of an ordered probit
        self.keep = None  # the kind of unit it takes (None: every unit)


DRAW_TEXT = {"id": "DRAW=_id", "L1": "DRAW=_LEVEL 1", "cls": "DRAW=cls", "rec": "DRAW=rec",
             "L2": "DRAW=_LEVEL 2", "L3": "DRAW=_LEVEL 3", "iid": "DRAW=_IID"}
OBS_DRAWS = ("id", "L1")


class Generated:
    pass


def generate(seed):
    rnd = random.Random(seed)
    g = Generated()
    g.seed = seed
    g.nlev = rnd.choice([1, 2, 2, 3])
    nclass = rnd.choice([1, 2, 2, 3])
    classes = rnd.sample(CLASSES, nclass)
    # Seeds from FOCUS on stress correlated probit blocks: two or three
    # probit-family models beside up to two others.
    focus = seed >= FOCUS
    if focus:
        classes = [rnd.choice(PROBITS) for _ in range(rnd.choice([2, 2, 3]))]
        classes += rnd.sample(CLASSES, rnd.choice([0, 1, 1, 2]))
    # Sometimes a second model of a class already chosen.
    for p in (0.35, 0.3):
        if rnd.random() < p and len(classes) < 5:
            classes.append(rnd.choice(classes))
    if g.nlev == 1 and len(classes) == 1:
        classes.append(rnd.choice(CLASSES))
    g.models = [Model(c, i + 1) for i, c in enumerate(classes)]
    # Some models take only the units of one kind (KEEP IF k == ...).
    for m in g.models:
        if rnd.random() < 0.35:
            m.keep = rnd.randint(1, 2)
    nm = len(g.models)
    has_cont = any(m.cls == "cont" for m in g.models)
    has_prob = any(m.cls in PROBITS for m in g.models)

    names, values, defs = [], [], []

    def par(name, value):
        names.append(name)
        values.append(value)
        return len(names) - 1

    def coef():
        return round(rnd.uniform(-0.8, 0.8), 4)

    # Model parameters.
    for m in g.models:
        neq = 2 if m.cls == "mnlogit" else 1
        for e in range(neq):
            tag = "%d%s" % (m.number, "ab"[e] if neq > 1 else "")
            icpt = None
            if m.cls != "oprobit":
                icpt = par("a" + tag, coef())
                defs.append("DEFINE PARAMETER a%s;" % tag)
            slope = par("b" + tag, coef())
            defs.append("DEFINE PARAMETER b%s;" % tag)
            m.eqs.append(Eq(icpt, slope))
        if m.cls == "oprobit":
            c1 = round(rnd.uniform(-1.5, -0.5), 4)
            c2 = round(c1 + rnd.uniform(0.4, 1.2), 4)
            c3 = round(c2 + rnd.uniform(0.4, 1.2), 4)
            m.cuts = par("c%d1" % m.number, c1)
            par("c%d2" % m.number, c2)
            par("c%d3" % m.number, c3)
            defs.append("DEFINE VECTOR c%d; DIM = 3; INCREASING;" % m.number)

    # Draw kinds by the data levels.
    shared = list(OBS_DRAWS)
    if g.nlev >= 2:
        shared += ["cls", "rec", "L2"]
    if g.nlev == 3:
        shared += ["L3"]
    unit_draws = {1: ["id", "L1"], 2: ["rec", "L2"], 3: ["L3"]}[g.nlev]

    dists = []

    def newdist(name, dim, integrated, draw):
        d = Dist(name, dim, integrated, draw)
        dists.append(d)
        return d

    # Integrated distributions. With conditional integration the first is
    # drawn per observation and enters the continuous models without being
    # integrated out of them (RES), the others only as INTRES elsewhere.
    nint = rnd.choice([0, 1, 1, 1, 2, 2])
    condint = (has_cont and nint > 0 and any(m.cls != "cont" for m in g.models)
               and rnd.random() < 0.3)
    for i in range(nint):
        dim = rnd.choice([1, 1, 2, 2, 3])
        draw = rnd.choice(shared + ["iid"])
        if condint and i == 0:
            dim = rnd.choice([1, 2])
            draw = rnd.choice(OBS_DRAWS)
        d = newdist("u%d" % (i + 1), dim, True, draw)
        obslevel = draw in OBS_DRAWS
        users = []
        for m in g.models:
            if m.cls == "cont" and condint and i == 0:
                k = rnd.randrange(dim)
                m.eqs[0].terms.append(Term(d, k, None, False))
                continue
            if m.cls == "cont" and (not obslevel or condint):
                continue
            if m.cls in PROBITS and has_cont and not obslevel:
                continue
            if rnd.random() < 0.7:
                users.append(m)
        if not users:
            for m in g.models:
                m.eqs[0].terms = [t for t in m.eqs[0].terms if t.dist is not d]
            dists.pop()
            condint = condint and i > 0
            continue
        for m in users:
            for eq in m.eqs:
                if m.cls == "mnlogit" and rnd.random() < 0.3:
                    continue
                loading = None
                if rnd.random() < 0.15:
                    loading = "l%d%d" % (len(dists), len(names))
                k = rnd.randrange(dim)
                eq.terms.append(Term(d, k, loading))
        if not any(t.dist is d and t.integrated for m in g.models for e in m.eqs
                   for t in e.terms):
            for m in g.models:
                for e in m.eqs:
                    e.terms = [t for t in e.terms if t.dist is not d]
            dists.pop()
            condint = condint and i > 0
    # Non-integrated residuals: per probit and continuous model an own one,
    # a dimension of a correlated block shared within the unit, or (probit)
    # the implicit standard normal one.
    modes = {}
    for m in g.models:
        if m.cls in PROBITS:
            modes[m.number] = rnd.choice(["implicit", "implicit", "own", "block", "block"] +
                                         ["block"] * 3 * focus)
        elif m.cls == "cont":
            modes[m.number] = "own" if condint else rnd.choice(["own", "own", "ownblock"])
    inblock = [m for m in g.models if modes.get(m.number) in ("block", "ownblock")]
    if len(inblock) > 3:
        inblock = inblock[:3]
    if len(inblock) >= 2:
        b = newdist("e", len(inblock), False, rnd.choice(unit_draws))
        for k, m in enumerate(inblock):
            loading = "lb" if rnd.random() < 0.2 else None
            m.eqs[0].terms.append(Term(b, k, loading))
    for m in g.models:
        mode = modes.get(m.number)
        own = mode in ("own", "ownblock") or (mode == "block" and m not in inblock)
        if own:
            d = newdist("p%d" % m.number, 1, False, "iid")
            m.eqs[0].terms.append(Term(d, 0))
    # A residual shared by the whole observation in some non-implicit ones.
    if g.nlev >= 2 and rnd.random() < 0.35:
        cands = [m for m in g.models if m.cls == "cont" or
                 (m.cls in PROBITS and not condint and
                  any(not t.integrated for t in m.eqs[0].terms))]
        if cands:
            d = newdist("g", 1, False, rnd.choice(OBS_DRAWS))
            for m in rnd.sample(cands, rnd.randint(1, len(cands))):
                m.eqs[0].terms.append(Term(d, 0, "lg" if rnd.random() < 0.2 else None))

    # Parameters of the loadings, then of the distributions, in definition
    # order.
    nload = 0
    for m in g.models:
        for e in m.eqs:
            for t in e.terms:
                if t.coef is not None:
                    nload += 1
                    nm_ = "l%d" % nload
                    t.coef = par(nm_, round(rnd.choice([-1, 1]) * rnd.uniform(0.5, 1.4), 4))
                    defs.append("DEFINE PARAMETER %s;" % nm_)
    for d in dists:
        d.par1 = len(names)
        for k in range(d.dim):
            par("s%s%d" % (d.name, k + 1), round(rnd.uniform(0.4, 1.4), 4))
        while True:
            rs = [round(rnd.uniform(-0.6, 0.6), 4) for _ in range(d.dim * (d.dim - 1) // 2)]
            if d.dim < 3:
                break
            r12, r13, r23 = rs
            if 1 - r12 ** 2 - r13 ** 2 - r23 ** 2 + 2 * r12 * r13 * r23 > 0.15:
                break
        p = 0
        for i in range(d.dim):
            for j in range(i + 1, d.dim):
                par("r%s%d%d" % (d.name, i + 1, j + 1), rs[p])
                p += 1
        if d.integrated:
            per = {1: (3, 8), 2: (3, 5), 3: (2, 3)}[d.dim]
            d.points = [rnd.randint(*per) for _ in range(d.dim)]
        defs.append(d)  # written by kez_text
    g.dists, g.names, g.values, g.defs = dists, names, values, defs

    # Keep the integrated work small: the nodes along the deepest path.
    while True:
        work = 1
        for d in dists:
            if d.integrated:
                n = 1
                for p in d.points:
                    n *= p
                work *= n
        if work <= 160:
            break
        big = max((d for d in dists if d.integrated), key=lambda d: max(d.points))
        k = big.points.index(max(big.points))
        big.points[k] -= 1

    # Two _IID draws of one distribution in the equations of one
    # multinomial outcome are two draws in one outcome: refused.
    g.stop = None
    for m in g.models:
        used = [t.dist.name for e in m.eqs for t in e.terms if t.integrated and
                t.dist.draw == "iid"]
        if len(used) != len(set(used)):
            g.stop = STOP_DRAWS
    make_data(g, rnd)
    g.order = list(range(nm))
    rnd.shuffle(g.order)
    return g


def make_data(g, rnd):
    """Observations of units: (cluster, record, level-3 index, x, outcomes)."""
    nm = len(g.models)
    g.obs = []
    nobs = rnd.randint(15, 30)
    perunit = sum(1 if m.keep is None else 0.5 for m in g.models)
    maxunits = max(1, int(6 // perunit))
    for i in range(1, nobs + 1):
        z = rnd.randint(-8, 8) / 8
        units = []
        if g.nlev == 1:
            shape = [[1]]
        else:
            nrec = rnd.randint(1 if nm >= 2 else 2, max(1, maxunits if g.nlev == 2 else
                                                       max(1, maxunits // 2)))
            shape = [[rnd.randint(1, 2) if g.nlev == 3 else 1] for _ in range(nrec)]
            while sum(s[0] for s in shape) * nm > 6 and any(s[0] > 1 for s in shape):
                for s in shape:
                    if s[0] > 1:
                        s[0] -= 1
                        break
        for r, (n3,) in enumerate(shape, start=1):
            cls = 1 if r <= (len(shape) + 1) // 2 else 2
            w = rnd.randint(-8, 8) / 8
            for s in range(1, n3 + 1):
                x = rnd.randint(-24, 24) / 16
                outs = []
                for m in g.models:
                    if m.cls == "probit" or m.cls == "logit":
                        outs.append((rnd.randint(0, 1),))
                    elif m.cls == "oprobit":
                        lo = rnd.randint(0, 3)
                        outs.append((lo, lo + 1))
                    elif m.cls == "poisson":
                        outs.append((rnd.choice([0, 0, 1, 1, 2, 3, 5]),))
                    elif m.cls == "mnlogit":
                        outs.append((rnd.randint(0, 2),))
                    else:
                        outs.append((round(16 * (x + rnd.gauss(0, 1.2))) / 16,))
                units.append(dict(cls=cls, rec=r, sub=s, x=x, w=w, outs=outs,
                                  kind=rnd.randint(1, 2)))
        g.obs.append(dict(id=i, z=z, units=units, shape=shape))


# ---------------------------------------------------------------------------
# Texts: kezprep control, raw data, control file


def outvars(m):
    if m.cls == "oprobit":
        return ["lo%d" % m.number, "hi%d" % m.number]
    return ["y%d" % m.number]


def kzp_text(g):
    outs = " ".join(v for m in g.models for v in outvars(m))
    if g.nlev == 1:
        return "LEVEL 1 VAR = z x k %s;\n" % outs
    if g.nlev == 2:
        return "LEVEL 1 VAR = z;\nLEVEL 2 VAR = cls rec x k %s;\n" % outs
    return "LEVEL 1 VAR = z;\nLEVEL 2 VAR = cls rec w;\nLEVEL 3 VAR = x k %s;\n" % outs


def num(v):
    return repr(float(v)) if not float(v).is_integer() else str(int(v))


def raw_text(g):
    lines = []
    for o in g.obs:
        if g.nlev == 1:
            u = o["units"][0]
            vals = [o["id"], o["z"], u["x"], u["kind"]] + [v for out in u["outs"] for v in out]
            lines.append(" ".join(num(v) for v in vals))
            continue
        for r, (n3,) in enumerate(o["shape"], start=1):
            us = [u for u in o["units"] if u["rec"] == r]
            if g.nlev == 2:
                u = us[0]
                vals = [o["id"], o["z"], u["cls"], r, u["x"], u["kind"]] + [
                    v for out in u["outs"] for v in out]
            else:
                vals = [o["id"], n3, o["z"], us[0]["cls"], r, us[0]["w"]]
                for u in us:
                    vals += [u["x"], u["kind"]] + [v for out in u["outs"] for v in out]
            lines.append(" ".join(num(v) for v in vals))
    return "\n".join(lines) + "\n"


def eq_text(g, eq):
    parts = []
    if eq.icpt is not None:
        parts.append("PAR " + g.names[eq.icpt])
    parts.append("PAR %s * x" % g.names[eq.slope])
    for t in eq.terms:
        block = "%s(%s, REF=%s)" % ("INTRES" if t.integrated else "RES",
                                     DRAW_TEXT[t.dist.draw], t.dist.dimname(t.k))
        if t.coef is not None:
            block = "PAR %s * %s" % (g.names[t.coef], block)
        parts.append(block)
    return "\n        + ".join(parts)


def model_text(g, m):
    out = outvars(m)
    e = m.eqs[0]
    keep = "" if m.keep is None else " KEEP IF k == %d;" % m.keep
    head = {"probit": "PROBIT", "oprobit": "ORDERED PROBIT", "logit": "LOGIT",
            "poisson": "POISSON", "cont": "CONTINUOUS", "mnlogit": "MULTINOMIAL LOGIT"}
    text = "%s MODEL;%s" % (head[m.cls], keep)
    if m.cls == "oprobit":
        return text + (" OUTCOMES = %s %s; THRESHOLDS = c%d;\n  MODEL = %s;"
                       % (out[0], out[1], m.number, eq_text(g, e)))
    if m.cls == "poisson":
        return text + " OUTCOME = %s;\n  INCIDENCE = EXP(%s);" % (out[0], eq_text(g, e))
    if m.cls == "mnlogit":
        return text + (" OUTCOME = %s;\n  MODEL 1 = %s;\n  MODEL 2 = %s;"
                       % (out[0], eq_text(g, e), eq_text(g, m.eqs[1])))
    return text + " OUTCOME = %s;\n  MODEL = %s;" % (out[0], eq_text(g, e))


def dist_text(d):
    text = "DEFINE NORMAL DISTRIBUTION; DIM = %d;" % d.dim
    for k in range(d.dim):
        text += " NAME = %s;" % d.dimname(k)
    if d.integrated:
        text += "\n  NUMBER OF INTEGRATION POINTS = %s;" % " ".join(map(str, d.points))
    return text


def kez_text(g):
    lines = ["/* Generated model %d. */" % g.seed]
    if any(d.draw.startswith("L") for d in g.dists):
        lines.append("OPTION PROFICIENCY = GURU;")
    lines.append("DSN = data;")
    lines += [d if isinstance(d, str) else dist_text(d) for d in g.defs]
    lines += [model_text(g, g.models[i]) for i in g.order]
    sv = ["%s T %s" % (n, num(v)) for n, v in zip(g.names, g.values)]
    lines.append("STARTING VALUES;")
    for i in range(0, len(sv), 5):
        lines.append("  " + " ".join(sv[i:i + 5]) + (";" if i + 5 >= len(sv) else ""))
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------
# The evaluator


def group_of(g, d, unit, j):
    """The draw group that outcome j of unit takes for distribution d."""
    if d.draw in OBS_DRAWS:
        return ("obs",)
    if d.draw == "cls":
        return ("cls", unit["cls"])
    if d.draw in ("rec", "L2"):
        return ("rec", unit["rec"])
    if d.draw == "L3":
        return ("sub", unit["rec"], unit["sub"])
    return ("iid", j)


def parent_of(gr, case):
    if gr == ("root",):
        return None
    if gr == ("obs",):
        return ("root",)
    if gr[0] == "cls":
        return ("obs",)
    if gr[0] == "rec":
        return ("cls", case.recls[gr[1]])
    if gr[0] == "sub":
        return ("rec", gr[1])
    u = case.outcomes[gr[1]][1]
    return ("sub", u["rec"], u["sub"])


def path_of(gr, case):
    p = []
    while gr is not None:
        p.append(gr)
        gr = parent_of(gr, case)
    return p


class Case:
    """The structure of one observation, fixed for every parameter vector."""

    def __init__(self, g, o):
        self.g = g
        self.outcomes = []  # (model, unit)
        for u in o["units"]:
            for mi, m in enumerate(g.models):
                if m.keep is None or m.keep == u["kind"]:
                    self.outcomes.append((m, u, mi))
        self.recls = {u["rec"]: u["cls"] for u in o["units"]}
        # Integrated vectors: (dist, draw key) with the draw key the group
        # for shared draws.  Active dimensions per distribution.
        self.active = {}
        self.ivec = {}  # (dist name, group) -> dist
        for j, (m, u, _) in enumerate(self.outcomes):
            for e in m.eqs:
                for t in e.terms:
                    if t.integrated:
                        self.active.setdefault(t.dist.name, set()).add(t.k)
                        self.ivec[(t.dist.name, group_of(g, t.dist, u, j))] = t.dist
        for k in self.active:
            self.active[k] = sorted(self.active[k])
        self.prob = [j for j, (m, u, _) in enumerate(self.outcomes) if m.cls in PROBITS]
        self.cont = [j for j, (m, u, _) in enumerate(self.outcomes) if m.cls == "cont"]

    def groups(self, j):
        m, u, _ = self.outcomes[j]
        return {group_of(self.g, t.dist, u, j) for e in m.eqs for t in e.terms
                if t.integrated}

    def intdists(self, j):
        m = self.outcomes[j][0]
        return {t.dist.name for e in m.eqs for t in e.terms if t.integrated}

    def ncov(self, th, j, k):
        """Covariance of the non-integrated residuals of outcomes j and k."""
        mj, uj, _ = self.outcomes[j]
        mk, uk, _ = self.outcomes[k]
        c = C.mpf(0)
        tj = [t for t in mj.eqs[0].terms if not t.integrated]
        tk = [t for t in mk.eqs[0].terms if not t.integrated]
        for a in tj:
            for b in tk:
                if a.dist is b.dist and (group_of(self.g, a.dist, uj, j) ==
                                         group_of(self.g, b.dist, uk, k)):
                    c += a.value(th) * b.value(th) * a.dist.cov(th)[a.k][b.k]
        if j == k and mj.cls in PROBITS and not tj:
            c += 1
        return c


def chain_bottom(groups, case):
    """The deepest of groups when they lie on one path, else None."""
    if not groups:
        return ("root",)
    deepest = max(groups, key=lambda gr: len(path_of(gr, case)))
    p = set(path_of(deepest, case))
    return deepest if all(gr in p for gr in groups) else None


class Factors:
    """The factors of one case at one parameter vector and where they sit."""

    def __init__(self, case, th):
        self.case, self.th = case, th
        g = case.g
        self.at = {}
        self.block = False
        self.bad = False
        self.chol = {}
        for name, act in case.active.items():
            d = next(d for d in g.dists if d.name == name)
            C = d.cov(th)
            self.chol[name] = lower_cholesky([[C[a][b] for b in act] for a in act])
        P, Cn = case.prob, case.cont
        S = [[case.ncov(th, a, b) for b in Cn] for a in Cn]
        self.Sinv, self.logdet = inverse_logdet(S)
        cpc = [[case.ncov(th, a, b) for b in Cn] for a in P]
        self.M = [[sum(cpc[i][k] * self.Sinv[k][l] for k in range(len(Cn)))
                   for l in range(len(Cn))] for i in range(len(P))]
        self.E = [[case.ncov(th, P[i], P[j]) -
                   sum(self.M[i][l] * cpc[j][l] for l in range(len(Cn)))
                   for j in range(len(P))] for i in range(len(P))]
        self.conditional(Cn)
        contscope = set()
        for j in Cn:
            contscope |= case.groups(j)
        self.apart = False
        if Cn:
            self.add(contscope, ("cont",))
            self.together(Cn)
        # Connected groups of the probit outcomes.
        seen = set()
        for i in range(len(P)):
            if i in seen:
                continue
            comp, todo = [], [i]
            while todo:
                a = todo.pop()
                if a in seen:
                    continue
                seen.add(a)
                comp.append(a)
                todo += [b for b in range(len(P)) if b != a and abs(self.E[a][b]) > 1e-25]
            comp.sort()
            if len(comp) > 3:
                self.block = True
            scope = set()
            for a in comp:
                scope |= case.groups(P[a])
                if any(x != 0 for x in cpc[a]):
                    scope |= contscope
            self.add(scope, ("probit", comp))
            coupled = any(x != 0 for a in comp for x in cpc[a])
            self.together([P[a] for a in comp] + (Cn if coupled else []))
        for j, (m, u, _) in enumerate(case.outcomes):
            if m.cls not in PROBITS and m.cls != "cont":
                self.add(case.groups(j), ("single", j))

    def together(self, outcomes):
        """Outcomes evaluated together whose integrated distributions are
        not all used together by one outcome, or that use two draws of one
        distribution: the program nests distributions by their use within
        outcomes, and may find the draws on different paths and refuse the
        observation (self.apart)."""
        dists = set()
        draws = set()
        for j in outcomes:
            dists |= self.case.intdists(j)
            m, u, _ = self.case.outcomes[j]
            draws |= {(t.dist.name, group_of(self.case.g, t.dist, u, j))
                      for e in m.eqs for t in e.terms if t.integrated}
        pairs = {(a, b) for j in range(len(self.case.outcomes))
                 for a in self.case.intdists(j) for b in self.case.intdists(j)}
        if any((a, b) not in pairs for a in dists for b in dists):
            self.apart = True
        if len(draws) != len({name for name, _ in draws}):
            self.apart = True  # two draws of one distribution

    def conditional(self, Cn):
        """An integrated distribution that enters continuous models without
        being integrated out of them is integrated given the continuous
        residuals e: its draw is normal with mean G S^-1 e and covariance
        Sigma - G S^-1 G', G its covariance with the continuous residuals."""
        case, th = self.case, self.th
        self.cond = {}
        if not Cn:
            return
        Se = None
        for name, act in case.active.items():
            d = next(d for d in case.g.dists if d.name == name)
            Sig = d.cov(th)
            G = [[C.mpf(0)] * len(Cn) for _ in range(d.dim)]
            for c, j in enumerate(Cn):
                for t in case.outcomes[j][0].eqs[0].terms:
                    if t.dist is d and not t.integrated:
                        for k in range(d.dim):
                            G[k][c] += t.value(th) * Sig[k][t.k]
            if all(x == 0 for row in G for x in row):
                continue
            if Se is None:  # continuous models without integrated residuals
                e = contresid(self, {})
                Se = [sum(self.Sinv[a][b] * e[b] for b in range(len(Cn)))
                      for a in range(len(Cn))]
            GS = [[sum(G[k][a] * self.Sinv[a][b] for a in range(len(Cn)))
                   for b in range(len(Cn))] for k in range(d.dim)]
            V = [[Sig[k][l] - sum(GS[k][b] * G[l][b] for b in range(len(Cn)))
                  for l in range(d.dim)] for k in range(d.dim)]
            self.cond[name] = [sum(G[k][b] * Se[b] for b in range(len(Cn)))
                               for k in range(d.dim)]
            self.chol[name] = lower_cholesky([[V[a][b] for b in act] for a in act])

    def add(self, scope, f):
        at = chain_bottom(scope, self.case)
        if at is None:
            self.bad = True
            return
        self.at.setdefault(at, []).append(f)


def residual(case, vals, j, e, th):
    m, u, _ = case.outcomes[j]
    r = C.mpf(0)
    for t in e.terms:
        if t.integrated:
            r += t.value(th) * vals[(t.dist.name, group_of(case.g, t.dist, u, j))][t.k]
    return r


def log_factor(F, f, vals):
    case, th = F.case, F.th
    if f[0] == "single":
        j = f[1]
        m, u, _ = case.outcomes[j]
        y = u["outs"][case.outcomes[j][2]][0]
        etas = [e.xb(th, u["x"]) + residual(case, vals, j, e, th) for e in m.eqs]
        if m.cls == "logit":
            v = etas[0] if y == 1 else -etas[0]
            return -C.log(1 + C.exp(-v))
        if m.cls == "poisson":
            return y * etas[0] - C.exp(etas[0]) - C.loggamma(y + 1)
        s = 1 + C.exp(etas[0]) + C.exp(etas[1])
        return (etas[y - 1] if y > 0 else 0) - C.log(s)
    if f[0] == "cont":
        e = contresid(F, vals)
        n = len(e)
        q = sum(e[a] * F.Sinv[a][b] * e[b] for a in range(n) for b in range(n))
        return -(n * C.log(2 * C.pi) + F.logdet + q) / 2
    comp = f[1]
    P = case.prob
    coupled = any(x != 0 for a in comp for x in F.M[a])
    ec = contresid(F, vals) if coupled else []
    lo, hi = [], []
    for a in comp:
        j = P[a]
        m, u, mi = case.outcomes[j]
        mean = (m.eqs[0].xb(th, u["x"]) + residual(case, vals, j, m.eqs[0], th) +
                sum(F.M[a][l] * ec[l] for l in range(len(ec))))
        if m.cls == "probit":
            l, h = (C.mpf(0), C.inf) if u["outs"][mi][0] == 1 else (-C.inf, C.mpf(0))
        else:
            cut = lambda c: -C.inf if c == 0 else (C.inf if c == 4 else th[m.cuts + c - 1])
            l, h = cut(u["outs"][mi][0]), cut(u["outs"][mi][1])
        sd = C.sqrt(F.E[a][a])
        lo.append((l - mean) / sd if l not in (C.inf, -C.inf) else l)
        hi.append((h - mean) / sd if h not in (C.inf, -C.inf) else h)
    R = [[F.E[a][b] / C.sqrt(F.E[a][a] * F.E[b][b]) for b in comp] for a in comp]
    p = rectangle(lo, hi, R)
    return C.log(p) if p > 0 else -C.inf


def contresid(F, vals):
    case, th = F.case, F.th
    out = []
    for j in case.cont:
        m, u, mi = case.outcomes[j]
        out.append(u["outs"][mi][0] - m.eqs[0].xb(th, u["x"]) - residual(case, vals, j, m.eqs[0], th))
    return out


def nodes(F, vecs):
    """Product-rule nodes over the integrated vectors of one group: (log
    weight, {vector: values of all its dimensions})."""
    axes = []
    for key, d in vecs:
        act = F.case.active[d.name]
        rules = [gausshermite(d.points[k]) for k in act]
        L = F.chol[d.name]
        pts = []
        for combo in itertools.product(*rules):
            z = [c[0] for c in combo]
            w = 1
            for c in combo:
                w *= c[1]
            v = [C.mpf(0)] * d.dim
            mean = F.cond.get(d.name)
            for a, k in enumerate(act):
                v[k] = sum(L[a][b] * z[b] for b in range(a + 1))
                if mean is not None:
                    v[k] += mean[k]
            pts.append((C.log(w), key, v))
        axes.append(pts)
    for combo in itertools.product(*axes):
        yield sum(c[0] for c in combo), {c[1]: c[2] for c in combo}


def case_loglik(case, th):
    F = Factors(case, th)
    if F.bad:
        raise ValueError("factors off one path of draws")
    if F.block:
        return None
    vecs_at = {}
    for key, d in case.ivec.items():
        vecs_at.setdefault(key[1], []).append((key, d))
    children = {}
    for gr in set(vecs_at) | set(F.at):
        p = path_of(gr, case)
        for a, b in zip(p[1:], p[:-1]):
            children.setdefault(a, set()).add(b)

    def integrate(gr, vals):
        terms = []
        for lw, nv in nodes(F, sorted(vecs_at.get(gr, []), key=lambda kd: kd[0])):
            vals.update(nv)
            s = lw + sum(log_factor(F, f, vals) for f in F.at.get(gr, []))
            for c in sorted(children.get(gr, [])):
                s += integrate(c, vals)
            terms.append(s)
        return logsumexp(terms)

    return integrate(("root",), {})


def loglik(g, cases, th):
    total = C.mpf(0)
    for c in cases:
        v = case_loglik(c, th)
        if v is None:
            return None
        total += v
    return total


def apart(g):
    """Whether some observation has outcomes evaluated together over
    integrated distributions that no single outcome uses together."""
    th = [mpf(v) for v in g.values]
    return any(Factors(Case(g, o), th).apart for o in g.obs)


def reference(g, precise=False):
    """(expectation, lnl, gradient) of a generated model: the log-likelihood
    at 30 digits; the gradient by the five-point central difference of the
    evaluation in double precision with step 1e-3 (relative), whose
    truncation and rounding errors lie near 1e-10 (precise: by a central
    difference at 30 digits with step 1e-12, slower)."""
    global C
    cases = [Case(g, o) for o in g.obs]
    C = mp
    lnl = loglik(g, cases, [mpf(v) for v in g.values])
    if lnl is None:
        return ("nan", None, None)
    C = mp if precise else fp
    th = [C.mpf(v) for v in g.values]
    f = lambda i, s: loglik(g, cases, th[:i] + [th[i] + s] + th[i + 1:])
    grad = []
    for i in range(len(th)):
        if precise:
            h = mpf("1e-12") * max(1, abs(th[i]))
            grad.append((f(i, h) - f(i, -h)) / (2 * h))
        else:
            h = 1e-3 * max(1, abs(th[i]))
            grad.append((8 * (f(i, h) - f(i, -h)) - (f(i, 2 * h) - f(i, -2 * h))) / (12 * h))
    C = mp
    return ("ok", lnl, grad)


# ---------------------------------------------------------------------------


def fixture(seed, nobs=None):
    g = generate(seed)
    if nobs is not None:  # a smaller copy, to minimise a disagreement
        g.obs = g.obs[:nobs]
    if g.stop:
        expect, lnl, grad = "stop " + g.stop, None, None
    else:
        try:
            expect, lnl, grad = reference(g)
        except ValueError:
            return None
        if expect == "nan":
            expect = "nan " + BLOCK_MESSAGE
    out = ["@@ model %d" % seed, "@@ expect %s" % expect]
    if not g.stop and apart(g):
        out.append("@@ orstop " + STOP_APART)
    out += ["@@ kzp", kzp_text(g).rstrip("\n"), "@@ raw", raw_text(g).rstrip("\n"),
            "@@ kez", kez_text(g).rstrip("\n"),
            "@@ par " + " ".join(num(v) for v in g.values)]
    if lnl is not None:
        out.append("@@ lnl " + mp.nstr(lnl, 20))
        out.append("@@ grad " + " ".join(mp.nstr(x, 17) for x in grad))
    out.append("@@ end")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=330)
    ap.add_argument("--first", type=int, default=1)
    ap.add_argument("--seed", type=int)
    ap.add_argument("--show", action="store_true")
    ap.add_argument("--obs", type=int, help="keep the first OBS observations only")
    ap.add_argument("--jobs", type=int, default=4)
    a = ap.parse_args()
    if a.seed is not None:
        g = generate(a.seed)
        if a.show:
            print(kzp_text(g))
            print(raw_text(g))
            print(kez_text(g))
        print(fixture(a.seed, a.obs) or "declined", end="")
        return
    print("# Generated models of tests/oracles/genmodels.py with their reference")
    print("# log-likelihoods and gradients; remake with the command in its head.")
    done = 0
    seed = a.first
    with multiprocessing.Pool(a.jobs) as pool:
        while done < a.count:
            batch = list(range(seed, seed + (a.count - done) + 8))
            seed += len(batch)
            for text in pool.imap(fixture, batch):
                if text is not None and done < a.count:
                    sys.stdout.write(text)
                    done += 1
            sys.stdout.flush()


if __name__ == "__main__":
    main()
