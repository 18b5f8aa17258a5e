"""Writes the inputs of the gfortran reference programs (run by generate.sh).

Output cases (written into tests/data/textio/):
  doubles.hex   one double per line as its 16 hex digits of IEEE bits: special values,
                decades and their neighbours, exact ties, field-overflow boundaries,
                typical ratios and timings, random bit patterns and random magnitudes
  integers.txt  one 32-bit integer per line: every width and sign, the extremes, random
  (and, into the work folder given as the second argument, doubles.i64: the same bits as
  signed decimal integers, which the Fortran program reads)
Read cases (written into tests/data/textio/read/):
  *.in          tricky input files (exact bytes: CR LF, tabs, no final line feed, ...)
  plan.txt      per line: a fixture file and the read statements run on it in order
The cases are pseudo-random with a fixed seed, so the files are the same on every run.
"""
import math
import os
import random
import struct
import sys

out = sys.argv[1]
work = sys.argv[2]
read_dir = os.path.join(out, "read")
os.makedirs(read_dir, exist_ok=True)
rng = random.Random(20261222)


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def next_up(x):
    return math.nextafter(x, math.inf)


def next_down(x):
    return math.nextafter(x, -math.inf)


doubles = []
raw = [0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001, 0x7FF4000000000000,
       0xFFFFFFFFFFFFFFFF, 0x0000000000000001, 0x000FFFFFFFFFFFFF, 0x0010000000000000,
       0x8000000000000001, 0x8000000000000000]
doubles += raw
specials = [0.0, 0.1, next_down(0.1), next_up(0.1), 1e16, 1e17, next_down(1e17), next_up(1e17),
            next_down(1e16), next_up(1e16), 1.0, -1.0, 2.0 / 3.0, -2.5, 123.456, 1e-5, 0.5, 0.9,
            50.0, 25.0, 100.0, 12.3456, 12.5, 7.0, sys.float_info.max, -sys.float_info.max,
            math.inf, -math.inf, sys.float_info.min, 5e-324, -5e-324, 1e308, 1e-308,
            0.099999999999999999, 0.95, 0.65, 0.8, 0.15, 0.25, 0.625, 99.95, 99.94999999999999,
            999.95, 9.9999995, 0.9999995, 0.99999949999, -0.9999995, -0.5, -0.05, -0.04,
            0.0004, 0.0005, 0.0015, 0.0025, 2.0005, 9999999999999999.0, 999999999999999.9,
            99999999999999.99, 1e15, 1e20, 1e22, 1e23, 1e100, 1e-100, 4.35, 0.125, 0.375,
            2.675, 1.005, 1234567.890123, -1234567.890123, 3.14159, 6.283185307179586]
for x in specials:
    doubles += [bits(x), bits(-x)]
for k in range(-40, 41):
    x = float("1e%d" % k)
    for y in (x, next_down(x), next_up(x), 0.5 * x, 9.5 * x, 9.95 * x, 9.9999999999999999 * x):
        doubles += [bits(y), bits(-y)]
for k in range(-400, 401):  # exact ties for the F5.1, F8.6 and F20.3 fields
    doubles.append(bits(k / 32.0))
for k in range(0, 201):  # ratio grids and percentages
    doubles += [bits(k * 0.005), bits(0.5 + k * 0.0025), bits(100.0 * k / 200.0)]
for _ in range(3000):
    doubles.append(rng.getrandbits(64))
for _ in range(3000):
    x = 10.0 ** rng.uniform(-4.0, 21.0)
    doubles.append(bits(-x if rng.random() < 0.3 else x))
for _ in range(500):
    doubles.append(bits(rng.uniform(0.0, 1.0)))

integers = [0, 1, -1, 2147483647, -2147483648, 2147483646, -2147483647]
for k in range(0, 10):
    p = 10 ** k
    for v in (p, p - 1, p + 1, 2 * p):
        if v <= 2147483647:
            integers += [v, -v]
integers += list(range(-12, 13))
integers += [rng.randint(-2147483648, 2147483647) for _ in range(400)]
integers += [rng.randint(-1000, 1000) for _ in range(100)]

