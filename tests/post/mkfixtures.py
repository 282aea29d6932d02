#!/usr/bin/env python3
"""Writes the output files and control files under tests/fixtures/post that
the post-estimation tests read: reports laid out with the key lines of the
estimation program at their columns, with hand-chosen estimates.

Run from the top folder: python3 tests/post/mkfixtures.py
(extreme.out and extreme0.out, whose tables the report writer itself writes,
are renewed by its test: KEZ_GOLDEN_WRITE=1 test_estimate
--gtest_filter=EstReport.ExtremeValuesReportForTheReaders)
"""
import os

OUT = os.path.join(os.path.dirname(__file__), "..", "fixtures", "post")
RULE = "=" * 70


def note_is(n):
    return ["", "Note: the number of observations is %d; they generated %d outcomes." % (n, n)]


def note_wrapped(total, used):
    # The sentence wrapped at 72 columns puts "Of these," on the next line.
    return ["",
            "Note: the number of observations in the data set is %d.  Of" % total,
            "these, %d are used in the estimation.  They generated %d outcomes." % (used, used)]


def counts(npar, est):
    line = "Number of parameters estimated:    " + "%4d" % est[0]
    for c in est[1:]:
        line += ";%4d" % c
    return ["", RULE, "", "Number of parameters in model:" + "%9d" % npar, line, "",
            "Starting values:", "     Name      Est?     Value"]


def startrows(rows):
    return ["%3d%10s   %s%14.6f" % (i + 1, r[0], "T", 0.0) for i, r in enumerate(rows)]


def success():
    return ["", "", RULE, "=" + " " * 17 + "ESTIMATION CONVERGED SUCCESSFULLY" + " " * 18 + "=",
            "=" + " " * 23 + "RESULTS OF ESTIMATION" + " " * 24 + "=", RULE]


def failed():
    return ["", "", RULE, "=" + " " * 19 + "ESTIMATION FAILED TO CONVERGE" + " " * 20 + "=",
            "=" + " " * 7 + "THE FOLLOWING RESULTS OF ESTIMATION MAY BE INCORRECT!!" + " " * 7 + "=",
            RULE]


def roundbanner(k):
    return ["", "", RULE, "=" + " " * 19 + "ROUND" + "%2d" % k + " CONVERGED SUCCESSFULLY" +
            " " * 19 + "=", RULE, "", "Continuing with the next round of estimation..."]


def convergence():
    return ["", "Convergence based on:",
            "   Weighted gradient norm:         .00001234 < .1",
            "   Relative function improvement:  1.234E-09",
            "   Gradient norm:                  .0012",
            "   Relative parameter change:      .000034", "", RULE]


def num(v):
    # A text stands as the writer wrote it (its three-digit exponent form).
    if isinstance(v, str):
        return v.rjust(17)
    return ("%13.10f" % v).rjust(17) if v is not None else ""


def tval(est, se):
    if isinstance(est, str):
        return "%14.4f" % (float(est[:-4] + "e" + est[-4:]) / float(se[:-4] + "e" + se[-4:]))
    return "%14.4f" % (est / se)


def table(lnl, title, rows):
    """rows: (name, free, estimate, standard error or None)."""
    lines = ["", "Log Likelihood:" + ("%.4f" % lnl).rjust(len("%d" % int(abs(lnl))) + 8),
             (" " * 42 + title) if title else "",
             "  Parameter    Free?     Estimate         Std Err        T-statistic", ""]
    for i, (name, free, est, se) in enumerate(rows):
        line = "%3d%10s%5s%s" % (i + 1, name, "T" if free else "F", num(est))
        if free:
            if se is None:
                line += " " * 11 + "?" + " " * 13 + "?"
            elif se == 0:
                line += num(se) + " " * 8 + "------"
            else:
                line += num(se) + tval(est, se)
        lines.append(line)
    return lines


def newctl(rows):
    lines = ["", "-" * 70, "", "Results for new control file:", ""]
    lines += ["%-8s%5s%13.6f" % (n, "T" if f else "F", e) for n, f, e, s in rows]
    return lines + [";", "", RULE]


def report(head, body):
    return "\n".join(head + body + ["", "Elapsed clock time is 1 seconds."]) + "\n"


def put(name, text):
    with open(os.path.join(OUT, name), "w") as f:
        f.write(text)


HEAD = ["                     +--------------------------+",
        "                     |  Kez version:  2.09      |",
        "                     |                          |",
        "                     +--------------------------+", "",
        "Start of program:  Mon Dec 14 12:00:00 2026",
        "Control file:      model.kez", "Input data file:   model.dat"]

