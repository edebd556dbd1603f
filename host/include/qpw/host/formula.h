// Formulas: a formula cell's record turned into the text that today's
// spreadsheets read, and a token form of the same text for writers.
//
// A formula record (type 16) holds, behind the common cell part and the
// stored result, a postfix byte code and a table of the references it
// uses. decodeFormula runs that code on a bounded stack and writes the
// formula in infix form: A1 references with `$` where absolute, another
// sheet's name before `!`, functions by the names today's spreadsheets
// give them, and, where the notebook's function counts from 0 or formats
// otherwise, the argument changed so that the formula computes what the
// notebook computed. Anything it does not know (an opcode, a function, a
// kind of reference, a reference off the sheet) gives an error with the
// reason and the body offset of the byte concerned, never a guess.
//
// The function is pure: it reads only its arguments, and any byte string
// gives a result or an error in time linear in its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qpw/host/notebook.h"

namespace qpw::host {

// What a reference names, with every relative part resolved against the
// formula's cell: one cell (first == last) or a range.
struct FormulaReference {
  uint8_t sheet = 0; // the notebook's sheet number
  uint8_t firstColumn = 0, lastColumn = 0;
  uint16_t firstRow = 0, lastRow = 0;
  bool range = false;
  bool otherSheet = false; // written with its sheet's name
};

struct FormulaToken {
  enum class Kind : uint8_t {
    Number,    // 2.5, 10
    Text,      // "abc", quoted and with its quotes doubled
    Reference, // A1, $B$2, 'Sheet B'!A1:B3
    Operator,  // + - * / ^ & = <> < <= > >=, and the unary - and +
    Function,  // the name, followed by an Open token
    Open,      // (
    Separator, // , between arguments
    Close,     // )
  };
  Kind kind;
  std::string text;                          // as it stands in the formula's text
  std::optional<FormulaReference> reference; // for Reference tokens
};

struct FormulaError {
  std::string reason; // "unknown opcode 0x07", "reference table shorter than its code uses"
  std::size_t offset; // the body offset of the byte concerned
  // "unknown opcode 0x07 at byte 23"
  std::string describe() const;
};

struct DecodedFormula {
  std::string text;                 // "=A2*B2"; empty when error is set
  std::vector<FormulaToken> tokens; // the text after "=", token by token
  // The formula calls a function whose result changes on every
  // recalculation (RAND, NOW, TODAY).
  bool isVolatile = false;
  std::optional<FormulaError> error;
  bool ok() const { return !error; }
};

// The cell the formula belongs to, and how to write what it names.
struct FormulaContext {
  uint8_t sheet = 0; // the cell's sheet number
  uint8_t column = 0;
  uint16_t row = 0;
  // The name of sheet number n as the output holds it (already in the
  // output's encoding); nullopt when the notebook holds no such sheet. A
  // reference to another sheet without a name cannot be translated.
  std::function<std::optional<std::string>(uint8_t sheet)> sheetName;
  // Converts a text constant's bytes (in the notebook's code page, as
  // labels are) to the output's encoding; by default they are kept.
  std::function<std::string(std::string_view)> convertText;
};

// The longest text of a formula that a workbook holds; a longer one is an
// error.
inline constexpr std::size_t kMaxFormulaText = 8192;

// Decodes the body of a formula record (everything behind its 4-byte
// header).
DecodedFormula decodeFormula(std::span<const std::byte> body, const FormulaContext &context);

// The formulas of one sheet, decoded, for writers that look them up cell
// by cell. Read-only once built: lookups may run on any thread at once.
// Only the text and the error of each formula are kept, not its tokens.
class SheetFormulas {
public:
  struct Entry {
    uint16_t row = 0, col = 0;
    DecodedFormula formula;
  };

  SheetFormulas() = default;
  // Decodes the formula records of sheet `index`; `naming` gives the sheet
  // names and the text conversion (its sheet, column and row are set for
  // each cell).
  SheetFormulas(const Notebook &notebook, std::size_t index, const FormulaContext &naming);

  // The formula of the cell at (row, col), or null.
  const DecodedFormula *find(uint16_t row, uint16_t col) const;
  const std::vector<Entry> &entries() const { return entries_; }
  std::size_t untranslated() const { return untranslated_; }

private:
  std::vector<Entry> entries_; // by row, then column
  std::size_t untranslated_ = 0;
};

// Whether a sheet's name must be quoted in a reference ('Sheet A'!A1), and
// the name as a reference writes it.
std::string sheetNameInReference(std::string_view name);

} // namespace qpw::host
