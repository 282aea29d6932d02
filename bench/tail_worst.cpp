// The slowest correlated probit block a search finds: bivariate and
// trivariate blocks with their derivatives, through mvprobit as the
// likelihood calls it, over random and adversarial limits, deviations and
// correlations (deviations down to 1e-6, correlations within 1e-9 of +-1,
// limits to 60 deviations out, one-sided and two-sided intervals, narrow
// ones), and over the blocks whose correlation derivatives are zero or
// nearly so (one interval of width 1e-10 to 1e-4, another symmetric about
// 0, correlations 0 and up to 1e-3 in magnitude), whose correlation
// derivatives are checked against Plackett's form in quadruple precision
// (qplackett). Each block is timed alone; the worst time per kind of block, the
// block that took it (and its time again, the median of 21 calls) and the
// share of blocks above 1 ms are printed. Each integral of the tail method
// has a bound of its own on its work: every block that reaches one (status
// mvpbound) is printed and counted, and so is the largest work of one
// integral below it, the margin the bound leaves.
//
// Build with -DKEZ_BENCH=ON (links libquadmath, which comes with GCC); run
// build/bench/tail_worst [blocks] [seed]
// [bound] (bound: the work of one integral, instead of the built-in one;
// a large one shows what the blocks need). The search of the bound:
//   for s in 1 2 3 4 5; do build/bench/tail_worst 100000 $s; done
// Not part of the test command.
//
// Measured (optimised build, one processor of a shared 8-core machine,
// 20,000 random blocks and 128 adversarial ones, seed 1):
//   before (ed7d3ab): 300 random blocks took 18 above 3 s each (worst
//   14.0 s), every one below the log-zero floor, most with a margin alone
//   far below it;
//   after (the floor bounds and at most 200,000 integrand evaluations over
//   every level of one call): worst trivariate block 31 ms at load 10, 42
//   ms at load 25 (blocks of probability 2.9e-22 and 4e-147 whose
//   correlation derivatives come from the integrated form and reach the
//   bound), 728 to 788 of 15,000 above 1 ms; worst bivariate 0.27 to 0.42
//   ms; worst adversarial trivariate 0.40 to 0.56 ms. Every block below
//   the floor now takes the floor at once or after one search of a mode.
// Measured again (the same machine at load 3 to 8, 100,000 blocks, seeds 1
// to 5, five runs at once):
//   before (278245a, one bound of 200,000 evaluations for the whole call):
//   worst trivariate block 27.6 to 46.3 ms; 4 to 10 blocks per seed spent
//   the bound and gave their values with status 0, among them the
//   correlation derivatives 2,700 times, 120 times and 1.2% off;
//   after (a bound of 500,000 for each integral, the correlation
//   derivatives at the limits of a wide interval, subdivisions ended at
//   the accuracy their integrands carry): no block reaches a bound; the
//   largest work of one integral 121,313 to 137,761 (a probability of
//   nested integrals); worst trivariate block 12.6 to 14.9 ms, again
//   12.7 to 13.8 ms, 772 to 1,644 of 75,000 above 1 ms; worst bivariate
//   0.05 to 0.11 ms; worst adversarial trivariate 0.35 to 1.05 ms, again
//   0.05 to 0.15 ms.
// Measured again with the near-zero blocks (20,000 random and 10,000 of
// those blocks per seed, seeds 1 to 3, three runs at once on the machine
// at load 15):
//   before (566b07f): 1,428 of the near-zero blocks of seed 2 reached a
//   bound or a panel limit (status 8; the worst in 127 ms, 97 ms again);
//   over seeds 1 to 3, 4,382 failed so and 3,876 more gave correlation
//   derivatives outside the tolerance with status 0;
//   after (an integral known to the accuracy the likelihood needs of a
//   derivative that is 0 or nearly so is done; the difference at a
//   variate's limits kept only where the errors of its two values leave
//   that accuracy): no block reaches a bound; outside the tolerance 7, 1
//   and 4 of 10,000 per seed, every one of probability below 1e-36 with a
//   limit beyond 10 in magnitude, at most 8.4 times the tolerance (5 of
//   them failed or were outside before); worst near-zero bivariate block
//   0.21 to 0.24 ms; worst near-zero trivariate block 16.8 to 23.1 ms (13.5
//   to 30.2 ms again: a block of 2.7e-252 whose derivatives are far from
//   0, 119,396 evaluations, the same time before); worst random trivariate
//   block 12.0 to 17.6 ms, as before at this load.
// Measured again (the same 20,000 and 10,000 blocks, seeds 1 to 3, the
// builds before and after side by side, six runs at once on the machine at
// load 7):
//   before (747e2b7): 12 of the near-zero blocks outside the tolerance (7,
//   1 and 4 per seed), up to 8.4 times it (d log P / dr12 5.52508e-08 for
//   5.52424e-08 at P 1.8e-139; d log P / dr23 -1.63e-12 for 0 at 5.7e-37):
//   the exponents of the integrated form's terms sum parts of hundreds,
//   whose rounding, 1e-13 of each term from one point to the next, no
//   subdivision removes; worst near-zero trivariate block 15.6 to 31.2 ms
//   (15.2 to 29.4 ms again), 526 to 759 of 5,000 above 1 ms; worst
//   near-zero bivariate block 0.25 to 0.39 ms;
//   after (a correlation derivative whose error with that rounding misses
//   the tolerance taken again from exponents summed in twice the working
//   precision): no block reaches a bound and none is outside the
//   tolerance (largest error 0.28, 0.34 and 0.51 of it); worst near-zero
//   trivariate block 23.9 to 26.5 ms (13.0 to 16.9 ms again), 822 to 934
//   of 5,000 above 1 ms (a block taken again costs its integrals twice);
//   worst near-zero bivariate block 0.50 to 0.52 ms; worst random
//   trivariate block 12.2 to 16.8 ms as before (12.3 to 16.8); the
//   random and adversarial blocks bit for bit as before.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <random>
#include <vector>

