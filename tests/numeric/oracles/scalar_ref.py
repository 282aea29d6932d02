# Reference values of the scalar functions, computed with mpmath at 50
# significant digits and printed as C++ table rows (20 significant digits,
# more than a double holds):
#   normal distribution function  Phi(x) = erfc(-x / sqrt(2)) / 2
#   Phi with its density          at points exact in binary, the tails included
#   normal quantile               x with Phi(x) = p (findroot on Phi)
#   log-gamma, digamma            mpmath.loggamma, mpmath.digamma
#   chi-square upper tail         gammainc(df/2, x/2, inf, regularized=True)
# Run: python3 scalar_ref.py
from mpmath import mp, mpf, erfc, exp, pi, sqrt, findroot, loggamma, digamma, gammainc, inf, nstr

mp.dps = 50


def phi_cdf(x):
    return erfc(-mpf(x) / sqrt(2)) / 2


def row(*vals):
    return "    {" + ", ".join(v if isinstance(v, str) else nstr(v, 20) for v in vals) + "},"


print("// normcdf")
for i in range(-34, 35):
    x = mpf(i) / 4
    print(row(nstr(x, 6), phi_cdf(x)))

print("// normcdfpdf")
for x in ("-38.5", "-37.5", "-30.25", "-20.125", "-10.0625", "-7.75", "-5.6640625", "-5.65625",
          "-3.3125", "-1.5", "-0.6640625", "-0.65625", "-0.25", "0", "0.125", "0.65625",
          "0.6640625", "1.25", "2.75", "4.5", "5.65625", "5.6640625", "6.5", "8.25"):
    # Phi(-38.5) = 1.4e-324 lies below the smallest subnormal: the table holds 0.
    print(row(x, phi_cdf(x), exp(-mpf(x) ** 2 / 2) / sqrt(2 * pi)))

print("// invphi")
for p in ("1e-7", "1e-4", "0.001", "0.01", "0.025", "0.1", "0.25", "0.4", "0.49999",
          "0.50001", "0.6", "0.75", "0.9", "0.975", "0.99", "0.999", "0.9999", "0.9999999"):
    q = findroot(lambda x: phi_cdf(x) - mpf(p), 0)
    print(row(p, q))

print("// lngamma")
for x in ("1e-300", "1e-17", "1e-10", "1e-5", "0.1", "0.3", "0.5", "0.6", "0.6796875", "0.75",
          "0.9", "1.2", "1.5", "1.7", "2.5", "3.3", "4", "4.5", "7.25", "11.9", "12",
          "12.5", "30", "171", "1000", "123456.5", "1e10", "1e20", "1e80", "1e300"):
    print(row(x, loggamma(mpf(x))))

print("// digamma")
for x in ("-100.3", "-3.7", "-2.5", "-1.25", "-0.5", "-0.1", "-1e-10", "1e-10", "1e-5",
          "0.1", "0.4", "0.5", "0.75", "1", "2", "2.9", "3", "3.5", "10", "100", "1e6",
          "1e10", "1e15"):
    print(row(x, digamma(mpf(x))))

print("// chisqp")
for x, df in (("0.5", 1), ("3.841458820694124", 1), ("10", 1), ("0.5", 2), ("7", 2),
              ("2", 3), ("7.814727903251178", 3), ("50", 3), ("9.487729036781154", 4),
              ("30", 4), ("45", 4), ("11.070497693516351", 5), ("3", 6), ("41", 6),
              ("100", 6), ("15", 10), ("60", 25), ("120", 100), ("35", 11)):
    q = gammainc(mpf(df) / 2, mpf(x) / 2, inf, regularized=True)
    print(row(x, str(df), q))

# The series that ends once its terms stop counting (HugeDegreesOfFreedomEndSoon).
print("// chisqp, huge degrees of freedom")
for x, df in (("1", 2147483647), ("1e6", 2147483647), ("3000", 2000)):
    q = gammainc(mpf(df) / 2, mpf(x) / 2, inf, regularized=True)
    print(row(x, str(df), q))
