#!/usr/bin/env python3
"""Lists a scratch data set of prepared cases as plain text.

The scratch data set is a sequence of length-framed binary records: a
4-byte little-endian length, the payload, and the length again. Every case
is two records:

  1. the header, 26 little-endian 32-bit words: 25 integers and, in word 26,
     the case weight as the bits of a single-precision real;
  2. seven arrays back to back: mapmoel (header word 24 words), distlevel
     (2 ndist), drawcode (T = sum of header words 2 to 9), distdraws (ndist),
     intdimuse (the run's number of integrated dimensions), distclscode
     (ndist, eight base-6 digits per distribution, class 1 the most
     significant, each digit the class code plus one) and casevals (header
     word 17 single-precision reals).

ndist is not written in the file, so it is given on the command line; the
number of integrated dimensions then follows from the length of the first
array record (and must be the same in every case).

This decoder is written from the file format alone and shares no code with
the program that writes the file; the listings it makes of the golden
scratch files sit beside them as documentation and as a check by hand.

Usage: scrdecode.py SCRATCH --ndist N [--nintdim M] [-o LISTING]
"""

import argparse
import struct
import sys

CLASSES = [
    "hazard",
    "logit family",
    "probit family",
    "continuous",
    "binomial",
    "negative binomial",
    "Poisson",
    "multinomial logit",
]

HEADER_NAMES = {
    1: "case ID",
    10: "multinomial-logit equations",
    11: "outcomes with an integrated residual",
    17: "casevals length",
    18: "per-case work (double words)",
    24: "mapmoel length",
    25: "case role",
    26: "case weight",
}
for _k, _c in enumerate(CLASSES):
    HEADER_NAMES[2 + _k] = "outcomes: " + _c
for _g in range(5):
    HEADER_NAMES[12 + _g] = "casevals start of group %d" % (_g + 1)
    HEADER_NAMES[19 + _g] = "mapmoel start of group %d" % (_g + 1)

ROLES = {
    0: "numerator case, no denominator case",
    1: "numerator case, denominator case follows",
    -1: "denominator case of the case before",
    -2: "denominator case, no numerator outcomes",
}

GROUPS = [
    "hazard",
    "logit and probit families",
    "continuous",
    "binomial, negative binomial, Poisson",
    "multinomial logit",
]


class FormatError(Exception):
    pass


def records(data):
    """The payloads of the length-framed records of data, in order."""
    pos = 0
    out = []
    while pos < len(data):
        if pos + 4 > len(data):
            raise FormatError("record %d: truncated leading length" % (len(out) + 1))
        (n,) = struct.unpack_from("<I", data, pos)
        end = pos + 4 + n
        if end + 4 > len(data):
            raise FormatError("record %d: length %d runs past the end" % (len(out) + 1, n))
        (m,) = struct.unpack_from("<I", data, end)
        if m != n:
            raise FormatError("record %d: leading length %d, trailing %d" % (len(out) + 1, n, m))
        out.append(data[pos + 4:end])
        pos = end + 4
    return out


def real(bits):
    """The shortest text that reads back as the single-precision value."""
    (x,) = struct.unpack("<f", struct.pack("<I", bits))
    if x != x:
        return "NaN"
    if x in (float("inf"), float("-inf")):
        return "+Infinity" if x > 0 else "-Infinity"
    for p in range(1, 10):
        s = "%.*g" % (p, x)
        if struct.unpack("<f", struct.pack("<f", float(s)))[0] == x:
            if "e" in s and 1e-4 <= abs(x) < 1e15:
                s = repr(float(s))  # 10 rather than 1e+01
                if s.endswith(".0"):
                    s = s[:-2]
            return s
    return repr(x)


def unpack6(v):
    """The eight class codes -1..4 of one packed distclscode word."""
    codes = []
    for _ in range(8):
        codes.append(v % 6 - 1)
        v //= 6
    if v != 0:
        raise FormatError("packed class code out of range")
    return list(reversed(codes))


