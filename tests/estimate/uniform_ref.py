# The first draws of the UNIFORM() generator of data expressions, computed
# independently: SplitMix64 (Steele, Lea and Flood 2014) from state 0, the
# top 24 bits of each output times 2^-24, printed exactly (each value is a
# multiple of 2^-24 and so exact in single precision).
from fractions import Fraction

M = (1 << 64) - 1
state = 0


def splitmix64():
    global state
    state = (state + 0x9E3779B97F4A7C15) & M
    z = state
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
    return z ^ (z >> 31)


for _ in range(4):
    top = splitmix64() >> 40
    print(top, float(Fraction(top, 1 << 24)).hex(), repr(float(Fraction(top, 1 << 24))))
