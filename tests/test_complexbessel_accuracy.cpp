// Accuracy of every complex Bessel entry point against mpmath references
// (tests/data/bessel_refs, written by tools/gen_bessel_refs.py).
//
// Every member is measured by its relative error raw = |f - ref| / |ref| and by the
// error judged against its conditioning, scaled = raw / max(1, kappa) with
// kappa = |z g'/g| of the returned function g: rounding z by half an ulp already moves
// g by about kappa * 2^-53.
//
// Members close to a zero (the references give them a pair size env > 0: kappa above
// 16 times order + |z| + 1) are measured against the pair of functions they are made of,
// scaled = |f - ref| / max(|ref| max(1, kappa), env): there the member is a small
// difference of two waves of size env (J and Y from the two Hankel functions, I and K
// on the imaginary axis, K left of it, Ai and Bi on the negative axis), so its error
// is naturally a fraction of env rather than of itself.
//
// Beyond the square root of the range limit (|z| > 32768, Airy |z| > 1024) the library
// returns ierr 3, reduced precision: there every method carries the exponent of the
// scaling factor (|z|, for Airy |2/3 z^(3/2)|) in double, so even the scaled functions
// (kode 2), whose own kappa is about 1/2, are judged against max(kappa, that size).
// These cases form a group of their own.
//
// The resonance solvers' own calls must meet median <= 1e-14 and worst <= 1e-13; every
// other group worst <= 1e-12, all in the scaled measure. Every case must return ierr 0,
// or 3 where |z| or the top order is beyond the square root of the range limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bessel_test_support.hpp"
#include "complexbessel.hpp"

namespace {

using complexbessel::cdouble;
using complexbessel::test::call_entry;
using complexbessel::test::mc;
using complexbessel::test::median;

struct Member {
  cdouble ref;
  double kappa;
  double env;
};

struct Case {
  std::string entry;  // j, y, i, k, h or a
  int kind = 0;       // Hankel kind, or Airy id
  int kode = 1;
  double fnu = 0.0;
  int n = 1;
  cdouble z;
  std::string region;
  std::vector<Member> members;
};

std::vector<Case> read_cases(const std::string& file_name) {
  std::ifstream in(std::string(QUOLIN_TEST_DATA_DIR) + "/bessel_refs/" + file_name);
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Case c;
    double zr = 0.0;
    double zi = 0.0;
    fields >> c.entry >> c.kind >> c.kode >> c.fnu >> c.n >> zr >> zi >> c.region;
    c.z = {zr, zi};
    for (int i = 0; i < c.n; ++i) {
      double re = 0.0;
      double im = 0.0;
      Member m{};
      fields >> re >> im >> m.kappa >> m.env;
      m.ref = {re, im};
      c.members.push_back(m);
    }
    if (fields.fail()) ADD_FAILURE() << file_name << ": unreadable line: " << line;
    cases.push_back(c);
  }
  return cases;
}

std::string entry_name(const Case& c) {
  if (c.entry == "a") return c.kind == 0 ? "cairy id 0" : "cairy id 1";
  if (c.entry == "h") return c.kind == 1 ? "cbesh m=1" : "cbesh m=2";
  return "cbes" + c.entry;
}

// The function the case computes: its entry, with the Hankel kind or the Airy id.
std::string function(const Case& c) {
  if (c.entry == "a") return c.kind == 0 ? "ai" : "aid";
  if (c.entry == "h") return c.kind == 1 ? "h1" : "h2";
  return c.entry;
}

// Calls the case's entry point; returns ierr.
int evaluate(const Case& c, std::vector<cdouble>& cy) {
  cy.assign(c.n, cdouble(0.0, 0.0));
  int nz = 0;
  return call_entry(function(c), c.z, c.fnu, c.kode, c.n, cy.data(), nz);
}

int expected_ierr(const Case& c) {
  const double limit = c.entry == "a" ? mc().airy_range_sqrt : mc().range_sqrt;
  return std::abs(c.z) > limit || c.fnu + c.n - 1 > limit ? 3 : 0;
}

struct Measurement {
  const Case* c;
  int member;
  double raw;
  double scaled;
};

struct Group {
  double median_limit;
  double worst_limit;
  std::vector<Measurement> measurements;
  std::vector<std::string> ierr_failures;
  int cases = 0;
  int near_zero = 0;
};

double finite_or_inf(double x) { return std::isfinite(x) ? x : std::numeric_limits<double>::infinity(); }

// The size of the exponent that the library carries in double when it reports ierr 3.
double exponent_size(const Case& c) {
  if (expected_ierr(c) == 0) return 1.0;
  return c.entry == "a" ? 2.0 / 3.0 * std::pow(std::abs(c.z), 1.5) : std::abs(c.z);
}

Measurement measure(const Case& c, int i, cdouble value) {
  const Member& m = c.members[i];
  const double err = finite_or_inf(std::abs(value - m.ref));
  const double size = std::abs(m.ref);
  const double conditioned = size * std::max({1.0, m.kappa, exponent_size(c)});
  return {&c, i, err / size, err / std::max(conditioned, m.env)};
}

std::string describe(const Case& c) {
  char text[200];
  std::snprintf(text, sizeof text, "%-10s kode %d fnu %-9.6g n %d z (%.17g, %.17g) %s", entry_name(c).c_str(), c.kode,
                c.fnu, c.n, c.z.real(), c.z.imag(), c.region.c_str());
  return text;
}

