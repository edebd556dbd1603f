"""ctypes bindings of the host library's C interface (``host_c.h``).

The shared library ``libqpwhost.so`` is built with the package and sits
beside this module; ``QPWFILTER_LIBRARY`` names another one to load
instead. Everything here is private: :mod:`qpwfilter` is the interface.
"""

from __future__ import annotations

import codecs
import ctypes
import functools
import os
import sys
from pathlib import Path
from typing import Callable, Optional, Union

import numpy as np

from . import errors
from .errors import QpwError

# The constants and structures of host_c.h, each under its C name without
# the QPW_ (QPWHOST_) prefix; a test compares every one with the header as
# a C compiler reads it.
INTERFACE_VERSION = 7

# Status codes (qpw_status).
OK = 0
ERR_UNREADABLE = 1
ERR_NOT_NOTEBOOK = 2
ERR_WRONG_VERSION = 3
ERR_PASSWORD = 4
ERR_DAMAGED = 5
ERR_NO_MEMORY = 6
ERR_ARGUMENT = 7
ERR_INTERNAL = 8
ERR_OUTPUT = 9

# Cell kinds and text modes.
KIND_EMPTY, KIND_INTEGER, KIND_NUMBER, KIND_TEXT, KIND_DATE = 0, 1, 2, 3, 4
TEXT_LABELS, TEXT_RAW, TEXT_RENDERED = 0, 1, 2
READ_DATE_KIND = 0x100
OPEN_SALVAGE = 1
NO_TEXT = 0xFFFFFFFF

# What qpw_write_delimited writes.
DELIMITED_TSV, DELIMITED_RAW, DELIMITED_CRLF = 1, 2, 4

#: The exception of each status that reports a failure to read; any other
#: failing status but ERR_ARGUMENT and ERR_OUTPUT raises QpwError itself.
_ERRORS: dict[int, type[QpwError]] = {
    ERR_UNREADABLE: errors.UnreadableFile,
    ERR_NOT_NOTEBOOK: errors.NotANotebook,
    ERR_WRONG_VERSION: errors.NotANotebook,
    ERR_PASSWORD: errors.PasswordProtected,
    ERR_DAMAGED: errors.DamagedNotebook,
    ERR_NO_MEMORY: errors.OutOfMemory,
}


class _SheetInfo(ctypes.Structure):
    _c_name_ = "qpw_sheet_info"
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("number", ctypes.c_uint32),
        ("rows", ctypes.c_uint32),
        ("columns", ctypes.c_uint32),
    ]


class _Formula(ctypes.Structure):
    _c_name_ = "qpw_formula"
    _fields_ = [
        ("row", ctypes.c_uint32),
        ("column", ctypes.c_uint32),
        ("translated", ctypes.c_uint32),
    ]


class _Column(ctypes.Structure):
    _c_name_ = "qpw_column"
    _fields_ = [
        ("kind", ctypes.c_void_p),
        ("integer", ctypes.c_void_p),
        ("number", ctypes.c_void_p),
        ("text", ctypes.c_void_p),
    ]


def _library_name() -> str:
    """The file name of the shared library on this system."""
    if sys.platform == "win32":
        return "qpwhost.dll"
    if sys.platform == "darwin":
        return "libqpwhost.dylib"
    return "libqpwhost.so"


