/* The public header compiled as strict C11 (-pedantic, warnings are errors):
 * it must need nothing from C++, and the records it shares with the host
 * must have their documented sizes on every target. The test passes when
 * this file compiles and the program returns 0. */
#include "qpwfilter/qpwfilter.h"

#include <stddef.h>

_Static_assert(sizeof(SaveArea) == 24, "SaveArea is 24 bytes");
_Static_assert(sizeof(SaveArea) == VW_SAVE_AREA_SIZE, "VW_SAVE_AREA_SIZE");
_Static_assert(sizeof(CellRecord) == 32, "CellRecord is 32 bytes");
_Static_assert(sizeof(TextAttrRecord) == 6, "TextAttrRecord is 6 bytes");
_Static_assert(sizeof(ColumnInfoRecord) == 48, "ColumnInfoRecord is 48 bytes");
_Static_assert(sizeof(FileTypeInfo) == 28, "FileTypeInfo is 28 bytes");

_Static_assert(offsetof(SaveArea, cellsPos) == 16, "SaveArea.cellsPos at 16");
_Static_assert(offsetof(SaveArea, sheetEndPos) == 20, "SaveArea.sheetEndPos at 20");
_Static_assert(offsetof(CellRecord, value) == 20, "CellRecord.value at 20");
_Static_assert(offsetof(ColumnInfoRecord, name) == 8, "ColumnInfoRecord.name at 8");
_Static_assert(offsetof(FileTypeInfo, typeName) == 4, "FileTypeInfo.typeName at 4");

/* The routine types must be usable as plain C function pointers. */
static uint32_t QPW_CALL BreakAlwaysStop(uint32_t kind, uint32_t zero, void *userPtr,
                                         uint32_t userVal) {
  (void)zero;
  (void)userPtr;
  (void)userVal;
  return kind == VW_BREAK_CELL ? 0u : 1u;
}

int main(void) {
  VwBreakRoutine onBreak = BreakAlwaysStop;
  CellRecord cell = {0};
  int bad = 0;

  cell.size = (uint16_t)sizeof cell;
  cell.type = VW_CELL_NUMBER;
  cell.display = VW_DISPLAY_FIXED;
  cell.flags = VW_FLAG_THOUSANDS;
  cell.align = VW_ALIGN_RIGHT;
  cell.attrs = VW_ATTR_BOLD | VW_ATTR_ITALIC;

  bad |= cell.size != 32;
  bad |= VW_RTN_COUNT != 19 || VW_RTN_DO_SPECIAL != 18;
  bad |= VW_NOTEBOOK_VERSION != 0x1001u;
  bad |= VW_SO_ID_MAX != 60;
  bad |= VW_END_OF_DATA != 0xFFFF || VW_PASSWORD != 0xFFFC;
  bad |= onBreak(VW_BREAK_CELL, 0, NULL, 0) != 0;
  bad |= onBreak(VW_BREAK_END_OF_DATA, 0, NULL, 0) != 1;
  return bad ? 1 : 0;
}