#include <quadmath.h>

#include "numeric/mvntail.h"
#include "numeric/mvprobit.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

double cpu_us() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec * 1e-3;
}

struct Block {
  int n = 3;
  double lim[6], S[9];
};

// A correlation: uniform, or within 10^-u of +-1.
double randcorr(std::mt19937_64& g) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double sign = u(g) < 0.5 ? -1.0 : 1.0;
  const double kind = u(g);
  if (kind < 0.4) return 2.0 * u(g) - 1.0;
  if (kind < 0.8) return sign * (1.0 - std::pow(10.0, -1.0 - 8.0 * u(g)));
  return sign * (0.85 + 0.14 * u(g));
}

// A deviation: 1, or anything from 1e-6 to 10 on the log scale.
double randsd(std::mt19937_64& g) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  return u(g) < 0.3 ? 1.0 : std::pow(10.0, -6.0 + 7.0 * u(g));
}

// An interval for a variate of deviation sd: lower and upper limits in units
// of the deviation out to 60 (or beyond, for a tiny deviation, when the limit
// is drawn on the original scale), one of them infinite or both finite,
// narrow at times.
void randivl(std::mt19937_64& g, double sd, double& lo, double& hi) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double scale = u(g) < 0.5 ? sd : 1.0;
  const double a = (120.0 * u(g) - 60.0) * scale;
  const double kind = u(g);
  if (kind < 0.35) {
    lo = -inf, hi = a;
  } else if (kind < 0.7) {
    lo = a, hi = inf;
  } else {
    const double w = u(g) < 0.3 ? std::pow(10.0, -10.0 + 9.0 * u(g)) * scale
                                : std::fabs(60.0 * u(g)) * scale;
    lo = a, hi = a + w;
  }
}

Block randblock(std::mt19937_64& g, int n) {
  Block b;
  b.n = n;
  for (int e = 0; e < 9; ++e) b.S[e] = 0.0;
  for (int o = 0; o < n; ++o) b.S[o * n + o] = randsd(g);
  // Correlations until the matrix is positive definite (or near it).
  for (int tries = 0; tries < 50; ++tries) {
    const double r12 = randcorr(g);
    double r13 = 0.0, r23 = 0.0;
    if (n == 3) {
      r13 = randcorr(g);
      r23 = randcorr(g);
      const double det = 1.0 - r12 * r12 - r13 * r13 - r23 * r23 + 2.0 * r12 * r13 * r23;
      if (!(det > 0.0)) continue;
      b.S[2] = b.S[6] = r13;
      b.S[5] = b.S[7] = r23;
    }
    b.S[1] = b.S[n] = r12;
    break;
  }
  for (int o = 0; o < n; ++o) randivl(g, b.S[o * n + o], b.lim[2 * o], b.lim[2 * o + 1]);
  return b;
}

