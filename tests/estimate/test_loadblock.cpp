// The loading blocks of a case: the stored codes, the block lengths, and
// every reading of a block against the matrix it stands for, written from
// the layout (rows outcomes by draw elements) rather than from the view.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "estimate/data/loadblock.h"

namespace kez {
namespace {

using Dbls = std::vector<double>;

// Read-only loadings give a block that writes nothing; writable ones give
// the block of the evaluators, and another derivative array a block that
// writes the derivatives only.
template <class B>
concept WritesLoads = requires(B b) {
  b.entry(1, 1);
  b.select(1, 1);
  b.coefref(1);
};
template <class B>
concept WritesGrads = requires(B b, double* v) {
  b.chainresid(1, 1, 1, v, 0.0, v);
  b.addgrad(1, 1, 0.0);
  b.adddense(1, v);
  b.copycolumns();
};
static_assert(std::is_same_v<decltype(std::declval<const ClassLoads&>().block(1)), LoadView>);
static_assert(std::is_same_v<decltype(std::declval<ClassLoads&>().block(1)), LoadBlock>);
static_assert(std::is_same_v<decltype(std::declval<const ClassLoads&>().block(1, Table<double>())),
                             GradBlock>);
static_assert(WritesLoads<LoadBlock> && WritesGrads<LoadBlock>);
static_assert(!WritesLoads<GradBlock> && WritesGrads<GradBlock>);
static_assert(!WritesLoads<LoadView> && !WritesGrads<LoadView>);
template <class B>
using LoadsOf = decltype(std::declval<B&>().load());
template <class B>
using GradsOf = decltype(std::declval<B&>().dload());
static_assert(std::is_same_v<LoadsOf<const LoadBlock>, Table<const double>>);
static_assert(std::is_same_v<GradsOf<const LoadBlock>, Table<const double>>);
static_assert(std::is_same_v<LoadsOf<GradBlock>, Table<const double>>);
static_assert(std::is_same_v<GradsOf<GradBlock>, Table<double>>);
static_assert(std::is_convertible_v<LoadBlock, GradBlock>);
static_assert(std::is_convertible_v<GradBlock, LoadView>);
static_assert(!std::is_constructible_v<LoadBlock, LoadView>);
static_assert(!std::is_constructible_v<LoadBlock, GradBlock>);
static_assert(!std::is_constructible_v<GradBlock, LoadView>);

TEST(LoadBlock, CodesAndLengths) {
  struct Case {
    std::int32_t word;
    bool ok;
    std::int64_t len;  // of 3 outcomes over 4 columns
  };
  for (const Case& c : {Case{-1, true, 0}, Case{0, true, 12}, Case{1, true, 0}, Case{4, true, 6},
                        Case{2, false, 0}, Case{3, false, 0}, Case{-2, false, 0}, Case{7, false, 0}}) {
    LoadForm f = LoadForm::general;
    EXPECT_EQ(decodeload(c.word, f), c.ok) << c.word;
    if (!c.ok) continue;
    EXPECT_EQ(encodeload(f), c.word);
    EXPECT_EQ(loadblocklen(f, 3, 4), c.len) << c.word;
  }
}

// A block of n outcomes over m k columns in one form, with the matrix it
// stands for.
struct BlockWorld {
  std::int64_t n, m, k;
  LoadForm form;
  Dbls load, dload, L;  // L: n x K, column-major
  double& l(std::int64_t u, std::int64_t c) { return L[static_cast<std::size_t>((c - 1) * n + u - 1)]; }

