// The unknowns of the fit of one ratio in the order of its normal equations: the outer
// radius, then the core coefficients, then the shell coefficients (constant terms first).
// This type is the only place that knows where each of them sits in the row.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "working_precision.hpp"

namespace quolin {

class ParameterRow {
 public:
  ParameterRow() = default;
  // core_terms and shell_terms count the dispersion terms after the constant.
  ParameterRow(int_t core_terms, int_t shell_terms)
      : core_terms_(core_terms),
        shell_terms_(shell_terms),
        row_(static_cast<std::size_t>(core_terms) + static_cast<std::size_t>(shell_terms) + 3, 0.0) {}

  int_t core_terms() const { return core_terms_; }
  int_t shell_terms() const { return shell_terms_; }
  std::size_t size() const { return row_.size(); }

  // Positions in the row, as the normal equations number their unknowns.
  static constexpr std::size_t radius_position = 0;
  std::size_t core_position(int_t j) const { return 1 + static_cast<std::size_t>(j); }
  std::size_t shell_position(int_t j) const {
    return static_cast<std::size_t>(core_terms_) + 2 + static_cast<std::size_t>(j);
  }

  real_t& outer_radius() { return row_[radius_position]; }
  real_t outer_radius() const { return row_[radius_position]; }
  std::span<real_t> core() { return std::span(row_).subspan(core_position(0), core_count()); }
  std::span<const real_t> core() const { return std::span(row_).subspan(core_position(0), core_count()); }
  std::span<real_t> shell() { return std::span(row_).subspan(shell_position(0), shell_count()); }
  std::span<const real_t> shell() const { return std::span(row_).subspan(shell_position(0), shell_count()); }

  // The whole row, radius first: what the linear solve fills and the table prints.
  std::span<real_t> values() { return row_; }
  std::span<const real_t> values() const { return row_; }

 private:
  std::size_t core_count() const { return static_cast<std::size_t>(core_terms_) + 1; }
  std::size_t shell_count() const { return static_cast<std::size_t>(shell_terms_) + 1; }

  int_t core_terms_ = 0;
  int_t shell_terms_ = 0;
  std::vector<real_t> row_;
};

}  // namespace quolin
