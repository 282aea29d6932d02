"""What the reference scripts share: the reading of a fixture's records, and
what they print: the C++ header that embeds their numbers in the tests and
the plain table for reading.

Every script's results() yields, per fixture folder, its parameter names,
the three parameter vectors (as the strings written into the header), a
note, and per vector the log-likelihood and the gradient.
"""
from mpmath import mp, mpf


def read_obs(path):
    """The observations of a data file: lists of records (lists of numbers)
    sharing the ID in their first field."""
    obs = []
    with open(path) as fh:
        for line in fh:
            if line.strip():
                r = [mpf(float(w)) for w in line.split()]
                if obs and obs[-1][0][0] == r[0]:
                    obs[-1].append(r)
                else:
                    obs.append([r])
    return obs


def cnum(x):
    return mp.nstr(x, 17, strip_zeros=False, min_fixed=-6, max_fixed=12)


def cppheader(out, ns, struct, subdir, maxpar, rows, folders):
    """Appends to out (the lines of the header's opening comment) the
    definitions of namespace kez::<ns>: maxpar, the struct, one constant per
    fixture and the array of all; returns the whole header."""
    w = out.append
    w("#pragma once")
    w("")
    w("#include <array>")
    w("")
    w("namespace kez::%s {" % ns)
    w("")
    w("inline constexpr int maxpar = %d;" % maxpar)
    w("")
    w("struct %s {" % struct)
    w("    const char* folder;  // under tests/fixtures/%s/" % subdir)
    w("    int npar;            // number of parameters (STARTING VALUES entries)")
    w("    double theta[3][maxpar];  // vectors (a), (b), (c)")
    w("    double lnl[3];            // total log-likelihood at each vector")
    w("    double grad[3][maxpar];   // gradient by the parameters at each vector")
    w("};")
    w("")
    for folder, names, vectors, note, res in rows:
        w(f"// {folder}: parameters " + ", ".join(f"{i + 1} {n}" for i, n in enumerate(names)) + ".")
        for line in note.split("\n"):
            w("// " + line)
        w(f"inline constexpr {struct} {folder}{{")
        w(f'    "{folder}", {len(names)},')
        w("    {" + ",\n     ".join("{" + ", ".join(vectors[j]) + "}" for j in range(3)) + "},")
        w("    {" + ", ".join(cnum(r[0]) for r in res) + "},")
        w("    {" + ",\n     ".join("{" + ", ".join(cnum(g) for g in r[1]) + "}" for r in res) + "}};")
        w("")
    w("inline constexpr std::array<const %s*, %d> all{" % (struct, len(folders)))
    w("    " + ", ".join("&" + f for f in folders) + "};")
    w("")
    w("}  // namespace kez::%s" % ns)
    return "\n".join(out) + "\n"


def table(rows):
    for folder, names, vectors, note, res in rows:
        print(f"== {folder}")
        for tag, v, (lnl, grad) in zip("abc", vectors, res):
            print(f"  ({tag}) theta = {' '.join(v)}")
            print(f"      lnL = {mp.nstr(lnl, 30)}")
            for n, g in zip(names, grad):
                print(f"      d/d{n:<4} = {mp.nstr(g, 30)}")
