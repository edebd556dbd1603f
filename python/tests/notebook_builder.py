"""Writes small notebooks in memory for the tests and the benchmark.

A notebook is a run of records: a little-endian u16 type, a u16 body
length, the body. This is the Python twin of the test kit's
notebook_builder (testkit/) of the C++ tests, with only the shapes the
Python tests need.

A grid is a list of rows; a row a list of cells: ``None`` (no cell), an
``int`` (a 16-bit integer cell), a ``float`` (a number cell), a ``str`` (a
label), or :data:`BLANK` (a blank cell record).
"""

from __future__ import annotations

import struct
from typing import Optional, Sequence, Union

BLANK = object()
Cell = Union[None, int, float, str, object]
Grid = Sequence[Sequence[Cell]]

BEGIN = 0
# A terminal record ends the data (real files have one before their last record).
TERMINAL = 401
BLANK_CELL, INTEGER, NUMBER, LABEL = 12, 13, 14, 15
PASSWORD = 75
COLUMN_INDEX = 150
SHEET_START, SHEET_END, SHEET_NAME = 202, 203, 204


def record(rtype: int, body: bytes = b"") -> bytes:
    """One record: type, length, body."""
    return struct.pack("<HH", rtype, len(body)) + body


def _cell_head(col: int, row: int) -> bytes:
    return struct.pack("<BBHH", col, 0, row, 0)


def _cell(col: int, row: int, value: Cell) -> bytes:
    if value is BLANK:
        return record(BLANK_CELL, _cell_head(col, row))
    if isinstance(value, bool):
        raise TypeError("no boolean cells")
    if isinstance(value, int):
        return record(INTEGER, _cell_head(col, row) + struct.pack("<h", value))
    if isinstance(value, float):
        return record(NUMBER, _cell_head(col, row) + struct.pack("<d", value))
    if isinstance(value, str):
        return record(LABEL, _cell_head(col, row) + b"'" + value.encode("cp1252") + b"\0")
    raise TypeError(f"no cell for {value!r}")


def begin(version: int = 0x1001) -> bytes:
    """The first record of a notebook."""
    return record(BEGIN, struct.pack("<H", version))


def sheet(number: int, grid: Grid, name: Optional[str] = None) -> bytes:
    """A sheet: its start, name, column index and cells (column by column,
    as notebooks keep them), and its end."""
    out = [record(SHEET_START, bytes([number]))]
    if name is not None:
        out.append(record(SHEET_NAME, name.encode("cp1252") + b"\0"))
    width = max((len(r) for r in grid), default=0)
    index = b""
    for c in range(width):
        last = max((r for r, row in enumerate(grid) if c < len(row) and row[c] is not None),
                   default=0)
        index += struct.pack("<HHH", c, 0, last)
    out.append(record(COLUMN_INDEX, index))
    for c in range(width):
        for r, row in enumerate(grid):
            if c < len(row) and row[c] is not None:
                out.append(_cell(c, r, row[c]))
    out.append(record(SHEET_END))
    return b"".join(out)


def notebook(*sheets: Union[Grid, tuple[str, Grid]], version: int = 0x1001,
             password: bool = False) -> bytes:
    """A whole notebook of the given sheets (grids, or (name, grid) pairs)."""
    out = [begin(version)]
    if password:
        out.append(record(PASSWORD, b"\0\0"))
    for number, s in enumerate(sheets):
        name, grid = s if isinstance(s, tuple) else (None, s)
        out.append(sheet(number, grid, name))
    out.append(record(TERMINAL))
    return b"".join(out)
