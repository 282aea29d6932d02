// The reader of the count models: binomial, negative binomial (in both
// syntaxes) and Poisson.
#include "estimate/ctl/modelcount.h"

#include "common/channels.h"
#include "estimate/ctl/ctlfail.h"
#include "estimate/ctl/meqcode.h"
#include "estimate/ctl/modelframe.h"
#include "estimate/ctl/modeltype.h"
#include "estimate/ctl/modelrhs.h"

namespace kez {

namespace {

// The syntax help of the type (the version-1 form of the negative binomial
// model under version 1).
[[noreturn]] void syntax(Pass2& p, ModelType type) {
  // Under option version 1 the negative binomial help shows the obsolete SCALE / PROBABILITY form;
  // the other types ignore the flag.
  const bool v1 = p.set.optversion == 1;
  p.fail([&](int ch) {
    // The lines every form shares, from the statement name down to OUTCOME, so each branch adds
    // only its own clauses.
    auto head = [&](const char* stmt) {
      writeline(ch, "");
      writeline(ch, stmt);
      writeline(ch, "   [DATA STRUCTURE = n;]");
      writeline(ch, "   [{KEEP|DROP} IF ...;]");
      writeline(ch, "   OUTCOME = ...;");
    };
    if (type == ModelType::binomlogistic) {
      writeline(ch, "ERROR in a binomial model specification.  The syntax is:");
      head("BINOMIAL MODEL;");
      writeline(ch, "   EXPOSURE = ...;");
      writeline(ch, "   PROBABILITY = {LOGISTIC(...) | NORMPROB(...) | LINEAR(...)};");
    } else if (type == ModelType::negbin && v1) {
      writeline(ch, "ERROR in a negative binomial model specification.  The version 1 syntax");
      writeline(ch, "is:");
      head("NEGATIVE BINOMIAL MODEL;");
      writeline(ch, "   SCALE = EXP(...);");
      writeline(ch, "   PROBABILITY = {LOGISTIC(...) | NORMPROB(...) | LINEAR(...)};");
      writeline(ch, "");
      writeline(ch, "The above syntax is obsolete and only applies in combination with");
      writeline(ch, "\"option version=1\".  See the manual for details.");
    } else if (type == ModelType::negbin) {
      writeline(ch, "ERROR in a negative binomial model specification.  The syntax is:");
      head("NEGATIVE BINOMIAL MODEL;");
      writeline(ch, "   [EXPOSURE = ...;]");
      writeline(ch, "      DISPERSION = {EXP(...) | ...};");
      writeline(ch, "   INCIDENCE = EXP(...);");
    } else {
      writeline(ch, "ERROR in a Poisson model specification.  The syntax is:");
      head("POISSON MODEL;");
      writeline(ch, "   [EXPOSURE = ...;]");
      writeline(ch, "   INCIDENCE = EXP(...);");
    }
  });
}

// EXPOSURE or DISPERSION under the version-1 syntax.
[[noreturn]] void v1exposure(Pass2& p) {
  p.fail([](int ch) {
    writeline(ch, "ERROR in a negative binomial model specification.  In combination with");
    writeline(ch, "\"option version=1\", the scale (exposure) needs to be specified as");
    writeline(ch, "\"SCALE = EXP(...);\".  See the manual for details.");
  });
}

// Reads one right-hand side of model m at the model's current eqlevel; the callers first set
// meqlen to the last header word. Only the second of the three states varies between callers, and
// emptyok false makes an empty side an error.
void rhs(Pass2& p, std::int64_t m, ModelType type, std::int32_t intres, std::string_view prefix,
         std::string_view name, std::string_view term, bool emptyok = true) {
  RhsStates st{-1, intres, -1};
  rdmodelrhs(p, m, p.t.eqlevel(m), type, st, RhsTexts{prefix, name, term}, emptyok);
}

}  // namespace

void rdcount(Pass2& p, ModelType type, std::string_view name) {
  SpecTabs& t = p.t;
  // modelopen must come first: it fixes meqstart(m), and the KEEP / DROP reader in rdcommon writes
  // header word s. One statistics word is opened.
  const ModelOpen mo = modelopen(p, type, 1);
  const std::int64_t m = mo.m;
  const std::int64_t s = t.meqstart(m);
  const bool v1 = p.set.optversion == 1;
  rdcommon(p, m);

  // 1. The outcome.
  if (!kwmatch(p.c, "OUTCOME =")) syntax(p, type);
  // Header word s + 1 holds where the outcome's code will start in exprcode, the next free word;
  // meqlen then covers words s and s + 1.
  meqset(p, s + 1, static_cast<std::int32_t>(p.n.exprlen + 1));
  p.n.meqlen = s + 1;
  // The outcome may use any level and is not recorded; its highest level becomes the model's
  // eqlevel.
  t.eqlevel(m) = rdmodelexpr(p, m, p.ds.head.nlev, 1, false, ";");

  // 2. The exposure, of at most the outcome's level.
  auto exposure = [&] {
    meqset(p, s + 2, static_cast<std::int32_t>(p.n.exprlen + 1));
    rdmodelexpr(p, m, t.eqlevel(m), 1, true, ";");
  };
  // Only the binomial model requires the clause; for the others "EXPOSURE = ;" is stored like a
  // missing one, as the end code in word s + 2.
  if (type == ModelType::binomlogistic) {
    if (!kwmatch(p.c, "EXPosure=")) syntax(p, type);
    exposure();
  } else if (kwmatch(p.c, "EXPosure=")) {
    // Under version 1 the negative binomial model takes its exposure through SCALE, so an EXPOSURE
    // clause ends the run.
    if (type == ModelType::negbin && v1) v1exposure(p);
    if (kwmatch(p.c, ";"))
      meqset(p, s + 2, meq::endcode);
    else
      exposure();
  } else {
    meqset(p, s + 2, meq::endcode);
  }
  // Word s + 2 is in use whichever branch ran; the Poisson and binomial right-hand sides follow it
  // directly, while the negative binomial model first adds word s + 3.
  p.n.meqlen = s + 2;

  // 3. The dispersion of the negative binomial model.
  if (type == ModelType::negbin) {
    if (kwmatch(p.c, "DISPersion=")) {
      if (v1) v1exposure(p);
      if (kwmatch(p.c, "EXP(")) {
        meqset(p, s + 3, disp::exp);
        p.n.meqlen = s + 3;
        // The dispersion is read as a right-hand side of its own, ahead of the incidence or
        // probability side, so a negative binomial model holds two sides in meqcode.
        rhs(p, m, type, -1, "DISPERSION = EXP(", name, ");");
      } else {
        meqset(p, s + 3, disp::plain);
        p.n.meqlen = s + 3;
        // A dispersion of 0 fails every evaluation: the side may not be empty.
        rhs(p, m, type, -1, "DISPERSION = ", name, ";", false);
      }
    } else if (kwmatch(p.c, "SCALE=")) {
      // SCALE is the version-1 spelling; without option version=1 it ends the run with a pointer
      // to that option.
      if (!v1) {
        p.fail([](int ch) {
          writeline(ch, "ERROR in a negative binomial model specification.  Your scale");
          writeline(ch, "specification follows the syntax of kEZ Version 1.  To continue using");
          writeline(ch, "Version 1 syntax and algorithms, specify \"option version=1;\" in your");
          writeline(ch, "control file.  See the manual for details on current syntax and");
          writeline(ch, "algorithms.");
        });
      }
      meqset(p, s + 3, disp::oldscale);
      p.n.meqlen = s + 3;
      if (!kwmatch(p.c, "EXP(")) {
        p.fail([](int ch) {
          writeline(ch, "ERROR: Scale specifications of (old-style) negative binomial models must");
          writeline(ch, "be exponential transformations of permissible building blocks.");
          writeline(ch, "The syntax is:");
          writeline(ch, "");
          writeline(ch, "   SCALE = EXP(...);");
        });
      }
      rhs(p, m, type, -1, "SCALE = EXP(", name, ");");
    } else {
      syntax(p, type);
    }
  }

  // 4. The link and its right-hand side.
  if (type == ModelType::binomlogistic || (type == ModelType::negbin && v1)) {
    if (!kwmatch(p.c, "PROBability=")) syntax(p, type);
    const bool binomial = type == ModelType::binomlogistic;
    auto link = [&](ModelType linked, std::int32_t intres, std::string_view prefix) {
      // Overwrites the type code modelopen stored, and the side is read as that linked type as
      // well.
      t.modeltype(m) = modeltypecode(linked);
      rhs(p, m, linked, intres, prefix, name, ");");
    };
    if (kwmatch(p.c, "LOGIsTic(")) {
      link(binomial ? ModelType::binomlogistic : ModelType::negbin1logistic, 99,
           "PROB = LOGISTIC(");
    } else if (kwmatch(p.c, "NORMprob(")) {
      link(binomial ? ModelType::binomnormprob : ModelType::negbin1normprob, 99,
           "PROB = NORMPROB(");
    } else if (kwmatch(p.c, "LINEAR(")) {
      // LINEAR passes -1 as the second state, as the dispersion and scale sides do; the other two
      // links and INCIDENCE pass 99.
      link(binomial ? ModelType::binomlinear : ModelType::negbin1linear, -1, "PROB = LINEAR(");
    } else {
      syntax(p, type);
    }
  } else {
    if (!kwmatch(p.c, "INCidence=")) syntax(p, type);
    if (!kwmatch(p.c, "EXP(")) {
      p.fail([](int ch) {
        writeline(ch, "ERROR: Incidence specifications of Poisson and negative binomial models");
        writeline(ch, "must be exponential transformations of permissible building blocks.");
        writeline(ch, "The syntax is:");
        writeline(ch, "");
        writeline(ch, "   INCIDENCE = EXP(...);");
      });
    }
    rhs(p, m, type, 99, "INCIDENCE = EXP(", name, ");");
  }
  // Packs the block (its placeholder word plus the variables recorded since modelopen, such as the
  // exposure's) into statvarptr(m).
  modelclose(p, mo);
}

}  // namespace kez