def mapmoel_lines(words, starts):
    """One line per outcome entry, term header, item and end code."""
    lines = []
    group_at = {}
    for g, s in enumerate(starts):
        group_at.setdefault(s, []).append(g + 1)
    i = 0
    n = len(words)
    while i < n:
        pos = i + 1
        for g in group_at.get(pos, []):
            if g == 5 or starts[g] > pos:  # not an empty group
                lines.append("    -- group %d (%s)" % (g, GROUPS[g - 1]))
        w = words[i]
        if w == -61:
            if i + 2 >= n:
                raise FormatError("mapmoel: -61 without its thresholds")
            lines.append("    %4d  -61 %d %d   outcome entry: thresholds lower %d, upper %d"
                         % (pos, words[i + 1], words[i + 2], words[i + 1], words[i + 2]))
            i += 3
        elif w == -62:
            lines.append("    %4d  -62   outcome entry: bounds in casevals" % pos)
            i += 1
        elif w == -99:
            lines.append("    %4d  -99   end of equation" % pos)
            i += 1
        elif w in (-3, -4, -5, -7):
            if i + 1 >= n:
                raise FormatError("mapmoel: term header without its count")
            kind = {-3: "ordinary", -4: "integrated residual", -5: "duration spline",
                    -7: "non-integrated residual"}[w]
            c = words[i + 1]
            lines.append("    %4d  %d %d   term (%s), %d blocks, %s"
                         % (pos, w, c, kind, abs(c), "added" if c > 0 else "subtracted"))
            i += 2
        elif w == 2:
            lines.append("    %4d  2 %d   parameter %d" % (pos, words[i + 1], words[i + 1]))
            i += 2
        elif w == 3:
            f, m = words[i + 1], words[i + 2]
            lines.append("    %4d  3 %d %d   coefficients %d..%d times %d values"
                         % (pos, f, m, f, f + m - 1, m))
            i += 3
        elif w in (4, 7):
            if w == 7 and i + 1 < n and words[i + 1] == 9999:
                lines.append("    %4d  7 9999   residual N(0,1)" % pos)
                i += 2
            else:
                d, k, r = words[i + 1:i + 4]
                lines.append("    %4d  %d %d %d %d   %s residual: distribution %d, dimension %d, draw %d"
                             % (pos, w, d, k, r,
                                "integrated" if w == 4 else "non-integrated", d, k, r))
                i += 4
        elif w == 5:
            lines.append("    %4d  5 %d   duration spline %d" % (pos, words[i + 1], words[i + 1]))
            i += 2
        elif w == 9:
            lines.append("    %4d  9   data value" % pos)
            i += 1
        else:
            raise FormatError("mapmoel: unexpected word %d at %d" % (w, pos))
    return lines


