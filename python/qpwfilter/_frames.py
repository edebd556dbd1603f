"""Notebooks as pandas DataFrames."""

from __future__ import annotations

import os
import warnings
from dataclasses import dataclass, field
from typing import Iterator, Optional, Union

import numpy as np
import pandas as pd

from . import _native
from ._native import (
    KIND_DATE,
    KIND_EMPTY,
    KIND_INTEGER,
    KIND_NUMBER,
    KIND_TEXT,
    Grid,
    NativeNotebook,
)
from .errors import DamagedNotebook

#: What the reading functions accept: a path, or the notebook's bytes.
Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview]
#: A sheet: its 0-based index, or its name.
SheetKey = Union[int, str]

DEFAULT_ENCODING = "cp1252"


@dataclass(frozen=True)
class SheetInfo:
    """One sheet of a notebook.

    :ivar index: 0-based position in the notebook, as ``read_sheet(sheet=...)``
        takes it.
    :ivar name: the sheet's name, decoded.
    :ivar number: the sheet's number as qpwcat shows it and takes it
        (``qpwcat -s NUMBER``, ``--list``, ``--info``): from 1, ``index + 1``.
    :ivar rows: rows of the sheet's used range, up to the last row that holds a cell.
    :ivar columns: the letters of its used columns, "A" onwards.
    :ivar stored_number: the sheet number stored in the notebook's sheet
        record (0 for the first sheet of most notebooks).
    """

    index: int
    name: str
    number: int
    rows: int
    columns: list[str] = field(default_factory=list)
    stored_number: int = 0


@dataclass(frozen=True)
class NotebookInfo:
    """What :func:`info` finds in a notebook: its sheets, in order.

    :ivar generation: as ``qpwcat --info`` names it: "version 0x1001",
        "compound document, stream PerfectOffice_MAIN, version 0x1007".
    :ivar damage: for a damaged notebook opened with ``salvage=True``, where
        its data ends (the sheets are then what is readable); else ``None``.
    """

    path: Optional[str]
    sheets: list[SheetInfo]
    generation: str = ""
    damage: Optional["Damage"] = None

    @property
    def sheet_names(self) -> list[str]:
        """The names of the sheets, in order."""
        return [s.name for s in self.sheets]


@dataclass(frozen=True)
class Damage:
    """Where the data of a damaged notebook ends, as ``qpwcat --salvage`` says.

    :ivar sheet: the 0-based index of the sheet the data ends in.
    :ivar rows: the rows kept of it, those whole in every column (0 when it
        is left out).
    :ivar reason: "the data ends in sheet 3".
    """

    sheet: int
    rows: int
    reason: str


class SalvagedNotebook(UserWarning):
    """Warned when ``salvage=True`` read only part of a damaged notebook."""


def _damage(nb: NativeNotebook) -> Optional[Damage]:
    found = nb.damage()
    return None if found is None else Damage(*found)


def _warn_if_damaged(nb: NativeNotebook, frame: Optional[pd.DataFrame] = None) -> None:
    """Says what a salvaged read left out, and marks the frame with it."""
    damage = _damage(nb)
    if damage is None:
        return
    if frame is not None:
        frame.attrs["damage"] = damage
    where = f"{nb.path}: " if nb.path else ""
    warnings.warn(
        f"{where}{damage.reason}: the notebook is truncated or damaged; "
        f"only what is readable was read",
        SalvagedNotebook,
        stacklevel=3,
    )


def _sheet_infos(nb: NativeNotebook, encoding: str) -> list[SheetInfo]:
    """Describes every sheet of an open notebook."""
    infos = []
    for i in range(nb.sheet_count()):
        name, number, rows, cols = nb.sheet_info(i)
        letters = [nb.column_name(i, c) for c in range(cols)]
        infos.append(SheetInfo(i, _native.decode(name, encoding), i + 1, rows, letters, number))
    return infos


def _sheet_index(nb: NativeNotebook, sheet: SheetKey, encoding: str) -> int:
    """The 0-based index of ``sheet`` (an index, negative from the end, or a name)."""
    count = nb.sheet_count()
    if isinstance(sheet, bool) or not isinstance(sheet, (int, str)):
        raise TypeError(f"sheet must be an index or a name, not {type(sheet).__name__}")
    if isinstance(sheet, int):
        index = sheet + count if sheet < 0 else sheet
        if not 0 <= index < count:
            _raise_if_damaged(nb, f"no sheet {sheet}")
            raise IndexError(f"no sheet {sheet} in a notebook of {count} sheets")
        return index
    if "\0" in sheet:
        raise ValueError(f"embedded null character in the sheet name {sheet!r}")
    # Names are compared as they are shown, as qpwcat -s compares them: a
    # name with bytes its encoding does not define is found by its U+FFFD,
    # and a name the encoding cannot hold is none of the notebook's.
    infos = _sheet_infos(nb, encoding)
    for info in infos:
        if info.name == sheet:
            return info.index
    # The names there are, as qpwcat -s lists them.
    known = ", ".join(info.name for info in infos)
    _raise_if_damaged(nb, f"no sheet named {sheet!r} (sheets: {known})")
    raise KeyError(f"no sheet named {sheet!r} (sheets: {known})")