with open(os.path.join(out, "doubles.hex"), "w", newline="\n") as f:
    for b in doubles:
        f.write("%016X\n" % b)
with open(os.path.join(work, "doubles.i64"), "w", newline="\n") as f:
    for b in doubles:  # the same bits as signed 64-bit integers, for the Fortran reader
        f.write("%d\n" % (b - (1 << 64) if b >= (1 << 63) else b))
with open(os.path.join(out, "integers.txt"), "w", newline="\n") as f:
    for i in integers:
        f.write("%d\n" % i)

# ---- read fixtures -------------------------------------------------------------------
# Statements (see reads.f90): A1 = read(u,'(A1)') c1; T100 = read(u,*) text(100);
# T1 = read(u,*) text(1); I1 = one integer; I3 = three integers; R1 = one real;
# R3 = three reals; P5 = real, real, integer, integer, integer (a peak-list row);
# M3 = integer, real, text(10); COUNT = T1 with a status until the end of the file.
PARAMETERS = ["A1", "A1", "T100", "T100", "A1", "I3", "A1", "A1", "I1", "I1", "A1", "R1", "R1",
              "A1", "R3"]
fixtures = {}


def fixture(name, data, plan):
    fixtures[name] = (data, plan)


fixture("params_plain.in",
        b"Quolin settings\nPeak list:\npeaks.txt\nrun1\nFrames:\n1 -1 1\nDispersion:\nShell\n"
        b"2\n0\nGuesses:\n1.45\n1.33\nRatios:\n0.5 0.9 0.1\n", PARAMETERS)
fixture("params_crlf_tabs.in",
        b"\r\n\r\n'peak list.txt'   trailing words\r\n\"out,one\"\r\nx\r\n1,-1,1\r\n\r\n\r\n"
        b"\t2\t\r\n0 , 9\r\n\r\n1.45D0\r\n1.33q0\r\n\r\n0.5;0.9 ; 0.1\r\n", PARAMETERS)
fixture("params_continued.in",
        b"h\nh\n\n  peaks.txt\nrun2\nh\n1\n\n 5\n2\nh\nh\n3\n4\nh\n1.0+5 2.5-3\n7\n", PARAMETERS)
fixture("params_short.in", b"a\nb\npeaks.txt\nrun\nh\n1 2 3\nh\nh\n1\n", PARAMETERS)
fixture("params_no_final_lf.in",
        b"a\nb\np.txt\nr\nh\n1 2 3\nh\nh\n1\n1\nh\n1.5\n2.5\nh\n0.1 0.2 0.3", PARAMETERS)
fixture("params_bad_integer.in", b"a\nb\np.txt\nr\nh\n1 2.5 3\n", PARAMETERS)
fixture("params_bad_integer_letters.in", b"a\nb\np.txt\nr\nh\n1 2 three\n", PARAMETERS)
fixture("params_bad_real.in",
        b"a\nb\np.txt\nr\nh\n1 2 3\nh\nh\n1\n1\nh\n1.5x\n", PARAMETERS)
fixture("empty.in", b"", ["A1"])
fixture("empty_list.in", b"", ["I1"])
fixture("blank_lines_only.in", b"\n \n\t\n\r\n", ["I1"])
fixture("a1_lines.in", b"\nabc\n\r\n x\n\tt\n\"q\nlast", ["A1"] * 8)
fixture("nulls.in", b",5,\n1,,3\n,,\n7 , , 9\n, 4\n1,2,,\n8\n", ["I3", "I3", "I3", "I3", "I3", "I3"])
fixture("slash.in", b"1 /\n4 5/ 6\n/\n7 8 9 / 10\n1.5/\n'ab/c'/\n", ["I3", "I3", "I3", "I3", "R3", "T100"])
fixture("repeats.in",
        b"3*7\n2*1.5 9\n2* 4\n3*\n2*'a b' x\n4*1\n1*2 3\n2*,5\n5 2*\n",
        ["I3", "R3", "I3", "I3", "T100", "I3", "I3", "I3", "I3"])
