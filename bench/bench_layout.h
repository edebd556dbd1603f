// The mix of the benchmark notebooks, shared by the generator and the
// benchmarks that need to know what they read (never by the floor, which
// learns everything from the file).
#pragma once

#include <cstdint>
#include <string>

namespace qpwbench {

enum class ColumnKind { Integer, Number, ShortLabel, LongLabel, Sparse };

struct ColumnDef {
  ColumnKind kind;
  uint16_t style; // style index, 0 = none
};

// Cell style records in file order (style index = position + 1): format
// byte, alignment byte, font number.
struct StyleDef {
  uint8_t format, align, font;
};
inline constexpr StyleDef kStyles[] = {
    {0x12, 0, 0}, // 1: fixed, 2 decimals
    {0x41, 0, 0}, // 2: percent, 1 decimal
    {0x00, 2, 2}, // 3: general, centred, bold font
    {0x00, 3, 0}, // 4: general, right-aligned
};

inline constexpr int kColumns = 20;
inline constexpr uint32_t kSparseEvery = 3;

// Ten kinds of column, twice.
inline constexpr ColumnDef kLayout[kColumns] = {
    {ColumnKind::Integer, 0},    {ColumnKind::Number, 0},     {ColumnKind::ShortLabel, 0},
    {ColumnKind::Number, 1},     {ColumnKind::LongLabel, 0},  {ColumnKind::Integer, 4},
    {ColumnKind::Number, 0},     {ColumnKind::ShortLabel, 3}, {ColumnKind::Number, 2},
    {ColumnKind::Sparse, 0},     {ColumnKind::Integer, 0},    {ColumnKind::Number, 0},
    {ColumnKind::ShortLabel, 0}, {ColumnKind::Number, 1},     {ColumnKind::LongLabel, 0},
    {ColumnKind::Integer, 4},    {ColumnKind::Number, 0},     {ColumnKind::ShortLabel, 3},
    {ColumnKind::Number, 2},     {ColumnKind::Sparse, 0},
};

inline uint32_t Mix(uint32_t row, uint32_t salt) {
  uint32_t h = row * 0x9E3779B1u ^ (salt + 1) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

inline int16_t IntegerAt(uint32_t row, uint32_t salt) {
  return static_cast<int16_t>(static_cast<int32_t>(Mix(row, salt) % 60001) - 30000);
}

// Three decimals at most, up to five integer digits, either sign.
inline double NumberAt(uint32_t row, uint32_t salt) {
  return (static_cast<int32_t>(Mix(row, salt) % 20000001) - 10000000) / 1000.0;
}

inline void LabelAt(ColumnKind kind, uint32_t row, uint32_t salt, std::string &out) {
  const std::string n = std::to_string(Mix(row, salt) % 100000);
  if (kind == ColumnKind::ShortLabel) {
    out = "item " + n;
    return;
  }
  // Long labels hold a comma and, every fourth row, double quotes, so that
  // CSV quoting has work to do.
  out = "Entry " + n + ", a longer description of what this row holds";
  if (row % 4 == 0) out += " (\"quoted\" words)";
  out += " and some more text at the end";
}

inline uint32_t LastStoredRow(int col, uint32_t rows) {
  if (kLayout[col].kind != ColumnKind::Sparse) return rows - 1;
  return (rows - 1) / kSparseEvery * kSparseEvery;
}

} // namespace qpwbench
