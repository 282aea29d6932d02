// The residual loadings of a case: per equation class and distribution the
// form the data pass chose for them (the class codes of the scratch data
// set), and the typed view through which the equation evaluators fill the
// coefficients and the likelihood reads them. The only place that knows how
// each form is coded and laid out.
//
// A block of a class with n outcomes on a distribution of dimension m with
// k draws has K = m k columns (draw element (draw - 1) m + dimension):
// general: n x K coefficients, column-major; identity: outcome u takes
// column u with coefficient 1, nothing stored; selection: n column numbers
// (0: none yet), stored as doubles, then n coefficients.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common/workspace.h"

namespace kez {

// The forms of a class's loadings on one distribution, by their stored code.
enum class LoadForm : std::int32_t {
  unused = -1,    // no outcome of the class loads the distribution
  general = 0,    // a full block
  identity = 1,   // each outcome its own draw of a one-dimensional distribution
  selection = 4,  // at most one draw element per outcome
};

inline constexpr std::int32_t encodeload(LoadForm f) { return static_cast<std::int32_t>(f); }

// The form of a stored class code; false for a word that is none.
inline constexpr bool decodeload(std::int32_t word, LoadForm& f) {
  switch (word) {
    case encodeload(LoadForm::unused):
    case encodeload(LoadForm::general):
    case encodeload(LoadForm::identity):
    case encodeload(LoadForm::selection):
      f = static_cast<LoadForm>(word);
      return true;
    default:
      return false;
  }
}

// The scratch data set packs a distribution's eight class codes into one
// word, a base-loadbase digit per class: the code less lowestload.
inline constexpr std::int32_t lowestload = encodeload(LoadForm::unused);
inline constexpr std::int32_t loadbase = encodeload(LoadForm::selection) - lowestload + 1;

// The stored length of a block of n outcomes over K columns.
inline constexpr std::int64_t loadblocklen(LoadForm f, std::int64_t n, std::int64_t K) {
  switch (f) {
    case LoadForm::general: return n * K;
    case LoadForm::selection: return 2 * n;
    default: return 0;
  }
}

// One class's loadings on one distribution, with the derivatives of the
// log-likelihood by the stored coefficients beside them. Outcomes u and
// columns are 1-based. Load and Grad are the element types of the
// coefficients and of their derivatives: const double where the holder may
// only read them. A block converts to one that may write less.
template <class Load, class Grad = Load>
class LoadBlockOf {
  static constexpr bool writesload = !std::is_const_v<Load>;
  static constexpr bool writesgrad = !std::is_const_v<Grad>;

 public:
  LoadBlockOf() = default;
  LoadBlockOf(LoadForm form, std::int64_t rows, Table<Load> load, Table<Grad> dload)
      : form_(form), n_(rows), load_(load), dload_(dload) {}
  template <class L2, class G2>
    requires std::is_convertible_v<L2*, Load*> && std::is_convertible_v<G2*, Grad*> &&
             (!std::is_same_v<LoadBlockOf<L2, G2>, LoadBlockOf>)
  LoadBlockOf(const LoadBlockOf<L2, G2>& b)
      : form_(b.form_), n_(b.n_), load_(b.load_), dload_(b.dload_) {}

  LoadForm form() const { return form_; }
  bool used() const { return form_ != LoadForm::unused; }
  std::int64_t rows() const { return n_; }

  // The coefficient of outcome u on column col.
  double at(std::int64_t u, std::int64_t col) const {
    switch (form_) {
      case LoadForm::general: return load_(gen(u, col));
      case LoadForm::identity: return u == col ? 1.0 : 0.0;
      case LoadForm::selection: return column(u) == col ? coef(u) : 0.0;
      default: return 0.0;
    }
  }

  // Selection form: the column outcome u takes (0: none) and its coefficient.
  std::int64_t column(std::int64_t u) const { return static_cast<std::int64_t>(load_(u)); }
  double coef(std::int64_t u) const { return load_(n_ + u); }