// Blocks of the kind the multinomial probit met with a tiny deviation and
// a strong negative correlation, and their neighbours.
std::vector<Block> adversarial() {
  std::vector<Block> out;
  const double sds[] = {8e-5, 1e-6, 1e-3, 1.0};
  const double rs[] = {-0.89, -0.999999, 0.999999, 0.5};
  const double far[] = {-38.0, -30.0, -20.0, -8.0};
  for (double s2 : sds)
    for (double r : rs)
      for (double a : far) {
        Block b;
        b.n = 3;
        const double S[9] = {1.0, r, 0.5 * r, r, s2, 0.3, 0.5 * r, 0.3, 1.0};
        std::copy(S, S + 9, b.S);
        const double lim[6] = {-inf, a, a * s2, inf, -inf, -a * 0.5};
        std::copy(lim, lim + 6, b.lim);
        out.push_back(b);
        const double lim2[6] = {a, a + 1e-3, -inf, 0.5 * a * s2, 0.25 * a, inf};
        std::copy(lim2, lim2 + 6, b.lim);
        out.push_back(b);
      }
  return out;
}

// Blocks whose correlation derivatives are zero or nearly so: one variate
// in an interval of width 1e-10 to 1e-4, another in one symmetric about
// 0, the third (of three) anywhere; each correlation 0, or within 1e-3 of
// it, or (a third of a trivariate block's) anything. Deviations 1,
// locations 0.
double familycorr(std::mt19937_64& g, bool wide) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double k = u(g);
  if (k < 0.4) return 0.0;
  if (wide && k > 0.8) return 1.8 * u(g) - 0.9;
  return (u(g) < 0.5 ? -1.0 : 1.0) * std::pow(10.0, -9.0 + 6.0 * u(g));
}

Block familyblock(std::mt19937_64& g, int n) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Block b;
  b.n = n;
  for (;;) {
    for (int e = 0; e < 9; ++e) b.S[e] = 0.0;
    for (int o = 0; o < n; ++o) b.S[o * n + o] = 1.0;
    const double r12 = familycorr(g, n == 3);
    b.S[1] = b.S[n] = r12;
    if (n == 2) break;
    const double r13 = familycorr(g, true), r23 = familycorr(g, true);
    const double det = 1.0 - r12 * r12 - r13 * r13 - r23 * r23 + 2.0 * r12 * r13 * r23;
    if (!(det > 1e-6)) continue;
    b.S[2] = b.S[6] = r13;
    b.S[5] = b.S[7] = r23;
    break;
  }
  // The narrow variate and the symmetric one, in random places.
  const int a = static_cast<int>(u(g) * n) % n;
  const int c = (a + 1 + static_cast<int>(u(g) * (n - 1))) % n;
  const double w = std::pow(10.0, -10.0 + 6.0 * u(g));
  const double lo = u(g) < 0.3 ? -0.5 * w : 10.0 * u(g) - 5.0;
  b.lim[2 * a] = lo;
  b.lim[2 * a + 1] = lo + w;
  const double h = 0.1 + 4.0 * u(g);
  b.lim[2 * c] = -h;
  b.lim[2 * c + 1] = h;
  for (int o = 0; o < n; ++o)
    if (o != a && o != c) randivl(g, 1.0, b.lim[2 * o], b.lim[2 * o + 1]);
  return b;
}

using Q = __float128;

// P(lo < X < hi) for one standard normal variate, in quadruple precision,
// from the tail nearer each limit.
Q qnormdiff(Q lo, Q hi) {
  const Q rt2 = sqrtq(Q(2.0));
  auto upper = [&](Q x) -> Q { return isinfq(x) ? (x > 0 ? Q(0.0) : Q(1.0)) : Q(0.5) * erfcq(x / rt2); };
  if (lo > 0) return upper(lo) - upper(hi);
  return upper(-hi) - upper(-lo);
}

Q qphi2(double a, double b, Q r) {
  const Q q = Q(1.0) - r * r;
  const Q x = a, y = b;
  return expq(-(x * x - Q(2.0) * r * x * y + y * y) / (Q(2.0) * q)) / (Q(2.0) * acosq(Q(-1.0)) * sqrtq(q));
}