def listcase(out, num, head, body, ndist, nintdim):
    h = list(struct.unpack("<25i", head[:100])) + [struct.unpack("<I", head[100:104])[0]]
    word = lambda k: h[k - 1]
    T = sum(word(k) for k in range(2, 10))
    nmap, nvals = word(24), word(17)
    lens = [("mapmoel", nmap), ("distlevel", 2 * ndist), ("drawcode", T),
            ("distdraws", ndist), ("intdimuse", nintdim), ("distclscode", ndist)]
    nint = sum(n for _, n in lens)
    if len(body) != 4 * (nint + nvals):
        raise FormatError("case %d: array record of %d bytes, the header asks for %d"
                          % (num, len(body), 4 * (nint + nvals)))
    ints = list(struct.unpack("<%di" % nint, body[:4 * nint]))
    vals = list(struct.unpack("<%dI" % nvals, body[4 * nint:]))
    arrs = {}
    p = 0
    for name, n in lens:
        arrs[name] = ints[p:p + n]
        p += n

    out.append("case %d" % num)
    out.append("  header (%d bytes)" % len(head))
    for k in range(1, 27):
        v = word(k)
        note = ""
        if k == 25:
            note = "  (%s)" % ROLES.get(v, "unknown role")
        if k == 26:
            out.append("    %2d  %-38s %s  (bits 0x%08x)" % (k, HEADER_NAMES[k], real(v), v))
            continue
        out.append("    %2d  %-38s %d%s" % (k, HEADER_NAMES[k], v, note))
    out.append("  arrays (%d bytes), T = %d" % (len(body), T))
    out.append("  mapmoel [%d]" % nmap)
    starts = [word(19 + g) for g in range(5)]
    out.extend(mapmoel_lines(arrs["mapmoel"], starts))
    dl = arrs["distlevel"]
    out.append("  distlevel [%d]  levels %s  parents %s"
               % (2 * ndist, " ".join(map(str, dl[:ndist])) or "-",
                  " ".join(map(str, dl[ndist:])) or "-"))
    out.append("  drawcode [%d]  %s" % (T, " ".join(map(str, arrs["drawcode"])) or "-"))
    out.append("  distdraws [%d]  %s" % (ndist, " ".join(map(str, arrs["distdraws"])) or "-"))
    out.append("  intdimuse [%d]  %s" % (nintdim, " ".join(map(str, arrs["intdimuse"])) or "-"))
    out.append("  distclscode [%d]" % ndist)
    for j, v in enumerate(arrs["distclscode"]):
        codes = unpack6(v)
        out.append("    distribution %d: packed %d, codes by class %s"
                   % (j + 1, v, " ".join("%d" % c for c in codes)))
    out.append("  casevals [%d]" % nvals)
    vstarts = [word(12 + g) for g in range(5)]
    for i, b in enumerate(vals):
        pos = i + 1
        for g in range(5):
            nxt = vstarts[g + 1] if g < 4 else nvals + 1
            if vstarts[g] == pos and nxt > pos:
                out.append("    -- group %d (%s)" % (g + 1, GROUPS[g]))
        out.append("    %4d  %-14s 0x%08x" % (pos, real(b), b))
    out.append("")


def decode(data, ndist, nintdim=None):
    recs = records(data)
    if len(recs) % 2:
        raise FormatError("%d records: a case is two records" % len(recs))
    out = []
    cases = []
    for c in range(len(recs) // 2):
        head, body = recs[2 * c], recs[2 * c + 1]
        if len(head) != 104:
            raise FormatError("case %d: header of %d bytes, not 104" % (c + 1, len(head)))
        h = struct.unpack("<25i", head[:100])
        T = sum(h[1:9])
        known = h[23] + 4 * ndist + T + h[16]
        n = len(body) // 4 - known
        if len(body) % 4 or n < 0:
            raise FormatError("case %d: array record of %d bytes does not fit its header"
                              % (c + 1, len(body)))
        if nintdim is None:
            nintdim = n
        elif n != nintdim:
            raise FormatError("case %d: %d integrated dimensions, %d before"
                              % (c + 1, n, nintdim))
        cases.append((head, body))
    out.append("scratch data set: %d cases, %d records, %d bytes; ndist %d, "
               "integrated dimensions %d"
               % (len(cases), len(recs), len(data), ndist, nintdim if nintdim is not None else 0))
    out.append("")
    for i, (head, body) in enumerate(cases):
        listcase(out, i + 1, head, body, ndist, nintdim)
    return "\n".join(out)


def main(argv):
    ap = argparse.ArgumentParser(description="List a scratch data set as plain text.")
    ap.add_argument("scratch")
    ap.add_argument("--ndist", type=int, required=True, help="distributions of the run")
    ap.add_argument("--nintdim", type=int, help="integrated dimensions (checked when given)")
    ap.add_argument("-o", "--output", help="listing file (default: standard output)")
    a = ap.parse_args(argv)
    with open(a.scratch, "rb") as f:
        data = f.read()
    try:
        text = decode(data, a.ndist, a.nintdim)
    except FormatError as e:
        print("scrdecode: %s: %s" % (a.scratch, e), file=sys.stderr)
        return 1
    if a.output:
        with open(a.output, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
