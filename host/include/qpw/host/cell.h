// One cell as the host library hands it out: a value and the display fields
// that the cell's style gave it.
#pragma once

#include <cstdint>
#include <string_view>

namespace qpw::host {

enum class CellKind : uint8_t { Empty, Integer, Number, Text };

// The display fields of a cell, as the filter sends them:
//   kind  VW_DISPLAY_* (0 general .. 7 time)
//   flags VW_FLAG_* element and punctuation bits
//   sub   decimal places, or for dates and times the 1-based position of
//         each element, 3 bits each (VW_SUB_*_SHIFT)
struct Display {
  uint16_t kind = 0;
  uint32_t flags = 0;
  uint16_t sub = 0;
};

struct Cell {
  uint16_t row = 0; // 0-based
  uint16_t col = 0; // 0-based
  CellKind kind = CellKind::Empty;
  Display display;     // general for text and empty cells
  uint16_t align = 0;  // VW_ALIGN_*
  uint16_t attrs = 0;  // VW_ATTR_* bits
  int32_t integer = 0; // kind Integer
  double number = 0;   // kind Number
  // kind Text: the text's bytes in the notebook's encoding, valid until the
  // next cell is delivered.
  std::string_view text;

  bool empty() const { return kind == CellKind::Empty; }
  // The value as a number (integers widened); 0 for text and empty cells.
  double value() const { return kind == CellKind::Integer ? integer : number; }
};

} // namespace qpw::host
