// The search of one frame's assignments, in two stages.
//
// 1. Closed-form stage. The resonance condition of a homogeneous sphere, written as
//    X(v) = 2 pi a v n(v) = m x_mode(n(v)) (the product of index and size parameter), puts
//    every mode series (order, polarization) on a comb of spacing close to 1 in X. Tables
//    hold X of every mode number on a grid of indices (the closed form of Lam, Leung and
//    Young, corrected at low mode numbers from exact solves), with its slope in the index.
//    A hypothesis names the mode of one anchor peak (near the middle of the frame) and a
//    grid index; it fixes the radius. The other peaks are then taken in order of their
//    distance from the anchor, each matched to the nearest mode of any allowed series, and
//    radius and index coefficients are refitted (Gauss-Newton with weak priors on the index
//    and its spread over the frame) as matches accrue and on every miss, so that the comb
//    follows the dispersion outwards. A hypothesis that leaves too many peaks unmatched on
//    the way is dropped early. The survivors match every peak afresh (jointly, one peak per
//    mode), leave out series with less than half their modes over the frame observed, and
//    are scored by their squared misfit in X with the tolerance squared for each unmatched
//    peak; the best few distinct ones are kept.
// 2. Exact stage. The kept assignments are fitted with the exact resonance positions
//    (fit_homogeneous), matched again on those positions, given back the peaks of a sparse
//    series whose modes the fit places as closely as its own, checked (radius and index in
//    range, enough peaks matched) and ranked by fit error. The assignments that move one
//    peak of the best to another free mode close by are fitted too: they are the rivals
//    that noise can make nearly as good, and the clearly-better rule is applied to the
//    best against the next distinct one.
#include "assignment/assignment_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <tuple>

#include "assignment/asymptotic_positions.hpp"
#include "assignment/residual_verdict.hpp"
#include "model/assignment_rule.hpp"
#include "model/dispersion.hpp"
#include "assignment/resonance_positions.hpp"
#include "model/index_range.hpp"
#include "textio/value_text.hpp"

namespace quolin {
namespace {

constexpr real_t index_grid_step = 0.05;  // grid of the anchor's index
constexpr real_t early_tolerance = 0.12;  // match tolerance in X while few peaks matched
constexpr real_t match_tolerance = 0.04;  // match tolerance in X afterwards
constexpr int early_matches = 4;
constexpr real_t prior_residual = 0.01;          // X misfit a prior's one-width deviation costs
constexpr real_t index_prior_width = 0.03;       // of the index at the mean wavenumber
constexpr real_t dispersion_prior_width = 0.01;  // of each term's index change over the frame
constexpr real_t settled_prior_scale = 1e-3;     // the priors' weight once all peaks are seen
constexpr int search_kept = 8;                   // assignments passed to the exact stage
constexpr real_t min_series_coverage = 0.5;      // observed share of a used series' modes
constexpr real_t sparse_misfit_factor = 10.0;    // a sparse series' misfit, in rms misfits of the rest
constexpr real_t sparse_misfit_floor = 1e-4;     // ... or in m x
constexpr int max_rematch_passes = 4;            // exact matchings and refits of a candidate
constexpr int max_terms = 6;                     // index coefficients the search handles
constexpr int max_params = max_terms + 1;
// Work of one frame's closed-form stage, in table entries compared with a peak and matched
// peaks refitted: a full frame of 30-700 peaks at the default settings takes well under a
// tenth of it; the limit is reached within a few seconds.
constexpr std::int64_t work_limit = 800'000'000;
constexpr int progress_steps = 20;  // progress reports over the work limit
// Entries of the search tables (grid indices x series x mode numbers) built at most.
constexpr std::int64_t max_table_entries = std::int64_t{1} << 22;

struct Series {
  int order;
  Polarization polarization;
};

// The closed-form comb of one series at one grid index.
struct SeriesTable {
  int first_number = 2;
  std::vector<real_t> position;  // X of mode number first_number + j
  std::vector<real_t> slope;     // dX/dm
  std::vector<int> first_above;  // first_above[k]: first j with position[j] >= k

  int size() const { return static_cast<int>(position.size()); }

  // Index j of the entry nearest to `target`.
  int nearest(real_t target) const {
    int j = 0;
    if (target >= 0.0) {
      const auto k = static_cast<std::size_t>(target);
      j = k < first_above.size() ? first_above[k] : size() - 1;
    }
    while (j + 1 < size() && position[static_cast<std::size_t>(j)] < target) ++j;
    if (j > 0 && target - position[static_cast<std::size_t>(j - 1)] < position[static_cast<std::size_t>(j)] - target)
      --j;
    return j;
  }
};

struct GridPoint {
  real_t index = 0.0;
  std::vector<SeriesTable> series;
};

struct Params {
  real_t radius = 0.0;
  std::array<real_t, max_terms> c{};  // index coefficients
};

struct Match {
  int peak;
  int series;
  int j;          // table entry
  real_t misfit;  // in X
};

// Mode of a table entry.
Mode mode_of(const std::vector<Series>& series, const std::vector<GridPoint>& grid, int g, int s, int j) {
  const auto& t = grid[static_cast<std::size_t>(g)].series[static_cast<std::size_t>(s)];
  return Mode{t.first_number + j, series[static_cast<std::size_t>(s)].order,
              series[static_cast<std::size_t>(s)].polarization};
}

// Solves the symmetric positive system a x = b (n <= max_params) by Gaussian elimination
// with partial pivoting; false when singular.
bool solve_small(std::array<std::array<real_t, max_params>, max_params>& a, std::array<real_t, max_params>& b, int n) {
  for (int k = 0; k < n; ++k) {
    int pivot = k;
    for (int i = k + 1; i < n; ++i)
      if (std::abs(a[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]) >
          std::abs(a[static_cast<std::size_t>(pivot)][static_cast<std::size_t>(k)]))
        pivot = i;
    std::swap(a[static_cast<std::size_t>(k)], a[static_cast<std::size_t>(pivot)]);
    std::swap(b[static_cast<std::size_t>(k)], b[static_cast<std::size_t>(pivot)]);
    const real_t d = a[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)];
    if (!(std::abs(d) > 0.0)) return false;
    for (int i = k + 1; i < n; ++i) {
      const real_t f = a[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] / d;
      for (int j = k; j < n; ++j)
        a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] -=
            f * a[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
      b[static_cast<std::size_t>(i)] -= f * b[static_cast<std::size_t>(k)];
    }
  }
  for (int k = n; k-- > 0;) {
    real_t sum = b[static_cast<std::size_t>(k)];
    for (int j = k + 1; j < n; ++j)
      sum -= a[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] * b[static_cast<std::size_t>(j)];
    b[static_cast<std::size_t>(k)] = sum / a[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)];
    if (!std::isfinite(b[static_cast<std::size_t>(k)])) return false;
  }
  return true;
}

struct Scored {
  real_t score;
  Params params;
  std::vector<Match> matches;  // sorted by peak
  std::uint64_t key;
  std::vector<Match> set_aside;  // matches of sparse series, left out of `matches`
};

// The closed-form comb of every series on the index grid, with the expansion's error at low
// mode numbers corrected from exact solves. The correction (exact minus closed-form X) is
// solved at fixed mode numbers, spaced by the factor correction_node_ratio up to
// correction_top, and interpolated between them by the cubic through the four nearest in
// log nu; above correction_top the expansion is within 1e-4 of the exact position. The
// nodes do not depend on the table's length, so a longer table agrees with a shorter one
// wherever both have entries, and the results do not depend on which frame built it.
constexpr real_t correction_node_ratio = 1.15;
constexpr int correction_top = 600;
constexpr real_t correction_limit = 0.5;  // larger corrections are not the mode's: dropped

std::vector<int> correction_nodes() {
  std::vector<int> nodes;
  for (real_t n = 2.0; n < correction_top * correction_node_ratio * correction_node_ratio; n *= correction_node_ratio) {
    const int k = static_cast<int>(std::lround(n));
    if (nodes.empty() || k > nodes.back()) nodes.push_back(k);
  }
  return nodes;
}

real_t interpolated_correction(const std::vector<int>& nodes, const std::vector<real_t>& values, int n) {
  if (n > correction_top) return 0.0;
  auto it = std::lower_bound(nodes.begin(), nodes.end(), n);
  auto k = static_cast<std::ptrdiff_t>(it - nodes.begin());
  if (it != nodes.end() && *it == n) return values[static_cast<std::size_t>(k)];
  const std::ptrdiff_t first = std::clamp<std::ptrdiff_t>(k - 2, 0, static_cast<std::ptrdiff_t>(nodes.size()) - 4);
  const real_t t = std::log(n + 0.5);
  real_t sum = 0.0;
  for (std::ptrdiff_t i = first; i < first + 4; ++i) {
    real_t w = 1.0;
    const real_t ti = std::log(nodes[static_cast<std::size_t>(i)] + 0.5);
    for (std::ptrdiff_t j = first; j < first + 4; ++j)
      if (j != i)
        w *= (t - std::log(nodes[static_cast<std::size_t>(j)] + 0.5)) /
             (ti - std::log(nodes[static_cast<std::size_t>(j)] + 0.5));
    sum += w * values[static_cast<std::size_t>(i)];
  }
  return sum;
}

