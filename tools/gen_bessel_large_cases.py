#!/usr/bin/env python3
"""Reference values for the tests of the large-order Bessel sequences.

Writes tests/data/bessel_large/cases.txt: sequences of I, J, K, Y and Hankel functions
whose orders or arguments are large enough for the uniform asymptotic expansions, each
computed with mpmath at high precision and checked at a second, higher precision.

Run from the repository root:  python3 tools/gen_bessel_large_cases.py

File format (whitespace separated, '#' starts a comment line):
  case <label> <function> <kode> <fnu> <n> <Re z> <Im z>
followed by n lines, one per order fnu + i - 1:
  <Re value> <Im value> <kappa>
function is one of I J K Y H1 H2; kode = 2 means the value times the scaling factor
(I: exp(-|Re z|), J and Y: exp(-|Im z|), K: exp(z), H1: exp(-iz), H2: exp(iz)).
kappa = |z g'(z) / g(z)| is the condition number in z of the member g the case returns:
the function, or for kode = 2 the function times its scaling factor
(mp_bessel.scaled_kappa, which takes the factor's own sensitivity into account).
"""

import os

import mpmath as mp

from mp_bessel import besselk, scaled_kappa

LOW_DIGITS = 40
HIGH_DIGITS = 60

# label, function, kode, fnu, n, z
CASES = [
    # Airy form of I near the imaginary axis: two members by the expansion, three by recurrence.
    ("airy_i_120i", "I", 1, "100.5", 5, ("0", "120")),
    ("airy_i_120i_scaled", "I", 2, "100.5", 5, ("0", "120")),
    ("j_120", "J", 1, "100.5", 5, ("120", "0")),
    # Debye form of I on and off the real axis.
    ("debye_i_120", "I", 1, "100.5", 5, ("120", "0")),
    ("debye_i_120_50i", "I", 2, "100.5", 5, ("120", "50")),
    # Orders raised past the threshold and recurred down: nui = 55 and 45.
    ("raised_i_200", "I", 1, "30.5", 2, ("200", "0")),
    ("raised_i_200_scaled", "I", 2, "30.5", 2, ("200", "0")),
    ("raised_i_level_change", "I", 1, "37", 2, ("674", "0")),
    ("raised_j_300", "J", 1, "40.5", 5, ("300", "0.001")),
    # Between the two region boundaries |Im z|/|Re z| = 1.73205080756887 and 1.7321.
    ("band_i", "I", 1, "100.5", 3, ("100", "173.207")),
    ("band_k", "K", 1, "100.5", 3, ("100", "173.207")),
    ("band_k_lower", "K", 1, "100.5", 3, ("100", "-173.207")),
    # K in the Debye form, no continuation.
    ("debye_k_50", "K", 1, "100.5", 3, ("50", "0")),
    ("debye_k_50_scaled", "K", 2, "100.5", 3, ("50", "0")),
    ("debye_k_long", "K", 1, "90", 111, ("5", "0")),
    # K continued to the left half plane, Debye and Airy forms, both directions.
    ("cont_k_debye_upper", "K", 1, "100.5", 4, ("-50", "10")),
    ("cont_k_debye_lower", "K", 2, "100.5", 4, ("-50", "-10")),
    ("cont_k_airy_upper", "K", 2, "100.5", 4, ("-30", "80")),
    ("cont_k_airy_lower", "K", 1, "100.5", 4, ("-30", "-80")),
    ("cont_k_debye_long", "K", 1, "90.5", 12, ("-60", "5")),
    # Three members: the I pass reuses the parameters of all three K members.
    ("cont_k_debye_three", "K", 1, "100.5", 3, ("-50", "10")),
    ("cont_k_airy_three", "K", 2, "100.5", 3, ("-30", "-80")),
    # |z| above the order: the added I term dominates.
    ("cont_k_debye_i_dominant", "K", 1, "100.5", 3, ("-150", "10")),
    ("cont_k_debye_i_dominant_scaled", "K", 2, "100.5", 5, ("-150", "-10")),
    ("cont_k_airy_i_dominant", "K", 1, "100.5", 3, ("-60", "-150")),
    ("cont_k_airy_i_dominant_scaled", "K", 2, "100.5", 5, ("-60", "150")),
    # Scaled continuation where the K term's factor exp(-2 zr) underflows and is dropped.
    ("cont_k_debye_dropped_scaled", "K", 2, "90", 2, ("-800", "1")),
    ("cont_k_airy_dropped_scaled", "K", 2, "90", 2, ("-750", "-1500")),
    # Lowest members of K underflow (zeros counted), the higher ones are on scale.
    ("debye_k_low_underflow", "K", 1, "90", 40, ("705", "0")),
    # Hankel functions of the solvers' kind: Airy form of K, continued when Im z < 0.
    ("h1_upper", "H1", 1, "100.5", 5, ("120", "0.001")),
    ("h1_lower", "H1", 1, "100.5", 5, ("120", "-0.001")),
    ("h1_lower_pair", "H1", 1, "101.5", 2, ("120", "-0.001")),
    ("h1_lower_three", "H1", 1, "100.5", 3, ("120", "-0.001")),
    ("h1_upper_scaled", "H1", 2, "100.5", 5, ("120", "0.001")),
    ("h1_lower_scaled", "H1", 2, "100.5", 5, ("120", "-0.001")),
    ("h1_below_turning", "H1", 1, "200.5", 5, ("150", "-0.001")),
    ("h1_far", "H1", 1, "298.5", 5, ("3000", "0.001")),
    ("h1_far_lower", "H1", 1, "299.5", 2, ("3000", "-0.001")),
    ("h2_upper", "H2", 1, "100.5", 5, ("120", "0.001")),
    ("h2_lower", "H2", 1, "100.5", 5, ("120", "-0.001")),
    # J and Y of the solvers' orders.
    ("j_below_turning", "J", 1, "200.5", 5, ("150", "-0.001")),
    ("j_far", "J", 1, "298.5", 5, ("3000", "0.001")),
    ("j_far_scaled", "J", 2, "299.5", 2, ("3000", "-0.001")),
    ("y_upper", "Y", 1, "100.5", 5, ("120", "0.001")),
    ("y_lower", "Y", 1, "100.5", 5, ("120", "-0.001")),
    # Either side of the order threshold 85.92...
    ("threshold_j_below", "J", 1, "84.5", 2, ("90", "0.001")),
    ("threshold_j_above", "J", 1, "85.5", 2, ("90", "0.001")),
    ("threshold_h1_below", "H1", 1, "85.5", 2, ("90", "-0.001")),
    ("threshold_h1_above", "H1", 1, "86", 2, ("90", "-0.001")),
    ("threshold_k_below", "K", 1, "85.5", 2, ("40", "30")),
    ("threshold_k_above", "K", 1, "86.5", 2, ("40", "30")),
]


