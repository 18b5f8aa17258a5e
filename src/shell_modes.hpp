// Resonances of a core-shell sphere: the coated-sphere resonance equation with its
// closed-form derivatives, the index sensitivities, and the continuation in the shell
// index from the homogeneous sphere of core material.
#pragma once

#include "working_precision.hpp"

namespace quolin {

// Newton correction `ratio` of the coated-sphere condition at trial size parameter v1;
// par = 0: p = q = 0; 1: q only; 2: p and q (derivatives by core and shell index).
void reseq(complex_t& ratio, complex_t& p, complex_t& q, int_t n, int_t ptype, complex_t v1,
           real_t f0, real_t m1, real_t m2, real_t m3, int_t par);

// The index derivatives p and q alone at v1.
void reseqderri(complex_t& p, complex_t& q, int_t n, int_t ptype, complex_t v1, real_t f0, real_t m1,
                real_t m2, real_t m3);

// Newton solve of the coated-sphere condition for v1 (in: start, out: root), then p1, q1
// at the root as chosen by par.
void nr_iteration_1d(int_t n, int_t ptype, complex_t& v1, complex_t& p1, complex_t& q1, real_t f0,
                     real_t m1, real_t m2, real_t m3, int_t par);

// Number of full shell-index steps of 0.01 from m1 towards m2, |trunc((m2 - m1) / (0.01 m3))|.
int_t continuation_steps(real_t m1, real_t m2, real_t m3);

// Resonance v1 of mode (n, l, ptype) of the core-shell sphere with its index derivatives.
void shres(complex_t& v1, complex_t& p1, complex_t& q1, int_t n, int_t l, int_t ptype, real_t f0,
           real_t m1, real_t m2, real_t m3);

// The continuation behind shres.
void shresri(complex_t& v1, complex_t& p1, complex_t& q1, int_t n, int_t l, int_t ptype, real_t f0,
             real_t m1, real_t m2, real_t m3);

// Re-walk of the shell-index interval m2 - dm .. m2 in ten sub-steps, from the accepted
// resonance v0 with shell-index derivative q0; returns the resonance at m2.
complex_t shresribackitup(int_t n, int_t ptype, complex_t v0, complex_t q0, real_t f0, real_t m1,
                          real_t m2, real_t m3, real_t dm);

}  // namespace quolin
