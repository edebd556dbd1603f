// What the grid and the status line show of a cell.
#pragma once

#include <string>

#include "notebook.h"

namespace qpwview {

// The cell as its display fields show it (numbers as qpwcat shows them);
// a text's CP1252 bytes as they are; nothing for an empty cell.
std::string shownText(const ViewCell &cell);

// "empty", "integer", "number" or "text".
const char *kindName(CellKind kind);

// The type and the value as stored, for the status line: `number 0.1`,
// `integer 42`, `text "Total"`, `empty` (UTF-8).
std::string storedValue(const ViewCell &cell);

// "left", "right" or "centre".
const char *alignName(std::uint16_t align);

// The font attributes as words: "bold italic", or "plain".
std::string attrNames(std::uint16_t attrs);

// Column letters of a 0-based column number: A .. Z, AA, AB, ...
std::string columnLetters(unsigned col);

} // namespace qpwview