M1 = [("alpha", True, 0.5, 0.1), ("beta", True, -0.2, 0.1), ("gamma", False, 1.0, None),
      ("sigma", True, 0.18, 0.1), ("rho", True, 0.25, 0.0), ("kappa", True, -0.75, 0.25)]
M2 = [("alpha", True, 0.625, 0.25), ("beta", True, -1.5, 0.5), ("delta", True, 3.0, 1.0),
      ("sigma", True, 0.75, 0.5)]
TWO = M1 + [("eta", True, 2.0, 1.0), ("zeta", True, -3.25, 0.5)]


def onerun(note, rows, lnl, title="BHHH-based, non-corrected", banner=success, est=None,
           head=HEAD):
    est = est or [sum(1 for r in rows if r[1])]
    body = note + ["", "All observations are equally weighted."] + counts(len(rows), est)
    body += startrows([(r[0],) for r in rows]) + banner() + convergence()
    body += table(lnl, title, rows) + ["", RULE]
    return report(head, body)


os.makedirs(OUT, exist_ok=True)
put("m1.out", onerun(note_is(500), M1, -120.5))
put("m2.out", onerun(note_wrapped(600, 480), M2, -118.0, "==== Huber-corrected ===="))
put("m3.out", onerun(note_is(500), M2, -1234.5678, "Based on numerical Hessian"))
put("noest.out", onerun(note_is(500), M1, -120.5, ""))
put("dup.out", onerun(note_is(500), M1[:2] + [("alpha", True, 0.75, 0.25)], -99.0))
# A file written at FILE INFO LEVEL 3: no sentence and no count lines.
put("lvl3.out", report([], success() + convergence() + table(-120.5, "BHHH-based, non-corrected", M1)))
# Two rounds: 5 parameters in round 1, 7 in round 2.
two = note_is(500) + counts(len(TWO), [5, 7]) + startrows(TWO) + roundbanner(1) + roundbanner(2)[:5]
two += success() + convergence() + table(-118.0, "BHHH-based, non-corrected", TWO) + ["", RULE]
put("two.out", report(HEAD, two))
# The same run whose first round failed: one banner, the count of round 1.
twofail = note_is(500) + counts(len(TWO), [5, 7]) + startrows(TWO) + failed() + table(
    -121.25, "BHHH-based, non-corrected", TWO) + ["", RULE]
put("twofail.out", report(HEAD, twofail))
# A run without a round report banner (ITERATIONS 0).
put("iter0.out", onerun(note_is(500), M1, -121.0, banner=lambda: []))
# Nesting: fewer parameters, better likelihood; equal counts; a large difference.
put("small.out", onerun(note_is(500), M1, -118.0))
put("large.out", onerun(note_is(500), TWO, -120.5, est=[7]))
put("far.out", onerun(note_is(500), TWO, -60.25, est=[7]))

# update: twelve parameters of a one-round run, negative estimates among them.
MODEL = [("b0", True, -1.2345678901, 0.1), ("b1", True, 0.5, 0.1), ("b2", True, 2.75, 0.5),
         ("b3", False, 0.0, None), ("b4", True, -0.03125, 0.01), ("b5", True, 12.5, 1.0),
         ("b6", True, 1e-5, 1e-6), ("b7", True, -250.125, 10.0), ("s1", True, 0.875, 0.1),
         ("s2", True, 1.5, 0.25), ("r12", True, -0.4375, 0.1), ("r13", False, 0.25, None)]
CTLHEAD = ["/* A model with twelve parameters */", "DSN = 'model.dat';",
           "OPTION TITLE = 'twelve';", "", "MODEL 1: PROBIT;", "   y = PAR b0 + PAR b1 * x;",
           "", "starting values;"]
OLDBLOCK = ["%-8s TF %8.3f" % (n, 0.0) for n, f, e, s in MODEL] + [";", "", "/* the end */"]
put("model.out", onerun(note_is(500), MODEL, -300.0) )
put("model.kez", "\n".join(CTLHEAD + OLDBLOCK) + "\n")
put("fail.out", onerun(note_is(500), MODEL, -300.0, banner=failed))
put("fail.kez", "\n".join(CTLHEAD + OLDBLOCK) + "\n")
put("rounds.out", report(HEAD, note_is(500) + counts(12, [10, 11]) + startrows(MODEL) +
                         roundbanner(1) + failed() + table(-300.0, "BHHH-based, non-corrected",
                                                           MODEL) + ["", RULE]))