def _load() -> ctypes.CDLL:
    """Loads the library, declares its routines and checks its interface version."""
    path = os.environ.get("QPWFILTER_LIBRARY") or str(Path(__file__).with_name(_library_name()))
    try:
        lib = ctypes.CDLL(path)
    except OSError as e:
        raise ImportError(f"qpwfilter: cannot load its library {path}: {e}") from e
    p, u32, i = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int
    signatures: dict[str, tuple[object, list[object]]] = {
        "qpw_interface_version": (i, []),
        "qpw_last_error": (ctypes.c_char_p, []),
        "qpw_last_notes": (ctypes.c_char_p, []),
        "qpw_status_name": (ctypes.c_char_p, [i]),
        "qpw_status_exit_code": (i, [i]),
        "qpw_open_path": (i, [ctypes.c_char_p, ctypes.POINTER(p)]),
        "qpw_open_bytes": (i, [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(p)]),
        "qpw_open_path_flags": (i, [ctypes.c_char_p, u32, ctypes.POINTER(p)]),
        "qpw_open_bytes_flags": (i, [ctypes.c_char_p, ctypes.c_size_t, u32, ctypes.POINTER(p)]),
        "qpw_damage": (
            i, [p, ctypes.POINTER(u32), ctypes.POINTER(u32), ctypes.POINTER(ctypes.c_char_p)]
        ),
        "qpw_generation": (i, [p, ctypes.POINTER(ctypes.c_char_p)]),
        "qpw_read_rows": (
            i, [p, u32, u32, u32, ctypes.POINTER(_Column), u32, i, ctypes.POINTER(u32)]
        ),
        "qpw_close": (None, [p]),
        "qpw_sheet_count": (u32, [p]),
        "qpw_sheet_info_get": (i, [p, u32, ctypes.POINTER(_SheetInfo)]),
        "qpw_find_sheet": (i, [p, ctypes.c_char_p, ctypes.POINTER(u32)]),
        "qpw_column_name": (i, [p, u32, u32, ctypes.POINTER(ctypes.c_char_p)]),
        "qpw_read_sheet": (i, [p, u32, u32, ctypes.POINTER(_Column), u32, i]),
        "qpw_read_sheet_threads": (i, [p, u32, u32, ctypes.POINTER(_Column), u32, i, u32]),
        "qpw_write_xlsx": (i, [p, ctypes.c_char_p, ctypes.c_char_p, i]),
        "qpw_sheet_formulas": (
            i,
            [p, u32, ctypes.c_char_p, ctypes.POINTER(ctypes.POINTER(_Formula)), ctypes.POINTER(u32)],
        ),
        "qpw_write_delimited": (i, [p, u32, ctypes.c_char_p, ctypes.c_char_p, i]),
        "qpw_text_block": (
            i,
            [
                p,
                ctypes.POINTER(p),
                ctypes.POINTER(ctypes.c_size_t),
                ctypes.POINTER(ctypes.POINTER(ctypes.c_uint64)),
                ctypes.POINTER(u32),
            ],
        ),
        "qpw_names_new": (i, [ctypes.POINTER(p)]),
        "qpw_names_free": (None, [p]),
        "qpw_names_claim": (
            i,
            [
                p,
                ctypes.c_char_p,
                ctypes.POINTER(ctypes.c_char_p),
                ctypes.POINTER(u32),
                u32,
                ctypes.c_char_p,
                ctypes.POINTER(ctypes.c_char_p),
                ctypes.POINTER(i),
            ],
        ),
    }
    # The version first: a library of another version may lack a routine.
    lib.qpw_interface_version.restype = i
    lib.qpw_interface_version.argtypes = []
    version = lib.qpw_interface_version()
    if version != INTERFACE_VERSION:
        raise ImportError(
            f"qpwfilter: {path} has interface version {version}, expected {INTERFACE_VERSION}"
        )
    for name, (restype, argtypes) in signatures.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
    return lib


_lib = _load()


def _raise(status: int, path: Optional[str]) -> None:
    """Raises the exception of a failed call's status, with its message."""
    message = (_lib.qpw_last_error() or b"").decode("utf-8", "replace")
    code = (_lib.qpw_status_name(status) or b"unknown").decode("ascii")
    if status == ERR_ARGUMENT:
        raise ValueError(message)
    if status == ERR_OUTPUT:
        raise OSError(message)
    raise _ERRORS.get(status, QpwError)(message, path, code)


def _replace_one_byte(error: UnicodeError) -> tuple[str, int]:
    """Decoding errors as qpwcat meets them: each byte that does not decode
    becomes one U+FFFD and decoding goes on at the next byte, where the
    codec's own "replace" may take several bytes for one U+FFFD."""
    if not isinstance(error, UnicodeDecodeError):
        raise error
    return "\ufffd", error.start + 1