std::vector<GridPoint> build_comb_tables(real_t m_lo, real_t m_hi, int orders, int last) {
  const int points = std::max(1, static_cast<int>(std::ceil((m_hi - m_lo) / index_grid_step - 1e-9)) + 1);
  const int first = 2;
  const std::vector<int> nodes = correction_nodes();
  std::vector<GridPoint> grid(static_cast<std::size_t>(points));
  for (int g = 0; g < points; ++g) {
    GridPoint& point = grid[static_cast<std::size_t>(g)];
    point.index = points == 1 ? 0.5 * (m_lo + m_hi) : m_lo + (m_hi - m_lo) * g / (points - 1);
    for (int l = 1; l <= orders; ++l) {
      for (Polarization pol : {Polarization::te, Polarization::tm}) {
        std::vector<real_t> correction(nodes.size());
        for (std::size_t k = 0; k < nodes.size(); ++k) {
          const Mode mode{nodes[k], l, pol};
          const real_t c = point.index * (exact_size_parameter(mode, point.index).real() -
                                          asymptotic_size_parameter(mode, point.index));
          correction[k] = std::isfinite(c) && std::abs(c) < correction_limit ? c : 0.0;
        }
        SeriesTable t;
        t.first_number = first;
        t.position.resize(static_cast<std::size_t>(last - first + 1));
        t.slope.resize(t.position.size());
        for (int n = first; n <= last; ++n) {
          const Mode mode{n, l, pol};
          auto j = static_cast<std::size_t>(n - first);
          t.position[j] = asymptotic_index_size(mode, point.index) + interpolated_correction(nodes, correction, n);
          t.slope[j] = asymptotic_index_size_slope(mode, point.index);
          // The lowest mode numbers may come out of order; keep the comb ordered.
          if (j > 0 && !(t.position[j] > t.position[j - 1])) t.position[j] = t.position[j - 1] + 1e-3;
        }
        const auto top = static_cast<std::size_t>(std::max(0.0, t.position.back())) + 1;
        t.first_above.resize(top + 1);
        std::size_t j = 0;
        for (std::size_t k = 0; k <= top; ++k) {
          while (j + 1 < t.position.size() && t.position[j] < static_cast<real_t>(k)) ++j;
          t.first_above[k] = static_cast<int>(j);
        }
        point.series.push_back(std::move(t));
      }
    }
  }
  return grid;
}

// The tables for an index range, orders and least last mode number, built once and shared
// by every frame and thread (the last mode number is rounded up to a power of two).
std::shared_ptr<const std::vector<GridPoint>> comb_tables(real_t m_lo, real_t m_hi, int orders, int needed_last) {
  static std::mutex mutex;
  static std::vector<std::tuple<real_t, real_t, int, int, std::shared_ptr<const std::vector<GridPoint>>>> cache;
  int last = 256;
  while (last < needed_last && last < max_table_mode_number) last *= 2;
  const std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [lo, hi, o, n, tables] : cache)
    if (lo == m_lo && hi == m_hi && o == orders && n >= last) return tables;
  auto tables = std::make_shared<const std::vector<GridPoint>>(build_comb_tables(m_lo, m_hi, orders, last));
  cache.emplace_back(m_lo, m_hi, orders, last, tables);
  return tables;
}

class FrameSearch {
 public:
  FrameSearch(const std::vector<real_t>& wavelengths, const std::vector<std::optional<Polarization>>& polarizations,
              const AssignmentSearch& settings, const SearchProgress& progress)
      : settings_(settings), terms_(std::clamp(settings.dispersion_terms, 0, max_terms - 1) + 1), progress_(progress) {
    const std::size_t n = wavelengths.size();
    v_.resize(n);
    for (std::size_t i = 0; i < n; ++i) v_[i] = 1.0 / wavelengths[i];
    v_min_ = *std::min_element(v_.begin(), v_.end());
    v_max_ = *std::max_element(v_.begin(), v_.end());
    v_mean_ = std::accumulate(v_.begin(), v_.end(), 0.0) / static_cast<real_t>(n);
    polarizations_ = polarizations;
    polarizations_.resize(n);
    powers_.assign(n * static_cast<std::size_t>(terms_), 1.0);
    for (std::size_t i = 0; i < n; ++i)
      for (int k = 1; k < terms_; ++k)
        powers_[i * static_cast<std::size_t>(terms_) + static_cast<std::size_t>(k)] =
            powers_[i * static_cast<std::size_t>(terms_) + static_cast<std::size_t>(k - 1)] * v_[i] * v_[i];
    for (int k = 0; k < terms_; ++k) {
      mean_power_[static_cast<std::size_t>(k)] = std::pow(v_mean_, 2.0 * k);
      power_span_[static_cast<std::size_t>(k)] = std::pow(v_max_, 2.0 * k) - std::pow(v_min_, 2.0 * k);
    }
    const int orders = std::clamp(settings.max_order, 1, max_resonance_order());
    for (int l = 1; l <= orders; ++l)
      for (Polarization p : {Polarization::te, Polarization::tm}) series_.push_back({l, p});
    build_tables();
    grid_ref_ = tables_.get();
  }

  std::vector<Scored> search() {
    // Anchors: the peak nearest the mean wavenumber, then the next nearest, tried while no
    // hypothesis has matched every peak (a spurious anchor matches no mode); peaks set aside
    // with a sparse series count as matched here.
    std::vector<int> by_centre(v_.size());
    std::iota(by_centre.begin(), by_centre.end(), 0);
    std::stable_sort(by_centre.begin(), by_centre.end(), [&](int a, int b) {
      return std::abs(v_[static_cast<std::size_t>(a)] - v_mean_) < std::abs(v_[static_cast<std::size_t>(b)] - v_mean_);
    });
    const int anchors = std::min<int>(3, static_cast<int>(v_.size()));
    for (int k = 0; k < anchors && !stopped(); ++k) {
      search_anchor(by_centre[static_cast<std::size_t>(k)]);
      if (!kept_.empty() && kept_.front().matches.size() + kept_.front().set_aside.size() == v_.size()) break;
    }
    return kept_;
  }

  const std::vector<real_t>& wavenumbers() const { return v_; }
  // Whether the search ended early: its work limit reached, or stopped by its progress.
  bool out_of_work() const { return work_ >= work_limit; }
  bool interrupted() const { return interrupted_; }

  // m x of a mode at index m from the tables (closed form with its exact correction,
  // carried from the nearest grid index by the closed-form slope); the plain closed form
  // beyond the tables.
  real_t tabled_index_size(const Mode& mode, real_t m) const {
    const auto& grid = *grid_ref_;
    std::size_t g = 0;
    for (std::size_t k = 1; k < grid.size(); ++k)
      if (std::abs(grid[k].index - m) < std::abs(grid[g].index - m)) g = k;
    const auto s = static_cast<std::size_t>((mode.order - 1) * 2 + (mode.polarization == Polarization::te ? 0 : 1));
    if (s >= grid[g].series.size()) return asymptotic_index_size(mode, m);
    const SeriesTable& t = grid[g].series[s];
    const int j = mode.number - t.first_number;
    if (j < 0 || j >= t.size()) return asymptotic_index_size(mode, m);
    return t.position[static_cast<std::size_t>(j)] + t.slope[static_cast<std::size_t>(j)] * (m - grid[g].index);
  }
  Mode mode(int g, const Match& m) const { return mode_of(series_, *grid_ref_, g, m.series, m.j); }
  int grid_of(const Scored& s) const { return grid_index_of(s); }
  const std::vector<Series>& series() const { return series_; }
  real_t v_min() const { return v_min_; }
  real_t v_max() const { return v_max_; }
  real_t v_mean() const { return v_mean_; }

 private:
  int grid_index_of(const Scored& s) const { return static_cast<int>(s.key >> 56); }

  bool stopped() const { return interrupted_ || work_ >= work_limit; }

  // Counts `units` of work and reports progress at every progress step passed; false once
  // the search is to stop.
  bool spend(std::int64_t units) {
    work_ += units;
    const std::int64_t step = work_limit / progress_steps;
    if (work_ >= next_report_ && !interrupted_) {
      next_report_ = (work_ / step + 1) * step;
      if (progress_ && !progress_(std::min(1.0, static_cast<double>(work_) / static_cast<double>(work_limit))))
        interrupted_ = true;
    }
    return !stopped();
  }