put("rounds.kez", "\n".join(CTLHEAD + OLDBLOCK) + "\n")
put("other.out", onerun(note_is(500), MODEL, -300.0))
put("other.kez", "\n".join(CTLHEAD + ["c0 T 1.0"] + OLDBLOCK[1:]) + "\n")
put("nosv.out", onerun(note_is(500), MODEL, -300.0))
put("nosv.kez", "\n".join(CTLHEAD[:-1] + OLDBLOCK) + "\n")

# Thirty-one rounds: the count line runs to column 189; 31 round banners and
# the final one.
r31 = note_is(500) + counts(len(TWO), [5] * 30 + [7]) + startrows(TWO)
for k in range(1, 32):
    r31 += roundbanner(k)[:5]
r31 += success() + convergence() + table(-118.0, "BHHH-based, non-corrected", TWO) + ["", RULE]
put("r31.out", report(HEAD, r31))
# Estimates in the writer's three-digit exponent form.
TINY = [("alpha", True, 0.5, 0.1), ("sds", True, "1.000000-120", "2.000000-121"),
        ("big", False, "-2.500000+300", None)]
put("tiny.out", onerun(note_is(500), TINY, -120.5))
put("tiny.kez", "\n".join(["DSN = 'model.dat';", "STARTING VALUES;",
                           "  alpha T 0.5 sds T 1e-120 big F -2.5e300;"]) + "\n")
# A title line that is none of the three.
put("garbled.out", onerun(note_is(500), M1, -120.5, "Based on numerical H\x01ssian"))
# A log-likelihood far beyond any fixed field.
put("huge.out", onerun(note_is(500), TWO, -7.8e302, est=[7]))
# Runs on another data set, and on fewer observations of the same one.
put("otherdata.out", onerun(note_is(500), TWO, -110.0, est=[7],
                            head=HEAD[:-1] + ["Input data file:   other.dat"]))
put("fewer.out", onerun(note_wrapped(500, 400), TWO, -110.0, est=[7]))
# An old block commented out at the top: alone, and before the real one.
COMMENTED = ["/* Old values:", "STARTING VALUES;", "b0 T 0.0;", "*/"]
put("cmt.out", onerun(note_is(500), MODEL, -300.0))
put("cmt.kez", "\n".join(COMMENTED + CTLHEAD[1:-1]) + "\n")
put("cmt2.out", onerun(note_is(500), MODEL, -300.0))
put("cmt2.kez", "\n".join(COMMENTED + CTLHEAD[1:] + OLDBLOCK) + "\n")
# An unused macro holding an old block: before the real one, and alone. The
# second spells the macro keywords in capitals and puts the ";" after %mend
# on the next line.
MACRO = ["%macro oldsv;", "STARTING VALUES;", "b0 T 0.0;", "%mend;"]
put("mac.out", onerun(note_is(500), MODEL, -300.0))
put("mac.kez", "\n".join(MACRO + CTLHEAD[1:] + OLDBLOCK) + "\n")
put("mac0.out", onerun(note_is(500), MODEL, -300.0))
put("mac0.kez", "\n".join(["%MACRO OldSV ;", "STARTING VALUES;", "b0 T 0.0;", "%MEND", ";"] +
                          CTLHEAD[1:-1]) + "\n")
# Nine observations and seven parameters estimated: Student's t with 2
# degrees of freedom, whose p-values are far from the normal distribution's
# (tpvalues.py computes them).
FEW = [("bwarm", True, 3.0619, 0.6), ("bcold", True, 10.0, 1.0), ("bx", True, 1.75, 0.5),
       ("c1", True, -1.6235, 0.68), ("c2", True, 0.25, 0.0), ("c3", False, 1.0, None),
       ("s", True, 40.0, 1.0), ("t2", True, 1.0, 1.0)]
put("few.out", onerun(note_is(9), FEW, -10.75, est=[7]))
# No degrees of freedom left: 2 observations and 4 parameters estimated
# (2 - 4 = -2), and 1 observation (1 - 4 = -3).
NODOF = [("a0", True, 1.5, 0.5), ("a1", True, -0.25, 0.125), ("a2", True, 2.0, 4.0),
         ("a3", True, 0.75, 0.0), ("a4", False, 1.0, None)]
put("nodof.out", onerun(note_is(2), NODOF, -0.5, est=[4]))
put("nodof1.out", onerun(note_is(1), NODOF, -0.25, est=[4]))
