// Fuzz target: the Bessel entry points at arbitrary z, order, n = 1..10 and both kodes.
// No crash or undefined behaviour; ierr in 0..5; every member finite when ierr is 0 or 3.
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "complexbessel.hpp"

namespace {

double take_double(const std::uint8_t*& data, std::size_t& size) {
  double value = 0.0;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  return value;
}

void check(int ierr, int n, const std::complex<double>* cy) {
  if (ierr < 0 || ierr > 5) std::abort();
  if (ierr != 0 && ierr != 3) return;
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(cy[i].real()) || !std::isfinite(cy[i].imag())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int selector = data[0];
  ++data;
  --size;
  const double re = take_double(data, size);
  const double im = take_double(data, size);
  const double fnu = take_double(data, size);
  if (!std::isfinite(re) || !std::isfinite(im) || !std::isfinite(fnu)) return 0;
  const std::complex<double> z(re, im);
  const int n = 1 + (selector >> 4) % 10;
  const int kode = 1 + (selector & 1);
  std::complex<double> cy[10];
  int nz = 0, ierr = 0;
  switch ((selector >> 1) & 7) {
    case 0: complexbessel::cbesj(z, fnu, kode, n, cy, nz, ierr); break;
    case 1: complexbessel::cbesy(z, fnu, kode, n, cy, nz, ierr); break;
    case 2: complexbessel::cbesi(z, fnu, kode, n, cy, nz, ierr); break;
    case 3: complexbessel::cbesk(z, fnu, kode, n, cy, nz, ierr); break;
    case 4: complexbessel::cbesh(z, fnu, kode, 1, n, cy, nz, ierr); break;
    case 5: complexbessel::cbesh(z, fnu, kode, 2, n, cy, nz, ierr); break;
    default: {
      complexbessel::cairy(z, selector & 8 ? 1 : 0, kode, cy[0], nz, ierr);
      check(ierr, 1, cy);
      return 0;
    }
  }
  check(ierr, n, cy);
  return 0;
}