  void build_tables() {
    const real_t x_hi =
        two_pi * settings_.radius_max * (1.0 + radius_edge_margin) * v_max_ * settings_.index_max * 1.05 + 5.0;
    tables_ = comb_tables(settings_.index_min, settings_.index_max, static_cast<int>(series_.size()) / 2,
                          static_cast<int>(std::ceil(x_hi)) + 2);
  }

  bool series_allowed(int peak, int s) const {
    const auto& p = polarizations_[static_cast<std::size_t>(peak)];
    return !p || *p == series_[static_cast<std::size_t>(s)].polarization;
  }

  real_t index_at_peak(const Params& p, int peak) const {
    real_t m = 0.0;
    for (int k = 0; k < terms_; ++k)
      m += p.c[static_cast<std::size_t>(k)] *
           powers_[static_cast<std::size_t>(peak) * static_cast<std::size_t>(terms_) + static_cast<std::size_t>(k)];
    return m;
  }

  // Best match of a peak over the allowed series at the current parameters.
  Match best_match(const Params& p, const GridPoint& point, int peak, int exclude_series = -1,
                   int exclude_j = -1) const {
    const real_t m = index_at_peak(p, peak);
    const real_t x = two_pi * p.radius * v_[static_cast<std::size_t>(peak)] * m;
    const real_t dm = m - point.index;
    Match best{peak, -1, -1, HUGE_VAL};
    for (int s = 0; s < static_cast<int>(series_.size()); ++s) {
      if (!series_allowed(peak, s)) continue;
      const SeriesTable& t = point.series[static_cast<std::size_t>(s)];
      const int j0 = t.nearest(x);
      const int jc = t.nearest(x - t.slope[static_cast<std::size_t>(j0)] * dm);
      for (int j = std::max(0, jc - 1); j <= std::min(t.size() - 1, jc + 1); ++j) {
        if (s == exclude_series && j == exclude_j) continue;
        const real_t d = x - t.position[static_cast<std::size_t>(j)] - t.slope[static_cast<std::size_t>(j)] * dm;
        if (std::abs(d) < std::abs(best.misfit)) best = {peak, s, j, d};
      }
    }
    return best;
  }

  real_t misfit(const Params& p, const GridPoint& point, const Match& mt) const {
    const real_t m = index_at_peak(p, mt.peak);
    const SeriesTable& t = point.series[static_cast<std::size_t>(mt.series)];
    return two_pi * p.radius * v_[static_cast<std::size_t>(mt.peak)] * m - t.position[static_cast<std::size_t>(mt.j)] -
           t.slope[static_cast<std::size_t>(mt.j)] * (m - point.index);
  }

  // One Gauss-Newton step on the matched peaks with the priors.
  // prior_scale scales the priors' weights: 1 while the comb grows, small once every peak
  // has had its say, so that they no longer pull the fit from the data.
  bool update(Params& p, const GridPoint& point, const std::vector<Match>& matches, real_t prior_scale = 1.0) const {
    const int n = terms_ + 1;
    std::array<std::array<real_t, max_params>, max_params> a{};
    std::array<real_t, max_params> b{};
    std::array<real_t, max_params> row{};
    for (const Match& mt : matches) {
      const auto i = static_cast<std::size_t>(mt.peak);
      const real_t m = index_at_peak(p, mt.peak);
      const SeriesTable& t = point.series[static_cast<std::size_t>(mt.series)];
      const real_t d = t.slope[static_cast<std::size_t>(mt.j)];
      const real_t r =
          two_pi * p.radius * v_[i] * m - t.position[static_cast<std::size_t>(mt.j)] - d * (m - point.index);
      row[0] = two_pi * v_[i] * m;
      const real_t dk = two_pi * p.radius * v_[i] - d;
      for (int k = 0; k < terms_; ++k)
        row[static_cast<std::size_t>(k + 1)] =
            dk * powers_[i * static_cast<std::size_t>(terms_) + static_cast<std::size_t>(k)];
      for (int u = 0; u < n; ++u) {
        b[static_cast<std::size_t>(u)] -= row[static_cast<std::size_t>(u)] * r;
        for (int w = 0; w < n; ++w)
          a[static_cast<std::size_t>(u)][static_cast<std::size_t>(w)] +=
              row[static_cast<std::size_t>(u)] * row[static_cast<std::size_t>(w)];
      }
    }
    // Index at the mean wavenumber near the grid index.
    {
      const real_t w = prior_scale * prior_residual / index_prior_width;
      real_t mean_index = 0.0;
      for (int k = 0; k < terms_; ++k)
        mean_index += p.c[static_cast<std::size_t>(k)] * mean_power_[static_cast<std::size_t>(k)];
      const real_t r = w * (mean_index - point.index);
      row.fill(0.0);
      for (int k = 0; k < terms_; ++k)
        row[static_cast<std::size_t>(k + 1)] = w * mean_power_[static_cast<std::size_t>(k)];
      for (int u = 0; u < n; ++u) {
        b[static_cast<std::size_t>(u)] -= row[static_cast<std::size_t>(u)] * r;
        for (int v = 0; v < n; ++v)
          a[static_cast<std::size_t>(u)][static_cast<std::size_t>(v)] +=
              row[static_cast<std::size_t>(u)] * row[static_cast<std::size_t>(v)];
      }
    }
    // Each dispersion term's index change over the frame small.
    for (int k = 1; k < terms_; ++k) {
      const real_t w = prior_scale * prior_residual / dispersion_prior_width * power_span_[static_cast<std::size_t>(k)];
      a[static_cast<std::size_t>(k + 1)][static_cast<std::size_t>(k + 1)] += w * w;
      b[static_cast<std::size_t>(k + 1)] -= w * w * p.c[static_cast<std::size_t>(k)];
    }
    if (!solve_small(a, b, n)) return false;
    p.radius += b[0];
    for (int k = 0; k < terms_; ++k) p.c[static_cast<std::size_t>(k)] += b[static_cast<std::size_t>(k + 1)];
    return p.radius > 0.0 && std::isfinite(p.radius);
  }

  // An update that counts its work (one unit per matched peak); false when it fails or the
  // work limit is reached.
  bool refit(Params& p, const GridPoint& point, const std::vector<Match>& matches, real_t prior_scale = 1.0) {
    return spend(static_cast<std::int64_t>(matches.size())) && update(p, point, matches, prior_scale);
  }

  // Refits after each of the first eight matches, then after every eighth; a miss refits too.
  static bool update_due(int matched) { return matched <= 8 || matched % 8 == 0; }

  // Matches every peak afresh at the parameters, one peak per mode: every peak's modes
  // within the tolerance, nearest first over all peaks, each taken when both its peak and
  // its mode are still free (so a peak that loses its nearest mode to a closer peak may take
  // its next one).
  // `series_mask`, when given, names the series that may be used.
  std::vector<Match> match_all(const Params& p, const GridPoint& point,
                               const std::vector<char>* series_mask = nullptr) const {
    std::vector<Match> options;
    for (int i = 0; i < static_cast<int>(v_.size()); ++i) {
      const real_t m = index_at_peak(p, i);
      const real_t x = two_pi * p.radius * v_[static_cast<std::size_t>(i)] * m;
      const real_t dm = m - point.index;
      for (int s = 0; s < static_cast<int>(series_.size()); ++s) {
        if (!series_allowed(i, s) || (series_mask && !(*series_mask)[static_cast<std::size_t>(s)])) continue;
        const SeriesTable& t = point.series[static_cast<std::size_t>(s)];
        const int j0 = t.nearest(x);
        const int jc = t.nearest(x - t.slope[static_cast<std::size_t>(j0)] * dm);
        for (int j = std::max(0, jc - 1); j <= std::min(t.size() - 1, jc + 1); ++j) {
          const real_t d = x - t.position[static_cast<std::size_t>(j)] - t.slope[static_cast<std::size_t>(j)] * dm;
          if (std::abs(d) < match_tolerance) options.push_back({i, s, j, d});
        }
      }
    }
    std::sort(options.begin(), options.end(), [](const Match& a, const Match& b) {
      if (std::abs(a.misfit) != std::abs(b.misfit)) return std::abs(a.misfit) < std::abs(b.misfit);
      if (a.peak != b.peak) return a.peak < b.peak;
      if (a.series != b.series) return a.series < b.series;
      return a.j < b.j;
    });
    std::vector<char> peak_taken(v_.size(), 0);
    std::vector<std::pair<int, int>> modes_taken;
    std::vector<Match> chosen;
    for (const Match& o : options) {
      if (peak_taken[static_cast<std::size_t>(o.peak)]) continue;
      const std::pair<int, int> mode{o.series, o.j};
      if (std::find(modes_taken.begin(), modes_taken.end(), mode) != modes_taken.end()) continue;
      peak_taken[static_cast<std::size_t>(o.peak)] = 1;
      modes_taken.push_back(mode);
      chosen.push_back(o);
    }
    std::sort(chosen.begin(), chosen.end(), [](const Match& a, const Match& b) { return a.peak < b.peak; });
    return chosen;
  }