def _raise_if_damaged(nb: NativeNotebook, what: str) -> None:
    """A sheet asked for of a salvaged notebook may be one the damage took."""
    damage = _damage(nb)
    if damage is not None:
        raise DamagedNotebook(f"{what}: {damage.reason}: the notebook is truncated or damaged",
                              nb.path, "damaged")


#: Day 0 of the notebooks' dates: 30 December 1899.
_DAY_ZERO = np.datetime64("1899-12-30T00:00:00", "ns")


def _datetimes(days: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Counts of days from 30 December 1899 (the fraction the time of day)
    as datetime64[ns], to the microsecond; and which of them fit its range
    (the years 1678 to 2261)."""
    micro = np.round(days * 86_400_000_000.0)
    fits = np.isfinite(micro) & (np.abs(micro) < 9.2e15)
    offset = np.where(fits, micro, 0).astype(np.int64).astype("timedelta64[us]")
    when = _DAY_ZERO + offset.astype("timedelta64[ns]")
    return when, fits & (when >= np.datetime64("1678-01-01")) & (when < np.datetime64("2262-01-01"))


def _column(grid: Grid, c: int) -> pd.Series:
    """Column ``c`` of a grid read with its values, as the narrowest type that
    holds them: int64 (integers only), Int64 (integers and empty cells),
    float64 (numbers, empty cells as NaN), datetime64[ns] (dates and times
    only, empty cells as NaT), else objects (int, float, str, Timestamp;
    None for empty)."""
    assert grid.integer is not None and grid.number is not None
    kind = grid.kind[c]
    present = kind != KIND_EMPTY
    kinds = set(np.unique(kind[present]).tolist())
    if KIND_DATE in kinds:
        when, fits = _datetimes(grid.number[c])
        dates = kind == KIND_DATE
        if kinds == {KIND_DATE} and fits[dates].all():
            return pd.Series(np.where(dates, when, np.datetime64("NaT")), dtype="datetime64[ns]")
        # A date outside the range keeps its number.
        grid.kind[c] = np.where(dates, KIND_NUMBER, kind)
        out = _column(grid, c).astype(object)
        for r in np.flatnonzero(dates & fits):
            out.iat[r] = pd.Timestamp(when[r])
        return out
    if kinds == {KIND_INTEGER}:
        values = grid.integer[c].astype(np.int64)
        if present.all():
            return pd.Series(values)
        return pd.Series(pd.arrays.IntegerArray(values, ~present))
    if kinds and kinds <= {KIND_INTEGER, KIND_NUMBER}:
        values = np.where(kind == KIND_INTEGER, grid.integer[c], grid.number[c])
        values[~present] = np.nan
        return pd.Series(values)
    out = grid.table[:, c].copy()  # the strings of text cells, None elsewhere
    ints = kind == KIND_INTEGER
    nums = kind == KIND_NUMBER
    out[ints] = grid.integer[c][ints].astype(np.int64)
    out[nums] = grid.number[c][nums]
    return pd.Series(out, dtype=object)


def _unique(names: list[str]) -> list[str]:
    """Makes repeated header names unique as pandas.read_csv does: "x", "x.1"."""
    seen: dict[str, int] = {}
    out = []
    taken = set(names)
    for name in names:
        if name in seen:
            n = seen[name]
            while f"{name}.{n}" in taken:
                n += 1
            seen[name] = n + 1
            name = f"{name}.{n}"
            taken.add(name)
        else:
            seen[name] = 1
        out.append(name)
    return out


#: What ``header`` takes: no header (False, 0), the first row (True, 1), or
#: the row of that number, from 1 as qpwcat numbers rows.
Header = Union[bool, int]


def _header_row(header: Header) -> int:
    """The 1-based row that names the columns, 0 for none."""
    if isinstance(header, bool):
        return int(header)
    if not isinstance(header, int) or header < 0:
        raise ValueError(f"header must be True, False or a row number from 1, not {header!r}")
    return header


def _frame(
    nb: NativeNotebook,
    index: int,
    raw: bool,
    header: Header,
    encoding: str,
    threads: int = 1,
    dates: bool = False,
) -> pd.DataFrame:
    """Sheet ``index`` of an open notebook as read_sheet returns it."""
    header_row = _header_row(header)
    _, _, rows, cols = nb.sheet_info(index)
    letters = [nb.column_name(index, c) for c in range(cols)]
    if not raw:
        mode = _native.TEXT_RENDERED
    else:
        # With a header every cell needs its text: the first row names the columns.
        mode = _native.TEXT_RAW if header else _native.TEXT_LABELS
    grid = nb.read(index, mode, encoding, values=raw, threads=threads, dates=raw and dates)
    names = letters
    if header_row:
        # The rows above the header are not data either; a header below the
        # last row names nothing and leaves no row.
        first = grid.table[header_row - 1] if header_row <= rows else [None] * cols
        names = _unique([letters[c] if first[c] is None else first[c] for c in range(cols)])
        grid = grid.rows_from(min(header_row, rows))
        if raw:
            # Below the header only the text cells keep their strings.
            grid.table[grid.kind.T != KIND_TEXT] = None
    if not raw:
        # Every cell is a string or None: one block of objects, no copy.
        return pd.DataFrame(grid.table, columns=names)
    frame = pd.DataFrame({c: _column(grid, c) for c in range(cols)})
    frame.columns = pd.Index(names, dtype=object)
    if cols == 0:
        frame.index = pd.RangeIndex(grid.kind.shape[1])
    return frame


def _formula_frame(
    nb: NativeNotebook, index: int, header: Header, encoding: str, like: pd.DataFrame
) -> pd.DataFrame:
    """The formulas of sheet ``index`` in a frame shaped as ``like``: each
    formula cell's formula in today's syntax, None elsewhere (and where a
    formula cannot be translated)."""
    _, _, rows, cols = nb.sheet_info(index)
    table = np.full((rows, cols), None, dtype=object)
    for row, col, translated, text in nb.formulas(index, encoding):
        if translated and row < rows and col < cols:
            table[row, col] = text
    # The header's rows, as _frame drops them.
    table = table[min(_header_row(header), rows):]
    return pd.DataFrame(table, columns=like.columns, index=like.index)


def _threads(threads: Optional[int]) -> int:
    """The count for the library: 0 asks it for one thread per processor."""
    if threads is None:
        return 0
    if isinstance(threads, bool) or not isinstance(threads, int) or threads < 1:
        raise ValueError(f"threads must be a positive whole number, not {threads!r}")
    return threads


def read_sheet(
    source: Source,
    sheet: SheetKey = 0,
    raw: bool = False,
    header: Header = False,
    encoding: str = DEFAULT_ENCODING,
    threads: Optional[int] = None,
    dates: bool = False,
    salvage: bool = False,
    formulas: bool = False,
) -> Union[pd.DataFrame, tuple[pd.DataFrame, pd.DataFrame]]:
    """Reads one sheet of a notebook into a DataFrame.

    :param source: the notebook: a path, or its bytes.
    :param sheet: the sheet's 0-based index (negative counts from the end) or its name.
    :param raw: ``False`` (the default): every cell as the text its display
        format shows, the same text as ``qpwcat`` writes, in an object column.
        ``True``: the values as stored, integers as ``int64`` (``Int64`` when
        the column has empty cells), numbers as ``float64``, and columns that
        mix text with numbers as objects (``int``, ``float``, ``str``).
    :param header: take the column names from a row (empty cells keep their
        letters; repeated names get ".1", ".2"): ``True`` or 1 the first row,
        N the row numbered N as qpwcat shows it (from 1). That row and the
        rows above it are then not data. Without it (``False``, the
        default) the columns are named by their letters, "A", "B", ...
    :param encoding: the notebook's text encoding; bytes it does not define
        become U+FFFD, as with ``qpwcat --encoding``.
    :param threads: how many threads read a large sheet, each taking bands of
        its rows in turn (``None``, the default: one per processor; a small
        sheet is read by one). The result is the same for any number.
    :param dates: with ``raw=True``, numbers shown as dates or times come back
        as ``datetime64[ns]`` (days from 30 December 1899, to the
        microsecond; a column that mixes them with other values holds
        ``Timestamp`` objects, and a date outside the years 1678 to 2261
        keeps its number). Without it they are the stored numbers.
    :param salvage: read what is whole of a damaged notebook, as ``qpwcat
        --salvage`` does: the sheets before the damage, and of the damaged
        sheet its rows that are whole in every column. A
        :class:`SalvagedNotebook` warning says where the data ends, and the
        frame's ``attrs["damage"]`` holds the :class:`Damage`.
    :param formulas: also return the sheet's formulas.
    :returns: one row per row of the sheet, one column per column; empty cells
        are missing values (``None``, ``NaN`` or ``pd.NA`` by column type).
        With ``formulas``, a pair: that frame, and one of the same shape
        holding each formula cell's formula in today's spreadsheet syntax
        (``"=A2*B2"``) and None elsewhere, also where a formula cannot be
        translated (``qpwcat -f json`` says why).
    :raises QpwError: or one of its subclasses when the notebook cannot be read.
    :raises IndexError, KeyError: when there is no such sheet (of a salvaged
        notebook: :class:`DamagedNotebook`, when the sheet is not readable).
    """
    with NativeNotebook(source, salvage) as nb:
        index = _sheet_index(nb, sheet, encoding)
        frame = _frame(nb, index, raw, header, encoding, _threads(threads), dates)
        _warn_if_damaged(nb, frame)
        if not formulas:
            return frame
        return frame, _formula_frame(nb, index, header, encoding, frame)


def read_sheets(
    source: Source,
    raw: bool = False,
    header: Header = False,
    encoding: str = DEFAULT_ENCODING,
    threads: Optional[int] = None,
    dates: bool = False,
    salvage: bool = False,
) -> dict[str, pd.DataFrame]:
    """Reads every sheet of a notebook, as :func:`read_sheet` reads one,
    each large sheet on ``threads`` threads.

    :returns: the DataFrames by sheet name, in the notebook's order, one for
        every sheet. A name met again is given its 1-based sheet number,
        ``"Data (3)"``, and that again while the key is taken.
    """
    with NativeNotebook(source, salvage) as nb:
        frames: dict[str, pd.DataFrame] = {}
        for s in _sheet_infos(nb, encoding):
            key = s.name
            while key in frames:
                key = f"{key} ({s.index + 1})"
            frames[key] = _frame(nb, s.index, raw, header, encoding, _threads(threads), dates)
        _warn_if_damaged(nb)
        return frames


def info(source: Source, encoding: str = DEFAULT_ENCODING, salvage: bool = False) -> NotebookInfo:
    """Opens a notebook and describes its sheets and its generation, without
    reading their cells; with ``salvage``, what is readable of a damaged one.

    :raises QpwError: or one of its subclasses when the notebook cannot be read.
    """
    with NativeNotebook(source, salvage) as nb:
        return NotebookInfo(nb.path, _sheet_infos(nb, encoding), nb.generation(), _damage(nb))


#: The rows iter_sheet_rows reads at a time.
ROWS_PER_READ = 1024


def iter_sheet_rows(
    source: Source,
    sheet: SheetKey = 0,
    raw: bool = False,
    encoding: str = DEFAULT_ENCODING,
    salvage: bool = False,
) -> Iterator[list[str]]:
    """Yields the rows of a sheet as lists of strings, every cell as text
    (rendered, or as stored with ``raw=True``), "" for an empty cell: the
    fields that ``qpwcat -f csv`` writes. The rows are read as the filter
    delivers them, :data:`ROWS_PER_READ` at a time, so memory stays bounded
    for a sheet of any size; the notebook stays open until the last row."""
    with NativeNotebook(source, salvage) as nb:
        index = _sheet_index(nb, sheet, encoding)
        mode = _native.TEXT_RAW if raw else _native.TEXT_RENDERED
        first = 0
        while True:
            grid = nb.read_rows(index, first, ROWS_PER_READ, mode, encoding)
            rows = grid.kind.shape[1]
            if rows == 0 or grid.kind.shape[0] == 0:
                break
            yield from _fields(grid)
            first += rows
        _warn_if_damaged(nb)


def _text_rows(nb: NativeNotebook, index: int, raw: bool, encoding: str) -> list[list[str]]:
    """The rows of a sheet as the fields qpwcat writes: "" for an empty cell."""
    grid = nb.read(index, _native.TEXT_RAW if raw else _native.TEXT_RENDERED, encoding, False)
    return _fields(grid)


def _fields(grid: Grid) -> list[list[str]]:
    """A grid's rows as the fields qpwcat writes: "" for an empty cell."""
    if grid.table.shape[1] == 0:
        return []  # no position to walk: no line, as qpwcat writes none
    table = grid.table.copy()
    table[grid.kind.T == KIND_EMPTY] = ""
    return table.tolist()
