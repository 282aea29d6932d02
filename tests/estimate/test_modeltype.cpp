// The model type codes as the statement tables store them, and the groups
// the data pass and the report choose by.
#include "estimate/ctl/modeltype.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "estimate/ctl/stmtkinds.h"

namespace kez {
namespace {

TEST(ModelType, StoredCodesAndGroups) {
  // code, logit family, ordered, probit, multinomial, binomial, version-1
  // negative binomial, any negative binomial, count, link (count models)
  struct Row {
    std::int32_t code;
    bool logitfam, ord, prob, mn, binom, nb1, nb, count;
    ProbLink link;
  };
  const Row t[] = {
      {1, false, false, false, false, false, false, false, false, ProbLink::logistic},
      {6, false, false, false, false, false, false, false, false, ProbLink::logistic},
      {41, true, false, false, false, false, false, false, false, ProbLink::logistic},
      {42, true, true, false, false, false, false, false, false, ProbLink::logistic},
      {43, true, false, true, false, false, false, false, false, ProbLink::logistic},
      {44, true, true, true, false, false, false, false, false, ProbLink::logistic},
      {46, false, false, false, false, false, false, false, false, ProbLink::logistic},
      {51, false, false, false, false, true, false, false, true, ProbLink::logistic},
      {52, false, false, false, false, true, false, false, true, ProbLink::normprob},
      {53, false, false, false, false, true, false, false, true, ProbLink::linear},
      {54, false, false, false, false, false, true, true, true, ProbLink::logistic},
      {55, false, false, false, false, false, true, true, true, ProbLink::normprob},
      {56, false, false, false, false, false, true, true, true, ProbLink::linear},
      {57, false, false, false, false, false, false, true, true, ProbLink::logistic},
      {58, false, false, false, false, false, false, false, true, ProbLink::logistic},
      {71, false, false, false, true, false, false, false, false, ProbLink::logistic},
      {72, false, false, false, true, false, false, false, false, ProbLink::logistic},
  };
  for (const auto& k : t) {
    const ModelType m = modeltypeof(k.code);
    EXPECT_EQ(modeltypecode(m), k.code);
    EXPECT_EQ(islogitfamily(m), k.logitfam) << k.code;
    EXPECT_EQ(isordered(m), k.ord) << k.code;
    EXPECT_EQ(isprobit(m), k.prob) << k.code;
    EXPECT_EQ(ismultinomial(m), k.mn) << k.code;
    EXPECT_EQ(isbinomial(m), k.binom) << k.code;
    EXPECT_EQ(isnegbin1(m), k.nb1) << k.code;
    EXPECT_EQ(isnegbinany(m), k.nb) << k.code;
    EXPECT_EQ(iscount(m), k.count) << k.code;
    const bool probittype = k.prob || k.code == 46 || k.code == 72;
    EXPECT_EQ(isprobittype(m), probittype) << k.code;
    if (k.binom || k.nb1) {
      EXPECT_EQ(problink(m), k.link) << k.code;
    }
  }
  // Codes between and beyond the types belong to no group.
  for (std::int32_t code : {0, 2, 45, 50, 59, 70, 73}) {
    const ModelType m = modeltypeof(code);
    EXPECT_FALSE(islogitfamily(m) || ismultinomial(m) || iscount(m)) << code;
  }
}

TEST(ModelType, StatementsChooseTheirReaders) {
  // The second pass's statement table, in the order it tries the patterns.
  const std::int32_t codes[] = {6, 1, 41, 42, 43, 44, 46, 71, 72, 51, 57, 58};
  ASSERT_EQ(model2kinds.size(), std::size(codes));
  for (std::size_t k = 0; k < model2kinds.size(); ++k)
    EXPECT_EQ(modeltypecode(model2kinds[k].type), codes[k]) << model2kinds[k].pattern;
}

}  // namespace
}  // namespace kez