std::string worst_table(std::vector<Measurement> ms) {
  std::sort(ms.begin(), ms.end(), [](const Measurement& a, const Measurement& b) { return a.scaled > b.scaled; });
  std::ostringstream out;
  out << "worst members:\n";
  for (std::size_t i = 0; i < std::min<std::size_t>(ms.size(), 12); ++i) {
    char text[120];
    std::snprintf(text, sizeof text, "  member %d  raw %.3e  scaled %.3e  kappa %.3e%s", ms[i].member + 1, ms[i].raw,
                  ms[i].scaled, ms[i].c->members[ms[i].member].kappa,
                  ms[i].c->members[ms[i].member].env > 0 ? "  (near zero)" : "");
    out << "  " << describe(*ms[i].c) << "\n" << text << "\n";
  }
  return out.str();
}

// Measures the general and the solver cases of one set, prints the summary and checks
// every group against its limits.
void check_set(const std::string& set_name) {
  const std::vector<Case> general = read_cases(set_name + "_general.txt");
  const std::vector<Case> solver = read_cases(set_name + "_solver.txt");
  ASSERT_FALSE(general.empty()) << "no reference data for " << set_name;
  ASSERT_FALSE(solver.empty()) << "no reference data for " << set_name;

  std::map<std::string, Group> groups;
  std::map<std::string, std::pair<int, double>> by_method;  // members and worst scaled error
  std::vector<cdouble> cy;
  auto add = [&](const Case& c, const std::string& name, double median_limit, double worst_limit) {
    Group& g = groups.try_emplace(name, Group{median_limit, worst_limit, {}, {}}).first->second;
    ++g.cases;
    const int ierr = evaluate(c, cy);
    if (ierr != expected_ierr(c)) {
      g.ierr_failures.push_back(describe(c) + ": ierr " + std::to_string(ierr));
      return;
    }
    auto& [members, worst] = by_method[entry_name(c) + "  " + c.region];
    for (int i = 0; i < c.n; ++i) {
      g.measurements.push_back(measure(c, i, cy[i]));
      if (c.members[i].env > 0) ++g.near_zero;
      ++members;
      worst = std::max(worst, g.measurements.back().scaled);
    }
  };
  const double none = std::numeric_limits<double>::infinity();
  for (const Case& c : general) {
    const std::string name =
        expected_ierr(c) == 3 ? "ierr 3 (large |z|)" : entry_name(c) + " kode " + std::to_string(c.kode);
    add(c, name, none, 1e-12);
  }
  for (const Case& c : solver) add(c, "solver " + entry_name(c) + " n=" + std::to_string(c.n), 1e-14, 1e-13);

  std::printf("\n%s set: relative errors, raw and scaled by max(1, kappa)\n", set_name.c_str());
  std::printf("%-22s %6s %6s %6s %11s %11s %11s %11s\n", "group", "cases", "member", "near0", "median raw", "worst raw",
              "median scl", "worst scl");
  for (const auto& [name, g] : groups) {
    std::vector<double> raw;
    std::vector<double> scaled;
    for (const Measurement& m : g.measurements) {
      raw.push_back(m.raw);
      scaled.push_back(m.scaled);
    }
    const double worst_raw = raw.empty() ? 0.0 : *std::max_element(raw.begin(), raw.end());
    const double worst_scaled = scaled.empty() ? 0.0 : *std::max_element(scaled.begin(), scaled.end());
    const double median_scaled = median(scaled);
    if (scaled.empty())
      std::printf("%-22s %6d %6zu %6d %11s %11s %11s %11s\n", name.c_str(), g.cases, scaled.size(), g.near_zero, "-",
                  "-", "-", "-");
    else
      std::printf("%-22s %6d %6zu %6d %11.3e %11.3e %11.3e %11.3e\n", name.c_str(), g.cases, scaled.size(), g.near_zero,
                  median(raw), worst_raw, median_scaled, worst_scaled);
    if (!g.ierr_failures.empty()) {
      std::ostringstream list;
      for (std::size_t i = 0; i < std::min<std::size_t>(g.ierr_failures.size(), 8); ++i)
        list << "  " << g.ierr_failures[i] << "\n";
      ADD_FAILURE() << name << ": " << g.ierr_failures.size() << " cases return an unexpected ierr, e.g.\n"
                    << list.str();
    }
    if (median_scaled > g.median_limit || worst_scaled > g.worst_limit)
      ADD_FAILURE() << name << ": scaled error median " << median_scaled << " (limit " << g.median_limit << "), worst "
                    << worst_scaled << " (limit " << g.worst_limit << ")\n"
                    << worst_table(g.measurements);
  }
  std::printf("\n%s set: worst scaled error by entry and method\n", set_name.c_str());
  for (const auto& [name, stats] : by_method)
    std::printf("%-40s %6d %11.3e\n", name.c_str(), stats.first, stats.second);
}

// Orders up to 85 and |z| up to 85.92, and the solvers' calls for mode numbers up to 86.
TEST(BesselAccuracySmallOrder, MatchesReferences) { check_set("small_order"); }

// Orders 86 to 400, |z| up to 3000 (a few beyond 32768), and the solvers' calls for
// mode numbers 86 to 300.
TEST(BesselAccuracyLargeOrder, MatchesReferences) { check_set("large_order"); }

}  // namespace
