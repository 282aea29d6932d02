// Small dense-matrix helpers shared by the factorisation tests: matrices
// written row by row in the source, element access, random symmetric
// positive definite matrices.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <random>
#include <vector>

namespace kez::testmat {

// An n x n column-major matrix from its elements listed row by row.
inline std::vector<double> fromrows(int n, std::initializer_list<double> rows) {
  std::vector<double> m(static_cast<std::size_t>(n) * n);
  int k = 0;
  for (double v : rows) {
    m[(k % n) * n + k / n] = v;
    ++k;
  }
  return m;
}

// Element (i, j), 1-based, of an n x n column-major matrix.
inline double el(const std::vector<double>& m, int n, int i, int j) {
  return m[(i - 1) + (j - 1) * n];
}

// A random positive definite matrix B B' + (n/2) I, with a comfortable
// smallest eigenvalue.
inline std::vector<double> randspd(std::mt19937& gen, int n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(static_cast<std::size_t>(n) * n);
  for (double& v : b) v = u(gen);
  std::vector<double> s(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) s[i + j * n] += b[i + k * n] * b[j + k * n];
  for (int i = 0; i < n; ++i) s[i + i * n] += 0.5 * n;
  return s;
}

}  // namespace kez::testmat