fixture("repeat_types.in", b"3*5\n", ["M3"])
fixture("repeat_types_null.in", b"3*\n", ["M3"])
fixture("repeat_zero.in", b"0*5 1 2\n", ["I3"])
fixture("reals.in",
        b"1.0+5 2.5-3 -7.25E+2\n1d3 1Q-2 .5\n5. -0 +0.0\ninf -Infinity NaN\nINF nan -nAn\n"
        b"1e400 -1e400 1e-400\n4.9406564584124654e-324 2.4703282292062328e-324 2.2250738585072011e-308\n"
        b"0.1 0.10000000000000000555 0.1000000000000000055511151231257827\n"
        b"123456789012345678901234567890 1e0000000000000000000000005 9007199254740993\n"
        b"+5 -5 7\n0.30000000000000004441 1e22 1e23\n",
        ["R3"] * 11)
fixture("bad_real_dot.in", b".\n", ["R1"])
fixture("bad_real_exponent.in", b"1.0e\n", ["R1"])
fixture("bad_real_e.in", b"e5\n", ["R1"])
fixture("bad_real_sign.in", b"1.0+\n", ["R1"])
fixture("bad_real_infin.in", b"infin\n", ["R1"])
fixture("bad_real_quoted.in", b"'1.5'\n", ["R1"])
fixture("bad_real_two_points.in", b"1.2.3\n", ["R1"])
fixture("bad_integer_sign.in", b"+\n", ["I1"])
fixture("bad_integer_exp.in", b"1e3\n", ["I1"])
fixture("bad_integer_overflow.in", b"2147483648\n", ["I1"])
fixture("integers_edge.in", b"-2147483648 2147483647 +12\n007 -0 +0\n", ["I3", "I3"])
fixture("texts.in",
        b"abc def\n'it''s' x\n\"say \"\"hi\"\"\"\n'a,b;c d/e'\nplain,next\nsemi;next\n"
        b"'spans\ntwo lines'\n'line\r\nend'\n\"\"\n''\n" + b"x" * 120 + b"\nab\"cd\n12 rest\n",
        ["T100"] * 13)
fixture("text_bad_after_quote.in", b"'abc'def\n", ["T100"])
fixture("text_unterminated.in", b"'abc\ndef\n", ["T100"])
fixture("text_one_char.in", b"1 500.25 12 1 0\n'xyz'\n\n  \"\"\n,\n", ["T1", "T1", "T1", "T1"])
fixture("peaks_plain.in",
        b"1 500.25 12 1 0\n1 510.5 13 1 1\n\n2.7 0.5 20 2 0\n  \n3\t600\t15\t1\t1\textra\n\n\n",
        ["P5", "P5", "P5", "P5"])
fixture("peaks_count.in",
        b"1 500.25 12 1 0\n\n1 510.5 13 1 1\n \t \n2.7 0.5 20 2 0\n/\n,\n\r\n3 600 15 1 1", ["COUNT"])
fixture("peaks_count_heading.in", b"Frame Wavelength n l p\n1 500 12 1 0\n", ["COUNT"])
fixture("peaks_count_crlf.in", b"1 500 12 1 0\r\n\r\n2 501 13 1 1\r\n", ["COUNT"])
fixture("peaks_short_row.in", b"1 500.25 12 1\n2 510 13 1 1\n", ["P5", "P5"])
fixture("peaks_heading.in", b"Frame Wavelength n l p\n1 500 12 1 0\n", ["P5"])
fixture("peaks_decimal_mode.in", b"1 500 12.0 1 0\n", ["P5"])
fixture("eof_mid_statement.in", b"1 2\n\n", ["I3"])
fixture("eof_after_comma.in", b"1 2,\n", ["I3"])
fixture("mixed.in", b"5 2.5 name rest\n-3,1e2,'q t'\n7\n8.5\nlast\n", ["M3", "M3", "M3"])

for name, (data, _) in fixtures.items():
    with open(os.path.join(read_dir, name), "wb") as f:
        f.write(data)
with open(os.path.join(read_dir, "plan.txt"), "w", newline="\n") as f:
    for name, (_, plan) in fixtures.items():
        f.write(name + " " + " ".join(plan) + "\n")
