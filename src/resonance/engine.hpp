// The resonance engine: whispering-gallery resonances of homogeneous and coated spheres
// from their Mie boundary conditions, written with Riccati-Bessel logarithmic
// derivatives from the continued fractions and recurrences of riccati_bessel.hpp.
//
// Each solve either starts cold (large-order asymptotic start of the homogeneous sphere,
// then, for a coated sphere, continuation in the shell index from the homogeneous sphere
// of core material) or continues the same mode's root at nearby optics (`previous`) in
// the relative indices. Continuation is predictor-corrector: the tangent from the index
// derivatives predicts, Newton corrects, and a step whose correction is not small against
// its predicted move (or against the spacing of neighbouring orders) is halved, so the
// root cannot move to another mode. A root is accepted only when the zero count of its
// radial function inside the sphere agrees with the mode order (psi_n(m r) for the
// homogeneous sphere; psi_n in the core and the matched psi_n, chi_n combination in the
// shell for the coated one). A coated root of another order leads a search through the
// neighbouring orders and, failing that, a solve bracketed by the radial function's
// phase, then one from complex starts below the bracket (a broad mode); a solve that still
// has no root of the order returns wrong_mode. Where two roots share the count (a mode of
// the core, whose count steps up at its own root, above a mode of the shell), the lower in
// Re x is the order's, and the upper is the next order's where that has no root of its own.
//
// All functions are safe to call from several threads at once.
#pragma once

#include "model/mode.hpp"
#include "resonance/resonance.hpp"

namespace quolin::engine {

// The modes the engine is verified on are those of resonance/verified_range.hpp; the
// solvers refuse any other mode with SolveStatus::outside_range.
//
// The mode rule and the optics of the verified regime: relative indices (index /
// medium_index) in [1.2, 2.5], |core - shell| relative index contrast <= 0.5, ratio in
// [0.3, 0.99] or exactly 1 (or equal indices, a homogeneous sphere). The solvers do not
// refuse optics outside it (a fit may wander through them) unless they are not physical
// (relative index <= 1, ratio outside (0, 1], not finite) or, for a coated sphere, the
// contrast |core - shell| exceeds 1, twice the verified one.
bool in_verified_range(const Mode& mode, const SphereOptics& optics);

// Homogeneous sphere of the core index (shell_index and ratio are ignored): size
// parameter, d_core_index = dx/d(core_index/medium_index), d_shell_index = 0.
// `previous`, when given and converged, is the same mode's root of a homogeneous sphere at
// a nearby core index; the solve continues from it.
Resonance homogeneous_resonance(const Mode& mode, const SphereOptics& optics, const TrackedRoot* previous);

// Coated sphere (ratio in (0, 1]). `previous`, when given and converged, must be the same
// mode's root at the same ratio (relative difference <= 1e-12) with its index
// derivatives; the solve continues in the two relative indices from it. Otherwise, and
// for a previous root at another ratio, the solve starts cold.
Resonance coated_resonance(const Mode& mode, const SphereOptics& optics, const TrackedRoot* previous);

// The solver the fit uses: at ratio 1 the homogeneous sphere of core index (derivative by
// the shell index 0); at equal core and shell index and ratio < 1 the homogeneous root with
// the coated sphere's split of its index derivatives (their sum is the homogeneous one);
// otherwise coated_resonance.
Resonance resonance(const Mode& mode, const SphereOptics& optics, const TrackedRoot* previous);

// One evaluation of a resonance condition with its derivatives in the size parameter and
// in the relative core and shell index (the quantities every Newton step needs).
struct ConditionValue {
  complex_t value;
  complex_t d_size;
  complex_t d_core;
  complex_t d_shell;
};

// Homogeneous sphere, relative index m: xi'/xi(x) - p m psi'/psi(mx), p = 1 (TE), 1/m^2 (TM).
// d_core is the derivative in m, d_shell is 0.
ConditionValue homogeneous_condition(const Mode& mode, real_t relative_index, complex_t x);

// Coated sphere at relative indices mc = core/medium, ms = shell/medium and ratio f:
// the boundary-condition determinant divided by chi_n(ms f x) psi_n(ms x) (pc - w chi'/chi(ms f x)),
//   K (v C_b - X) + (v D_b - X),  K = -R (pc - w D_a) / (pc - w C_a),
//   R = psi_n(a) chi_n(b) / (chi_n(a) psi_n(b)),  a = ms f x,  b = ms x,
// with pc = (mc/ms) psi'/psi(mc f x), D and C the log-derivatives of psi and chi, X = xi'/xi(x)/ms,
// v = w = 1 (TE), v = 1/ms^2 and w = (mc/ms)^2 (TM).
ConditionValue coated_condition(const Mode& mode, real_t ratio, real_t core, real_t shell, complex_t x);

// The mode order of a root x of the coated sphere: the zeros of its radial function in
// the core and the shell at Re x, plus 1 (for equal indices the homogeneous count).
int_t coated_mode_order(const Mode& mode, real_t ratio, real_t core, real_t shell, complex_t x);

// The zero count read as far above x as coated_mode_order reads it below, plus 1. The two
// differ at a mode of the core whose count steps up at its own root: that root is the
// order coated_mode_order gives it unless that order has a root inside its count's interval
// and the order above has none; then it is the order above (coated_resonance).
int_t coated_order_above(const Mode& mode, real_t ratio, real_t core, real_t shell, complex_t x);

// The mode order that the zero count of psi_n(m r) inside the sphere gives to a root x
// of the homogeneous sphere of relative index m: (zeros of psi_n in (0, m Re x)) + 1.
int_t homogeneous_mode_order(const Mode& mode, real_t relative_index, complex_t x);

}  // namespace quolin::engine
