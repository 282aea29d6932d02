// The messages of the correlated probit blocks, written for the numerical
// library, which only returns a status.
#include "estimate/lik/probitmsg.h"

#include <cmath>

#include "common/channels.h"
#include "common/fatal.h"
#include "common/numwriter.h"
#include "common/runend.h"
#include "numeric/mvprobit.h"

namespace kez {

namespace {

// The stop for a correlation outside [-1, 1]: its value on the screen in 26
// columns with 16 significant digits, fixed notation followed by four
// blanks up to 1e16, beyond that writereal's own choice in the whole field;
// then the internal-error stop on the screen only.
[[noreturn]] void badcorrstop(double r) {
  writetext(chscreen, "ERROR:  Correlation coefficient is", false);
  double ar = std::fabs(r);
  if (ar < 1e16) {
    int idig = numwidth(ar);  // digits before the point
    int dec = 16 - idig;
    if (dec < 1) dec = 1;
    writereal(chscreen, r, 1, 21, dec, false);
    writetext(chscreen, "    ", true);
  } else {
    writereal(chscreen, r, 5, 21, 0, true);
  }
  bugstop({0, 1});
}

}  // namespace

void probitstatus(std::int32_t status, InfoLevels lv, double prob) {
  switch (status) {
    case mvpzerosd:
      msgroute(lv, [](int ch) {
        writeline(ch, "");
        writeline(ch, "The function evaluation failed because the standard deviation of a probit");
        writeline(ch, "residual is zero.");
      });
      return;
    case mvpnotpd:
      msgroute(lv, [](int ch) {
        writeline(ch, "");
        writeline(ch, "The function evaluation failed because the correlation matrix of a");
        writeline(ch, "trivariate probit is not positive definite.");
      });
      return;
    case mvpbound:
      // The block's value is not to be used: the evaluation fails.
      return;
    case mvporder:
      msgroute(lv, [](int ch) {
        writeline(ch, "");
        writeline(ch, "ERROR:  only bi- and trivariate probit functions are currently supported.");
        writeline(ch, "Higher order probits must be independent.  Your application requires a");
        writeline(ch, "non-independent probit of order greater than three.");
      });
      endrun(1);
    case mvpnolimit:
      bugstop(lv);
    case mvpbadcorr:
      badcorrstop(prob);
    default:
      return;
  }
}

}  // namespace kez
