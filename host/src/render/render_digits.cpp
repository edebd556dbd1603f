// The fast way to a number's 15 significant digits.
//
// Scale |v| by the power of ten k that brings it into [10^14, 10^15): the
// product is rounded once, and rounding is monotonic and keeps every
// multiple of 1/2 in that range (its ulp is at most 1/8). So unless the
// rounded product ends in exactly .5, its nearest integer m is the nearest
// integer to the exact product, which is what to_chars(scientific, 14)
// rounds to: m holds the 15 digits, and the decimal point stands 15 - k
// places in. At exactly .5 (the exact product may lie on either side, or be
// a tie) and outside the range below, the caller takes the slow way.
#include <cstdint>
#include <cstring>

#include "render/render_internal.h"

namespace qpw::host::detail {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                             1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
constexpr int kMaxScale = 18; // 10^18 is exact, as every power up to 10^22

constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324"
                          "25262728293031323334353637383940414243444546474849"
                          "50515253545556575859606162636465666768697071727374"
                          "75767778798081828384858687888990919293949596979899";

void write4(char *p, uint32_t v) {
  std::memcpy(p, kPairs + 2 * (v / 100), 2);
  std::memcpy(p + 2, kPairs + 2 * (v % 100), 2);
}

// The 15 digits of m < 10^15, leading zeros included, in independent
// groups so that the divisions overlap.
void write15(char *p, uint64_t m) {
  const auto hi = static_cast<uint32_t>(m / 100000000); // 7 digits
  const auto lo = static_cast<uint32_t>(m % 100000000); // 8 digits
  p[0] = static_cast<char>('0' + hi / 1000000);
  const uint32_t hiRest = hi % 1000000;
  std::memcpy(p + 1, kPairs + 2 * (hiRest / 10000), 2);
  write4(p + 3, hiRest % 10000);
  write4(p + 7, lo / 10000);
  write4(p + 11, lo % 10000);
}

} // namespace

bool fastSignificantDigits(double magnitude, char *digits, int &point) {
  if (!(magnitude >= 1e-4 && magnitude < 1e15)) return false;
  // k = 14 - floor(log10 |v|) for |v| >= 1; smaller values go up from 14.
  int k = 14;
  while (k > 0 && magnitude >= kPow10[15 - k])
    --k;
  double scaled = magnitude * kPow10[k];
  while (scaled < 1e14 && k < kMaxScale)
    scaled = magnitude * kPow10[++k];
  if (scaled < 1e14 || scaled >= 1e15) return false;
  const double fraction = scaled - static_cast<double>(static_cast<uint64_t>(scaled));
  if (fraction == 0.5) return false;
  uint64_t m = static_cast<uint64_t>(scaled + 0.5);
  point = 15 - k;
  if (m == 1000000000000000ull) m /= 10, ++point; // rounded up to the next power of ten
  write15(digits, m);
  return true;
}

} // namespace qpw::host::detail
