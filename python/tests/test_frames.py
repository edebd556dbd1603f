"""Sheets as DataFrames, checked against qpwcat's output of the same sheets."""

from __future__ import annotations

import math
from pathlib import Path
from typing import Any

import numpy as np
import pandas as pd
import pytest
from conftest import ROOT, nb, parse_csv, sample_notebooks

import qpwfilter

SAMPLES = sample_notebooks()

# A notebook of every kind of value, two sheets, text that needs quoting in
# CSV and characters beyond ASCII in the notebook's Windows-1252.
MIXED = nb.notebook(
    (
        "Values",
        [
            ["name", "count", "ratio", "note"],
            ["caf\u00e9", 3, 0.1, 'say "hi", then go'],
            ["\u20ac", -7, 1e300, None],
            [None, nb.BLANK, -0.0, "two\nlines"],
            ["last", 32767, 2.5, 17],
        ],
    ),
    ("Second", [[1, 2], [3, 4.75]]),
)


def cell_text_of(value: Any) -> str:
    """The CSV field a DataFrame value stands for: "" for a missing value."""
    if value is None or value is pd.NA or (isinstance(value, float) and math.isnan(value)):
        return ""
    return str(value)


def assert_raw_equal(frame: pd.DataFrame, rows: list[list[str]]) -> None:
    """Each value of the frame is the stored value of qpwcat --raw's field:
    integers exactly, numbers as the same double, text as the same string."""
    assert frame.shape == (len(rows), len(rows[0]) if rows else 0)
    for r, fields in enumerate(rows):
        for c, field in enumerate(fields):
            value = frame.iat[r, c]
            where = f"row {r} column {frame.columns[c]}"
            if isinstance(value, (int, np.integer)) and not isinstance(value, bool):
                assert str(int(value)) == field, where
            elif isinstance(value, (float, np.floating)) and not math.isnan(value):
                assert float(field) == float(value), where
                assert math.copysign(1, float(field)) == math.copysign(1, float(value)), where
            elif isinstance(value, str):
                assert value == field, where
            else:
                assert pd.isna(value) and field == "", where


def sheet_count(path: Path) -> int:
    return len(qpwfilter.info(path).sheets)


def sheets_of(paths: list[Path]) -> list[Any]:
    return [
        pytest.param(p, i, id=f"{p.name}-{i + 1}") for p in paths for i in range(sheet_count(p))
    ]


@pytest.fixture
def mixed(write_notebook: Any) -> Path:
    return write_notebook("mixed.wb1", MIXED)


def test_samples_are_there() -> None:
    names = {p.name for p in SAMPLES}
    assert {"testQuattro.wb1", "write_qpw.wb1", "testQuattro.wb2", "write_8.wb3",
            "write_9.qpw"} <= names


def test_qpw_frame_equals_its_twin() -> None:
    real = ROOT / "tests" / "data" / "real"
    assert qpwfilter.read_sheet(real / "write_9.qpw").equals(
        qpwfilter.read_sheet(real / "write_qpw.wb1"))


@pytest.mark.parametrize(("path", "sheet"), sheets_of(SAMPLES))
def test_raw_frame_equals_qpwcat_raw(qpwcat: Any, path: Path, sheet: int) -> None:
    out = qpwcat("--raw", "-f", "csv", "-s", sheet + 1, path)
    assert out.returncode == 0, out.stderr
    assert_raw_equal(qpwfilter.read_sheet(path, sheet=sheet, raw=True), parse_csv(out.stdout))


@pytest.mark.parametrize(("path", "sheet"), sheets_of(SAMPLES))
def test_rendered_frame_equals_qpwcat(qpwcat: Any, path: Path, sheet: int) -> None:
    out = qpwcat("-f", "csv", "-s", sheet + 1, path)
    assert out.returncode == 0, out.stderr
    frame = qpwfilter.read_sheet(path, sheet=sheet)
    assert (frame.dtypes == object).all()
    assert [[cell_text_of(v) for v in row] for row in frame.itertuples(index=False)] == parse_csv(
        out.stdout
    )


@pytest.mark.parametrize("raw", [False, True])
def test_built_notebook_equals_qpwcat(qpwcat: Any, mixed: Path, raw: bool) -> None:
    for sheet in (0, 1):
        out = qpwcat(*(["--raw"] if raw else []), "-f", "csv", "-s", sheet + 1, mixed)
        assert out.returncode == 0, out.stderr
        rows = parse_csv(out.stdout)
        frame = qpwfilter.read_sheet(mixed, sheet=sheet, raw=raw)
        if raw:
            assert_raw_equal(frame, rows)
        else:
            assert [[cell_text_of(v) for v in r] for r in frame.itertuples(index=False)] == rows


