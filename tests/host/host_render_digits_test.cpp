// The renderer's fast way to 15 significant digits against the slow way it
// stands in for, to_chars(scientific, 14): wherever the fast way answers,
// its digits and point must be the slow way's.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "render/render_internal.h"

namespace {

struct Result {
  std::string digits;
  int point = 0;
};

Result Slow(double magnitude) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 14);
  std::string text(buf, res.ptr);
  const std::size_t e = text.find('e');
  Result r;
  for (std::size_t i = 0; i < e; ++i)
    if (text[i] != '.') r.digits += text[i];
  r.point = std::stoi(text.substr(e + 1)) + 1;
  return r;
}

// Checks one value; returns whether the fast way answered.
bool Check(double magnitude) {
  char digits[15];
  int point = 0;
  if (!qpw::host::detail::fastSignificantDigits(magnitude, digits, point)) return false;
  const Result slow = Slow(magnitude);
  EXPECT_EQ(std::string(digits, 15), slow.digits) << "value " << magnitude;
  EXPECT_EQ(point, slow.point) << "value " << magnitude;
  return true;
}

TEST(RenderDigitsTest, ShortDecimalsTakeTheFastWayAndAgree) {
  std::mt19937_64 rng(1);
  int fast = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const int decimals = static_cast<int>(rng() % 7);
    const double v = static_cast<double>(rng() % 100000000000ull) / std::pow(10.0, decimals);
    if (v == 0) continue;
    fast += Check(v);
  }
  // Short decimal forms lie near an integer once scaled: nearly all of them
  // must be decided the fast way, or it is not worth having.
  EXPECT_GT(fast, n * 95 / 100);
}

TEST(RenderDigitsTest, ArbitraryDoublesAgreeWhereTheFastWayAnswers) {
  std::mt19937_64 rng(2);
  for (int i = 0; i < 500000; ++i) {
    // Exponents from about 1e-6 to 1e16, any mantissa.
    const uint64_t bits = (uint64_t{1003 + rng() % 74} << 52) | (rng() & ((uint64_t{1} << 52) - 1));
    double v;
    std::memcpy(&v, &bits, sizeof v);
    Check(v);
  }
}

TEST(RenderDigitsTest, PowersOfTenAndTheirNeighboursAgree) {
  for (int e = -6; e <= 16; ++e) {
    const double p = std::pow(10.0, e);
    double v = p;
    for (int step = 0; step < 50; ++step)
      v = std::nextafter(v, 0.0);
    for (int step = 0; step < 100; ++step, v = std::nextafter(v, 1e300))
      Check(v);
    Check(p * 0.99999999999999995);
    Check(p * 9.9999999999999995);
  }
}

TEST(RenderDigitsTest, HalfwayCasesAgree) {
  // 15 digits followed by a 5: ties of the decimal value, and the doubles
  // on either side of them.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 100000; ++i) {
    const uint64_t m = 100000000000000ull + rng() % 900000000000000ull;
    const int scale = static_cast<int>(rng() % 20);
    const double v = (static_cast<double>(m) + 0.5) / std::pow(10.0, scale);
    Check(v);
    Check(std::nextafter(v, 0.0));
    Check(std::nextafter(v, 1e300));
  }
}

TEST(RenderDigitsTest, OutsideTheRangeTheSlowWayDecides) {
  char digits[15];
  int point = 0;
  EXPECT_FALSE(qpw::host::detail::fastSignificantDigits(1e-5, digits, point));
  EXPECT_FALSE(qpw::host::detail::fastSignificantDigits(1e15, digits, point));
  EXPECT_FALSE(qpw::host::detail::fastSignificantDigits(std::numeric_limits<double>::infinity(),
                                                        digits, point));
  EXPECT_FALSE(qpw::host::detail::fastSignificantDigits(std::nan(""), digits, point));
}

} // namespace
