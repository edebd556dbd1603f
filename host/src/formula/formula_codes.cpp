// The operator and function tables of the formula byte code.
#include "formula/formula_codes.h"

#include <array>

namespace qpw::host::formula {

namespace {

// Precedences of today's spreadsheets, tightest first: unary minus and
// plus (90), ^ (80), * / (70), + - (60), & (50), comparisons (40).
// Exponentiation is left-associative there, as every binary operator is.
constexpr std::array<BinaryOperator, op::kLastBinary - op::kFirstBinary + 1> kBinary = {{
    {"+", 60},
    {"-", 60},
    {"*", 70},
    {"/", 70},
    {"^", 80},
    {"=", 40},
    {"<>", 40},
    {"<=", 40},
    {">=", 40},
    {"<", 40},
    {">", 40},
    {nullptr, 0}, // #AND#
    {nullptr, 0}, // #OR#
}};

// These shared reasons reach the user: Decoder::function appends them to the function's name, as
// in "PMT not translated: argument order and sign differ...", so each must read well after that
// colon.
constexpr const char *kOrderDiffers = "argument order and sign differ from today's function; "
                                      "not established by stored results";
constexpr const char *kPositions = "character positions probably count from 0; "
                                   "not established by stored results";
constexpr const char *kPopulation = "population or sample form not established";

// The opcode is stored in the row because the known numbers have gaps (0x22, 0x6f and 0x70 have no
// row), so a row's position says nothing about its number.
struct Entry {
  uint8_t opcode;
  FunctionInfo info;
};

// For functions whose argument count is implied by the opcode: the decoder takes exactly `arity`
// values off its stack and reads no count byte. The remaining fields keep their defaults, so
// arguments pass through unchanged.
constexpr FunctionInfo fixed(const char *name, int8_t arity) { return {name, arity}; }
// Arity -1 tells the decoder that a count byte follows the opcode. Using fixed() for such a
// function would leave that byte to be run as the next opcode.
constexpr FunctionInfo list(const char *name) { return {name, -1}; }
// Takes no arguments. The last field marks the whole decoded formula as volatile, however deep in
// it the call stands.
constexpr FunctionInfo volatileFn(const char *name) { return {name, 0, Mapping::None, 0, true}; }
// `arg` is itself a position counted from 0 in the argument list: VLOOKUP passes 2 to have its
// third argument raised by one, CHOOSE passes 0 for its first.
constexpr FunctionInfo oneBased(const char *name, int8_t arity, uint8_t arg) {
  return {name, arity, Mapping::OneBased, arg};
}
// The arity of 0 is a filler: a non-null `why` makes the decoder refuse the formula before it
// looks at the arity. The name serves only the error message.
constexpr FunctionInfo untranslated(const char *name, const char *why) {
  return {name, 0, Mapping::None, 0, false, why};
}

// The functions by number. Lookup offsets, CHOOSE's index and the database
// functions' field count from 0 in the notebook; its COUNT and DCOUNT count
// every cell that is not blank, labels too, as COUNTA and DCOUNTA do.
constexpr Entry kFunctions[] = {
    {0x1f, fixed("NA", 0)},
    {0x20, untranslated("ERR", "no function of today's spreadsheets gives this error")},
    {0x21, fixed("ABS", 1)},
    {0x23, fixed("SQRT", 1)},
    {0x24, fixed("LOG", 1)},
    {0x25, fixed("LN", 1)},
    {0x26, fixed("PI", 0)},
    {0x27, fixed("SIN", 1)},
    {0x28, fixed("COS", 1)},
    {0x29, fixed("TAN", 1)},
    {0x2a, fixed("ATAN2", 2)},
    {0x2b, fixed("ATAN", 1)},
    {0x2c, fixed("ASIN", 1)},
    {0x2d, fixed("ACOS", 1)},
    {0x2e, fixed("EXP", 1)},
    {0x2f, fixed("MOD", 2)},
    {0x30, oneBased("CHOOSE", -1, 0)},
    {0x31, fixed("ISNA", 1)},
    {0x32, fixed("ISERR", 1)},
    {0x33, fixed("FALSE", 0)},
    {0x34, fixed("TRUE", 0)},
    {0x35, volatileFn("RAND")},
    {0x36, fixed("DATE", 3)},
    {0x37, volatileFn("NOW")},
    {0x38, untranslated("PMT", kOrderDiffers)},
    {0x39, untranslated("PV", kOrderDiffers)},
    {0x3a, untranslated("FV", kOrderDiffers)},
    {0x3b, fixed("IF", 3)},
    {0x3c, fixed("DAY", 1)},
    {0x3d, fixed("MONTH", 1)},
    {0x3e, fixed("YEAR", 1)},
    {0x3f, fixed("ROUND", 2)},
    {0x40, fixed("TIME", 3)},
    {0x41, fixed("HOUR", 1)},
    {0x42, fixed("MINUTE", 1)},
    {0x43, fixed("SECOND", 1)},
    {0x44, fixed("ISNUMBER", 1)},
    {0x45, fixed("ISTEXT", 1)},
    {0x46, fixed("LEN", 1)},
    {0x47, fixed("VALUE", 1)},
    {0x48, {"FIXED", 2, Mapping::NoSeparator}},
    {0x49, untranslated("MID", kPositions)},
    {0x4a, fixed("CHAR", 1)},
    {0x4b, fixed("CODE", 1)},
    {0x4c, untranslated("FIND", kPositions)},
    {0x4d, untranslated("DATEVALUE", "reads dates by the notebook's formats")},
    {0x4e, untranslated("TIMEVALUE", "reads times by the notebook's formats")},
    {0x4f, untranslated("CELLPOINTER", "reports on the notebook's selected cell")},
    {0x50, list("SUM")},
    {0x51, list("AVERAGE")},
    {0x52, list("COUNTA")},
    {0x53, list("MIN")},
    {0x54, list("MAX")},
    {0x55, oneBased("VLOOKUP", 3, 2)},
    {0x56, fixed("NPV", 2)},
    {0x57, untranslated("VAR", kPopulation)},
    {0x58, untranslated("STD", kPopulation)},
    {0x59, untranslated("IRR", kOrderDiffers)},
    {0x5a, oneBased("HLOOKUP", 3, 2)},
    {0x5b, oneBased("DSUM", 3, 1)},
    {0x5c, oneBased("DAVERAGE", 3, 1)},
    {0x5d, oneBased("DCOUNTA", 3, 1)},
    {0x5e, oneBased("DMIN", 3, 1)},
    {0x5f, oneBased("DMAX", 3, 1)},
    {0x60, untranslated("DVAR", kPopulation)},
    {0x61, untranslated("DSTD", kPopulation)},
    {0x62, untranslated("INDEX", "offsets and their order not established by stored results")},
    {0x63, fixed("COLUMNS", 1)},
    {0x64, fixed("ROWS", 1)},
    {0x65, fixed("REPT", 2)},
    {0x66, fixed("UPPER", 1)},
    {0x67, fixed("LOWER", 1)},
    {0x68, fixed("LEFT", 2)},
    {0x69, fixed("RIGHT", 2)},
    {0x6a, untranslated("REPLACE", kPositions)},
    {0x6b, fixed("PROPER", 1)},
    {0x6c, untranslated("CELL", "reports on cells in the notebook's own terms")},
    {0x6d, fixed("TRIM", 1)},
    {0x6e, fixed("CLEAN", 1)},
    {0x71, fixed("EXACT", 2)},
    {0x73, untranslated("INDIRECT", "names its reference in the notebook's syntax")},
    {0x77, fixed("SLN", 3)},
    {0x78, fixed("SYD", 4)},
    {0x79, fixed("DDB", 4)},
    {0x7a, untranslated("STDS", kPopulation)},
    {0x7b, untranslated("VARS", kPopulation)},
    {0x85, untranslated("SUMPRODUCT", "argument form not established")},
    {0x8a, fixed("DEGREES", 1)},
    {0x8b, fixed("RADIANS", 1)},
    {0x8e, volatileFn("TODAY")},
};

} // namespace

// The range check must come before the subtraction, which is the index into kBinary: 0x0d gives
// 0x0d - 0x09 = 4, the row of "^" with precedence 80. Opcodes 0x14 and 0x15 yield a row whose text
// is null, not a null pointer, so a caller has to deal with #AND# and #OR# first, as Decoder::step
// does in its switch.
const BinaryOperator *binaryOperator(uint8_t opcode) {
  if (opcode < op::kFirstBinary || opcode > op::kLastBinary) return nullptr;
  return &kBinary[opcode - op::kFirstBinary];
}

// The result points into the static table, so it stays valid for the whole run and expression
// nodes can keep it without owning it.
const FunctionInfo *functionInfo(uint8_t opcode) {
  // A linear search, so rows may stand in any order; of two rows with the same opcode the first
  // would win.
  for (const Entry &e : kFunctions)
    if (e.opcode == opcode) return &e.info;
  return nullptr;
}

} // namespace qpw::host::formula