  BlockWorld(LoadForm f, std::int64_t rows, std::int64_t dim, std::int64_t draws, std::mt19937& rng)
      : n(rows), m(dim), k(draws), form(f) {
    std::uniform_real_distribution<double> r(-2.0, 2.0);
    const std::int64_t K = m * k;
    L.assign(static_cast<std::size_t>(n * K), 0.0);
    load.assign(static_cast<std::size_t>(loadblocklen(f, n, K)), 0.0);
    if (f == LoadForm::general) {
      for (std::int64_t c = 1; c <= K; ++c)
        for (std::int64_t u = 1; u <= n; ++u) {
          const double v = r(rng);
          load[static_cast<std::size_t>((c - 1) * n + u - 1)] = v;
          l(u, c) = v;
        }
    } else if (f == LoadForm::identity) {
      for (std::int64_t u = 1; u <= n; ++u) l(u, u) = 1.0;
    } else if (f == LoadForm::selection) {
      // Outcome u takes column (u mod (K + 1)): some take none.
      for (std::int64_t u = 1; u <= n; ++u) {
        const std::int64_t c = u % (K + 1);
        const double v = r(rng);
        load[static_cast<std::size_t>(u - 1)] = static_cast<double>(c);
        load[static_cast<std::size_t>(n + u - 1)] = v;
        if (c > 0) l(u, c) = v;
      }
    }
    dload.assign(load.size(), 0.0);
  }
  LoadBlock view() {
    return LoadBlock(form, n, Table<double>(load.data(), static_cast<std::int64_t>(load.size())),
                     Table<double>(dload.data(), static_cast<std::int64_t>(dload.size())));
  }
  // The stored derivative of the coefficient at (u, c), or 0 where none is
  // stored.
  double stored(std::int64_t u, std::int64_t c) const {
    if (form == LoadForm::general) return dload[static_cast<std::size_t>((c - 1) * n + u - 1)];
    if (form == LoadForm::selection && load[static_cast<std::size_t>(u - 1)] == static_cast<double>(c))
      return dload[static_cast<std::size_t>(n + u - 1)];
    return 0.0;
  }
};

TEST(LoadBlock, ReadingsAgreeWithTheMatrix) {
  std::mt19937 rng(20261215);
  std::uniform_real_distribution<double> r(-1.0, 1.0);
  struct Shape {
    LoadForm f;
    std::int64_t n, m, k;
  };
  for (const Shape& s : {Shape{LoadForm::general, 5, 2, 3}, Shape{LoadForm::general, 1, 1, 1},
                         Shape{LoadForm::identity, 4, 1, 4}, Shape{LoadForm::selection, 7, 2, 2},
                         Shape{LoadForm::selection, 3, 3, 1}, Shape{LoadForm::unused, 3, 2, 2}}) {
    BlockWorld w(s.f, s.n, s.m, s.k, rng);
    LoadBlock b = w.view();
    const std::int64_t K = s.m * s.k, n = s.n;
    SCOPED_TRACE(encodeload(s.f));
    EXPECT_EQ(b.used(), s.f != LoadForm::unused);
    for (std::int64_t u = 1; u <= n; ++u)
      for (std::int64_t c = 1; c <= K; ++c) EXPECT_EQ(b.at(u, c), w.l(u, c)) << u << " " << c;
    // Dense, where the form fits.
    Dbls D(static_cast<std::size_t>(n * K), 9.0);
    ASSERT_TRUE(b.dense(K, D.data()));
    EXPECT_EQ(D, w.L);
    // Residual parts of every draw, for a span of the outcomes, against L e.
    for (std::int64_t j = 1; j <= s.k; ++j) {
      Dbls e(static_cast<std::size_t>(s.m)), res(static_cast<std::size_t>(n), 0.5);
      for (double& x : e) x = r(rng);
      const std::int64_t u0 = n > 1 ? 2 : 1;
      b.addresid(u0, n, j, s.m, e.data(), res.data());
      for (std::int64_t u = 1; u <= n; ++u) {
        double x = 0.5;
        if (u >= u0)
          for (std::int64_t i = 1; i <= s.m; ++i) x += w.l(u, (j - 1) * s.m + i) * e[static_cast<std::size_t>(i - 1)];
        EXPECT_NEAR(res[static_cast<std::size_t>(u - 1)], x, 1e-15) << u;
      }
      // Its adjoint: the derivatives by the coefficients and by e.
      std::fill(w.dload.begin(), w.dload.end(), 0.0);
      Dbls ge(static_cast<std::size_t>(s.m), 0.0), gref = ge;
      for (std::int64_t u = 1; u <= n; ++u) {
        const double dp = 0.25 * static_cast<double>(u) - 0.5;
        b.chainresid(u, j, s.m, e.data(), dp, ge.data());
        for (std::int64_t i = 1; i <= s.m; ++i) gref[static_cast<std::size_t>(i - 1)] += dp * w.l(u, (j - 1) * s.m + i);
      }
      for (std::int64_t i = 0; i < s.m; ++i) EXPECT_NEAR(ge[static_cast<std::size_t>(i)], gref[static_cast<std::size_t>(i)], 1e-15);
      for (std::int64_t u = 1; u <= n; ++u)
        for (std::int64_t i = 1; i <= s.m; ++i) {
          const std::int64_t c = (j - 1) * s.m + i;
          const double want = w.l(u, c) != 0.0 && s.f != LoadForm::identity
                                  ? (0.25 * static_cast<double>(u) - 0.5) * e[static_cast<std::size_t>(i - 1)]
                                  : 0.0;
          if (s.f == LoadForm::general || w.l(u, c) != 0.0) {
            EXPECT_EQ(w.stored(u, c), want) << u << " " << c;
          }
        }
    }
    // Dense derivatives onto the stored coefficients, and one by one.
    std::fill(w.dload.begin(), w.dload.end(), 0.0);
    Dbls dL(static_cast<std::size_t>(n * K));
    for (double& x : dL) x = r(rng);
    b.adddense(K, dL.data());
    for (std::int64_t u = 1; u <= n; ++u)
      for (std::int64_t c = 1; c <= K; ++c) {
        const bool stored = s.f == LoadForm::general || (s.f == LoadForm::selection && w.l(u, c) != 0.0);
        EXPECT_EQ(w.stored(u, c), stored ? dL[static_cast<std::size_t>((c - 1) * n + u - 1)] : 0.0);
        b.addgrad(u, c, 1.0);
        if (stored) {
          EXPECT_EQ(b.gradat(u, c), dL[static_cast<std::size_t>((c - 1) * n + u - 1)] + 1.0);
        }
      }
  }
}

TEST(LoadBlock, DenseRefusesAFormThatDoesNotFit) {
  std::mt19937 rng(7);
  BlockWorld id(LoadForm::identity, 3, 1, 3, rng);
  Dbls D(6);
  EXPECT_FALSE(id.view().dense(2, D.data()));  // 3 outcomes, 2 columns
  BlockWorld sel(LoadForm::selection, 3, 1, 3, rng);
  sel.load[2] = 4.0;  // outcome 3 takes column 4 of 3
  Dbls E(9);
  EXPECT_FALSE(sel.view().dense(3, E.data()));
}

// A class over three distributions: its blocks follow one another, and
// each block is read in its own form; the selection columns are written
// and copied beside the derivatives.
TEST(LoadBlock, ClassBlocksFollowOneAnother) {
  const std::vector<std::int32_t> code{0, -1, 4, 1};
  const std::vector<std::int64_t> start{0, 6, 6, 10};
  Dbls load(11, 0.0), dload(11, 0.0);
  ClassLoads cl{2, Table<const std::int32_t>(code.data(), 4), Table<const std::int64_t>(start.data(), 4),
                Table<double>(load.data(), 11), Table<double>(dload.data(), 11)};
  EXPECT_TRUE(cl.checkforms());
  // Writers: distribution 1 general (2 outcomes x 3 columns), 3 selection.
  cl.block(1).entry(2, 3) += 1.5;
  cl.block(3).select(1, 2);
  cl.block(3).coefref(1) += -0.75;
  EXPECT_EQ(load[5], 1.5);
  EXPECT_EQ(load[6], 2.0);
  EXPECT_EQ(load[8], -0.75);
  EXPECT_EQ(cl.block(1).at(2, 3), 1.5);
  EXPECT_EQ(cl.block(3).at(1, 2), -0.75);
  EXPECT_EQ(cl.block(3).at(2, 2), 0.0);
  EXPECT_FALSE(cl.uses(2));
  EXPECT_EQ(cl.block(4).at(2, 2), 1.0);
  EXPECT_EQ(cl.block(3).load().size(), 4);
  // Through read-only loadings: the same blocks, read only.
  const ClassLoads& ro = cl;
  EXPECT_EQ(ro.block(1).at(2, 3), 1.5);
  EXPECT_EQ(ro.block(3).at(1, 2), -0.75);
  EXPECT_EQ(ro.block(3).load().data(), load.data() + 6);
  EXPECT_EQ(LoadView(cl.block(1)).at(2, 3), 1.5);
  cl.block(3).copycolumns();
  EXPECT_EQ(dload[6], 2.0);
  EXPECT_EQ(dload[7], 0.0);
  // Derivatives in another array of the same layout.
  Dbls g(11, 0.0);
  cl.block(3, Table<double>(g.data(), 11)).addgrad(1, 2, 3.0);
  EXPECT_EQ(g[8], 3.0);
  const std::vector<std::int32_t> bad{0, 2};
  ClassLoads wrong{2, Table<const std::int32_t>(bad.data(), 2), Table<const std::int64_t>(start.data(), 2),
                   Table<double>(load.data(), 11), Table<double>(dload.data(), 11)};
  EXPECT_FALSE(wrong.checkforms());
}

}  // namespace
}  // namespace kez
