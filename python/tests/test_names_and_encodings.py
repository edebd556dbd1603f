"""Names, keys and encodings as a careless or hostile caller gives them:
every encoding that qpwcat accepts reads the same text in Python, names come
out exactly as qpwcat writes them, NUL bytes never cut a path or a name, and
no sheet is lost to a clash of keys."""

from __future__ import annotations

import json
import struct
from pathlib import Path
from typing import Any, Callable, Union

import pytest
from conftest import nb, parse_csv

import qpwfilter


def label(col: int, row: int, text: bytes) -> bytes:
    return nb.record(nb.LABEL, struct.pack("<BBHH", col, 0, row, 0) + b"'" + text + b"\0")


def cell(col: int, value: Union[bytes, float]) -> bytes:
    """A label of stored bytes, or a number, in row 1."""
    if isinstance(value, bytes):
        return label(col, 0, value)
    return nb.record(nb.NUMBER, struct.pack("<BBHHd", col, 0, 0, 0, value))


def raw_sheet(number: int, name: bytes, labels: list[Union[bytes, float]]) -> bytes:
    """A sheet of one row of labels given as stored bytes (and numbers),
    under a name given as stored bytes."""
    index = b"".join(struct.pack("<HHH", c, 0, 0) for c in range(len(labels)))
    return b"".join(
        [nb.record(nb.SHEET_START, bytes([number])), nb.record(nb.SHEET_NAME, name + b"\0"),
         nb.record(nb.COLUMN_INDEX, index)]
        + [cell(c, value) for c, value in enumerate(labels)]
        + [nb.record(nb.SHEET_END)]
    )


def raw_notebook(*sheets: bytes) -> bytes:
    return nb.begin() + b"".join(sheets) + nb.record(nb.TERMINAL)


# Text without NUL bytes (a label ends at its first): ASCII pairs that wide
# encodings read as one character, an odd byte left over, accents, bytes
# that are no UTF-8 and a cut UTF-8 sequence.
LABELS = [b"abcd", b"abc", b"\xe9t\xe9", b"ab\xe2\x82cd", b"\xff\xfe\x41\x42"]
NAME = b"ab\xe2\x82cd\x81"


@pytest.mark.parametrize(
    "encoding", ["UTF-16", "UTF-16LE", "UTF-32", "UTF-8", "CP1252", "ISO-8859-1", "CP437", "SHIFT_JIS"]
)
def test_text_and_names_as_qpwcat_shows_them(
    write_notebook: Callable[[str, bytes], Path], qpwcat: Any, encoding: str
) -> None:
    # The number's shown text is the library's own, in no notebook encoding.
    path = write_notebook("book.wb1", raw_notebook(raw_sheet(0, NAME, [*LABELS, 1.5])))
    shown = qpwcat("--encoding", encoding, path)
    assert shown.returncode == 0, shown.stderr
    frame = qpwfilter.read_sheet(path, encoding=encoding)
    assert [list(frame.iloc[0])] == parse_csv(shown.stdout)
    assert list(qpwfilter.iter_sheet_rows(path, encoding=encoding)) == parse_csv(shown.stdout)
    described = qpwcat("--info", "-f", "json", "--encoding", encoding, path)
    names = [s["name"] for s in json.loads(described.stdout)["sheets"]]
    assert qpwfilter.info(path, encoding=encoding).sheet_names == names
    # The name found by itself, as qpwcat's -s finds it.
    assert qpwfilter.read_sheet(path, sheet=names[0], encoding=encoding).shape == frame.shape


def test_nul_bytes_never_cut_a_path_or_a_name(
    write_notebook: Callable[[str, bytes], Path]
) -> None:
    path = write_notebook("nulx", raw_notebook(raw_sheet(0, b"Data", [b"x"])))
    for given in (f"{path}\0.secret", Path(f"{path}\0.secret")):
        with pytest.raises(ValueError, match="null"):
            qpwfilter.read_sheet(given)
    with pytest.raises(ValueError, match="null"):
        qpwfilter.read_sheet(path, sheet="Data\0hidden")


def test_a_name_the_encoding_cannot_hold_is_no_sheet(
    write_notebook: Callable[[str, bytes], Path]
) -> None:
    path = write_notebook("book.wb1", raw_notebook(raw_sheet(0, b"Data", [b"x"])))
    with pytest.raises(KeyError, match="no sheet named"):
        qpwfilter.read_sheet(path, sheet="\u20ac uro", encoding="latin-1")
    with pytest.raises(KeyError, match="no sheet named"):
        qpwfilter.read_sheet(path, sheet="Elsewhere")


def test_read_sheets_keeps_every_sheet(write_notebook: Callable[[str, bytes], Path]) -> None:
    """Sheet 3 shares sheet 1's name, and the key that gives it, "Data (3)",
    is sheet 2's name: three frames all the same."""
    path = write_notebook(
        "book.wb1",
        raw_notebook(raw_sheet(0, b"Data", [b"one"]), raw_sheet(1, b"Data (3)", [b"two"]),
                     raw_sheet(2, b"Data", [b"three"])),
    )
    frames = qpwfilter.read_sheets(path)
    assert list(frames) == ["Data", "Data (3)", "Data (3) (3)"]
    assert [f.iloc[0, 0] for f in frames.values()] == ["one", "two", "three"]
