// The statement kinds of the control text and their matchers.
#include "estimate/ctl/stmtkinds.h"

namespace kez {

namespace {

// One DEFINE keyword pattern and the kind it stands for; `trydefine` returns `kind` for the first
// pattern that `kwmatch` accepts.
struct DefPattern {
  std::string_view pattern;
  DefKind kind;
};

// Tried in this order: a longer keyword that shares its start with a shorter
// one never follows it where the shorter one would match first.
constexpr std::array<DefPattern, 13> defpatterns{{
    {"NORMal DISTribution;", DefKind::normal},
    {"FINite MIXture DISTribution;", DefKind::mixture},
    {"REGressor SET", DefKind::regset},
    {"SPLINE", DefKind::spline},
    {"PARameter", DefKind::parameter},
    {"VECTOR", DefKind::vector},
    {"MATRIX", DefKind::matrix},
    {"AR(", DefKind::ar},
    {"MA(", DefKind::ma},
    {"ARMA(", DefKind::arma},
    {"Cumulative AR(", DefKind::cumar},
    {"Cumulative MA(", DefKind::cumma},
    {"Cumulative ARMA(", DefKind::cumarma},
}};

// These are the same thirteen kinds as `defpatterns`, in the second pass's order. Each kind keeps
// its own pattern in both tables, so only the order of trying differs.
constexpr std::array<DefPattern, 13> def2patterns{{
    {"REGressor SET", DefKind::regset},
    {"SPLINE", DefKind::spline},
    {"PARameter", DefKind::parameter},
    {"VECTOR", DefKind::vector},
    {"MATRIX", DefKind::matrix},
    {"NORMal DISTribution;", DefKind::normal},
    {"FINite MIXture DISTribution;", DefKind::mixture},
    {"AR(", DefKind::ar},
    {"MA(", DefKind::ma},
    {"ARMA(", DefKind::arma},
    {"Cumulative AR(", DefKind::cumar},
    {"Cumulative MA(", DefKind::cumma},
    {"Cumulative ARMA(", DefKind::cumarma},
}};

// The first pattern in `order` that `kwmatch` accepts decides the kind, so the order is the
// priority. `DefKind::none` comes back when no pattern matches.
DefKind trydefine(CtlLine& c, const std::array<DefPattern, 13>& order) {
  for (const DefPattern& d : order)
    if (kwmatch(c, d.pattern)) return d.kind;
  return DefKind::none;
}

}  // namespace

// The result is k + 1 for table index k, leaving 0 for no match. For example, "PROBIT MODEL" sits
// at index 5 here and gives 6, while `matchmodel2` gives 5 for the same text. Each number is
// therefore only meaningful against its own table.
int matchmodel(CtlLine& c) {
  for (std::size_t k = 0; k < modelkinds.size(); ++k)
    if (kwmatch(c, modelkinds[k].pattern)) return static_cast<int>(k) + 1;
  return 0;
}

int matchmodel2(CtlLine& c) {
  for (std::size_t k = 0; k < model2kinds.size(); ++k)
    if (kwmatch(c, model2kinds[k].pattern)) return static_cast<int>(k) + 1;
  return 0;
}

DefKind matchdefine(CtlLine& c) { return trydefine(c, defpatterns); }

DefKind matchdefine2(CtlLine& c) { return trydefine(c, def2patterns); }

// `kwmatch` returns nonzero on a match; only that is tested here.
bool matchstartvals(CtlLine& c) { return kwmatch(c, "STARTING VALUES;") != 0; }

}  // namespace kez