// dP / dr of each pair of a family block by Plackett's identity, the sum
// over the pair's finite corners of the bivariate density times the
// probability of the third variate's interval given the pair, in quadruple
// precision: its cancellation on a narrow box (ten digits at a width of
// 1e-10) leaves about twenty-three. Written from the formulas, not from
// the library's code.
void qplackett(const Block& b, double* dr) {
  const int n = b.n;
  auto r = [&](int i, int j) -> Q { return i == j ? Q(1.0) : b.S[i * n + j]; };
  const int pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
  for (int p = 0; p < (n == 2 ? 1 : 3); ++p) {
    const int i = pairs[p][0], j = pairs[p][1], k = pairs[p][2];
    const Q rij = r(i, j), q = Q(1.0) - rij * rij;
    Q ci = 0, cj = 0, sv = 1;
    if (n == 3) {
      const Q det = Q(1.0) - r(0, 1) * r(0, 1) - r(0, 2) * r(0, 2) - r(1, 2) * r(1, 2) +
                             Q(2.0) * r(0, 1) * r(0, 2) * r(1, 2);
      ci = (r(i, k) - rij * r(j, k)) / q;
      cj = (r(j, k) - rij * r(i, k)) / q;
      sv = sqrtq(det / q);
    }
    Q acc = 0;
    for (int ei = 0; ei < 2; ++ei)
      for (int ej = 0; ej < 2; ++ej) {
        const double x = b.lim[2 * i + ei], y = b.lim[2 * j + ej];
        if (std::isinf(x) || std::isinf(y)) continue;
        Q t = qphi2(x, y, rij);
        if (n == 3) {
          const Q m = ci * x + cj * y;
          auto st = [&](double c) -> Q { return std::isinf(c) ? Q(c) : (c - m) / sv; };
          t *= qnormdiff(st(b.lim[2 * k]), st(b.lim[2 * k + 1]));
        }
        acc += ei == ej ? t : -t;
      }
    dr[p] = static_cast<double>(acc);
  }
}

struct Worst {
  double us = 0.0, prob = 0.0, over1ms = 0.0;
  std::int32_t status = 0;
  Block b;
  int count = 0;
  // The blocks that reached a bound on the work of one integral, and the
  // largest work of one integral over the blocks that did not.
  int bound = 0;
  std::int64_t peak = 0;
  Block peakb;
  // The family blocks whose correlation derivatives miss the accuracy the
  // likelihood needs (1e-7 of themselves, or 1e-12 of the probability).
  int inaccurate = 0;
  double worsterr = 0.0;  // the largest error over that tolerance
};

void printblock(const Block& b) {
  for (int e = 0; e < 2 * b.n; ++e) std::printf(" %.17g", b.lim[e]);
  std::printf(" /");
  for (int e = 0; e < b.n * b.n; ++e) std::printf(" %.17g", b.S[e]);
  std::printf("\n");
}

// Checks the correlation derivatives of a family block against qplackett.
// Blocks whose probability is below the normal doubles keep fewer digits,
// and are not checked.
void checkfamily(const Block& b, double prob, const double* dS, std::int32_t status, Worst& w) {
  if (status != kez::mvpsuccess || prob < std::numeric_limits<double>::min()) return;
  double ref[3];
  qplackett(b, ref);
  const int at[3] = {1, 2, 5};
  for (int p = 0; p < (b.n == 2 ? 1 : 3); ++p) {
    // On the scale of the log: d log P / dr to 1e-7 of itself or 1e-12.
    const double got = 2.0 * dS[b.n == 2 ? 1 : at[p]] / prob, want = ref[p] / prob;
    const double ratio = std::fabs(got - want) / std::max(1e-7 * std::fabs(want), 1e-12);
    w.worsterr = std::max(w.worsterr, ratio);
    if (ratio > 1.0) {
      ++w.inaccurate;
      if (w.inaccurate <= 5) {
        std::printf("outside the tolerance: d log P/dr pair %d %.10g for %.10g (P %.6g)\n ", p + 1,
                    got, want, prob);
        printblock(b);
      }
      return;
    }
  }
}

