// Nesting of the residual draws of a case: the level and parent of every
// integrated distribution, the draws that outcomes inherit from outer
// distributions, the pairing of probit and continuous draws, and the
// mixed-radix code of each outcome's draws.
#pragma once

#include <cstdint>

#include "common/infolevels.h"
#include "common/workspace.h"

namespace kez {

// The case whose draws are nested: its distributions and outcomes, and the
// observation its messages name on the channels the info levels choose.
struct NestCase {
  int ndist = 0;                       // distributions
  std::int64_t T = 0;                  // outcomes
  const std::int32_t* ncls = nullptr;  // the eight outcome counts in eqclass order
  std::int64_t obsno = 0;
  std::int64_t id = 0;
  int filelvl = 0;
  int scrlvl = 0;
};

// Derives the nesting of the case's integrated distributions from the draw
// table and stops the run when the draws are not nested. Where the draws
// leave open which of two distributions is outer, the lower number goes
// outside, unless that leaves some inner draw within two outer draws; then
// the other orders of such pairs are tried, and the draws are not nested
// when none fits.
//
// draws: the draw table, outcome after outcome: the draw number of outcome j
//   in distribution i at (j - 1) ndist + i, 0 when j does not draw from i;
//   negative entries are set to 0, inherited and paired draws are filled in.
// distdraws: draws of each distribution in the case (ndist); left as given.
// distlevel: out, levels 1..ndist (1 outermost, 0 not integrated here), then
//   parents ndist + 1 .. 2 ndist.
// nest: ndist x ndist work (which of two distributions drawn together is
//   outer).
// clscode: ndist x 8 class codes (LoadForm), class k at (k - 1) ndist + i;
//   an unused code of a class whose outcomes inherit or are paired becomes
//   a selection.
// depth: out, the nesting depth of the case (at least 1).
// The case's T is the sum of its ncls.
void drawnest(const NestCase& nc, Table<std::int32_t> draws, Table<std::int32_t> distdraws,
              Table<std::int32_t> distlevel, Table<std::int32_t> nest, Table<std::int32_t> clscode,
              std::int32_t& depth);

// Which probit-family and continuous outcomes of the case must be evaluated
// at one node: probit outcomes that share a draw of a distribution they do
// not integrate (their residuals are correlated), probit outcomes that
// share such a draw with continuous outcomes (conditioned on those, they
// are correlated with one another), and, when some continuous outcome
// integrates a residual out (its density is then formed at the nodes),
// every continuous outcome together with the probit outcomes conditioned
// on them. group (T entries): out, per outcome the first outcome of its
// group, 0 for an outcome in no group. Reads the draw table before
// drawnest (negative entries: draws that are not integrated).
// contuse (per distribution, or null for all 1): 1 when continuous models
// integrate the distribution out, so that a continuous outcome drawing from
// it has its density formed at the nodes.
void drawgroups(int ndist, std::int64_t T, Table<const std::int32_t> draws,
                const std::int32_t* ncls, Table<std::int32_t> group, InfoLevels lv,
                const std::int32_t* contuse = nullptr);

// Gives every outcome of a group the integrated draws of all its outcomes,
// so that the group shares one node of the integration; after drawnest.
// When the group's draws do not lie on one nesting path (two draws of one
// distribution, or distributions side by side), the observation is refused
// with a message and the run ends.
void joindraws(const NestCase& nc, Table<std::int32_t> draws, Table<const std::int32_t> distlevel,
               Table<const std::int32_t> group);

// Turns each outcome's draws into one code: over the distributions with a
// level, in number order, code := code x (draws + 1) + the outcome's draw.
// A continuous outcome (the case's ncls give the classes, of which the
// first four must not exceed T) whose code is 0 gets -1. drawcode (T
// entries) may be the draw table itself: code j is written at entry j once
// row j is read. A code beyond 2147483647 stops the run.
void rowcodes(const NestCase& nc, Table<const std::int32_t> draws, Table<std::int32_t> drawcode,
              Table<const std::int32_t> distdraws, Table<const std::int32_t> distlevel);

}  // namespace kez
