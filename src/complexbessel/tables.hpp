// Coefficient tables of the methods, generated from their definitions (see the
// generated source files for the generator that wrote each table).
#pragma once

namespace complexbessel::detail {

// ln Gamma: gln[k-1] = ln((k-1)!) for k = 1..100; Stirling coefficients
// cf[k-1] = B_2k / (2k (2k-1)) for k = 1..22.
extern const double gln_table[100];
extern const double stirling_cf[22];

// Coefficients of (1/Gamma(1-x) - 1/Gamma(1+x)) / (2x) = -sum cc(k) x^(2(k-1)), k = 1..8.
extern const double temme_cc[8];

// Uniform asymptotic expansions: Debye polynomial coefficients c (120), lambda_s and mu_s
// (ar, br: 14 each), zeta series gama (30), A_s series alfa (180), B_s series beta (210).
extern const double debye_c[120];
extern const double uniform_ar[14];
extern const double uniform_br[14];
extern const double uniform_gama[30];
extern const double uniform_alfa[180];
extern const double uniform_beta[210];

}  // namespace complexbessel::detail
