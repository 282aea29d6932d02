// Test support for the equation evaluators and the hazard integrals: spline
// definitions held in vectors and viewed as the statement tables, and
// hazard work arrays laid out in a work space of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/workspace.h"
#include "estimate/lik/hazinteg.h"

namespace kez::testutil {

// Duration-spline definitions: type, nodes and first coefficient.
struct Splines {
  std::vector<float> code{0.0f};  // the nodes, from code(2) on
  std::vector<std::int32_t> type, nnode, node1, par1;

  // Adds a spline and returns its number.
  int add(int typ, const std::vector<float>& nodes, int firstpar = 1) {
    type.push_back(typ);
    nnode.push_back(static_cast<std::int32_t>(nodes.size()));
    node1.push_back(static_cast<std::int32_t>(code.size() + 1));
    par1.push_back(firstpar);
    code.insert(code.end(), nodes.begin(), nodes.end());
    code.push_back(0.0f);
    return static_cast<int>(type.size());
  }
  // Its number of coefficients.
  int ncoef(int s) const {
    return nnode[s - 1] + 1 + ((type[s - 1] == 2 || type[s - 1] == 4) ? 1 : 0);
  }
  SplineView view() const {
    const auto n = static_cast<std::int64_t>(type.size());
    SplineView v;
    v.spltype = Table<const std::int32_t>(type.data(), n);
    v.splnnode = Table<const std::int32_t>(nnode.data(), n);
    v.splnode1 = Table<const std::int32_t>(node1.data(), n);
    v.splpar1 = Table<const std::int32_t>(par1.data(), n);
    v.exprcode = Table<const float>(code.data(), static_cast<std::int64_t>(code.size()));
    return v;
  }
};

// Hazard work arrays of the given sizes in a work space of their own.
struct HazSpace {
  std::unique_ptr<WorkSpace> ws;
  HazWork w;
  explicit HazSpace(const HazDims& d) : ws(std::make_unique<WorkSpace>(2000000)) {
    carvehazwork(*ws, w, d, InfoLevels{5, 3});
  }
};

}  // namespace kez::testutil