def test_raw_values_and_types(mixed: Path) -> None:
    frame = qpwfilter.read_sheet(mixed, raw=True, header=True)
    assert list(frame.columns) == ["name", "count", "ratio", "note"]
    assert str(frame["count"].dtype) == "Int64"  # integers and one blank cell
    assert frame["count"].tolist()[:2] == [3, -7] and frame["count"].isna().tolist()[2]
    assert frame["ratio"].dtype == np.float64
    assert frame["ratio"].tolist()[:2] == [0.1, 1e300]
    assert math.copysign(1, frame["ratio"][2]) == -1
    assert frame["name"].tolist() == ["caf\u00e9", "\u20ac", None, "last"]
    note = frame["note"].tolist()
    assert note[:2] == ['say "hi", then go', None] and note[2] == "two\nlines"
    assert note[3] == 17 and type(note[3]) is int  # text and numbers: Python objects


@pytest.mark.parametrize(
    ("column", "dtype", "values"),
    [
        ([1, 2, 3], "int64", [1, 2, 3]),
        ([1, None, 3], "Int64", [1, pd.NA, 3]),
        ([1, 2.5, nb.BLANK], "float64", [1.0, 2.5, np.nan]),
        (["a", 1, 2.5], "object", ["a", 1, 2.5]),
        ([None, nb.BLANK, None], "object", [None, None, None]),
    ],
    ids=["integers", "integers-with-gaps", "numbers", "mixed", "empty"],
)
def test_column_types(column: list[Any], dtype: str, values: list[Any]) -> None:
    # A first column of labels keeps the sheet's rows even where `column` has
    # no cell, and a last one keeps `column` in the used range even when it
    # holds no value.
    grid = [["r", v, "end"] for v in column]
    series = qpwfilter.read_sheet(nb.notebook(grid), raw=True)["B"]
    assert str(series.dtype) == dtype
    got = series.tolist()
    for g, v in zip(got, values):
        if v is None or v is pd.NA or (isinstance(v, float) and math.isnan(v)):
            assert pd.isna(g)
        else:
            kinds: Any = (int, np.integer) if isinstance(v, int) else type(v)
            assert g == v and isinstance(g, kinds) and not isinstance(g, (bool, np.floating))


def test_columns_named_by_letters_and_header_names(mixed: Path) -> None:
    assert list(qpwfilter.read_sheet(mixed).columns) == ["A", "B", "C", "D"]
    frame = qpwfilter.read_sheet(nb.notebook([["x", None, "x", 5], [1, 2, 3, 4]]), header=True)
    assert list(frame.columns) == ["x", "B", "x.1", "5"]
    assert frame.values.tolist() == [["1", "2", "3", "4"]]


@pytest.mark.parametrize(
    "header, columns, rows",
    [
        (1, ["title", "B"], [["", None], ["name", "n"], ["a", "1"], ["b", "2"]]),
        (3, ["name", "n"], [["a", "1"], ["b", "2"]]),
        (5, ["b", "2"], []),  # the last row: a header and no data
        (9, ["A", "B"], []),  # below the sheet: names from nothing, no rows
    ],
)
def test_header_from_a_row_below_the_first(header: int, columns: list[str],
                                           rows: list[list[Any]]) -> None:
    """A title above the header, as real notebooks have: the rows above the
    header row are not data, and the row numbers count from 1."""
    data = nb.notebook([["title", None], ["", None], ["name", "n"], ["a", 1], ["b", 2]])
    frame = qpwfilter.read_sheet(data, header=header)
    assert list(frame.columns) == columns
    assert [[None if pd.isna(v) else v for v in row] for row in frame.values.tolist()] == rows
    raw = qpwfilter.read_sheet(data, header=header, raw=True)
    assert list(raw.columns) == columns and len(raw) == len(rows)
    with pytest.raises(ValueError, match="header"):
        qpwfilter.read_sheet(data, header=-1)


def test_sheets_by_index_name_and_all(mixed: Path) -> None:
    second = qpwfilter.read_sheet(mixed, sheet="Second", raw=True)
    assert second.equals(qpwfilter.read_sheet(mixed, sheet=1, raw=True))
    assert second.equals(qpwfilter.read_sheet(mixed, sheet=-1, raw=True))
    assert second["B"].tolist() == [2.0, 4.75]
    frames = qpwfilter.read_sheets(mixed, raw=True)
    assert list(frames) == ["Values", "Second"]
    assert frames["Second"].equals(second)
    with pytest.raises(KeyError, match=r"'Third' \(sheets: Values, Second\)"):
        qpwfilter.read_sheet(mixed, sheet="Third")
    with pytest.raises(IndexError):
        qpwfilter.read_sheet(mixed, sheet=2)


