"""The elementary functions of the reference scripts in two precisions:
FLOAT (double, for the search) and MP (mpmath, for the values reported)."""
import math

import mpmath


class Float:
    exp = staticmethod(math.exp)
    log = staticmethod(math.log)
    log1p = staticmethod(math.log1p)
    lgamma = staticmethod(math.lgamma)
    sqrt = staticmethod(math.sqrt)
    pi = math.pi

    @staticmethod
    def num(x):
        return float(x)

    @staticmethod
    def logphi(x):
        """log of the standard normal distribution function."""
        return math.log(0.5 * math.erfc(-x / math.sqrt(2.0)))


class Mp:
    exp = staticmethod(mpmath.exp)
    log = staticmethod(mpmath.log)
    log1p = staticmethod(mpmath.log1p)
    lgamma = staticmethod(mpmath.loggamma)
    sqrt = staticmethod(mpmath.sqrt)
    pi = mpmath.pi

    @staticmethod
    def num(x):
        return mpmath.mpf(x)

    @staticmethod
    def logphi(x):
        return mpmath.log(mpmath.ncdf(x))


FLOAT, MP = Float(), Mp()


def logsumexp(m, terms):
    top = max(terms)
    return top + m.log(sum(m.exp(t - top) for t in terms))
