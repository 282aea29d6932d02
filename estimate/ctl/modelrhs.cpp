// The right-hand side of a model equation.
#include "estimate/ctl/modelrhs.h"

#include "common/fatal.h"

namespace kez {

void rdmodelrhs(Pass2& p, std::int64_t, int, std::int32_t, RhsStates&, const RhsTexts&) {
  bugstop(p.fl(), p.sl());
}

}  // namespace kez
