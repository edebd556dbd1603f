// VwStreamSection: the leading records of a sheet up to its column index,
// then the name, the column descriptions and the date base.
#include <cstring>

#include "interface/output_routines.h"
#include "notebook/records.h"
#include "sheet/sheet.h"

namespace qpw {
namespace {

constexpr char kSheetPrefix[] = "Sheet ";
constexpr uint16_t kDefaultColumnWidth = 9;
constexpr int kMaxNameLength = kSheetNameSize - 1;

void DefaultSheetName(uint8_t sheet, char *name) {
  std::memcpy(name, kSheetPrefix, sizeof kSheetPrefix);
  ColumnLetters(sheet, name + sizeof kSheetPrefix - 1);
}

// Sheet name record (204): up to 19 bytes, ending early at a NUL.
uint16_t ReadSheetName(BufferedStream *s, uint16_t length, char *name) {
  if (length == 0) {
    name[0] = '\0';
    return 0;
  }
  uint16_t k = 0;
  name[k++] = static_cast<char>(ReadByte(s));
  while (k < length && name[k - 1] != '\0' && k < kMaxNameLength)
    name[k++] = static_cast<char>(ReadByte(s));
  name[k] = '\0';
  return k;
}

// Column index record (150): 6-byte entries of column, unused word, last row.
uint16_t ReadColumnIndex(ProcBlock *proc, uint16_t length) {
  BufferedStream *s = proc->stream;
  const uint16_t entries = length / 6;
  for (uint16_t i = 0; i < entries; ++i) {
    if (AtEndOfData(s)) {
      // Past the end every entry reads as column 65535 with no rows, which
      // only raises lastCol to the last column: take that at once and pass
      // over the rest, instead of asking the host for each of its bytes.
      proc->lastCol = kMaxColumn;
      SeekBy(s, 6 * (entries - i));
      break;
    }
    uint16_t column = ReadWord(s);
    ReadWord(s);
    uint16_t rowsAfter = static_cast<uint16_t>(ReadWord(s) + 1); // 65535 + 1 is 0
    // The column tables hold 256 columns, and cell records name their
    // column in one byte: a larger column number can have no cells.
    if (column > kMaxColumn) column = kMaxColumn;
    if (column > proc->lastCol) proc->lastCol = column;
    if (rowsAfter > proc->rowLimit) proc->rowLimit = rowsAfter;
  }
  return static_cast<uint16_t>(6 * entries);
}

// A record 907 may run beyond its length field by multiples of 65536 bytes;
// probe for the record 802 that follows it.
void PassPaddedBlock(BufferedStream *s, uint16_t length) {
  SeekBy(s, length);
  for (;;) {
    uint16_t word = ReadWord(s);
    if (word == rec::kPaddedBlockEnd) {
      SeekBy(s, -2);
      return;
    }
    // No 802 can come past the end of the data.
    if (AtEndOfData(s)) return;
    if (SeekBy(s, 65534) != 0) {
      ReadWord(s);
      return;
    }
  }
}

enum class Leading { More, ColumnIndexRead, EndOfData };

Leading ScanLeadingRecord(ProcBlock *proc, WidthPlan &plan, char *name) {
  BufferedStream *s = proc->stream;
  rec::Header h = rec::ReadHeader(s);
  uint16_t read = 0;
  switch (h.type) {
  case rec::kColumnIndex:
    read = ReadColumnIndex(proc, h.length);
    rec::SkipRest(s, h.length, read);
    return Leading::ColumnIndexRead;
  case rec::kSheetStart:
    proc->sheet = static_cast<uint8_t>(ReadByte(s));
    DefaultSheetName(proc->sheet, name);
    read = 1;
    break;
  case rec::kSheetName: read = ReadSheetName(s, h.length, name); break;
  case rec::kDefaultWidth:
    plan.defaultWidth = CharactersFromWidth(static_cast<int16_t>(ReadWord(s)));
    read = 2;
    break;
  case rec::kColumnWidth:
    if (plan.firstWidthPos == 0) {
      plan.firstWidthPos = StreamTell(s) - 4;
      plan.pendingCol = ReadWord(s);
      read = 2;
    }
    break;
  case rec::kPaddedBlock: PassPaddedBlock(s, h.length); return Leading::More;
  case rec::kEndOfData: return Leading::EndOfData;
  default: break;
  }
  rec::SkipRest(s, h.length, read);
  return Leading::More;
}

uint16_t ScanSheetStart(ProcBlock *proc) {
  proc->row = proc->col = proc->lastCol = proc->rowLimit = 0;
  WidthPlan plan{kDefaultColumnWidth, 0, kNoPendingColumn};
  // Without a sheet start or name record the sheet is named as sheet 0.
  char name[kSheetNameSize];
  DefaultSheetName(0, name);
  for (;;) {
    Leading l = ScanLeadingRecord(proc, plan, name);
    if (l == Leading::EndOfData) return VW_END_OF_DATA;
    if (l == Leading::ColumnIndexRead) break;
  }
  EmitSectionName(proc, name);
  EmitColumnsBegin(proc);
  proc->cellsPos = StreamTell(proc->stream);
  AnnounceColumns(proc, plan);
  EmitColumnsEnd(proc);
  IndexColumnStarts(proc, IndexPass::SheetStart);
  SeekTo(proc->stream, proc->cellsPos);
  return VW_OK;
}

} // namespace
} // namespace qpw

using namespace qpw;

extern "C" QPW_API uint32_t QPW_CALL VwStreamSection(BufferedStream *stream, ProcBlock *proc) {
  proc->stream = stream;
  EmitSectionKind(proc);
  uint16_t result = ScanSheetStart(proc);
  EmitDateBase(proc);
  return result;
}
