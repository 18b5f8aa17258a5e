// The three scaling levels of the recurrences near the ends of the exponent range, and the
// exponent test that picks a level for a member of a uniform expansion.
#pragma once

#include <cmath>

#include "internal.hpp"

namespace complexbessel::detail {

// A value on level k (1, 2, 3) is carried times css(k) and brought back by csr(k); the
// level rises by one when a result's largest part exceeds bry(k).
class ScaleLevels {
 public:
  explicit ScaleLevels(const MachineConstants& mc)
      : css_values_{1.0 / mc.tol, 1.0, mc.tol},
        csr_values_{mc.tol, 1.0, 1.0 / mc.tol},
        bry_values_{mc.ascle, 1.0 / mc.ascle, mc.huge} {}

  double css(int k) const { return OneBased<const double>(css_values_)(k); }
  double csr(int k) const { return OneBased<const double>(csr_values_)(k); }
  double bry(int k) const { return OneBased<const double>(bry_values_)(k); }

  // The level on which a value of modulus a starts: 1 at or below bry(1), 3 at or above
  // bry(2), 2 between.
  int level_of(double a) const {
    if (a <= bry(1)) return 1;
    if (a >= bry(2)) return 3;
    return 2;
  }

 private:
  double css_values_[3];
  double csr_values_[3];
  double bry_values_[3];
};

// The levels for the machine's precision, built once.
inline const ScaleLevels& scale_levels() {
  static const ScaleLevels levels(machine_constants());
  return levels;
}

// The newest value s2 of a recurrence carried on level `level`, brought back by csr(level).
// Below the top level, when that exceeds bry(level), the level rises by one and s1, s2 are
// carried on at it. Returns the value brought back.
inline cdouble bring_back(cdouble& s1, cdouble& s2, int& level, const ScaleLevels& levels) {
  const cdouble c2 = s2 * levels.csr(level);
  if (level < 3 && max_part(c2) > levels.bry(level)) {
    s1 = s1 * levels.csr(level) * levels.css(level + 1);
    s2 = c2 * levels.css(level + 1);
    ++level;
  }
  return c2;
}

// A member of a uniform expansion on level `level`: its leading factor s2 times exp(s1),
// carried times css(level). On level 1 it may still underflow (cuchk); returns false then.
inline bool scaled_member(cdouble s1, cdouble& s2, int level, const ScaleLevels& levels,
                          double tol) {
  s2 = s2 * scaled_exp(s1, levels.css(level));
  if (level != 1) return true;
  int nw = 0;
  cuchk(s2, nw, levels.bry(1), tol);
  return nw == 0;
}

// rs1, the real part of a member's exponent, is on scale when |rs1| <= elim. From alim on
// it is first refined by the log of the member's leading factor (rs1 = refine(rs1), computed
// only then). Returns whether the member is on scale; level is set for a first member:
// 2, or 1 or 3 when the refined exponent is below or above zero.
template <class Refine>
bool exponent_on_scale(double& rs1, Refine refine, bool first_member, int& level, double elim,
                       double alim) {
  if (std::abs(rs1) > elim) return false;
  if (first_member) level = 2;
  if (std::abs(rs1) >= alim) {
    rs1 = refine(rs1);
    if (std::abs(rs1) > elim) return false;
    if (first_member) level = rs1 >= 0.0 ? 3 : 1;
  }
  return true;
}

}  // namespace complexbessel::detail
