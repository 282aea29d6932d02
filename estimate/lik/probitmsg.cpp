// The messages of the correlated probit blocks, written for the numerical
// library, which only returns a status.
#include "estimate/lik/probitmsg.h"

#include "common/channels.h"
#include "common/fatal.h"
#include "common/runend.h"
#include "numeric/mvprobit.h"

namespace kez {

void probitstatus(std::int32_t status, int filelvl, int scrlvl) {
  switch (status) {
    case mvpzerosd:
      msgroute(filelvl, scrlvl, [](int ch) {
        writeline(ch, "");
        writeline(ch, "The function evaluation failed because the standard deviation of a probit");
        writeline(ch, "residual is zero.");
      });
      return;
    case mvpnotpd:
      msgroute(filelvl, scrlvl, [](int ch) {
        writeline(ch, "");
        writeline(ch, "The function evaluation failed because the correlation matrix of a");
        writeline(ch, "trivariate probit is not positive definite.");
      });
      return;
    case mvporder:
      msgroute(filelvl, scrlvl, [](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR:  only bi- and trivariate probit functions are currently supported.");
        writeline(ch, "Higher order probits must be independent.  Your application requires a");
        writeline(ch, "non-independent probit of order greater than three.");
      });
      endrun(1);
    case mvpnolimit:
      bugstop(filelvl, scrlvl);
    default:
      return;
  }
}

}  // namespace kez
