// Checks of how the models use the residual distributions, made by the data
// pass after every case and once at its end, and the Gauss-Hermite table
// that the integration reads.
#pragma once

#include <cstdint>
#include <vector>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/data/scratch.h"

namespace kez {

// After a case: a distribution that serves as a non-integrated probit
// residual (distprobuse -1) may not be integrated in a continuous model, nor
// integrated anywhere in the case (distlevel above 0), nor, while it enters
// a continuous model without integration, be the only kind of probit use
// beside continuous models with integrated residuals. The first distribution
// that breaks a rule ends the run with that rule's message.
void chkprobres(int ndist, const std::int32_t* distprobuse, const std::int32_t* distcontuse,
                const std::int32_t* distlevel, InfoLevels lv);

// The scratch of chkcondres, kept by the data pass for the whole pass.
struct CondScratch {
  std::vector<std::int64_t> off, root, first, prevar, drawof;
  std::vector<char> probdraw, probof;
};

// A case as the check of conditional integration reads it: its header,
// mapped list and values (the autocorrelated residuals' groups of the
// continuous outcomes), and per distribution its nesting level (above 0:
// integrated in the case), its code and its draws in the case; the
// observation number and ID name it in the message.
struct CondCase {
  const ScrHead& h;
  Table<const std::int32_t> mapmoel;
  Table<const float> casevals;
  Table<const std::int32_t> distlevel;  // ndist each
  Table<const std::int32_t> distcode;
  Table<const std::int32_t> distdraws;
  std::int64_t obsno = 0;
  std::int64_t id = 0;
};

// After a case's draws are nested: continuous outcomes that keep residuals
// of integrated distributions without integrating them out have them
// integrated given the continuous residuals, one draw at a time, beside the
// probit residuals that are not integrated. That is exact only when, given
// the continuous residuals, those are independent; so the case is refused
// (message naming the observation and its ID, then the end of the run) when
// two different integrated draws load continuous outcomes of one coupled
// block (outcomes linked by the draws of the residuals their covariance is
// made of), or when an integrated draw loads a block that a probit residual
// without integration also loads. sc is the pass's scratch, reused from
// case to case.
void chkcondres(const CondCase& c, CondScratch& sc, InfoLevels lv);

// At the end of the pass: the distributions with integration points that
// continuous models use must all be integrated out of them, or none. Returns
// contintflag: 1 when they are, -1 when they are not, 0 when continuous
// models use none; a mixture of both ends the run with its message.
int chkcontres(int ndist, const std::int32_t* distdim, const std::int32_t* intpoints,
               const std::int32_t* distcontuse, InfoLevels lv);

// Fills the Gauss-Hermite table: nodes and weights of P slots (P the sum of
// the integration points of all residual dimensions) and the offset of each
// dimension's rule; dimensions with the same number of points share one
// rule, a dimension without points has none, slots no rule takes keep
// +Infinity.
void ghqtables(int ndim, const std::int32_t* intpoints, Table<double> nodes, Table<double> weights,
               Table<std::int32_t> offset, InfoLevels lv);

}  // namespace kez