  // The adjoint of addresid for outcome u: with dp the derivative by u's
  // residual part, adds dp x e into the derivatives by u's coefficients on
  // draw k and dp x those coefficients into ge (the derivatives by e).
  // written(p) is told of every derivative p written.
  template <class Written>
  void chainresid(std::int64_t u, std::int64_t k, std::int64_t m, const double* e, double dp,
                  double* ge, Written&& written)
    requires writesgrad
  {
    switch (form_) {
      case LoadForm::general:
        for (std::int64_t i = 1; i <= m; ++i) {
          const std::int64_t at = gen(u, (k - 1) * m + i);
          dload_(at) += dp * e[i - 1];
          written(&dload_(at));
          ge[i - 1] += dp * load_(at);
        }
        return;
      case LoadForm::identity:
        if ((u - 1) / m + 1 == k) ge[(u - 1) % m] += dp;
        return;
      case LoadForm::selection: {
        const std::int64_t p = column(u);
        if (p > 0 && (p - 1) / m + 1 == k) {
          dload_(n_ + u) += dp * e[(p - 1) % m];
          written(&dload_(n_ + u));
          ge[(p - 1) % m] += dp * coef(u);
        }
        return;
      }
      default:
        return;
    }
  }
  void chainresid(std::int64_t u, std::int64_t k, std::int64_t m, const double* e, double dp,
                  double* ge)
    requires writesgrad
  {
    chainresid(u, k, m, e, dp, ge, [](const double*) {});
  }
  // chainresid for the outcomes u0 .. u1, dp[u - 1] the derivative by u's
  // residual part (those at 0 are passed over); with coefs false, without
  // the derivatives by the coefficients (residgrad).
  template <class Written>
  void chainresids(std::int64_t u0, std::int64_t u1, std::int64_t k, std::int64_t m,
                   const double* e, const double* dp, double* ge, bool coefs,
                   Written&& written)
    requires writesgrad
  {
    if (form_ == LoadForm::general && m == 1) {
      // One column: the common random intercept or slope.
      const std::int64_t c = (k - 1) * n_;
      double g = ge[0];
      for (std::int64_t u = u0; u <= u1; ++u) {
        const double d = dp[u - 1];
        if (d == 0.0) continue;
        if (coefs) {
          dload_(c + u) += d * e[0];
          written(&dload_(c + u));
        }
        g += d * load_(c + u);
      }
      ge[0] = g;
      return;
    }
    for (std::int64_t u = u0; u <= u1; ++u) {
      if (dp[u - 1] == 0.0) continue;
      if (coefs)
        chainresid(u, k, m, e, dp[u - 1], ge, written);
      else
        residgrad(u, k, m, dp[u - 1], ge);
    }
  }

  // chainresid without the derivatives by the coefficients: dp x u's
  // coefficients on draw k into ge alone.
  void residgrad(std::int64_t u, std::int64_t k, std::int64_t m, double dp, double* ge) const {
    switch (form_) {
      case LoadForm::general:
        for (std::int64_t i = 1; i <= m; ++i) ge[i - 1] += dp * load_(gen(u, (k - 1) * m + i));
        return;
      case LoadForm::identity:
        if ((u - 1) / m + 1 == k) ge[(u - 1) % m] += dp;
        return;
      case LoadForm::selection: {
        const std::int64_t p = column(u);
        if (p > 0 && (p - 1) / m + 1 == k) ge[(p - 1) % m] += dp * coef(u);
        return;
      }
      default:
        return;
    }
  }

  // Adds x to the derivative by the stored coefficient of (u, col); identity
  // loadings store none, and a selection takes only its own column.
  void addgrad(std::int64_t u, std::int64_t col, double x)
    requires writesgrad
  {
    if (form_ == LoadForm::general)
      dload_(gen(u, col)) += x;
    else if (form_ == LoadForm::selection && column(u) == col)
      dload_(n_ + u) += x;
  }

  // The derivative by the stored coefficient of (u, col) (general and
  // selection forms; for a selection, col must be its column).
  double gradat(std::int64_t u, std::int64_t col) const {
    return form_ == LoadForm::general ? dload_(gen(u, col)) : dload_(n_ + u);
  }

  // Adds to r(u), for the outcomes u0 .. u1, the loadings on draw k (of an
  // m-dimensional distribution) times that draw's values e(1 .. m).
  void addresid(std::int64_t u0, std::int64_t u1, std::int64_t k, std::int64_t m, const double* e,
                double* r) const {
    switch (form_) {
      case LoadForm::general:
        for (std::int64_t u = u0; u <= u1; ++u)
          for (std::int64_t i = 1; i <= m; ++i) r[u - 1] += load_(gen(u, (k - 1) * m + i)) * e[i - 1];
        return;
      case LoadForm::identity:
        for (std::int64_t u = u0; u <= u1; ++u)
          if ((u - 1) / m + 1 == k) r[u - 1] += e[(u - 1) % m];
        return;
      case LoadForm::selection:
        for (std::int64_t u = u0; u <= u1; ++u) {
          const std::int64_t p = column(u);
          if (p > 0 && (p - 1) / m + 1 == k) r[u - 1] += coef(u) * e[(p - 1) % m];
        }
        return;
      default:
        return;
    }
  }

