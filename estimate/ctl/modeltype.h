// The model types: the code each MODEL reader stores in `modeltype`, and by
// which the data pass chooses a model's equation class and the report its
// echo. The table keeps the 32-bit codes; readers turn a stored code into a
// ModelType with modeltypeof and compare names, never numbers.
#pragma once

#include <cstdint>

namespace kez {

enum class ModelType : std::int32_t {
  hazard = 1,
  continuous = 6,
  logit = 41,
  orderedlogit = 42,
  probit = 43,
  orderedprobit = 44,
  tobit = 46,
  // Binomial, by the link of PROBABILITY =.
  binomlogistic = 51,
  binomnormprob = 52,
  binomlinear = 53,
  // Negative binomial in the version-1 syntax, by the link of PROBABILITY =.
  negbin1logistic = 54,
  negbin1normprob = 55,
  negbin1linear = 56,
  negbin = 57,  // negative binomial, INCIDENCE = EXP(...)
  poisson = 58,
  mnlogit = 71,
  mnprobit = 72,
};

inline constexpr ModelType modeltypeof(std::int32_t code) { return static_cast<ModelType>(code); }
inline constexpr std::int32_t modeltypecode(ModelType t) { return static_cast<std::int32_t>(t); }

// Logit, ordered logit, probit, ordered probit.
inline constexpr bool islogitfamily(ModelType t) {
  return t == ModelType::logit || t == ModelType::orderedlogit || t == ModelType::probit ||
         t == ModelType::orderedprobit;
}
inline constexpr bool isordered(ModelType t) {
  return t == ModelType::orderedlogit || t == ModelType::orderedprobit;
}
// Probit and ordered probit (not Tobit, not multinomial probit).
inline constexpr bool isprobit(ModelType t) {
  return t == ModelType::probit || t == ModelType::orderedprobit;
}
// The models whose outcomes are probits of a normal residual: probit and
// ordered probit, Tobit, multinomial probit.
inline constexpr bool isprobittype(ModelType t) {
  return isprobit(t) || t == ModelType::tobit || t == ModelType::mnprobit;
}
inline constexpr bool ismultinomial(ModelType t) {
  return t == ModelType::mnlogit || t == ModelType::mnprobit;
}
// Binomial under any link.
inline constexpr bool isbinomial(ModelType t) {
  return t == ModelType::binomlogistic || t == ModelType::binomnormprob ||
         t == ModelType::binomlinear;
}
// Negative binomial in the version-1 syntax, under any link.
inline constexpr bool isnegbin1(ModelType t) {
  return t == ModelType::negbin1logistic || t == ModelType::negbin1normprob ||
         t == ModelType::negbin1linear;
}
// Negative binomial in either syntax.
inline constexpr bool isnegbinany(ModelType t) { return isnegbin1(t) || t == ModelType::negbin; }
// Binomial, negative binomial and Poisson.
inline constexpr bool iscount(ModelType t) {
  return isbinomial(t) || isnegbinany(t) || t == ModelType::poisson;
}

// The link of PROBABILITY = of a binomial or version-1 negative binomial
// model, in the order the statement offers them.
enum class ProbLink { logistic, normprob, linear };

inline constexpr ProbLink problink(ModelType t) {
  switch (t) {
    case ModelType::binomnormprob:
    case ModelType::negbin1normprob:
      return ProbLink::normprob;
    case ModelType::binomlinear:
    case ModelType::negbin1linear:
      return ProbLink::linear;
    default:
      return ProbLink::logistic;
  }
}

}  // namespace kez