void timeblock(const Block& b, Worst& w, double& sink, bool family = false) {
  const double zero[3] = {0.0, 0.0, 0.0};
  double prob = 0.0, dlim[6], dloc[3] = {0.0, 0.0, 0.0}, dS[9];
  std::int32_t status = 0;
  // A block of two independent variates clears the work counters of the
  // tail method, which a block the corners give alone leaves as they were.
  kez::lnbvnrect(0.0, 1.0, 0.0, 1.0, 0.0);
  const double t0 = cpu_us();
  kez::mvprobit(b.n, zero, zero, b.lim, b.S, prob, 1, dlim, dloc, dS, status);
  const double t = cpu_us() - t0;
  sink += prob;
  if (family) checkfamily(b, prob, dS, status, w);
  ++w.count;
  if (status == kez::mvpbound) {
    ++w.bound;
    std::printf("bound reached: %.1f ms, peak work %lld, total %lld\n ", t * 1e-3,
                static_cast<long long>(kez::mvntailpeak()),
                static_cast<long long>(kez::mvntailwork()));
    printblock(b);
    std::fflush(stdout);
  } else if (kez::mvntailpeak() > w.peak) {
    w.peak = kez::mvntailpeak();
    w.peakb = b;
  }
  if (t > 1000.0) w.over1ms += 1.0;
  if (t > 100000.0) {
    std::printf("slow block: %.1f ms, status %d, prob %.6g\n ", t * 1e-3, status, prob);
    for (int e = 0; e < 2 * b.n; ++e) std::printf(" %.17g", b.lim[e]);
    std::printf(" /");
    for (int e = 0; e < b.n * b.n; ++e) std::printf(" %.17g", b.S[e]);
    std::printf("\n");
    std::fflush(stdout);
  }
  if (t > w.us) {
    w.us = t;
    w.prob = prob;
    w.status = status;
    w.b = b;
  }
}

// The median time of a block over repeated calls: the worst single time of
// a search on a shared machine may be one that was interrupted.
double retime(const Block& b) {
  const double zero[3] = {0.0, 0.0, 0.0};
  double t[21];
  for (double& x : t) {
    double prob = 0.0, dlim[6], dloc[3] = {0.0, 0.0, 0.0}, dS[9];
    std::int32_t status = 0;
    const double t0 = cpu_us();
    kez::mvprobit(b.n, zero, zero, b.lim, b.S, prob, 1, dlim, dloc, dS, status);
    x = cpu_us() - t0;
  }
  std::sort(t, t + 21);
  return t[10];
}

void report(const char* what, const Worst& w) {
  std::printf("%s: worst %.3f ms over %d blocks (%.0f above 1 ms), %.3f ms again (median of 21);"
              " status %d, prob %.6g\n",
              what, w.us * 1e-3, w.count, w.over1ms, retime(w.b) * 1e-3, w.status, w.prob);
  const int n = w.b.n;
  std::printf("  limits:");
  for (int e = 0; e < 2 * n; ++e) std::printf(" %.17g", w.b.lim[e]);
  std::printf("\n  S:");
  for (int e = 0; e < n * n; ++e) std::printf(" %.17g", w.b.S[e]);
  std::printf("\n");
  std::printf("  bound reached by %d blocks; largest work of one integral below it %lld:\n ",
              w.bound, static_cast<long long>(w.peak));
  printblock(w.peakb);
}

void reportfamily(const char* what, const Worst& w) {
  report(what, w);
  std::printf("  correlation derivatives outside the tolerance: %d blocks (largest error %.3g of"
              " the tolerance)\n",
              w.inaccurate, w.worsterr);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
  const std::int64_t bound = argc > 3 ? std::atoll(argv[3]) : 0;
  if (bound > 0) kez::mvntailbound(bound);
  std::mt19937_64 g(seed);
  double sink = 0.0;
  Worst w2, w3, wa;
  for (const Block& b : adversarial()) timeblock(b, wa, sink);
  for (int i = 0; i < count; ++i) {
    const int n = i % 4 == 0 ? 2 : 3;
    timeblock(randblock(g, n), n == 2 ? w2 : w3, sink);
  }
  Worst f2, f3;
  for (int i = 0; i < count / 2; ++i) {
    const int n = i % 2 == 0 ? 2 : 3;
    timeblock(familyblock(g, n), n == 2 ? f2 : f3, sink, true);
  }
  report("adversarial trivariate", wa);
  report("random bivariate", w2);
  report("random trivariate", w3);
  reportfamily("near-zero correlation derivative, bivariate", f2);
  reportfamily("near-zero correlation derivative, trivariate", f3);
  std::printf("blocks that reached a bound: %d\n", wa.bound + w2.bound + w3.bound + f2.bound + f3.bound);
  std::printf("blocks outside the tolerance: %d\n", f2.inaccurate + f3.inaccurate);
  std::printf("(checksum %.6g)\n", sink);
  return 0;
}