#: The error handler that decodes the notebook's text as qpwcat does.
REPLACE = "qpwfilter.replace"
codecs.register_error(REPLACE, _replace_one_byte)


def decode(data: bytes, encoding: str) -> str:
    """The notebook's text ``data`` in ``encoding`` as qpwcat converts it."""
    return data.decode(encoding, REPLACE)


@functools.lru_cache(maxsize=None)
def _ascii_compatible(encoding: str) -> bool:
    """True when ``encoding`` reads the bytes 0..127 as ASCII does, so that
    text of such bytes alone can take the faster ASCII decoder."""
    return decode(bytes(range(128)), encoding) == "".join(map(chr, range(128)))


@functools.lru_cache(maxsize=None)
def _splits_at_nul(encoding: str) -> bool:
    """True when NUL-ended strings in ``encoding`` decode together as they
    do one by one: encodings of one byte a character, and UTF-8, whose NUL
    byte is always a character of its own. Wide (UTF-16, UTF-32), multi-byte
    and stateful encodings are decoded string by string."""
    name = codecs.lookup(encoding).name
    if name == "utf-8":
        return True
    every = bytes(range(256))
    return _ascii_compatible(encoding) and decode(every, encoding) == "".join(
        decode(bytes([b]), encoding) for b in every
    )


class Grid:
    """One sheet read into arrays.

    :ivar kind: the QPW_KIND_* of every cell, shape (columns, rows).
    :ivar integer: the integer cells' values, shape (columns, rows), or None.
    :ivar number: the number cells' values, shape (columns, rows), or None.
    :ivar table: objects of shape (rows, columns): each cell's string where
        the text mode gave it one, None elsewhere.
    """

    def __init__(
        self,
        kind: np.ndarray,
        integer: Optional[np.ndarray],
        number: Optional[np.ndarray],
        table: np.ndarray,
    ) -> None:
        self.kind = kind
        self.integer = integer
        self.number = number
        self.table = table

    def rows_from(self, first: int) -> "Grid":
        """The same grid without its rows before ``first``."""
        return Grid(
            self.kind[:, first:],
            None if self.integer is None else self.integer[:, first:],
            None if self.number is None else self.number[:, first:],
            self.table[first:],
        )

    def first_rows(self, count: int) -> "Grid":
        """The same grid with only its first ``count`` rows."""
        return Grid(
            self.kind[:, :count],
            None if self.integer is None else self.integer[:, :count],
            None if self.number is None else self.number[:, :count],
            self.table[:count],
        )