def value(function, nu, z):
    if function == "I":
        return mp.besseli(nu, z)
    if function == "J":
        return mp.besselj(nu, z)
    if function == "K":
        return besselk(nu, z)
    if function == "Y":
        return mp.bessely(nu, z)
    if function == "H1":
        return mp.hankel1(nu, z)
    return mp.hankel2(nu, z)


def scale_factor(function, z):
    if function == "I":
        return mp.exp(-abs(z.real))
    if function in ("J", "Y"):
        return mp.exp(-abs(z.imag))
    if function == "K":
        return mp.exp(z)
    if function == "H1":
        return mp.exp(-1j * z)
    return mp.exp(1j * z)


def derivative(function, nu, z):
    """f'(z) from the recurrences in the order."""
    f = value(function, nu, z)
    up = value(function, nu + 1, z)
    if function == "I":
        return up + nu / z * f
    return -up + nu / z * f  # J, Y, K, H1, H2


def members(function, kode, fnu, n, z):
    out = []
    for i in range(n):
        nu = fnu + i
        f = value(function, nu, z)
        kappa = scaled_kappa(function.lower(), z, derivative(function, nu, z) / f, kode)
        if kode == 2:
            f = f * scale_factor(function, z)
        out.append((f, kappa))
    return out


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    out_dir = os.path.join(root, "tests", "data", "bessel_large")
    os.makedirs(out_dir, exist_ok=True)
    lines = ["# Generated by tools/gen_bessel_large_cases.py; see its header for the format."]
    for label, function, kode, fnu_text, n, (zr_text, zi_text) in CASES:
        # The arguments are the doubles that the tests read from the same texts.
        fnu_double, zr_double, zi_double = float(fnu_text), float(zr_text), float(zi_text)
        mp.mp.dps = LOW_DIGITS
        low = members(function, kode, mp.mpf(fnu_double), n, mp.mpc(zr_double, zi_double))
        mp.mp.dps = HIGH_DIGITS
        high = members(function, kode, mp.mpf(fnu_double), n, mp.mpc(zr_double, zi_double))
        for (a, _), (b, _) in zip(low, high):
            assert abs(a - b) <= mp.mpf(10) ** (-30) * abs(b), (label, a, b)
        lines.append(f"case {label} {function} {kode} {fnu_text} {n} {zr_text} {zi_text}")
        for f, kappa in high:
            lines.append(f"{mp.nstr(f.real, 17, min_fixed=1, max_fixed=0)} "
                         f"{mp.nstr(f.imag, 17, min_fixed=1, max_fixed=0)} "
                         f"{mp.nstr(kappa, 6, min_fixed=1, max_fixed=0)}")
        print(label, "done")
    with open(os.path.join(out_dir, "cases.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
