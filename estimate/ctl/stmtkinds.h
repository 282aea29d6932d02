// The statement kinds of the control text, in the order every pass tries
// them: the prescan, the first pass and the second pass recognise the same
// statements through these tables, so that their counts agree.
#pragma once

#include <array>
#include <string_view>

#include "common/ctlcursor.h"
#include "estimate/ctl/modeltype.h"

namespace kez {

// The MODEL statements; `discrete` marks the models whose presence lowers
// the default highest step under the version-2 syntax.
struct ModelKind {
  std::string_view pattern;
  bool discrete;
};

inline constexpr std::array<ModelKind, 12> modelkinds{{
    {"HAZARD MODEL", true},
    {"LOGIsTic MODEL", true},
    {"ORDered LOGIsTic MODEL", true},
    {"Multinomial LOGIsTic MODEL", true},
    {"Multinomial PROBIT MODEL", true},
    {"PROBIT MODEL", true},
    {"ORDered PROBIT MODEL", true},
    {"CONTINUOUS MODEL", false},
    {"TOBIT MODEL", false},
    {"BINomial MODEL", true},
    {"NEGative BINomial MODEL", true},
    {"POISSON MODEL", true},
}};

// The MODEL statements as the second pass tries them, each with the model
// type that chooses its reader (the binomial and negative binomial readers
// may store the type of their link instead) and the name its messages use
// (empty: the reader names the model itself).
struct ModelReadKind {
  std::string_view pattern;
  ModelType type;
  std::string_view msgname;
};

inline constexpr std::array<ModelReadKind, 12> model2kinds{{
    {"CONTINUOUS MODEL", ModelType::continuous, ""},
    {"HAZARD MODEL", ModelType::hazard, ""},
    {"LOGIsTic MODEL", ModelType::logit, "logit"},
    {"ORDered LOGIsTic MODEL", ModelType::orderedlogit, "ordered logit"},
    {"PROBIT MODEL", ModelType::probit, "probit"},
    {"ORDered PROBIT MODEL", ModelType::orderedprobit, "ordered probit"},
    {"TOBIT MODEL", ModelType::tobit, ""},
    {"Multinomial LOGIsTic MODEL", ModelType::mnlogit, ""},
    {"Multinomial PROBIT MODEL", ModelType::mnprobit, ""},
    {"BINomial MODEL", ModelType::binomlogistic, "binomial"},
    {"NEGative BINomial MODEL", ModelType::negbin, "negative binomial"},
    {"POISSON MODEL", ModelType::poisson, "Poisson"},
}};

// The kinds of DEFINE statement, after the word DEFINE.
enum class DefKind {
  none,
  normal,
  mixture,
  regset,
  spline,
  parameter,
  vector,
  matrix,
  ar,
  ma,
  arma,
  cumar,
  cumma,
  cumarma
};

// Tries the model patterns at the cursor; the 1-based position in
// `modelkinds` of the first that matches (the column after it), else 0.
int matchmodel(CtlLine& c);

// The same in the second pass's order.
int matchmodel2(CtlLine& c);

// Tries the DEFINE kinds at the cursor (after the word DEFINE), in the first
// pass's order (matchdefine) or the second's (matchdefine2); the column
// stands after the kind's keyword when one matches. No text matches two
// kinds, so both orders find the same kind.
DefKind matchdefine(CtlLine& c);
DefKind matchdefine2(CtlLine& c);

// True when the cursor stands at "STARTING VALUES;" (the column after it).
bool matchstartvals(CtlLine& c);

}  // namespace kez