class NativeNotebook:
    """An open notebook: the handle of ``qpw_open_path`` or ``qpw_open_bytes``.

    Closes its handle on :meth:`close`, on leaving a ``with`` block, or when
    collected. Not to be used from two threads at once.
    """

    def __init__(
        self,
        source: Union[str, os.PathLike[str], bytes, bytearray, memoryview],
        salvage: bool = False,
    ) -> None:
        handle = ctypes.c_void_p()
        flags = OPEN_SALVAGE if salvage else 0
        if isinstance(source, (bytes, bytearray, memoryview)):
            self.path: Optional[str] = None
            data = bytes(source)
            status = _lib.qpw_open_bytes_flags(data, len(data), flags, ctypes.byref(handle))
        else:
            self.path = os.fspath(source)
            encoded = os.fsencode(self.path)
            # The C side would stop at the NUL and open another file.
            if b"\0" in encoded:
                raise ValueError(f"embedded null byte in the path {self.path!r}")
            status = _lib.qpw_open_path_flags(encoded, flags, ctypes.byref(handle))
        if status != OK:
            _raise(status, self.path)
        self._handle: Optional[int] = handle.value

    def __enter__(self) -> "NativeNotebook":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def close(self) -> None:
        """Frees the handle; the notebook cannot be used afterwards."""
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            _lib.qpw_close(handle)

    def _h(self) -> int:
        """The open handle; ValueError once closed."""
        if not self._handle:
            raise ValueError("the notebook is closed")
        return self._handle

    def damage(self) -> Optional[tuple[int, int, str]]:
        """Where the data of a notebook opened to salvage it ends: (the
        0-based sheet, the rows kept of it, the reason), or None."""
        sheet, rows, reason = ctypes.c_uint32(), ctypes.c_uint32(), ctypes.c_char_p()
        status = _lib.qpw_damage(
            self._h(), ctypes.byref(sheet), ctypes.byref(rows), ctypes.byref(reason)
        )
        if status == OK:
            return None
        if status != ERR_DAMAGED:
            _raise(status, self.path)
        return sheet.value, rows.value, (reason.value or b"").decode("utf-8", "replace")

    def generation(self) -> str:
        """The generation as qpwcat --info names it: "version 0x1001", ..."""
        text = ctypes.c_char_p()
        status = _lib.qpw_generation(self._h(), ctypes.byref(text))
        if status != OK:
            _raise(status, self.path)
        return (text.value or b"").decode("ascii", "replace")

    def sheet_count(self) -> int:
        """The number of sheets."""
        return int(_lib.qpw_sheet_count(self._h()))

    def sheet_info(self, index: int) -> tuple[bytes, int, int, int]:
        """(name as stored, number, rows, columns) of sheet ``index``."""
        info = _SheetInfo()
        status = _lib.qpw_sheet_info_get(self._h(), index, ctypes.byref(info))
        if status != OK:
            _raise(status, self.path)
        return info.name or b"", info.number, info.rows, info.columns

    def column_name(self, sheet: int, column: int) -> str:
        """The letters of a column ("A" .. "IV")."""
        name = ctypes.c_char_p()
        status = _lib.qpw_column_name(self._h(), sheet, column, ctypes.byref(name))
        if status != OK:
            _raise(status, self.path)
        return (name.value or b"").decode("ascii")

    def find_sheet(self, name: bytes) -> Optional[int]:
        """The index of the first sheet called ``name`` (as stored), or None.

        :raises ValueError: when ``name`` holds a NUL byte, which no stored
            name does (the C side would stop at it and find another sheet).
        """
        if b"\0" in name:
            raise ValueError(f"embedded null byte in the sheet name {name!r}")
        index = ctypes.c_uint32()
        status = _lib.qpw_find_sheet(self._h(), name, ctypes.byref(index))
        if status == ERR_ARGUMENT:
            return None
        if status != OK:
            _raise(status, self.path)
        return int(index.value)

    def _write(self, encoding: str, call: Callable[[bytes], int]) -> None:
        """Runs ``call`` with the iconv name of ``encoding``, a Python codec
        name: iconv knows the codecs' canonical names, some with "-" for "_"
        (euc_jp: EUC-JP). OSError when the file cannot be written,
        ValueError for an encoding iconv does not know."""
        name = codecs.lookup(encoding).name
        for candidate in dict.fromkeys([name, name.replace("_", "-")]):
            status = call(candidate.encode("ascii"))
            if status != ERR_ARGUMENT or b"encoding" not in (_lib.qpw_last_error() or b""):
                break
        if status != OK:
            _raise(status, self.path)

    def formulas(self, sheet: int, encoding: str) -> list[tuple[int, int, bool, str]]:
        """The formula cells of sheet ``sheet``, row by row: (row, column,
        translated, the formula or the reason it is not translated). Sheet
        names and text constants are decoded from ``encoding``."""
        entries = ctypes.POINTER(_Formula)()
        count = ctypes.c_uint32()
        self._write(
            encoding,
            lambda iconv: _lib.qpw_sheet_formulas(
                self._h(), sheet, iconv, ctypes.byref(entries), ctypes.byref(count)
            ),
        )
        texts = self._strings("utf-8", np.ones(count.value, dtype=bool))
        return [
            (entries[k].row, entries[k].column, bool(entries[k].translated), texts[k])
            for k in range(count.value)
        ]

    def write_xlsx(self, target: str, encoding: str, raw: bool) -> list[str]:
        """Writes every sheet as an .xlsx workbook to ``target``, in place,
        with the C++ writer of ``qpwcat -f xlsx``. Returns what the writer
        changed so that the workbook holds the cells (texts cut, characters
        replaced), one line each, as qpwcat says it."""
        self._write(
            encoding,
            lambda iconv: _lib.qpw_write_xlsx(self._h(), os.fsencode(target), iconv, int(raw)),
        )
        return (_lib.qpw_last_notes() or b"").decode("utf-8", "replace").splitlines()

    def write_delimited(
        self, index: int, target: str, fmt: str, raw: bool, encoding: str, crlf: bool = False
    ) -> None:
        """Writes sheet ``index`` as CSV or TSV (``fmt``) to ``target``, in
        place, with the bytes that ``qpwcat -f csv`` (``-f tsv``) writes."""
        flags = (DELIMITED_TSV if fmt == "tsv" else 0) | (DELIMITED_RAW if raw else 0)
        flags |= DELIMITED_CRLF if crlf else 0
        self._write(
            encoding,
            lambda iconv: _lib.qpw_write_delimited(
                self._h(), index, os.fsencode(target), iconv, flags
            ),
        )

    def read(
        self,
        sheet: int,
        text_mode: int,
        encoding: str,
        values: bool = True,
        threads: int = 1,
        dates: bool = False,
    ) -> Grid:
        """Reads sheet ``sheet`` in full: the kinds, the values when ``values``,
        and the strings of ``text_mode`` decoded by ``encoding`` (undefined
        bytes become U+FFFD); a large sheet on up to ``threads`` threads
        (0: one per processor). With ``dates``, numbers shown as dates or
        times are of KIND_DATE."""
        _, _, rows, cols = self.sheet_info(sheet)
        kind, integer, number, columns = self._arrays(cols, rows, values)
        mode = text_mode | (READ_DATE_KIND if dates else 0)
        status = _lib.qpw_read_sheet_threads(self._h(), sheet, rows, columns, cols, mode, threads)
        if status != OK:
            _raise(status, self.path)
        return self._grid(kind, integer, number, text_mode, encoding)

    def read_rows(
        self, sheet: int, first: int, rows: int, text_mode: int, encoding: str
    ) -> Grid:
        """Rows ``first`` to ``first + rows - 1`` of sheet ``sheet``, as
        :meth:`read` gives them without values; fewer at the end of the
        sheet, none past it. Reading on from where the last call ended
        continues the walk, so a sheet read a band at a time is walked once."""
        _, _, _, cols = self.sheet_info(sheet)
        kind, integer, number, columns = self._arrays(cols, rows, False)
        read = ctypes.c_uint32()
        status = _lib.qpw_read_rows(
            self._h(), sheet, first, rows, columns, cols, text_mode, ctypes.byref(read)
        )
        if status != OK:
            _raise(status, self.path)
        return self._grid(kind, integer, number, text_mode, encoding).first_rows(read.value)

    @staticmethod
    def _arrays(
        cols: int, rows: int, values: bool
    ) -> tuple[np.ndarray, Optional[np.ndarray], Optional[np.ndarray], ctypes.Array]:
        """The arrays a read fills, and the columns that point into them."""
        kind = np.empty((cols, rows), dtype=np.uint8)
        integer = np.empty((cols, rows), dtype=np.int32) if values else None
        number = np.empty((cols, rows), dtype=np.float64) if values else None
        columns = (_Column * max(cols, 1))()
        for c in range(cols):
            columns[c].kind = kind[c].ctypes.data
            if integer is not None and number is not None:
                columns[c].integer = integer[c].ctypes.data
                columns[c].number = number[c].ctypes.data
        return kind, integer, number, columns

    def _grid(
        self,
        kind: np.ndarray,
        integer: Optional[np.ndarray],
        number: Optional[np.ndarray],
        text_mode: int,
        encoding: str,
    ) -> Grid:
        """The grid of a read: the strings of the text block put in place."""
        cols, rows = kind.shape
        # The text block lists the strings in the order of the walk, row by
        # row, for exactly the cells the mode gives one: their places follow
        # from the kinds, and no per-cell index is needed.
        walk = kind.T.ravel()
        has_text = walk == KIND_TEXT if text_mode == TEXT_LABELS else walk != KIND_EMPTY
        # Only labels are in the notebook's encoding; the text the library
        # renders for numbers is its own, ASCII.
        strings = self._strings(encoding, walk[has_text] == KIND_TEXT)
        if len(strings) == walk.size:
            table = strings
        else:
            table = np.full(walk.size, None, dtype=object)
            table[has_text] = strings
        return Grid(kind, integer, number, table.reshape(rows, cols))

    def _strings(self, encoding: str, labels: np.ndarray) -> np.ndarray:
        """The strings of the text block in the order of the walk, decoded:
        where ``labels`` is true by ``encoding``, the others (numbers as
        the library renders them) as ASCII."""
        data = ctypes.c_void_p()
        size = ctypes.c_size_t()
        offsets = ctypes.POINTER(ctypes.c_uint64)()
        count = ctypes.c_uint32()
        status = _lib.qpw_text_block(
            self._h(), ctypes.byref(data), ctypes.byref(size), ctypes.byref(offsets),
            ctypes.byref(count),
        )
        if status != OK:
            _raise(status, self.path)
        n = count.value
        if n == 0 or not data.value:
            return np.empty(0, dtype=object)
        block = ctypes.string_at(data.value, size.value)
        # Every string ends in NUL: where the encoding allows, one decode and
        # one split serve them all, unless a string holds a NUL of its own;
        # else the offsets decide.
        parts: list[str] = []
        if _splits_at_nul(encoding):
            ascii = block.isascii() and _ascii_compatible(encoding)
            text = block.decode("ascii") if ascii else decode(block, encoding)
            parts = text[:-1].split("\0")
        if len(parts) != n or not _ascii_compatible(encoding):
            ends = np.ctypeslib.as_array(offsets, shape=(n + 1,)).tolist()
            label = labels.tolist() if len(labels) == n else [True] * n
            parts = [
                decode(block[ends[i] : ends[i + 1] - 1], encoding if label[i] else "ascii")
                for i in range(n)
            ]
        return np.array(parts, dtype=object)


