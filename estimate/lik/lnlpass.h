// One evaluation pass over the prepared cases, held in memory or streamed
// from the scratch data set: the covariances, matrix inverses and domain
// checks from the parameters, then every case's likelihood and score,
// weighted and signed by its role, into the sums of the evaluation.
// Streamed cases all take the general road through the interpreter (no
// compiled equations, no direct road), their touched slots listed case by
// case; the sums are the same to the bit.
#pragma once

#include <cstdint>
#include <vector>

#include "common/infolevels.h"
#include "common/workspace.h"
#include "estimate/ctl/settings.h"
#include "estimate/ctl/spectabs.h"
#include "estimate/data/casestore.h"
#include "estimate/lik/accum.h"
#include "estimate/lik/distcov.h"
#include "estimate/lik/eqcomp.h"
#include "estimate/lik/evalfcn.h"
#include "estimate/lik/evalwork.h"
#include "estimate/lik/fastcase.h"
#include "estimate/lik/lnlcase.h"
#include "estimate/lik/mlinteg.h"
#include "estimate/lik/nodefast.h"

namespace kez {

// What the pass reads for the whole run.
struct PassSpec {
  const SpecTabs& t;
  const SpecSize& sz;
  const CaseStore& store;
  float wtfactor = 1.0f;  // the run's weight factor
  // The integration tables (absent: no case integrates).
  const IntegTabs* integ = nullptr;
  // Residuals integrated out of continuous models (1), not (-1), none (0).
  int contintflag = 0;
  // Every equation through the interpreter of the mapped lists (no
  // compiled equations; for comparisons).
  bool interpret = false;
  // Plain logit and probit cases take the direct road (off: every case the
  // general one; for comparisons).
  bool direct = true;
  // Integration nodes of simple cases take the quick road (off: the
  // general one; for comparisons).
  bool nodefast = true;
};

class StorePass : public LnlPass {
 public:
  // Lays the pass's arrays out after the bytes in use: the covariance
  // storage, the evaluation arrays of the largest case, the node scratch and
  // the chain scratch (wsfull when they do not fit).
  StorePass(WorkSpace& ws, const PassSpec& spec, InfoLevels lv);
  bool lnlpass(WorkSpace& ws, const PassCall& call, double& lnl) override;
  std::int32_t floorcases() const override { return floor_; }
  std::int32_t badcase() const override { return badid_; }
  // Outcomes evaluated at nodes since the pass was built.
  std::int64_t evals() const { return node_.evals; }
  // Those of them on the quick road of the nodes.
  std::int64_t fastevals() const { return node_.fastevals; }
  // The compiled equations of the cases.
  const EqProgram& program() const { return prog_; }
  // Cases that take the direct road.
  std::int64_t directcases() const { return fast_.count(); }

  // The parameter slots case k touches, ascending: those its mapped list
  // names (parameters, inner products, thresholds, duration-spline
  // coefficients), every parameter of a distribution it draws from, and
  // every element of a matrix whose inverse it uses.
  Table<const std::int32_t> touched(std::int64_t k) const { return touchlist(spec_.store.shape(k)); }

 private:
  struct Run;
  // Case k on the general road (noloads: no class of it loads a
  // distribution; list: the slots it touches); false when its
  // log-likelihood is not a number.
  bool general(Run& r, std::int64_t k, const CaseView& c, bool noloads,
               const Table<const std::int32_t>& list);
  // The cases streamed from the scratch data set; false as general.
  bool streamcases(Run& r);
  void shapeneeds(std::int32_t npar, InfoLevels lv);
  // The matrix whose inverse each slot above the model parameters holds.
  void layoutinverses(const MatView& mv);
  // Appends the touched slots of case c to touch_ and its end to touchoff_.
  void touchcase(const CaseView& c, InfoLevels lv);
  // List i of touch_ (0-based): that of the store's shape i, or of the
  // case streamed last.
  Table<const std::int32_t> touchlist(std::size_t i) const {
    const auto b = touchoff_[i];
    const auto e = touchoff_[i + 1];
    return Table<const std::int32_t>(touch_.data() + b, e - b);
  }

  PassSpec spec_;
  DistView dist_;
  MatView mat_;
  CovStore cov_;
  CaseWork work_;
  NodeWork node_;
  IntegRun irun_;
  IntegWork iwork_;
  NodePlan plan_;
  Table<double> chain_;
  std::int64_t nslots_ = 0;
  std::int32_t ufcount_ = 0;  // the underflow counter, kept for the whole run
  std::int32_t floor_ = 0;    // its value after the last pass that counted
  std::int32_t badid_ = 0;    // ID of the first case of the last pass whose log-likelihood was not finite
  // The touched slots of every shape of the store's cases in one array
  // (they depend on the mapped list alone), shape i's from touchoff_[i] to
  // touchoff_[i + 1] (laid out once).
  std::vector<std::int32_t> touch_;
  std::vector<std::int64_t> touchoff_;
  std::vector<std::int32_t> invof_;
  std::vector<std::int64_t> stamp_;
  std::int64_t stampno_ = 0;
  SparseAcc sacc_;
  EqProgram prog_;
  // Per shape of the store's cases: 1 when no class of it loads a
  // distribution.
  std::vector<std::uint8_t> noloads_;
  // Per shape: what the integration's derivative slots need of its mapped
  // list, for the number of model parameters needsnpar_ (formed at the
  // first pass with derivatives).
  std::vector<MapNeeds> needs_;
  std::int32_t needsnpar_ = -1;
  FastRoad fast_;
};

}  // namespace kez