  // The block made dense: L (n x K, column-major) := the loadings. False
  // when the form does not fit K columns (an identity block needs K = n,
  // a selection column at most K).
  bool dense(std::int64_t K, double* L) const {
    const std::int64_t n = n_;
    for (std::int64_t i = 0; i < n * K; ++i) L[i] = 0.0;
    switch (form_) {
      case LoadForm::general:
        for (std::int64_t c = 1; c <= K; ++c)
          for (std::int64_t u = 1; u <= n; ++u) L[(c - 1) * n + u - 1] = load_(gen(u, c));
        return true;
      case LoadForm::identity:
        if (n != K) return false;
        for (std::int64_t u = 1; u <= n; ++u) L[(u - 1) * n + u - 1] = 1.0;
        return true;
      case LoadForm::selection:
        for (std::int64_t u = 1; u <= n; ++u) {
          const std::int64_t p = column(u);
          if (p < 0 || p > K) return false;
          if (p > 0) L[(p - 1) * n + u - 1] = coef(u);
        }
        return true;
      default:
        return true;
    }
  }

  // The derivatives by the dense block (n x K) added onto the stored
  // coefficients.
  void adddense(std::int64_t K, const double* dL)
    requires writesgrad
  {
    const std::int64_t n = n_;
    if (form_ == LoadForm::general) {
      for (std::int64_t c = 1; c <= K; ++c)
        for (std::int64_t u = 1; u <= n; ++u) dload_(gen(u, c)) += dL[(c - 1) * n + u - 1];
    } else if (form_ == LoadForm::selection) {
      for (std::int64_t u = 1; u <= n; ++u) {
        const std::int64_t p = column(u);
        if (p > 0) dload_(n_ + u) += dL[(p - 1) * n + u - 1];
      }
    }
  }

  // Writers (the equation evaluators). The general coefficient of (u, col);
  // the selection of column col for outcome u and its coefficient.
  double& entry(std::int64_t u, std::int64_t col)
    requires writesload
  {
    return load_(gen(u, col));
  }
  void select(std::int64_t u, std::int64_t col)
    requires writesload
  {
    load_(u) = static_cast<double>(col);
  }
  double& coefref(std::int64_t u)
    requires writesload
  {
    return load_(n_ + u);
  }
  // The selection columns copied beside the derivatives.
  void copycolumns()
    requires writesgrad
  {
    for (std::int64_t u = 1; u <= n_; ++u) dload_(u) = load_(u);
  }

  // The stored coefficients and their derivatives (general: n x K,
  // selection: the columns, then the coefficients).
  Table<Load> load() { return load_; }
  Table<const Load> load() const { return load_; }
  Table<Grad> dload() { return dload_; }
  Table<const Grad> dload() const { return dload_; }

 private:
  std::int64_t gen(std::int64_t u, std::int64_t col) const { return (col - 1) * n_ + u; }

  template <class, class>
  friend class LoadBlockOf;

  LoadForm form_ = LoadForm::unused;
  std::int64_t n_ = 0;
  Table<Load> load_;
  Table<Grad> dload_;
};

// The block through which the equation evaluators write the loadings and
// the derivative passes their derivatives.
using LoadBlock = LoadBlockOf<double>;
// The loadings and their derivatives, read only.
using LoadView = LoadBlockOf<const double>;
// The loadings read only, their derivatives written.
using GradBlock = LoadBlockOf<const double, double>;

// The loadings of one class over the distributions: per distribution its
// stored code and the offset of its block (entry 1 at start + 1) in the
// class's loading array, whose blocks follow one another in distribution
// order; and the derivatives by the array. rows is the class's outcome
// (equation) count.
struct ClassLoads {
  std::int64_t rows = 0;
  Table<const std::int32_t> code;
  Table<const std::int64_t> start;
  Table<double> load;
  Table<double> dload;

  // The form of distribution d (the codes are checked when the case is
  // bound: see checkforms).
  LoadForm form(std::int64_t d) const { return static_cast<LoadForm>(code(d)); }
  bool uses(std::int64_t d) const { return form(d) != LoadForm::unused; }
  // Whether every code is a form.
  bool checkforms() const {
    LoadForm f{};
    for (std::int64_t d = 1; d <= code.size(); ++d)
      if (!decodeload(code(d), f)) return false;
    return true;
  }
  // Distribution d's block, with its derivatives in dload: writable through
  // writable loadings, read-only through read-only ones.
  LoadBlock block(std::int64_t d) { return blockof(d, load, dload); }
  LoadView block(std::int64_t d) const {
    return blockof(d, Table<const double>(load), Table<const double>(dload));
  }
  // Distribution d's block with its derivatives in grads, another array of
  // dload's layout; the loadings are read only.
  GradBlock block(std::int64_t d, Table<double> grads) const {
    return blockof(d, Table<const double>(load), grads);
  }

 private:
  template <class L, class G>
  LoadBlockOf<L, G> blockof(std::int64_t d, Table<L> ld, Table<G> grads) const {
    const LoadForm f = form(d);
    if (f != LoadForm::general && f != LoadForm::selection) return {f, rows, {}, {}};
    const std::int64_t st = start(d);
    const std::int64_t end = d < start.size() ? start(d + 1) : ld.size() - 1;
    return {f, rows, ld.sub(st + 1, end - st), grads.sub(st + 1, end - st)};
  }
};

}  // namespace kez