  std::vector<char> supported_series(const Params& p, const GridPoint& point, const std::vector<Match>& matches) const {
    std::vector<int> count(series_.size(), 0);
    for (const Match& m : matches) ++count[static_cast<std::size_t>(m.series)];
    const real_t x_lo = two_pi * p.radius * v_min_ * index_at_wavenumber(p, v_min_);
    const real_t x_hi = two_pi * p.radius * v_max_ * index_at_wavenumber(p, v_max_);
    std::vector<char> supported(series_.size(), 1);
    for (std::size_t s = 0; s < series_.size(); ++s) {
      if (count[s] == 0) continue;
      const SeriesTable& t = point.series[s];
      int j_lo = t.nearest(x_lo), j_hi = t.nearest(x_hi);
      if (t.position[static_cast<std::size_t>(j_lo)] < x_lo && j_lo + 1 < t.size()) ++j_lo;
      if (t.position[static_cast<std::size_t>(j_hi)] > x_hi && j_hi > 0) --j_hi;
      const int predicted = std::max(1, j_hi - j_lo + 1);
      supported[s] = static_cast<real_t>(count[s]) >= min_series_coverage * predicted ? 1 : 0;
    }
    return supported;
  }

  real_t index_at_wavenumber(const Params& p, real_t v) const {
    return refractive_index(cauchy_model(), std::span(p.c).first(static_cast<std::size_t>(terms_)), v);
  }

  void search_anchor(int anchor) {
    std::vector<int> order(v_.size());
    std::iota(order.begin(), order.end(), 0);
    const real_t va = v_[static_cast<std::size_t>(anchor)];
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return std::abs(v_[static_cast<std::size_t>(a)] - va) < std::abs(v_[static_cast<std::size_t>(b)] - va);
    });
    std::vector<Match> matches;
    matches.reserve(v_.size());
    for (int g = 0; g < static_cast<int>(grid_ref_->size()); ++g) {
      const GridPoint& point = (*grid_ref_)[static_cast<std::size_t>(g)];
      for (int s = 0; s < static_cast<int>(series_.size()); ++s) {
        if (!series_allowed(anchor, s)) continue;
        const SeriesTable& t = point.series[static_cast<std::size_t>(s)];
        const real_t scale = two_pi * va * point.index;
        const int j_lo = t.nearest(scale * lowest_hypothesis_radius(point));
        const int j_hi = t.nearest(scale * highest_hypothesis_radius(point));
        for (int j = j_lo; j <= j_hi && !stopped(); ++j) grow(g, s, j, order, matches);
      }
    }
  }

  // A hypothesis puts the particle at the grid index, which may lie half a grid step from
  // its index; its radius is then off by that share of the index. The range searched is the
  // stated one with the edge margin, widened by that share.
  real_t hypothesis_widening(const GridPoint& point) const { return 0.6 * index_grid_step / point.index; }
  real_t lowest_hypothesis_radius(const GridPoint& point) const {
    return settings_.radius_min * (1.0 - radius_edge_margin) * (1.0 - hypothesis_widening(point));
  }
  real_t highest_hypothesis_radius(const GridPoint& point) const {
    return settings_.radius_max * (1.0 + radius_edge_margin) * (1.0 + hypothesis_widening(point));
  }

  // Follows one hypothesis: the anchor (order[0]) is mode j of series s at grid index g.
  void grow(int g, int s, int j, const std::vector<int>& order, std::vector<Match>& matches) {
    const GridPoint& point = (*grid_ref_)[static_cast<std::size_t>(g)];
    const SeriesTable& t = point.series[static_cast<std::size_t>(s)];
    const int anchor = order[0];
    Params p;
    p.radius = t.position[static_cast<std::size_t>(j)] / (two_pi * v_[static_cast<std::size_t>(anchor)] * point.index);
    if (!(p.radius >= lowest_hypothesis_radius(point) && p.radius <= highest_hypothesis_radius(point))) return;
    p.c[0] = point.index;
    matches.clear();
    matches.push_back({anchor, s, j, 0.0});
    int unmatched = 0;
    std::size_t fitted = 0;  // matches the parameters were last fitted to
    for (std::size_t k = 1; k < order.size(); ++k) {
      if (!spend(3 * static_cast<std::int64_t>(series_.size()))) return;
      Match m = best_match(p, point, order[k]);
      const real_t tolerance = static_cast<int>(matches.size()) < early_matches ? early_tolerance : match_tolerance;
      if (!(m.series >= 0 && std::abs(m.misfit) < tolerance) && fitted < matches.size()) {
        // A miss on parameters that have not seen the latest matches: refit, then look again.
        if (!refit(p, point, matches)) return;
        fitted = matches.size();
        m = best_match(p, point, order[k]);
      }
      if (m.series >= 0 && std::abs(m.misfit) < tolerance) {
        matches.push_back(m);
        if (update_due(static_cast<int>(matches.size()))) {
          if (!refit(p, point, matches)) return;
          fitted = matches.size();
        }
      } else if (++unmatched > 2 + static_cast<int>(k) / 4) {
        return;
      }
    }
    // Settle the parameters, then match every peak afresh.
    if (!spend(9 * static_cast<std::int64_t>(v_.size() * series_.size()))) return;
    for (int pass = 0; pass < 2; ++pass)
      if (!refit(p, point, matches, settled_prior_scale)) return;
    std::vector<Match> final_matches = match_all(p, point);
    if (final_matches.size() < static_cast<std::size_t>(terms_ + 1)) return;
    if (!refit(p, point, final_matches, settled_prior_scale)) return;
    final_matches = match_all(p, point);
    // A series with less than min_series_coverage of its modes over the frame matched is
    // taken for chance coincidences: the peaks are matched again without it.
    std::vector<char> supported = supported_series(p, point, final_matches);
    std::vector<Match> set_aside;
    if (std::find(supported.begin(), supported.end(), 0) != supported.end()) {
      for (const Match& m : final_matches)
        if (!supported[static_cast<std::size_t>(m.series)]) set_aside.push_back(m);
      final_matches = match_all(p, point, &supported);
    }
    real_t score = 0.0;
    for (Match& m : final_matches) {
      m.misfit = misfit(p, point, m);
      score += m.misfit * m.misfit;
    }
    score += static_cast<real_t>(v_.size() - final_matches.size()) * match_tolerance * match_tolerance;
    offer(score, p, std::move(final_matches), g, std::move(set_aside));
  }

  // Keeps the best `search_kept` distinct assignments.
  void offer(real_t score, const Params& p, std::vector<Match>&& matches, int g, std::vector<Match>&& set_aside) {
    if (kept_.size() == static_cast<std::size_t>(search_kept) && !(score < kept_.back().score)) return;
    // The key names the assignment: the modes per peak (the grid index is stored on top to
    // recover the tables, and is not part of the comparison).
    std::uint64_t h = 1469598103934665603ULL;
    for (const Match& m : matches) {
      const Mode mode = mode_of(series_, *grid_ref_, g, m.series, m.j);
      for (std::uint64_t part : {static_cast<std::uint64_t>(m.peak), static_cast<std::uint64_t>(mode.number),
                                 static_cast<std::uint64_t>(m.series)}) {
        h ^= part;
        h *= 1099511628211ULL;
      }
    }
    h &= (1ULL << 56) - 1;
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if ((it->key & ((1ULL << 56) - 1)) != h) continue;
      if (!(score < it->score)) return;
      kept_.erase(it);
      break;
    }
    Scored entry{score, p, std::move(matches), h | (static_cast<std::uint64_t>(g) << 56), std::move(set_aside)};
    auto at = std::upper_bound(kept_.begin(), kept_.end(), entry.score,
                               [](real_t value, const Scored& e) { return value < e.score; });
    kept_.insert(at, std::move(entry));
    if (kept_.size() > static_cast<std::size_t>(search_kept)) kept_.pop_back();
  }

  AssignmentSearch settings_;
  int terms_;
  std::vector<real_t> v_;
  std::vector<std::optional<Polarization>> polarizations_;
  std::vector<real_t> powers_;  // v_i^(2k), terms_ per peak
  std::array<real_t, max_terms> mean_power_{};
  std::array<real_t, max_terms> power_span_{};
  real_t v_min_ = 0.0, v_max_ = 0.0, v_mean_ = 0.0;
  std::vector<Series> series_;
  std::shared_ptr<const std::vector<GridPoint>> tables_;
  const std::vector<GridPoint>* grid_ref_ = nullptr;
  std::vector<Scored> kept_;
  SearchProgress progress_;
  std::int64_t work_ = 0;
  std::int64_t next_report_ = work_limit / progress_steps;
  bool interrupted_ = false;
};