def test_bytes_and_path_give_the_same_frame(mixed: Path) -> None:
    data = mixed.read_bytes()
    sources: list[Any] = [data, bytearray(data), memoryview(data), str(mixed)]
    for source in sources:
        assert qpwfilter.read_sheet(source, raw=True).equals(qpwfilter.read_sheet(mixed, raw=True))


def test_info_describes_sheets(mixed: Path) -> None:
    info = qpwfilter.info(mixed)
    assert info.path == str(mixed)
    assert info.sheet_names == ["Values", "Second"]
    assert [(s.rows, s.columns) for s in info.sheets] == [(5, ["A", "B", "C", "D"]), (2, ["A", "B"])]


def test_info_numbers_sheets_as_qpwcat(qpwcat: Any, mixed: Path) -> None:
    listed = [line.split("\t") for line in qpwcat("--list", mixed).stdout.decode().splitlines()]
    info = qpwfilter.info(mixed)
    assert [(str(s.number), s.name) for s in info.sheets] == [(f[0], f[1]) for f in listed]
    assert [s.number for s in info.sheets] == [1, 2]
    assert [s.index for s in info.sheets] == [0, 1]
    # The number names the same sheet for qpwcat -s as the index for read_sheet.
    second = info.sheets[1]
    shown = parse_csv(qpwcat("-f", "csv", "-s", str(second.number), mixed).stdout)
    assert list(qpwfilter.iter_sheet_rows(mixed, sheet=second.index)) == shown


def test_iter_sheet_rows_are_qpwcat_fields(qpwcat: Any, mixed: Path) -> None:
    out = qpwcat("-f", "csv", mixed)
    assert list(qpwfilter.iter_sheet_rows(mixed)) == parse_csv(out.stdout)


def test_undefined_bytes_become_replacement_characters(qpwcat: Any, write_notebook: Any) -> None:
    # 0x81 is not a Windows-1252 character; the label is written byte by byte.
    body = nb.record(nb.LABEL, bytes([0, 0, 0, 0, 0, 0]) + b"'a\x81b\0")
    data = (
        nb.begin()
        + nb.record(nb.SHEET_START, b"\0")
        + nb.record(nb.COLUMN_INDEX, bytes(6))
        + body
        + nb.record(nb.SHEET_END)
        + nb.record(nb.TERMINAL)
    )
    path = write_notebook("odd.wb1", data)
    assert qpwfilter.read_sheet(path).iat[0, 0] == "a\ufffdb"
    assert parse_csv(qpwcat("-f", "csv", path).stdout) == [["a\ufffdb"]]


def test_widest_sheet_names_columns_up_to_iv(qpwcat: Any, write_notebook: Any) -> None:
    path = write_notebook("wide.wb1", nb.notebook([list(range(256)), [None] * 255 + ["end"]]))
    frame = qpwfilter.read_sheet(path, raw=True)
    assert frame.shape == (2, 256)
    assert [frame.columns[i] for i in (0, 25, 26, 51, 52, 255)] == ["A", "Z", "AA", "AZ", "BA", "IV"]
    assert frame.iat[0, 255] == 255 and frame.iat[1, 255] == "end"
    assert_raw_equal(frame, parse_csv(qpwcat("--raw", "-f", "csv", path).stdout))


def _large_grid(rows: int = 5000, cols: int = 16) -> list[list[Any]]:
    """Enough positions for a read on several threads: integers, numbers,
    labels and gaps in turn."""
    def cell(r: int, c: int) -> Any:
        kind = c % 4
        if kind == 0:
            return (r * 7 + c) % 30000
        if kind == 1:
            return r / 8 + c
        if kind == 2:
            return None if r % 3 else f"r{r} é {c}"
        return None if r % 5 else nb.BLANK
    return [[cell(r, c) for c in range(cols)] for r in range(rows)]


@pytest.mark.parametrize("raw", [False, True])
def test_threads_give_the_same_frames(raw: bool) -> None:
    data = nb.notebook(_large_grid(), ("Second", _large_grid(3000, 9)))
    alone = qpwfilter.read_sheets(data, raw=raw, threads=1)
    for threads in (None, 3, 64):
        split = qpwfilter.read_sheets(data, raw=raw, threads=threads)
        assert list(split) == list(alone)
        for name in alone:
            pd.testing.assert_frame_equal(split[name], alone[name])
    frame = qpwfilter.read_sheet(data, raw=raw, header=True, threads=8)
    pd.testing.assert_frame_equal(frame, qpwfilter.read_sheet(data, raw=raw, header=True, threads=1))


@pytest.mark.parametrize("threads", [0, -1, 1.5, True])
def test_threads_must_be_a_positive_count(threads: Any) -> None:
    with pytest.raises(ValueError):
        qpwfilter.read_sheet(nb.notebook([[1]]), threads=threads)
