"""What an archivist needs of the package: the generation as qpwcat --info
names it, dates as datetime64, rows streamed a band at a time, and what is
whole of a damaged notebook (salvage=True), each against qpwcat."""

from __future__ import annotations

import re
import warnings
from pathlib import Path
from typing import Any

import numpy as np
import pandas as pd
import pytest
from conftest import ROOT, nb, parse_csv, sample_notebooks

import qpwfilter
from qpwfilter import _frames

EXAMPLE = ROOT / "examples" / "example.wb1"


@pytest.mark.parametrize("path", sample_notebooks(), ids=lambda p: p.name)
def test_info_gives_the_generation_as_qpwcat_does(qpwcat: Any, path: Path) -> None:
    shown = qpwcat("--info", path).stdout.decode()
    assert f"  generation: {qpwfilter.info(path).generation}\n" in shown


def test_dates_come_back_as_datetime64(qpwcat: Any) -> None:
    frame = qpwfilter.read_sheet(EXAMPLE, sheet="Dates", raw=True, header=True, dates=True)
    assert frame["Shown"].dtype == "datetime64[ns]"
    # The moments qpwcat writes in ISO 8601: the date, the time of day, or
    # both, as the cell's format shows them.
    iso = parse_csv(qpwcat("--dates", "iso", "-s", "Dates", EXAMPLE).stdout)[1:]
    assert len(iso) == len(frame)
    for when, (_, text) in zip(frame["Shown"], iso):
        if "-" in text:
            assert when.date() == pd.Timestamp(text).date(), text
        if ":" in text:
            assert when.time() == pd.Timestamp(f"2000-01-01T{text[-8:]}").time(), text
    # Without dates=True the stored numbers stay.
    plain = qpwfilter.read_sheet(EXAMPLE, sheet="Dates", raw=True, header=True)
    assert plain["Shown"].dtype == np.float64 and plain["Shown"][0] == 41689


def test_dates_beside_other_values_are_timestamps() -> None:
    # Without header the column holds its header text: objects, with the
    # dates as Timestamps and the text as it is.
    frame = qpwfilter.read_sheet(EXAMPLE, sheet="Dates", raw=True, dates=True)
    column = frame["B"]
    assert column.dtype == object and column[0] == "Shown"
    assert column[1] == pd.Timestamp("2014-02-19")


def test_iter_sheet_rows_reads_a_band_at_a_time(monkeypatch: Any, qpwcat: Any,
                                                write_notebook: Any) -> None:
    """A sheet of 2 500 rows read 1 000 at a time: the same rows as qpwcat
    writes, from three reads of at most 1 000 rows and a last empty one; the
    first row comes before the rest is read."""
    grid = [[r, f"row {r}", r / 4] for r in range(2500)]
    path = write_notebook("long.wb1", nb.notebook(grid))
    monkeypatch.setattr(_frames, "ROWS_PER_READ", 1000)
    reads: list[int] = []
    real = _frames.NativeNotebook.read_rows

    def counted(self: Any, *args: Any) -> Any:
        got = real(self, *args)
        reads.append(got.kind.shape[1])
        return got

    monkeypatch.setattr(_frames.NativeNotebook, "read_rows", counted)
    rows = qpwfilter.iter_sheet_rows(path)
    assert next(rows) == ["0", "row 0", "0"] and reads == [1000]
    assert [["0", "row 0", "0"], *rows] == parse_csv(qpwcat("-f", "csv", path).stdout)
    assert reads == [1000, 1000, 500, 0]


def cut_example(tmp_path: Path, size: int) -> Path:
    path = tmp_path / "cut.wb1"
    path.write_bytes(EXAMPLE.read_bytes()[:size])
    return path


def test_salvage_reads_what_qpwcat_salvages(qpwcat: Any, tmp_path: Path) -> None:
    path = cut_example(tmp_path, 2432)  # ends in sheet 2, after its row 10
    with pytest.raises(qpwfilter.DamagedNotebook):
        qpwfilter.read_sheet(path)
    out = qpwcat("--salvage", "-f", "csv", "-s", "2", path)
    assert out.returncode == 6
    with pytest.warns(qpwfilter.SalvagedNotebook, match="the data ends in sheet 2"):
        frame = qpwfilter.read_sheet(path, sheet=1, salvage=True)
    assert frame.fillna("").values.tolist() == parse_csv(out.stdout)
    assert frame.attrs["damage"] == qpwfilter.Damage(1, 10, "the data ends in sheet 2")
    info = qpwfilter.info(path, salvage=True)
    assert [s.rows for s in info.sheets] == [13, 10] and info.damage is not None
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", qpwfilter.SalvagedNotebook)
        rows = list(qpwfilter.iter_sheet_rows(path, sheet=1, salvage=True))
        assert rows == parse_csv(out.stdout)
        # A sheet the damage took is the damage, not a missing sheet.
        with pytest.raises(qpwfilter.DamagedNotebook, match=re.escape("no sheet 2")):
            qpwfilter.read_sheet(path, sheet=2, salvage=True)


def test_salvage_of_a_whole_notebook_warns_of_nothing() -> None:
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        frame = qpwfilter.read_sheet(EXAMPLE, salvage=True)
    assert "damage" not in frame.attrs
    assert qpwfilter.info(EXAMPLE, salvage=True).damage is None