// Wavenumber of a mode of the particle from the closed form: v = x(n(v)) / (2 pi a),
// iterated from v0 (the index changes little over a frame).
real_t closed_form_wavenumber(const Mode& mode, const HomogeneousParticle& particle, real_t v0) {
  real_t v = v0;
  for (int k = 0; k < 6; ++k) v = asymptotic_size_parameter(mode, particle.index_at(v)) / (two_pi * particle.radius);
  return v;
}

// Unmatches the peaks of every series of which fewer than min_series_coverage of the modes
// between the frame's first and last peak are observed (at the candidate's particle), and
// returns them with their modes.
std::vector<std::pair<std::size_t, Mode>> drop_sparse_series(AssignmentCandidate& c, real_t v_lo, real_t v_hi) {
  std::vector<std::pair<std::size_t, Mode>> set_aside;
  int max_order = 0;
  for (const auto& m : c.modes)
    if (m) max_order = std::max(max_order, m->order);
  for (int l = 1; l <= max_order; ++l) {
    for (Polarization pol : {Polarization::te, Polarization::tm}) {
      int lowest = INT32_MAX, highest = 0, observed = 0;
      for (const auto& m : c.modes)
        if (m && m->order == l && m->polarization == pol) {
          lowest = std::min(lowest, m->number);
          highest = std::max(highest, m->number);
          ++observed;
        }
      if (observed == 0) continue;
      const real_t v_mid = 0.5 * (v_lo + v_hi);
      int predicted = 0;
      for (int n = lowest; n <= highest; ++n) {
        const real_t vn = closed_form_wavenumber({n, l, pol}, c.particle, v_mid);
        predicted += vn >= v_lo && vn <= v_hi ? 1 : 0;
      }
      for (int n = lowest - 1; n >= 2; --n) {
        if (!(closed_form_wavenumber({n, l, pol}, c.particle, v_mid) >= v_lo)) break;
        ++predicted;
      }
      // The comb rises with the mode number; the loop ends at the window's top, at a position
      // that is not finite, or at the tables' last mode number.
      for (int n = highest + 1; n <= max_table_mode_number; ++n) {
        if (!(closed_form_wavenumber({n, l, pol}, c.particle, v_mid) <= v_hi)) break;
        ++predicted;
      }
      if (static_cast<real_t>(observed) >= min_series_coverage * static_cast<real_t>(predicted)) continue;
      for (std::size_t i = 0; i < c.modes.size(); ++i)
        if (c.modes[i] && c.modes[i]->order == l && c.modes[i]->polarization == pol) {
          set_aside.emplace_back(i, *c.modes[i]);
          c.modes[i].reset();
        }
    }
  }
  return set_aside;
}

// Mode numbers of a series whose tabled m x lies within `tolerance` of x_index_size (the
// product 2 pi a v n(v) of a peak), at index m.
std::vector<int> numbers_near(const FrameSearch& search, int order, Polarization pol, real_t m, real_t x_index_size,
                              real_t tolerance) {
  const real_t alpha = airy_zero(order);
  int n = std::max(2, static_cast<int>(std::lround(x_index_size - alpha * std::cbrt(x_index_size / 2.0))));
  const auto position = [&](int k) { return search.tabled_index_size({k, order, pol}, m); };
  for (int step = 0; step < 50 && n > 2 && position(n) > x_index_size; ++step) --n;
  for (int step = 0; step < 50 && position(n + 1) <= x_index_size; ++step) ++n;
  std::vector<int> near;
  for (int k = std::max(2, n - 1); k <= n + 2; ++k)
    if (std::abs(position(k) - x_index_size) < tolerance) near.push_back(k);
  return near;
}

// Matches the peaks again with the exact positions at the candidate's particle: every mode
// of the series the candidate uses within the tolerance of a peak (closed form with a
// margin for its error) is solved exactly, and the pairs are taken nearest first, one peak
// per mode. Returns whether the assignment changed.
struct Option {
  real_t misfit;  // in m x
  std::size_t peak;
  Mode mode;
};

// Every (peak, mode) pair of the series the candidate uses whose exact misfit in m x is
// within the tolerance, nearest first.
std::vector<Option> exact_options(const FrameSearch& search, const AssignmentCandidate& c, const std::vector<real_t>& v,
                                  const std::vector<std::optional<Polarization>>& polarizations) {
  std::vector<std::pair<int, Polarization>> used;
  for (const auto& m : c.modes)
    if (m && std::find(used.begin(), used.end(), std::make_pair(m->order, m->polarization)) == used.end())
      used.emplace_back(m->order, m->polarization);
  std::vector<Option> options;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const real_t m = c.particle.index_at(v[i]);
    const real_t x = two_pi * c.particle.radius * v[i] * m;
    for (const auto& [order, pol] : used) {
      if (i < polarizations.size() && polarizations[i] && *polarizations[i] != pol) continue;
      for (int n : numbers_near(search, order, pol, m, x, 3.0 * match_tolerance)) {
        const Mode mode{n, order, pol};
        const real_t d = x - m * exact_size_parameter(mode, m).real();
        if (std::abs(d) < match_tolerance) options.push_back({d, i, mode});
      }
    }
  }
  std::sort(options.begin(), options.end(), [](const Option& a, const Option& b) {
    if (std::abs(a.misfit) != std::abs(b.misfit)) return std::abs(a.misfit) < std::abs(b.misfit);
    if (a.peak != b.peak) return a.peak < b.peak;
    if (a.mode.order != b.mode.order) return a.mode.order < b.mode.order;
    if (a.mode.polarization != b.mode.polarization) return a.mode.polarization < b.mode.polarization;
    return a.mode.number < b.mode.number;
  });
  return options;
}

bool same_mode(const Mode& a, const Mode& b) {
  return a.number == b.number && a.order == b.order && a.polarization == b.polarization;
}

// Peaks of a component of the matching problem solved exactly; larger components (rare:
// they need this many peaks within the tolerance of each other's modes) are matched nearest
// first.
constexpr std::size_t max_exact_component = 8;

// The least-cost one-to-one matching of the peaks of one component to modes: cost the
// squared misfit of a matched peak, the tolerance squared of an unmatched one (the score
// of the search and the fit error alike). Depth-first over the component's peaks in
// order, each taking one of its free modes or none, pruned by the cost so far against
// the best found; `options` of the component, nearest first.
void match_component(const std::vector<Option>& options, const std::vector<std::size_t>& peaks,
                     std::vector<std::optional<Mode>>& modes) {
  std::vector<std::vector<const Option*>> of_peak(peaks.size());
  for (const Option& o : options)
    of_peak[static_cast<std::size_t>(std::find(peaks.begin(), peaks.end(), o.peak) - peaks.begin())].push_back(&o);
  const real_t unmatched = match_tolerance * match_tolerance;
  std::vector<const Option*> current(peaks.size(), nullptr), best(peaks.size(), nullptr);
  real_t best_cost = HUGE_VAL;
  const auto search = [&](auto&& self, std::size_t k, real_t cost) -> void {
    if (!(cost < best_cost)) return;
    if (k == peaks.size()) {
      best_cost = cost;
      best = current;
      return;
    }
    for (const Option* o : of_peak[k]) {
      const bool taken = std::any_of(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(k),
                                     [&](const Option* t) { return t && same_mode(t->mode, o->mode); });
      if (taken) continue;
      current[k] = o;
      self(self, k + 1, cost + o->misfit * o->misfit);
    }
    current[k] = nullptr;
    self(self, k + 1, cost + unmatched);
  };
  search(search, 0, 0.0);
  for (std::size_t k = 0; k < peaks.size(); ++k)
    modes[peaks[k]] = best[k] ? std::optional<Mode>(best[k]->mode) : std::nullopt;
}

