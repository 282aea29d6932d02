// The derivative pass of the equation evaluators against central differences
// of their value pass, on randomised cases: for every class alone and for all
// classes in one case, a scalar F of everything the value pass forms
// (predictors, loadings, bounds, dispersions, count constants, hazard
// integrals) with random weights; the derivative pass, fed those weights,
// must give the gradient of F.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "estimate/lik/eqeval.h"
#include "tests/estimate/test_eqworld.h"

namespace kez {
namespace {

using testutil::Builder;
using testutil::Loads;
using testutil::Mat;
using testutil::World;

// Random weights of the scalar F. mat has one row vector per matrix, in the order worldmats gives;
// load has one vector per class, in the order loads gives; db follows the layout of x.bounds;
// alpha and beta hold one weight per hazard equation.
struct Weights {
  std::vector<std::vector<double>> mat;   // per predictor matrix, per row
  std::vector<std::vector<double>> load;  // per class, per loading entry
  std::vector<double> db;                 // bound derivatives
  std::vector<double> alpha, beta;        // hazard integrals
};

// fvalue and analytic both pair these lists with Weights by position, so a change of order here
// changes both in step.
std::vector<Mat*> worldmats(World& x) {
  return {&x.lp, &x.cont, &x.binom, &x.nbdisp, &x.nbinc, &x.pois, &x.mnl};
}
std::vector<Loads*> loads(World& x) {
  return {&x.lhaz, &x.llogit, &x.lprobit, &x.lcont, &x.lbinom, &x.lnegbin, &x.lpois, &x.lmnl};
}

// Sizes come from the built world, so this runs after Builder::build. Draws follow a fixed order,
// so one seed always gives the same weights, e.g. seed 2 seeds the engine with 15839.
Weights weights(World& x, unsigned seed) {
  std::mt19937 rng(seed * 7919u + 1u);
  std::uniform_real_distribution<double> r(-1.0, 1.0);
  Weights w;
  for (Mat* m : worldmats(x)) {
    w.mat.emplace_back();
    for (std::int64_t u = 0; u < m->rows; ++u) w.mat.back().push_back(r(rng));
  }
  for (Loads* l : loads(x)) {
    w.load.emplace_back();
    for (std::size_t i = 0; i < l->load.size(); ++i) w.load.back().push_back(r(rng));
  }
  for (std::size_t i = 0; i < x.dbounds.size(); ++i) w.db.push_back(r(rng));
  for (std::int64_t u = 0; u < x.nhaz; ++u) {
    w.alpha.push_back(r(rng));
    w.beta.push_back(r(rng));
  }
  return w;
}

// Value pass without derivatives. Each output is weighted and summed; entries that isvalue rejects
// are left out of F.
double fvalue(World& x, const Weights& w) {
  x.caseinit();
  const EqCase q = x.eqcase();
  EXPECT_EQ(eqdispatch(1, false, q, x.a), 0);
  double f = 0.0;
  const std::vector<Mat*> ms = worldmats(x);
  for (std::size_t k = 0; k < ms.size(); ++k)
    for (std::int64_t u = 0; u < ms[k]->rows; ++u) f += w.mat[k][u] * ms[k]->p[u];
  const std::vector<Loads*> ls = loads(x);
  for (std::size_t k = 0; k < ls.size(); ++k)
    for (std::size_t i = 0; i < ls[k]->load.size(); ++i)
      if (ls[k]->isvalue(i)) f += w.load[k][i] * ls[k]->load[i];
  const std::int64_t rows = x.nlogit + x.nprobit;
  const std::int64_t rs = std::max<std::int64_t>(rows, 1);
  // Adding eta to a finite bound takes the predictor out of it. Infinite bounds, from the first or
  // last category, add nothing.
  for (std::int64_t r = 0; r < rows; ++r) {
    const double eta = x.lp.p[r];
    if (std::isfinite(x.bounds[r])) f += w.db[r] * (x.bounds[r] + eta);
    if (std::isfinite(x.bounds[rs + r])) f += w.db[rs + r] * (x.bounds[rs + r] + eta);
  }
  // The count constants enter F with weight 1.
  f += x.caselnl;
  for (std::int64_t u = 0; u < x.nhaz; ++u) f += w.alpha[u] * x.hi1[u] + w.beta[u] * x.hi2[u];
  return f;
}

// The value pass runs first with derivatives on, then the weights are stored as the seeds of the
// derivative pass.
std::vector<double> analytic(World& x, const Weights& w) {
  x.caseinit();
  const EqCase q = x.eqcase();
  EXPECT_EQ(eqdispatch(1, true, q, x.a), 0);
  const std::vector<Mat*> ms = worldmats(x);
  for (std::size_t k = 0; k < ms.size(); ++k)
    for (std::int64_t u = 0; u < ms[k]->rows; ++u) ms[k]->w[u] = w.mat[k][u];
  const std::vector<Loads*> ls = loads(x);
  for (std::size_t k = 0; k < ls.size(); ++k)
    for (std::size_t i = 0; i < ls[k]->load.size(); ++i)
      if (ls[k]->isvalue(i)) ls[k]->dload[i] = w.load[k][i];
  x.dbounds = w.db;
  // The derivative pass adds into grad, so grad starts at zero.
  std::fill(x.grad.begin(), x.grad.end(), 0.0);
  EXPECT_EQ(eqdispatch(2, true, q, x.a), 0);
  std::vector<double> g = x.grad;
  // The pass leaves the hazard integrals' derivatives per equation, at u * npar + p, and they are
  // weighted here. With npar 40, parameter 3 of equation 2 sits at 42.
  for (std::int64_t u = 0; u < x.nhaz; ++u)
    for (int p = 0; p < World::npar; ++p)
      g[p] += w.alpha[u] * x.hdi1[u * World::npar + p] + w.beta[u] * x.hdi2[u * World::npar + p];
  return g;
}

struct ModelCounts {
  const char* name;
  std::int64_t haz, logit, probit, cont, binom, negbin, pois;
  std::vector<int> mnl;
};

void PrintTo(const ModelCounts& c, std::ostream* os) { *os << c.name; }

class EqDeriv : public ::testing::TestWithParam<ModelCounts> {};

TEST_P(EqDeriv, DerivativePassIsTheGradientOfTheValuePass) {
  const ModelCounts& c = GetParam();
  // Each seed builds a fresh world. Its counts are set before layout, and layout runs before the
  // Builder fills the case.
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    World x;
    x.nhaz = c.haz;
    x.nlogit = c.logit;
    x.nprobit = c.probit;
    x.ncont = c.cont;
    x.nbinom = c.binom;
    x.nnegbin = c.negbin;
    x.npois = c.pois;
    x.mnleqs = c.mnl;
    x.layout();
    Builder b(x, seed);
    b.build();
    const Weights w = weights(x, seed);
    const std::vector<double> g = analytic(x, w);
    double gmax = 0.0;
    for (int p = 0; p < World::npar; ++p) {
      const double v = x.par[p];
      // Central difference with a step relative to the parameter: v = 3 gives h = 3e-6, and v =
      // 0.2 gives 1e-6. The parameter is restored before the next one is moved.
      const double h = 1e-6 * std::max(1.0, std::fabs(v));
      x.par[p] = v + h;
      const double up = fvalue(x, w);
      x.par[p] = v - h;
      const double dn = fvalue(x, w);
      x.par[p] = v;
      const double num = (up - dn) / (2 * h);
      // The tolerance grows with the size of the numeric derivative: 1e-6 when it is 0, 1.1e-5
      // when it is 10.
      EXPECT_NEAR(g[p], num, 1e-6 * (1.0 + std::fabs(num))) << "parameter " << p + 1;
      gmax = std::max(gmax, std::fabs(g[p]));
    }
    EXPECT_GT(gmax, 0.0);  // the case touched some parameter
  }
}

// Each class alone has three equations, and logitprobit two of each. The case "all" puts two of
// every class and multinomial models of 3 and 1 equations into one case.
INSTANTIATE_TEST_SUITE_P(
    Classes, EqDeriv,
    ::testing::Values(ModelCounts{"hazard", 3, 0, 0, 0, 0, 0, 0, {}},
                      ModelCounts{"logit", 0, 3, 0, 0, 0, 0, 0, {}},
                      ModelCounts{"probit", 0, 0, 3, 0, 0, 0, 0, {}},
                      ModelCounts{"logitprobit", 0, 2, 2, 0, 0, 0, 0, {}},
                      ModelCounts{"continuous", 0, 0, 0, 3, 0, 0, 0, {}},
                      ModelCounts{"binomial", 0, 0, 0, 0, 3, 0, 0, {}},
                      ModelCounts{"negbin", 0, 0, 0, 0, 0, 3, 0, {}},
                      ModelCounts{"poisson", 0, 0, 0, 0, 0, 0, 3, {}},
                      ModelCounts{"multinomial", 0, 0, 0, 0, 0, 0, 0, {2, 3}},
                      ModelCounts{"all", 2, 2, 2, 2, 2, 2, 2, {3, 1}}),
    [](const ::testing::TestParamInfo<ModelCounts>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kez
