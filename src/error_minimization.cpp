// The per-frame fit: linearized least-squares updates of radius and dispersion
// coefficients for every ratio of the grid, keeping the best of at most cut_off passes.
#include "error_minimization.hpp"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "ri_functions.hpp"
#include "textio/textio.hpp"

namespace quolin {

namespace {

constexpr int_t cut_off = 8;     // passes of one ratio: the start evaluation and up to 7 updates
constexpr real_t nm = 1.0;       // refractive index of the surrounding medium

}  // namespace

void calc_ad(Matrix<real_t>& a, Vector<real_t>& d, int_t k, const Vector<real_t>& p,
             const Vector<real_t>& q, const Vector<real_t>& b, const Vector<real_t>& v_exp,
             int_t cmodes, int_t k_s, int_t k_c) {
  a.fill(0.0);
  d.fill(0.0);

  // Right-hand side: row 1 weighted by the offsets b, the others by their column functions.
  for (int_t i = 1; i <= cmodes; ++i) d(1) += b(i) * b(i);
  for (int_t j = 0; j <= k_c; ++j) {
    for (int_t i = 1; i <= cmodes; ++i) d(2 + j) += integer_power(v_exp(i), 2 * j) * (b(i) * p(i));
  }
  for (int_t j = 0; j <= k_s; ++j) {
    for (int_t i = 1; i <= cmodes; ++i) {
      d(k_c + 3 + j) += integer_power(v_exp(i), 2 * j) * (b(i) * q(i));
    }
  }
  for (int_t r = 1; r <= k; ++r) d(r) = -d(r);

  // First row (weights b) and first column (radius column function -2 pi v).
  real_t sum = 0.0;
  for (int_t i = 1; i <= cmodes; ++i) sum += b(i) * v_exp(i);
  a(1, 1) = -two_pi * sum;
  for (int_t j = 0; j <= k_c; ++j) {
    for (int_t i = 1; i <= cmodes; ++i) a(1, 2 + j) += integer_power(v_exp(i), 2 * j) * (b(i) * p(i));
  }
  for (int_t j = 0; j <= k_s; ++j) {
    for (int_t i = 1; i <= cmodes; ++i) {
      a(1, k_c + 3 + j) += integer_power(v_exp(i), 2 * j) * (b(i) * q(i));
    }
  }
  for (int_t j = 0; j <= k_c; ++j) {
    sum = 0.0;
    for (int_t i = 1; i <= cmodes; ++i) sum += integer_power(v_exp(i), 2 * j + 1) * p(i);
    a(2 + j, 1) = -two_pi * sum;
  }
  for (int_t j = 0; j <= k_s; ++j) {
    sum = 0.0;
    for (int_t i = 1; i <= cmodes; ++i) sum += integer_power(v_exp(i), 2 * j + 1) * q(i);
    a(k_c + 3 + j, 1) = -two_pi * sum;
  }

  // Core block, shell block and the core-shell cross block with its mirror.
  for (int_t j = 0; j <= k_c; ++j) {
    for (int_t jp = 0; jp <= k_c; ++jp) {
      for (int_t i = 1; i <= cmodes; ++i) {
        a(2 + j, 2 + jp) += integer_power(v_exp(i), 2 * (j + jp)) * (p(i) * p(i));
      }
    }
  }
  for (int_t j = 0; j <= k_s; ++j) {
    for (int_t jp = 0; jp <= k_s; ++jp) {
      for (int_t i = 1; i <= cmodes; ++i) {
        a(k_c + 3 + j, k_c + 3 + jp) += integer_power(v_exp(i), 2 * (j + jp)) * (q(i) * q(i));
      }
    }
  }
  for (int_t j = 0; j <= k_c; ++j) {
    for (int_t jp = 0; jp <= k_s; ++jp) {
      for (int_t i = 1; i <= cmodes; ++i) {
        a(2 + j, k_c + 3 + jp) += integer_power(v_exp(i), 2 * (j + jp)) * (q(i) * p(i));
      }
      a(k_c + 3 + jp, 2 + j) = a(2 + j, k_c + 3 + jp);
    }
  }
}

void lu_decomposition(Matrix<real_t>& a, const Vector<real_t>& d, real_t* p, int_t k) {
  Matrix<real_t> l(k, k);
  Matrix<real_t> u(k, k);
  Vector<real_t> y(k);
  Vector<real_t> x(k);  // the solution, handed to p at the end

  for (int_t m = 1; m <= k - 1; ++m) {
    for (int_t i = m + 1; i <= k; ++i) {
      const real_t c = a(i, m) / a(m, m);
      l(i, m) = c;
      for (int_t j = m + 1; j <= k; ++j) a(i, j) = a(i, j) - a(m, j) * c;
    }
  }
  for (int_t i = 1; i <= k; ++i) l(i, i) = 1.0;
  for (int_t i = 1; i <= k; ++i) {
    for (int_t j = i; j <= k; ++j) u(i, j) = a(i, j);
  }

  y(1) = d(1) / l(1, 1);
  for (int_t i = 2; i <= k; ++i) {
    real_t accumulator = 0.0;
    for (int_t j = 1; j <= i - 1; ++j) accumulator -= l(i, j) * y(j);
    y(i) = (d(i) + accumulator) / l(i, i);
  }

  x(k) = y(k) / u(k, k);
  for (int_t i = k - 1; i >= 1; --i) {
    real_t accumulator = 0.0;
    for (int_t j = k; j >= i + 1; --j) accumulator -= u(i, j) * x(j);
    x(i) = (y(i) + accumulator) / u(i, i);
  }
  std::copy(x.data(), x.data() + k, p);
}

namespace {

// Working values of the fit of one ratio and where its passes stand. p and q hold the
// real parts of the index derivatives, the only parts the update uses.
struct RatioWork {
  RatioWork(int_t k, int_t cmodes)
      : a(k, k), d(k), m_c(cmodes), m_s(cmodes), p(cmodes), q(cmodes), b(cmodes), rpar_best(k),
        v_calc_best(cmodes), y_best(cmodes) {}
  Matrix<real_t> a;
  Vector<real_t> d;
  Vector<real_t> m_c, m_s;
  Vector<real_t> p, q, b;
  Vector<real_t> rpar_best, v_calc_best, y_best;
  int_t j = 0;                    // the pass counter
  real_t s_best = largest_real;  // the error of the best pass so far
};

void copy_row(const Matrix<real_t>& from, int_t i, Vector<real_t>& to) {
  std::copy(from.row(i), from.row(i) + to.size(), to.data());
}

void put_row(const Vector<real_t>& from, Matrix<real_t>& to, int_t i) {
  std::copy(from.data(), from.data() + from.size(), to.row(i));
}

// Core and shell indices of every mode from parameter row i. A material whose index
// leaves ri_lb .. ri_ub at a mode is set back to its start model, and its indices of
// the modes so far are evaluated again; the later modes use the start model too.
void evaluate_indices(int_t i, Matrix<real_t>& rpar, int_t k, const Vector<real_t>& v_exp,
                      int_t cmodes, real_t guess_s, real_t guess_c, int_t k_s, int_t k_c,
                      Vector<real_t>& m_c, Vector<real_t>& m_s) {
  const real_t* core = &rpar(i, 2);
  const real_t* shell = &rpar(i, k_c + 3);
  for (int_t w = 1; w <= cmodes; ++w) {
    m_c(w) = cauchy_ri(k_c, core, v_exp(w));
    m_s(w) = cauchy_ri(k_s, shell, v_exp(w));
    if (m_c(w) < ri_lb || m_c(w) > ri_ub) {
      rpar(i, 2) = guess_c;
      for (int_t c = 3; c <= k_c + 2; ++c) rpar(i, c) = 0.0;
      for (int_t u = 1; u <= w; ++u) m_c(u) = cauchy_ri(k_c, core, v_exp(u));
    }
    if (m_s(w) < ri_lb || m_s(w) > ri_ub) {
      rpar(i, k_c + 3) = guess_s;
      for (int_t c = k_c + 4; c <= k; ++c) rpar(i, c) = 0.0;
      for (int_t u = 1; u <= w; ++u) m_s(u) = cauchy_ri(k_s, shell, v_exp(u));
    }
  }
}

// Resonance of mode w at ratio r(i): its calculated wavenumber, its imaginary part, the
// real index derivatives and the offset of the linearized resonance. Touches mode w only.
void resonance_of_mode(int_t i, int_t w, const Matrix<real_t>& rpar, Matrix<real_t>& v_calc,
                       const Vector<real_t>& r, const Matrix<int_t>& modeset, Matrix<real_t>& y,
                       RatioWork& work, const ResonanceSolver& solver) {
  complex_t z;
  complex_t p1;
  complex_t q1;
  solver(z, p1, q1, modeset(w, 1), modeset(w, 2), modeset(w, 3), r(i), work.m_c(w), work.m_s(w), nm);
  v_calc(i, w) = z.real() / (two_pi * rpar(i, 1));
  y(i, w) = z.imag();
  work.p(w) = p1.real();
  work.q(w) = q1.real();
  work.b(w) = z.real() - work.p(w) * work.m_c(w) - work.q(w) * work.m_s(w);
}

// The fit of ratio r(i) is a sequence of passes: start it, and before each pass solve the
// update (from the second pass on) and evaluate the indices; then the pass's resonances;
// then judge the pass. Each step touches only row i of rpar, v_calc and y, s(i) and the
// ratio's own working values.
void start_ratio(int_t i, Matrix<real_t>& rpar, int_t k, Vector<real_t>& s, real_t guess_s, real_t guess_c,
                 int_t k_c) {
  // Start values: radius 1, the given constant terms, every dispersion term zero.
  for (int_t c = 1; c <= k; ++c) rpar(i, c) = 0.0;
  rpar(i, 1) = 1.0;
  rpar(i, 2) = guess_c;
  rpar(i, k_c + 3) = guess_s;
  s(i) = largest_real;
}

void prepare_pass(int_t i, Matrix<real_t>& rpar, int_t k, const Vector<real_t>& v_exp, int_t cmodes,
                  real_t guess_s, real_t guess_c, int_t k_s, int_t k_c, RatioWork& work) {
  if (work.j != 0) {
    calc_ad(work.a, work.d, k, work.p, work.q, work.b, v_exp, cmodes, k_s, k_c);
    lu_decomposition(work.a, work.d, rpar.row(i), k);
  }
  evaluate_indices(i, rpar, k, v_exp, cmodes, guess_s, guess_c, k_s, k_c, work.m_c, work.m_s);
}

// Keeps the pass if it lowers the error; returns true when the ratio has made its last
// pass, and then puts its best pass back.
bool judge_pass(int_t i, Matrix<real_t>& rpar, const Vector<real_t>& v_exp, Matrix<real_t>& v_calc,
                int_t cmodes, Vector<real_t>& s, Matrix<real_t>& y, RatioWork& work) {
  // The start values stand as best even if their error turns out not finite.
  if (work.j == 0) {
    copy_row(rpar, i, work.rpar_best);
    copy_row(v_calc, i, work.v_calc_best);
    copy_row(y, i, work.y_best);
  }
  s(i) = 0.0;
  for (int_t w = 1; w <= cmodes; ++w) {
    const real_t error = v_exp(w) - v_calc(i, w);
    s(i) += error * error;
  }
  if (s(i) < work.s_best) {
    work.s_best = s(i);
    copy_row(rpar, i, work.rpar_best);
    copy_row(v_calc, i, work.v_calc_best);
    copy_row(y, i, work.y_best);
    ++work.j;
  } else {
    work.j = cut_off;
  }
  if (work.j < cut_off) return false;

  put_row(work.rpar_best, rpar, i);
  put_row(work.v_calc_best, v_calc, i);
  put_row(work.y_best, y, i);
  s(i) = work.s_best;
  return true;
}

// No more threads than resonance solves can run at once: a thread without work would
// only wait, and waiting threads take processor time from busy ones.
int team_size(std::int64_t solves) {
#ifdef _OPENMP
  return static_cast<int>(std::min<std::int64_t>(omp_get_max_threads(), std::max<std::int64_t>(solves, 1)));
#else
  (void)solves;
  return 1;
#endif
}

}  // namespace

void find_pars(Matrix<real_t>& rpar, int_t k, const Vector<real_t>& v_exp, Matrix<real_t>& v_calc,
               int_t cmodes, const Vector<real_t>& r, Vector<real_t>& s, int_t r_steps,
               real_t guess_s, real_t guess_c, int_t k_s, int_t k_c, const Matrix<int_t>& modeset,
               Matrix<real_t>& y, std::ostream& console, const ResonanceSolver& solver) {
  Vector<RatioWork> work(r_steps, RatioWork(k, cmodes));

  // The ratios make their passes side by side, but their progress messages come out in
  // grid order: the message of ratio i once every ratio before it is done, as if the
  // ratios ran one after another.
  Vector<int_t> done(r_steps, 0);
  int_t printed = 0;
  const auto print_ready_messages = [&] {
    while (printed < r_steps && (printed == 0 || done(printed) != 0)) {
      ++printed;
      // A grid of one ratio has nothing left to do once that ratio is being fitted.
      const real_t per_com =
          r_steps == 1 ? 100.0 : 100.0 * (r(printed) - r(1)) / (r(r_steps) - r(1));
      textio::write_progress(console, r(printed), r(r_steps), per_com);
    }
  };

  std::vector<int_t> active;  // the ratios that still make passes, in grid order
  for (int_t i = 1; i <= r_steps; ++i) {
    start_ratio(i, rpar, k, s, guess_s, guess_c, k_c);
    active.push_back(i);
  }
  print_ready_messages();

  // One pass of every active ratio at a time. The resonance solves of all their modes
  // are independent, so they are shared out among the threads one solve at a time; the
  // cheap steps before and after them stay in order on one thread.
  while (!active.empty()) {
    for (int_t i : active) prepare_pass(i, rpar, k, v_exp, cmodes, guess_s, guess_c, k_s, k_c, work(i));

    const std::int64_t solves = static_cast<std::int64_t>(active.size()) * cmodes;
#pragma omp parallel for schedule(dynamic, 1) num_threads(team_size(solves))
    for (std::int64_t t = 0; t < solves; ++t) {
      const int_t i = active[static_cast<std::size_t>(t / cmodes)];
      const int_t w = static_cast<int_t>(t % cmodes) + 1;
      resonance_of_mode(i, w, rpar, v_calc, r, modeset, y, work(i), solver);
    }

    std::vector<int_t> still_active;
    for (int_t i : active) {
      if (judge_pass(i, rpar, v_exp, v_calc, cmodes, s, y, work(i))) {
        done(i) = 1;
      } else {
        still_active.push_back(i);
      }
    }
    active.swap(still_active);
    print_ready_messages();
  }
}

}  // namespace quolin