// Matches the peaks again with the exact positions at the candidate's particle, each peak
// to one mode and each mode to one peak, at least total cost: the (peak, mode) pairs within
// the tolerance fall into components (peaks linked through shared modes), each solved
// exactly. Nearest-first matching is not optimal where two lines lie close to two modes:
// it may give the nearer mode to the wrong line and leave the other its worse match.
// Returns whether the assignment changed.
bool rematch_exactly(const FrameSearch& search, AssignmentCandidate& c, const std::vector<real_t>& v,
                     const std::vector<std::optional<Polarization>>& polarizations) {
  const std::vector<Option> options = exact_options(search, c, v, polarizations);
  // Components by union-find over the peaks, joined through each mode's first peak.
  std::vector<std::size_t> parent(v.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::map<std::tuple<int, int, int>, std::size_t> first_peak_of_mode;
  for (const Option& o : options) {
    const auto key = std::make_tuple(o.mode.number, o.mode.order, static_cast<int>(o.mode.polarization));
    const auto [it, inserted] = first_peak_of_mode.emplace(key, o.peak);
    if (!inserted) parent[root(o.peak)] = root(it->second);
  }
  std::vector<std::vector<std::size_t>> component_peaks(v.size());
  std::vector<std::vector<Option>> component_options(v.size());
  for (const Option& o : options) component_options[root(o.peak)].push_back(o);
  for (std::size_t i = 0; i < v.size(); ++i) component_peaks[root(i)].push_back(i);
  std::vector<std::optional<Mode>> modes(v.size());
  for (std::size_t r = 0; r < v.size(); ++r) {
    const std::vector<Option>& own = component_options[r];
    if (own.empty()) continue;
    if (component_peaks[r].size() <= max_exact_component) {
      match_component(own, component_peaks[r], modes);
      continue;
    }
    std::vector<Mode> taken;
    for (const Option& o : own) {
      if (modes[o.peak]) continue;
      if (std::any_of(taken.begin(), taken.end(), [&](const Mode& t) { return same_mode(t, o.mode); })) continue;
      modes[o.peak] = o.mode;
      taken.push_back(o.mode);
    }
  }
  bool changed = false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto& a = modes[i];
    const auto& b = c.modes[i];
    changed = changed || a.has_value() != b.has_value() ||
              (a && (a->number != b->number || a->order != b->order || a->polarization != b->polarization));
  }
  c.modes = std::move(modes);
  return changed;
}

// The assignments that differ from the best in one peak only, moved to another free mode
// within the tolerance, whose error (before their own fit) exceeds the best one's by less
// than twice the margin of the clearly-better rule: the only rivals a single noisy peak can
// raise, which the search, matching each peak to its nearest mode, does not offer itself.
std::vector<AssignmentCandidate> single_peak_rivals(const FrameSearch& search, const AssignmentCandidate& best,
                                                    const std::vector<real_t>& v,
                                                    const std::vector<std::optional<Polarization>>& polarizations) {
  std::vector<AssignmentCandidate> rivals;
  const std::vector<Option> options = exact_options(search, best, v, polarizations);
  const real_t scale = two_pi * best.particle.radius;  // m x misfit to wavenumber misfit, over n
  const real_t allowed = 2.0 * clearly_better_margin * best.fit_error / std::max(1, best.matched);
  for (const Option& o : options) {
    const auto& current = best.modes[o.peak];
    if (current && same_mode(*current, o.mode)) continue;
    const bool taken = std::any_of(best.modes.begin(), best.modes.end(),
                                   [&](const std::optional<Mode>& m) { return m && same_mode(*m, o.mode); });
    if (taken) continue;
    const real_t m = best.particle.index_at(v[o.peak]);
    const real_t moved = o.misfit / (scale * m);
    real_t present = 0.0;
    if (current) {
      const real_t x = two_pi * best.particle.radius * v[o.peak] * m;
      present = (x - m * exact_size_parameter(*current, m).real()) / (scale * m);
    }
    if (moved * moved - present * present >= allowed) continue;
    AssignmentCandidate rival = best;
    rival.modes[o.peak] = o.mode;
    rivals.push_back(std::move(rival));
  }
  return rivals;
}

// The assignment with every mode number moved by `shift`, its radius scaled by the ratio
// of the mean mode numbers so that its fit starts near the moved comb; none when a mode
// number would fall below 2.
constexpr int max_comb_shift = 3;
std::optional<AssignmentCandidate> moved_comb(const AssignmentCandidate& c, int shift) {
  real_t numbers = 0.0;
  int lowest = INT32_MAX, count = 0;
  for (const auto& m : c.modes)
    if (m) {
      numbers += m->number;
      lowest = std::min(lowest, m->number);
      ++count;
    }
  if (count == 0 || lowest + shift < 2) return std::nullopt;
  const real_t mean_number = numbers / count;
  AssignmentCandidate moved = c;
  for (auto& m : moved.modes)
    if (m) m->number += shift;
  moved.particle.radius *= (mean_number + shift) / mean_number;
  return moved;
}

// The assignments that swap the modes of two neighbouring peaks of the best whose error
// (before their own fit) exceeds the best one's by less than twice the margin of the
// clearly-better rule: two lines closer than the noise can trade modes, and such a rival
// uses the same modes as the best, so the other rivals never show it.
std::vector<AssignmentCandidate> swapped_pair_rivals(const AssignmentCandidate& best, const std::vector<real_t>& v,
                                                     const std::vector<std::optional<Polarization>>& polarizations) {
  std::vector<std::size_t> by_wavenumber;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (best.modes[i]) by_wavenumber.push_back(i);
  std::sort(by_wavenumber.begin(), by_wavenumber.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
  const real_t allowed = 2.0 * clearly_better_margin * best.fit_error / std::max(1, best.matched);
  // Misfit in wavenumber of peak i at mode `mode` of the best particle.
  const auto misfit = [&](std::size_t i, const Mode& mode) {
    const real_t m = best.particle.index_at(v[i]);
    return (two_pi * best.particle.radius * v[i] * m - m * exact_size_parameter(mode, m).real()) /
           (two_pi * best.particle.radius * m);
  };
  const auto allows = [&](std::size_t i, const Mode& mode) {
    return i >= polarizations.size() || !polarizations[i] || *polarizations[i] == mode.polarization;
  };
  std::vector<AssignmentCandidate> rivals;
  for (std::size_t k = 0; k + 1 < by_wavenumber.size(); ++k) {
    const std::size_t i = by_wavenumber[k], j = by_wavenumber[k + 1];
    const Mode mi = *best.modes[i], mj = *best.modes[j];
    if (!allows(i, mj) || !allows(j, mi)) continue;
    // Only lines closer than the largest misfit the allowance admits can trade modes.
    if ((v[j] - v[i]) * (v[j] - v[i]) >= 4.0 * allowed) continue;
    const real_t present = misfit(i, mi) * misfit(i, mi) + misfit(j, mj) * misfit(j, mj);
    const real_t swapped = misfit(i, mj) * misfit(i, mj) + misfit(j, mi) * misfit(j, mi);
    if (swapped - present >= allowed) continue;
    AssignmentCandidate rival = best;
    rival.modes[i] = mj;
    rival.modes[j] = mi;
    rivals.push_back(std::move(rival));
  }
  return rivals;
}

std::vector<Mode> sorted_modes(const AssignmentCandidate& c) {
  std::vector<Mode> modes;
  for (const auto& m : c.modes)
    if (m) modes.push_back(*m);
  std::sort(modes.begin(), modes.end(), [](const Mode& a, const Mode& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.polarization != b.polarization) return a.polarization < b.polarization;
    return a.number < b.number;
  });
  return modes;
}

bool same_modes(const AssignmentCandidate& a, const AssignmentCandidate& b) {
  const auto x = sorted_modes(a), y = sorted_modes(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i].number != y[i].number || x[i].order != y[i].order || x[i].polarization != y[i].polarization) return false;
  return true;
}

// The residuals of a candidate's fit of `parameters` unknowns, for the verdict.
AssignmentResiduals residuals_of(const AssignmentCandidate& c, int parameters, real_t v_mean) {
  AssignmentResiduals r;
  r.lines = c.matched;
  r.parameters = parameters;
  r.sum_squares = c.rms_residual_wavelength * c.rms_residual_wavelength * static_cast<real_t>(c.matched);
  r.largest = c.largest_residual_wavelength;
  r.size_parameter_per_wavelength = two_pi * c.particle.radius * c.particle.index_at(v_mean) * v_mean * v_mean;
  return r;
}

}  // namespace

