"""Formulas beside the values: read_sheet(formulas=True), its C interface,
and live formulas in the workbooks that convert writes."""

from __future__ import annotations

import zipfile
from pathlib import Path

import pytest
from conftest import ROOT

import qpwfilter
from qpwfilter import _native

REAL = ROOT / "tests" / "data" / "real"
EXAMPLE = ROOT / "examples" / "example.wb1"


def test_formulas_stand_beside_the_values() -> None:
    values, formulas = qpwfilter.read_sheet(REAL / "testQuattro.wb1", raw=True, formulas=True)
    assert values.shape == formulas.shape and list(formulas.columns) == ["A", "B", "C"]
    assert list(formulas["C"][1:]) == [f"=A{r}*B{r}" for r in range(2, 12)]
    assert formulas["C"][0] is None and formulas["A"].isna().all()
    assert list(values["C"][1:]) == [10.0, 18.0, 24.0, 28.0, 30.0, 30.0, 28.0, 24.0, 18.0, 10.0]


def test_formulas_follow_the_header_and_the_rendered_text() -> None:
    values, formulas = qpwfilter.read_sheet(EXAMPLE, sheet="Types", header=True, formulas=True)
    assert list(formulas.columns) == list(values.columns) == ["Kind", "Value", "Note"]
    shown = {kind: f for kind, f in zip(values["Kind"], formulas["Value"]) if f is not None}
    assert shown == {"Formula": "=B2^2", "Formula text": '="forty-two"'}
    assert values["Value"][list(values["Kind"]).index("Formula text")] == "forty-two"


def test_without_formulas_only_the_values_come_back() -> None:
    assert isinstance(qpwfilter.read_sheet(REAL / "testQuattro.wb1"), qpwfilter._frames.pd.DataFrame)


def test_the_c_interface_lists_formulas_and_reasons() -> None:
    with _native.NativeNotebook(REAL / "crlfq9.wb1") as book:
        assert book.formulas(0, "cp1252") == [
            (1, 1, True, '="abc"&CHAR(13)&CHAR(10)&"def"')
        ]
        with pytest.raises(ValueError):
            book.formulas(5, "cp1252")


def test_convert_writes_live_formulas(tmp_path: Path) -> None:
    from qpwfilter import dask as qd

    distributed = pytest.importorskip("distributed")
    with distributed.Client(processes=False, dashboard_address=None) as client:
        report = qd.convert([REAL / "testQuattro.wb1"], tmp_path, fmt="xlsx", client=client)
    assert [f.ok for f in report] == [True]
    with zipfile.ZipFile(tmp_path / "testQuattro.xlsx") as z:
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
    assert '<c r="C2"><f>A2*B2</f><v>10</v></c>' in sheet
