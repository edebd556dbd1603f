// What the bytes of a formula record mean: its layout, the opcodes of its
// byte code, the kinds of reference in its table and the functions by
// number. The one home of this knowledge; formula_decoder.cpp reads by it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qpw::host::formula {

// Body offsets of a formula record.
inline constexpr std::size_t kFlagsAt = 14;
inline constexpr std::size_t kTotalAt = 16; // code length + reference table length
inline constexpr std::size_t kCodeLengthAt = 18;
inline constexpr std::size_t kCodeAt = 20;

namespace op {
inline constexpr uint8_t kNumber = 0x00;  // 8-byte double follows
inline constexpr uint8_t kCell = 0x01;    // next table entry, a cell
inline constexpr uint8_t kRange = 0x02;   // next table entry, a range
inline constexpr uint8_t kEnd = 0x03;     // the last byte of the code
inline constexpr uint8_t kParens = 0x04;  // parentheses around the top of the stack
inline constexpr uint8_t kInteger = 0x05; // i16 follows
inline constexpr uint8_t kText = 0x06;    // bytes up to a NUL follow
inline constexpr uint8_t kNegate = 0x08;
inline constexpr uint8_t kFirstBinary = 0x09; // + - * / ^ = <> <= >= < > #AND# #OR#
inline constexpr uint8_t kLastBinary = 0x15;
inline constexpr uint8_t kAnd = 0x14;
inline constexpr uint8_t kOr = 0x15;
inline constexpr uint8_t kNot = 0x16;
inline constexpr uint8_t kPlus = 0x17; // unary +
inline constexpr uint8_t kConcat = 0x18;
inline constexpr uint8_t kFirstFunction = 0x1f;
} // namespace op

// Kinds of reference table entry, by their leading word.
inline constexpr uint16_t kCellEntry = 0x0000;  // one corner: 6 bytes in all
inline constexpr uint16_t kRangeEntry = 0x1000; // two corners: 10 bytes
inline constexpr std::size_t kCornerSize = 4;

// Bits of a corner's row word.
inline constexpr uint16_t kRowBits = 0x1fff;
inline constexpr uint16_t kRowRelative = 0x2000;
inline constexpr uint16_t kColumnRelative = 0x4000;
inline constexpr uint16_t kSheetRelative = 0x8000;
inline constexpr int kRows = 8192; // rows 0..8191 of a sheet
inline constexpr int kColumns = 256;

// The modern infix operator of a binary opcode, with its precedence as
// today's spreadsheets parse it; null for #AND# and #OR#, which are
// written as functions.
struct BinaryOperator {
  const char *text;
  int precedence;
};
const BinaryOperator *binaryOperator(uint8_t opcode);

// How an argument must change so that today's function computes what the
// notebook's computed.
enum class Mapping : uint8_t {
  None,
  OneBased,    // argument `mappedArg` counts from 0 in the notebook: add 1
  NoSeparator, // FIXED: the notebook's form writes no thousands separators
};

struct FunctionInfo {
  const char *name; // today's name; for an untranslated one the notebook's
  int8_t arity;     // fixed argument count, or -1: a count byte follows
  Mapping mapping = Mapping::None;
  uint8_t mappedArg = 0;
  bool isVolatile = false;
  // Set where the function is known but not translated: why.
  const char *untranslated = nullptr;
};

// The function of an opcode (at or above op::kFirstFunction), or null when
// its number is not known.
const FunctionInfo *functionInfo(uint8_t opcode);

} // namespace qpw::host::formula