void judge_best(AssignmentResult& result, real_t wavelength_sd, int parameters, real_t v_mean) {
  const auto& candidates = result.candidates;
  const AssignmentCandidate& best = candidates.front();
  const auto doubt = [&result](std::string why) {
    if (result.ambiguous) return;
    result.ambiguous = true;
    result.doubt = std::move(why);
  };
  std::string precision_problem;
  if (wavelength_sd > 0.0) {
    for (const AssignmentCandidate& c : candidates)
      if (c.matched == best.matched && precision_doubt(residuals_of(c, parameters, v_mean), wavelength_sd).empty())
        ++result.candidates_within_precision;
    precision_problem = precision_doubt(residuals_of(best, parameters, v_mean), wavelength_sd);
  }
  // The best one's error per degree of freedom estimates the noise: on a few lines a fit of
  // several parameters leaves far less than the noise per line.
  const int degrees_of_freedom = std::max(1, best.matched - parameters);
  if (candidates.size() >= 2 && !clearly_better(best.fit_error, candidates[1].fit_error, degrees_of_freedom))
    doubt("the next assignment fits almost as well");
  if (!precision_problem.empty()) doubt("the best assignment is doubtful: " + precision_problem);
  if (result.candidates_within_precision >= 2)
    doubt(std::to_string(result.candidates_within_precision) +
          " assignments fit within the wavelength precision; the lines are too few to tell them apart");
  if (const std::string own = self_consistency_doubt(residuals_of(best, parameters, v_mean)); !own.empty())
    doubt("the best assignment is doubtful: " + own);
}

std::string assignment_text(const std::vector<std::optional<Mode>>& modes) {
  std::string text;
  for (const auto& m : modes) {
    if (!text.empty()) text += ' ';
    if (!m) {
      text += '-';
      continue;
    }
    text += std::to_string(m->number);
    text += m->polarization == Polarization::te ? "TE" : "TM";
    text += std::to_string(m->order);
  }
  return text;
}

std::string search_settings_problem(const AssignmentSearch& settings, real_t shortest_wavelength) {
  const auto range = [](real_t lo, real_t hi) { return value_text(lo) + ":" + value_text(hi); };
  if (!(settings.radius_min > 0.0 && settings.radius_max > settings.radius_min && std::isfinite(settings.radius_max)))
    return "the radius range " + range(settings.radius_min, settings.radius_max) + " needs 0 < MIN < MAX (micrometres)";
  if (!(settings.index_min >= lowest_index && settings.index_max > settings.index_min &&
        settings.index_max <= highest_index))
    return "the index range " + range(settings.index_min, settings.index_max) + " needs " + value_text(lowest_index) +
           " <= MIN < MAX <= " + value_text(highest_index) +
           " (the indices the fit accepts; below, the resonances of a sphere so close to its surroundings' index are "
           "too broad to assign)";
  if (settings.max_order < 1 || settings.max_order > max_search_order)
    return "the highest mode order is " + std::to_string(settings.max_order) + "; it needs 1 to " +
           std::to_string(max_search_order);
  if (settings.dispersion_terms < 0 || settings.dispersion_terms > max_search_dispersion_terms)
    return "the dispersion terms are " + std::to_string(settings.dispersion_terms) + "; they need 0 to " +
           std::to_string(max_search_dispersion_terms);
  if (settings.max_peaks < 1 || settings.max_peaks > max_search_peaks)
    return "the peaks per frame are at most " + std::to_string(settings.max_peaks) + "; the limit needs 1 to " +
           std::to_string(max_search_peaks);
  if (!(settings.wavelength_sd >= 0.0 && std::isfinite(settings.wavelength_sd)))
    return "the wavelength standard deviation is " + value_text(settings.wavelength_sd) +
           "; it needs a finite value above 0";
  if (!(shortest_wavelength > 0.0)) return "";
  // The largest mode number of the range: m x = 2 pi a m / lambda at the top of the range.
  const real_t top =
      two_pi * settings.radius_max * (1.0 + radius_edge_margin) * settings.index_max / shortest_wavelength;
  if (!(top <= static_cast<real_t>(max_table_mode_number)))
    return "the radius range " + range(settings.radius_min, settings.radius_max) + " reaches mode numbers near " +
           value_text(std::round(top)) + " at the wavelength " + value_text(shortest_wavelength) +
           " micrometres, beyond the " + std::to_string(max_table_mode_number) +
           " the search holds; the largest radius it takes there is " +
           value_text(std::floor(max_table_mode_number * shortest_wavelength /
                                 (two_pi * settings.index_max * (1.0 + radius_edge_margin)))) +
           " micrometres";
  const real_t grid_points = std::ceil((settings.index_max - settings.index_min) / index_grid_step) + 1.0;
  real_t table_length = 256.0;
  while (table_length < top) table_length *= 2.0;
  const real_t entries = grid_points * 2.0 * static_cast<real_t>(settings.max_order) * table_length;
  if (entries > static_cast<real_t>(max_table_entries))
    return "the index range " + range(settings.index_min, settings.index_max) + " with orders up to " +
           std::to_string(settings.max_order) + " and radii up to " + value_text(settings.radius_max) +
           " micrometres needs search tables of " + value_text(entries) + " modes, more than the " +
           std::to_string(max_table_entries) + " the search builds; narrow the index range or lower the orders";
  return "";
}

