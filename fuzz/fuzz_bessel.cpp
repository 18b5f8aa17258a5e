// Fuzz target: the Bessel entry points at arbitrary z, order, n = 1..10 and both kodes.
// Input: one selector byte (bits 0-2 the function: J, Y, I, K, H(1), H(2), Ai, Ai';
// bit 3 kode; bits 4-7 n - 1, modulo 10), then the real and imaginary part of z and the
// order, 8 bytes each (missing bytes are zero). No crash or undefined behaviour for any
// value, infinities and not-a-numbers included; for finite input ierr is 0..5, nz is 0..n,
// and every member is finite when ierr is 0 or 3. For J and Y, cbesjy gives the same ierr
// and nz, and the same members to the bit (cbesy forms Y from J's I sequence, as cbesjy
// does, so no rounding or underflow decision near the end of the range may differ).
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "complexbessel.hpp"
#include "fuzz_files.hpp"

namespace {

double take_double(const std::uint8_t*& data, std::size_t& size) {
  double value = 0.0;
  const std::size_t taken = size < sizeof value ? size : sizeof value;
  std::memcpy(&value, data, taken);
  data += taken;
  size -= taken;
  return value;
}

void check(int ierr, int nz, int n, const std::complex<double>* cy) {
  if (ierr < 0 || ierr > 5) fuzzing::fault("ierr outside 0..5");
  if (nz < 0 || nz > n) fuzzing::fault("nz outside 0..n");
  if (ierr != 0 && ierr != 3) return;
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(cy[i].real()) || !std::isfinite(cy[i].imag())) fuzzing::fault("member not finite");
}

// cbesjy against the separate call that gave (ierr, nz, cy); `which` 0 compares J, 1 Y.
void check_together(std::complex<double> z, double fnu, int kode, int n, int which, int ierr, int nz,
                    const std::complex<double>* cy) {
  std::complex<double> together[2][10];
  int nz_together[2] = {0, 0}, ierr_together[2] = {0, 0};
  complexbessel::cbesjy(z, fnu, kode, n, together[0], together[1], nz_together[0], ierr_together[0], nz_together[1],
                        ierr_together[1]);
  if (ierr_together[which] != ierr) fuzzing::fault("cbesjy ierr differs");
  if (nz_together[which] != nz) fuzzing::fault("cbesjy nz differs");
  if (ierr != 0 && ierr != 3) return;
  for (int i = 0; i < n; ++i)
    if (together[which][i] != cy[i]) fuzzing::fault("cbesjy member differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int selector = data[0];
  ++data;
  --size;
  const double re = take_double(data, size);
  const double im = take_double(data, size);
  const double fnu = take_double(data, size);
  const std::complex<double> z(re, im);
  const int kode = 1 + ((selector >> 3) & 1);
  const int n = 1 + (selector >> 4) % 10;
  std::complex<double> cy[10];
  int nz = 0, ierr = 0, members = n;  // members: how many of cy the call sets
  switch (selector & 7) {
    case 0:
      complexbessel::cbesj(z, fnu, kode, n, cy, nz, ierr);
      break;
    case 1:
      complexbessel::cbesy(z, fnu, kode, n, cy, nz, ierr);
      break;
    case 2:
      complexbessel::cbesi(z, fnu, kode, n, cy, nz, ierr);
      break;
    case 3:
      complexbessel::cbesk(z, fnu, kode, n, cy, nz, ierr);
      break;
    case 4:
      complexbessel::cbesh(z, fnu, kode, 1, n, cy, nz, ierr);
      break;
    case 5:
      complexbessel::cbesh(z, fnu, kode, 2, n, cy, nz, ierr);
      break;
    default:
      complexbessel::cairy(z, (selector & 7) - 6, kode, cy[0], nz, ierr);
      members = 1;
      break;
  }
  // The properties hold for finite input; for the rest only the absence of faults counts.
  if (std::isfinite(re) && std::isfinite(im) && std::isfinite(fnu)) {
    check(ierr, nz, members, cy);
    if ((selector & 7) <= 1) check_together(z, fnu, kode, n, selector & 7, ierr, nz, cy);
  }
  return 0;
}