class OutputNames:
    """The names of the files that one run writes into a folder, by the
    rule of ``qpwcat -o FOLDER`` (the ``qpw_names`` of ``host_c.h``): every
    output gets its own name, claims made in the same order give the same
    names."""

    def __init__(self) -> None:
        handle = ctypes.c_void_p()
        status = _lib.qpw_names_new(ctypes.byref(handle))
        if status != OK:
            _raise(status, None)
        self._handle: Optional[int] = handle.value

    def __del__(self) -> None:
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            _lib.qpw_names_free(handle)

    def claim(
        self, path: str, sheets: list[tuple[str, int]], extension: str
    ) -> list[tuple[str, bool]]:
        """The names of one notebook's outputs: one per (name, 1-based
        number) of ``sheets``, or one for the whole notebook when it is
        empty; each with whether another output of the run had its plain
        name."""
        count = len(sheets)
        names = (ctypes.c_char_p * max(count, 1))(
            *[name.encode("utf-8") for name, _ in sheets]
        )
        numbers = (ctypes.c_uint32 * max(count, 1))(*[number for _, number in sheets])
        out = (ctypes.c_char_p * max(count, 1))()
        renamed = (ctypes.c_int * max(count, 1))()
        status = _lib.qpw_names_claim(
            self._handle, os.fsencode(path), names, numbers, count, extension.encode("ascii"),
            out, renamed,
        )
        if status != OK:
            _raise(status, path)
        return [
            (os.fsdecode(out[i] or b""), bool(renamed[i])) for i in range(max(count, 1))
        ]