AssignmentResult assign_frame(const std::vector<real_t>& wavelengths,
                              const std::vector<std::optional<Polarization>>& polarizations,
                              const AssignmentSearch& settings, const SearchProgress& progress) {
  AssignmentResult result;
  const int terms = std::clamp(settings.dispersion_terms, 0, max_terms - 1) + 1;
  const auto peaks = static_cast<int>(wavelengths.size());
  const int needed = std::max(terms + 2, (peaks + 1) / 2);
  if (peaks < terms + 2) {
    result.problem = std::to_string(peaks) + " peaks; the fit of radius and " + std::to_string(terms) +
                     " index coefficients needs at least " + std::to_string(terms + 2);
    return result;
  }
  if (peaks > settings.max_peaks) {
    result.problem = std::to_string(peaks) + " peaks, more than the " + std::to_string(settings.max_peaks) +
                     " a frame may hold (--max-peaks)";
    return result;
  }
  const real_t shortest = *std::min_element(wavelengths.begin(), wavelengths.end());
  if (const std::string problem = search_settings_problem(settings, shortest); !problem.empty()) {
    result.problem = problem;
    return result;
  }
  FrameSearch search(wavelengths, polarizations, settings, progress);
  const std::vector<Scored> found = search.search();
  if (search.interrupted()) {
    result.problem = "the search was interrupted";
    return result;
  }
  if (search.out_of_work()) {
    result.problem =
        "the search reached its work limit before it had tried every assignment; narrow --radius or "
        "--index, or lower --orders or --dispersion";
    return result;
  }
  const std::vector<real_t>& v = search.wavenumbers();

  std::vector<AssignmentCandidate> fitted;
  std::string rejection = "no mode comb within the radius and index ranges matches the peaks";
  // Fits a candidate's assignment exactly (matching again on the exact positions when
  // `rematch`) and keeps it when acceptable.
  // A candidate whose index over the frame leaves the searched range by more than the
  // closed-form stage's own slack is no candidate: its exact positions near an index of 1
  // are broad resonances that the solver follows slowly (seconds a mode), and it could not
  // pass the range check at the end anyway.
  const auto index_plausible = [&](const HomogeneousParticle& particle) {
    const real_t lo = std::max(lowest_index, settings.index_min - index_grid_step);
    const real_t hi = std::min(highest_index, settings.index_max + index_grid_step);
    for (const real_t end : {search.v_min(), search.v_max()}) {
      const real_t m = particle.index_at(end);
      if (!(m >= lo && m <= hi)) return false;
    }
    return true;
  };
  const auto fit_candidate = [&](AssignmentCandidate c, bool rematch,
                                 const std::vector<std::pair<std::size_t, Mode>>& set_aside) {
    std::vector<AssignedResonance> resonances;
    for (std::size_t i = 0; i < c.modes.size(); ++i)
      if (c.modes[i]) resonances.push_back({v[i], *c.modes[i]});
    if (resonances.size() < static_cast<std::size_t>(terms + 1)) return;
    if (!index_plausible(c.particle)) {
      rejection = "the best assignment gives an index outside the range";
      return;
    }
    HomogeneousFit fit = fit_homogeneous(resonances, c.particle);
    // The search matched on closed-form positions: the peaks are matched again on the exact
    // ones and refitted until the assignment no longer changes (a fixed point, reached in
    // one or two passes; the passes are bounded).
    for (int pass = 0; rematch && pass < max_rematch_passes && fit.converged && index_plausible(fit.particle); ++pass) {
      c.particle = fit.particle;
      if (!rematch_exactly(search, c, v, polarizations)) break;
      resonances.clear();
      for (std::size_t i = 0; i < c.modes.size(); ++i)
        if (c.modes[i]) resonances.push_back({v[i], *c.modes[i]});
      if (resonances.size() < static_cast<std::size_t>(terms + 1)) break;
      fit = fit_homogeneous(resonances, fit.particle);
    }
    // Peaks of a sparse series come back when the fit of the others places their modes as
    // closely as it places its own: a series seen in one or two peaks only (the rest
    // missed) is then real, where chance coincidences fall anywhere within the tolerance.
    if (!set_aside.empty() && fit.converged && index_plausible(fit.particle)) {
      real_t sum = 0.0;
      for (std::size_t k = 0; k < resonances.size(); ++k) {
        const real_t m = fit.particle.index_at(resonances[k].wavenumber);
        const real_t d = two_pi * fit.particle.radius * m * (resonances[k].wavenumber - fit.calculated_wavenumbers[k]);
        sum += d * d;
      }
      const real_t limit =
          std::max(sparse_misfit_factor * std::sqrt(sum / static_cast<real_t>(resonances.size())), sparse_misfit_floor);
      bool restored = false;
      for (const auto& [peak, set_aside_mode] : set_aside) {
        // A named copy: a lambda may not capture a structured binding before C++20's rule
        // reached every compiler (clang 14 refuses it).
        const Mode mode = set_aside_mode;
        if (c.modes[peak]) continue;
        const bool taken = std::any_of(c.modes.begin(), c.modes.end(),
                                       [&](const std::optional<Mode>& m) { return m && same_mode(*m, mode); });
        if (taken) continue;
        const real_t m = fit.particle.index_at(v[peak]);
        const real_t d = two_pi * fit.particle.radius * v[peak] * m - m * exact_size_parameter(mode, m).real();
        if (std::abs(d) > limit) continue;
        c.modes[peak] = mode;
        restored = true;
      }
      if (restored) {
        resonances.clear();
        for (std::size_t i = 0; i < c.modes.size(); ++i)
          if (c.modes[i]) resonances.push_back({v[i], *c.modes[i]});
        fit = fit_homogeneous(resonances, fit.particle);
      }
    }
    c.particle = fit.particle;
    c.matched = static_cast<int_t>(resonances.size());
    c.sum_squares_wavenumber = fit.sum_squares_wavenumber;
    c.rms_residual_wavelength = fit.rms_residual_wavelength;
    c.largest_residual_wavelength = 0.0;
    for (std::size_t k = 0; k < resonances.size() && k < fit.calculated_wavenumbers.size(); ++k)
      c.largest_residual_wavelength =
          std::max(c.largest_residual_wavelength,
                   std::abs(1.0 / resonances[k].wavenumber - 1.0 / fit.calculated_wavenumbers[k]));
    const real_t mean_index = c.particle.index_at(search.v_mean());
    const real_t tolerance_v = match_tolerance / (two_pi * c.particle.radius * mean_index);
    c.fit_error = c.sum_squares_wavenumber + static_cast<real_t>(peaks - c.matched) * tolerance_v * tolerance_v;
    if (!fit.converged) {
      rejection = "the fit of the best assignment did not converge";
      return;
    }
    if (!(c.particle.radius >= settings.radius_min * (1.0 - radius_edge_margin) &&
          c.particle.radius <= settings.radius_max * (1.0 + radius_edge_margin))) {
      rejection = "the best assignment gives a radius outside the range";
      return;
    }
    c.radius_outside_range = c.particle.radius < settings.radius_min || c.particle.radius > settings.radius_max;
    if (mean_index < settings.index_min || mean_index > settings.index_max) {
      rejection = "the best assignment gives an index outside the range";
      return;
    }
    if (c.matched < needed) {
      rejection =
          "the best assignment matches only " + std::to_string(c.matched) + " of " + std::to_string(peaks) + " peaks";
      return;
    }
    fitted.push_back(std::move(c));
  };
  for (const Scored& s : found) {
    const int g = search.grid_of(s);
    AssignmentCandidate c;
    c.modes.assign(wavelengths.size(), std::nullopt);
    for (const Match& m : s.matches) c.modes[static_cast<std::size_t>(m.peak)] = search.mode(g, m);
    c.particle.radius = s.params.radius;
    c.particle.index.assign(s.params.c.begin(), s.params.c.begin() + terms);
    // A series that the search used for a few peaks only, with most of its modes over the
    // frame unobserved, is no series of this particle: those peaks match no mode.
    auto set_aside = drop_sparse_series(c, search.v_min(), search.v_max());
    for (const Match& m : s.set_aside) set_aside.emplace_back(static_cast<std::size_t>(m.peak), search.mode(g, m));
    fit_candidate(std::move(c), true, set_aside);
  }
  // The whole comb moved by a mode number or more, with the radius scaled to match: on
  // large droplets (mode numbers near 1000) such a comb fits the lines nearly as well as
  // the true one, and the closed-form stage may keep only one of the two. Moved by one
  // either way, and on in the direction that fitted better while it does; a moved comb
  // that fits better carries the matching of the comb it came from, so it is matched again
  // on its own positions (only then, as the exact matching costs many solves).
  const auto best_fitted = [&fitted]() {
    return *std::min_element(fitted.begin(), fitted.end(),
                             [](const auto& a, const auto& b) { return a.fit_error < b.fit_error; });
  };
  const auto try_moved_combs = [&](const AssignmentCandidate& from) {
    for (const int direction : {-1, 1}) {
      real_t error = from.fit_error;
      for (int shift = direction; std::abs(shift) <= max_comb_shift; shift += direction) {
        const std::size_t before = fitted.size();
        if (std::optional<AssignmentCandidate> moved = moved_comb(from, shift))
          fit_candidate(std::move(*moved), false, {});
        if (fitted.size() == before || !(fitted.back().fit_error < error)) break;
        error = fitted.back().fit_error;
        fit_candidate(fitted.back(), true, {});
      }
    }
  };
  if (!fitted.empty()) try_moved_combs(best_fitted());
  // With the precision given, a best whose residuals it does not allow has missed the
  // truth: the moved combs of every candidate are tried too (sparse frames of a few lines
  // leave the truth one mode number from another candidate).
  if (!fitted.empty() && settings.wavelength_sd > 0.0 &&
      !precision_doubt(residuals_of(best_fitted(), terms + 1, search.v_mean()), settings.wavelength_sd).empty()) {
    const std::vector<AssignmentCandidate> found_so_far = fitted;
    for (const AssignmentCandidate& c : found_so_far) try_moved_combs(c);
  }
  if (!fitted.empty()) {
    const auto best = std::min_element(fitted.begin(), fitted.end(),
                                       [](const auto& a, const auto& b) { return a.fit_error < b.fit_error; });
    for (AssignmentCandidate& rival : single_peak_rivals(search, *best, v, polarizations))
      fit_candidate(std::move(rival), false, {});
  }
  // Rivals that swap two lines of the best, fitted and set apart (they use the same modes).
  std::vector<AssignmentCandidate> swaps;
  if (!fitted.empty()) {
    const AssignmentCandidate best = *std::min_element(
        fitted.begin(), fitted.end(), [](const auto& a, const auto& b) { return a.fit_error < b.fit_error; });
    const std::size_t before = fitted.size();
    for (AssignmentCandidate& rival : swapped_pair_rivals(best, v, polarizations))
      fit_candidate(std::move(rival), false, {});
    swaps.assign(std::make_move_iterator(fitted.begin() + static_cast<std::ptrdiff_t>(before)),
                 std::make_move_iterator(fitted.end()));
    fitted.resize(before);
  }
  std::stable_sort(fitted.begin(), fitted.end(), [](const AssignmentCandidate& a, const AssignmentCandidate& b) {
    return a.fit_error < b.fit_error;
  });
  for (auto& c : fitted) {
    bool repeat = false;
    for (const auto& kept : result.candidates) repeat = repeat || same_modes(kept, c);
    if (!repeat) result.candidates.push_back(std::move(c));
  }
  if (result.candidates.empty()) {
    result.problem = rejection;
    return result;
  }
  for (const AssignmentCandidate& swap : swaps)
    if (!result.ambiguous && swap.matched == result.candidates[0].matched &&
        !clearly_better(result.candidates[0].fit_error, swap.fit_error, result.candidates[0].matched)) {
      std::string lines;
      for (std::size_t i = 0; i < swap.modes.size(); ++i)
        if (swap.modes[i] && result.candidates[0].modes[i] &&
            !same_mode(*swap.modes[i], *result.candidates[0].modes[i]))
          lines += (lines.empty() ? "" : " and ") + std::to_string(i + 1);
      result.ambiguous = true;
      result.doubt =
          "peaks " + lines + " of the frame lie closer than the noise tells apart: their modes may be swapped";
    }
  judge_best(result, settings.wavelength_sd, terms + 1, search.v_mean());
  if (result.candidates.size() > static_cast<std::size_t>(std::max(settings.candidates_kept, 1)))
    result.candidates.resize(static_cast<std::size_t>(std::max(settings.candidates_kept, 1)));
  return result;
}

}  // namespace quolin
