"""Archives on a Dask cluster: a LocalCluster of two worker processes
converts 30 notebooks into the files and bytes that qpwcat writes."""

from __future__ import annotations

import random
import shutil
from pathlib import Path
from typing import Any, Iterator

import pandas as pd
import pytest
from conftest import nb, sample_notebooks
from distributed import Client, LocalCluster

import qpwfilter
import qpwfilter.dask as qd


@pytest.fixture(scope="module")
def client() -> Iterator[Client]:
    with LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
        dashboard_address=None,
    ) as cluster, Client(cluster) as c:
        yield c


def random_grid(rng: random.Random, rows: int, cols: int) -> list[list[Any]]:
    words = ["alpha", "caf\u00e9", "a,b", 'say "x"', "two\nlines", "\u20ac 5", ""]

    def cell() -> Any:
        pick = rng.random()
        if pick < 0.15:
            return None
        if pick < 0.2:
            return nb.BLANK
        if pick < 0.45:
            return rng.randint(-32768, 32767)
        if pick < 0.75:
            return rng.choice([rng.uniform(-1e6, 1e6), rng.random() / 7, 1e-9, 2.5e20])
        return rng.choice(words)

    return [[cell() for _ in range(cols)] for _ in range(rows)]


def archive(folder: Path, count: int) -> list[Path]:
    """The real samples and examples, then built notebooks of one to three
    sheets (names that need changing in file names among them) up to `count`."""
    folder.mkdir()
    paths = []
    stems: set[str] = set()
    for sample in sample_notebooks()[:count]:
        # testQuattro.wb1 and testQuattro.wb2 would share their output name.
        name = sample.name
        if sample.stem in stems:
            name = f"{sample.stem}-{sample.suffix[1:]}{sample.suffix}"
        stems.add(sample.stem)
        paths.append(Path(shutil.copy(sample, folder / name)))
    rng = random.Random(1234)
    names = ["Data", "a/b: c?", "Sheet A", "..", "Q1 \u00e9t\u00e9"]
    while len(paths) < count:
        sheets = rng.randint(1, 3)
        picked = rng.sample(names, sheets)
        data = nb.notebook(
            *[(name, random_grid(rng, rng.randint(1, 25), rng.randint(1, 6))) for name in picked]
        )
        path = folder / f"built{len(paths):02d}.wb1"
        path.write_bytes(data)
        paths.append(path)
    return paths


def listing(folder: Path) -> dict[str, bytes]:
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())}


@pytest.mark.parametrize(("fmt", "raw"), [("csv", False), ("tsv", False), ("csv", True)])
def test_cluster_converts_30_files_like_qpwcat(
    client: Client, qpwcat: Any, tmp_path: Path, fmt: str, raw: bool
) -> None:
    paths = archive(tmp_path / "in", 30)
    ours, theirs = tmp_path / "ours", tmp_path / "qpwcat"
    report = qd.convert(paths, ours, fmt=fmt, client=client, raw=raw)
    assert [f.path for f in report] == [str(p) for p in paths]
    assert report.failed == [], report.to_frame()
    flags = ["--raw"] if raw else []
    out = qpwcat(*flags, "-f", fmt, "--all-sheets", "-o", str(theirs) + "/", *paths)
    assert out.returncode == 0, out.stderr
    expected = listing(theirs)
    assert len(expected) > 30  # notebooks of several sheets give a file per sheet
    assert listing(ours) == expected
    written = sorted(Path(p).name for f in report for p in f.outputs)
    assert written == sorted(expected)
    # Both worker processes took part, each opening the notebooks it was given.
    workers = set(client.scheduler_info()["workers"])
    assert len(workers) == 2 and {f.worker for f in report} == workers


def workbook_cells(path: Path) -> dict[str, list[list[tuple[Any, str, bool]]]]:
    """Each worksheet's cells as (value, number format, bold), by sheet name."""
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.load_workbook(path)
    return {
        ws.title: [[(c.value, c.number_format, bool(c.font.b)) for c in row] for row in ws.rows]
        for ws in book.worksheets
    }


def test_cluster_writes_workbooks_like_qpwcat(
    client: Client, qpwcat: Any, tmp_path: Path
) -> None:
    paths = archive(tmp_path / "in", 8)  # the samples and notebooks built here
    damaged = tmp_path / "in" / "damaged.wb1"
    good = paths[-1].read_bytes()
    damaged.write_bytes(good[: len(good) // 2])
    ours, theirs = tmp_path / "ours", tmp_path / "qpwcat"
    report = qd.convert(paths + [damaged], ours, fmt="xlsx", client=client)
    assert [f.ok for f in report] == [True] * len(paths) + [False]
    assert report.files[-1].error_type == "DamagedNotebook"
    out = qpwcat("-f", "xlsx", "-o", str(theirs) + "/", *paths)
    assert out.returncode == 0, out.stderr
    names = sorted(p.name for p in theirs.iterdir())
    assert sorted(p.name for p in ours.iterdir()) == names and len(names) == len(paths)
    for name in names:
        assert workbook_cells(ours / name) == workbook_cells(theirs / name), name


def test_a_damaged_file_fails_only_its_own_task(
    client: Client, qpwcat: Any, tmp_path: Path
) -> None:
    paths = archive(tmp_path / "in", 6)
    good = paths[-1].read_bytes()
    damaged = tmp_path / "in" / "damaged.wb1"
    damaged.write_bytes(good[: len(good) // 2])
    stranger = tmp_path / "in" / "stranger.wb1"
    stranger.write_bytes(b"not a notebook at all" * 10)
    batch = paths[:3] + [damaged] + paths[3:] + [stranger]
    report = qd.convert(batch, tmp_path / "ours", client=client)
    by_path = {Path(f.path).name: f for f in report}
    assert [f.ok for f in report] == [True] * 3 + [False] + [True] * 3 + [False]
    assert by_path["damaged.wb1"].error_type == "DamagedNotebook"
    assert by_path["damaged.wb1"].exit_code == 6 and by_path["damaged.wb1"].outputs == ()
    assert by_path["stranger.wb1"].error_type == "NotANotebook"
    assert by_path["stranger.wb1"].exit_code == 4
    frame = report.to_frame()
    assert frame["ok"].sum() == 6 and frame.loc[~frame["ok"], "error"].str.len().min() > 0
    # qpwcat skips the same two files and writes the same others.
    out = qpwcat("-f", "csv", "--all-sheets", "-o", str(tmp_path / "qpwcat") + "/", *batch)
    assert out.returncode == 6
    assert listing(tmp_path / "ours") == listing(tmp_path / "qpwcat")
    # Nothing half-written: no temporary files are left behind.
    assert not [p for p in (tmp_path / "ours").iterdir() if p.name.startswith(".")]


def test_clashing_names_get_their_own_files_as_in_qpwcat(
    client: Client, qpwcat: Any, tmp_path: Path
) -> None:
    """Names cut to the same 19 bytes, names that differ only in letter case
    or in replaced characters, a sheet "b" of a.wb1 and a notebook a.b.wb1,
    two notebooks of one stem, and a name ending in a dot."""
    folder = tmp_path / "in"
    (folder / "sub").mkdir(parents=True)
    books = {
        "a.wb1": nb.notebook(("b", [[1]]), ("LongSheetNameNumber1", [[2]]),
                             ("LongSheetNameNumber2", [[3]]), ("x/y", [[4]]), ("x:y", [[5]])),
        "a.b.wb1": nb.notebook(("Data", [[6]]), ("data", [[7]])),
        "sub/a.b.wb1": nb.notebook([[8]]),
        "book.": nb.notebook([[9]]),
    }
    for name, data in books.items():
        (folder / name).write_bytes(data)
    paths = [folder / name for name in books]
    report = qd.convert(paths, tmp_path / "ours", client=client)
    assert report.failed == [], report.to_frame()
    out = qpwcat("--all-sheets", "-o", str(tmp_path / "qpwcat") + "/", *paths)
    assert out.returncode == 0, out.stderr
    ours = listing(tmp_path / "ours")
    assert ours == listing(tmp_path / "qpwcat")
    assert len(ours) == 9 and len(set(ours.values())) == 9  # every output its own file
    assert "book.csv" in ours and "a.b~2.csv" in ours
    notes = [f"qpwcat: {n}" for f in report for n in f.notes]
    # The last line is qpwcat's summary of the run.
    assert notes == out.stderr.decode().splitlines()[:-1] and len(notes) == 4
    assert report.to_frame()["notes"].tolist() == [list(f.notes) for f in report]


def test_convert_refuses_unknown_formats(client: Client, tmp_path: Path) -> None:
    one = tmp_path / "x.wb1"
    with pytest.raises(ValueError, match="unknown format"):
        qd.convert([one], tmp_path / "out", fmt="ods", client=client)


def test_convert_uses_the_current_client(client: Client, tmp_path: Path) -> None:
    path = tmp_path / "one.wb1"
    path.write_bytes(nb.notebook([[1, "a"]]))
    report = qd.convert([path], tmp_path / "out")  # no client given: the current one
    assert [f.ok for f in report] == [True]
    assert (tmp_path / "out" / "one.csv").read_bytes() == b"1,a\n"


def test_convert_without_a_client_starts_a_local_cluster(tmp_path: Path) -> None:
    path = tmp_path / "one.wb1"
    path.write_bytes(nb.notebook([[1, "a"]]))
    report = qd.convert([path], tmp_path / "out")  # no Client exists here
    assert [f.ok for f in report] == [True] and report.files[0].worker is not None
    assert (tmp_path / "out" / "one.csv").read_bytes() == b"1,a\n"


def test_dask_dataframe_over_many_notebooks(client: Client, tmp_path: Path) -> None:
    rng = random.Random(7)
    paths = []
    for i in range(8):
        rows: list[list[Any]] = [["id", "value", "label"]]
        rows += [[rng.randint(0, 999), rng.random(), f"n{i}-{r}"] for r in range(rng.randint(1, 9))]
        path = tmp_path / f"part{i}.wb1"
        path.write_bytes(nb.notebook(rows))
        paths.append(path)
    ddf = qd.read_sheets(paths, raw=True, header=True, path_column="file")
    assert ddf.npartitions == 8
    assert list(ddf.columns) == ["id", "value", "label", "file"]
    got = ddf.compute().reset_index(drop=True)
    expected = pd.concat(
        [qpwfilter.read_sheet(p, raw=True, header=True).assign(file=str(p)) for p in paths],
        ignore_index=True,
    )
    pd.testing.assert_frame_equal(got, expected)
    assert ddf["value"].sum().compute() == pytest.approx(expected["value"].sum())


def test_dask_dataframe_names_a_notebook_of_another_shape(
    client: Client, tmp_path: Path
) -> None:
    first, other = tmp_path / "first.wb1", tmp_path / "other.wb1"
    first.write_bytes(nb.notebook([["a", "b"], [1, 2]]))
    other.write_bytes(nb.notebook([["a", "c"], [1, 2]]))
    ddf = qd.read_sheets([first, other], raw=True, header=True)
    with pytest.raises(ValueError, match="other.wb1"):
        ddf.compute()


@pytest.mark.parametrize("fmt", ["csv", "xlsx"])
def test_outputs_follow_qpwcat_rules(client: Client, tmp_path: Path, fmt: str) -> None:
    """A file replaced keeps its mode, and an output that is one of the
    inputs (here through a hard link) is refused with qpwcat's status 2,
    the input left as it was."""
    src = tmp_path / "in"
    src.mkdir()
    kept, linked = src / "kept.wb1", src / "linked.wb1"
    kept.write_bytes(nb.notebook([[1, 2]]))
    linked.write_bytes(nb.notebook([[3]]))
    out = tmp_path / "out"
    out.mkdir()
    (out / f"kept.{fmt}").write_bytes(b"before")
    (out / f"kept.{fmt}").chmod(0o640)
    (out / f"linked.{fmt}").hardlink_to(linked)
    report = qd.convert([kept, linked], out, fmt=fmt, client=client)
    assert [f.ok for f in report] == [True, False]
    assert (out / f"kept.{fmt}").stat().st_mode & 0o777 == 0o640
    refused = report.failed[0]
    assert refused.exit_code == 2 and "is one of the inputs" in (refused.error or "")
    assert linked.read_bytes() == nb.notebook([[3]])


KILLED_WHILE_WRITING = """
import os, signal, sys
from qpwfilter._convert import _Pending
from qpwfilter._native import NativeNotebook

output = _Pending(sys.argv[1])
with NativeNotebook(sys.argv[3]) as book:
    if sys.argv[2] == "xlsx":
        book.write_xlsx(output.path, "CP1252", False)
    else:
        book.write_delimited(0, output.path, "csv", False, "CP1252")
os.kill(os.getpid(), signal.SIGKILL)
"""


@pytest.mark.parametrize("fmt", ["csv", "xlsx"])
def test_a_process_killed_while_writing_leaves_nothing(tmp_path: Path, fmt: str) -> None:
    """A worker killed (its cluster stopped) while it writes an output
    leaves neither a part of it nor a temporary file."""
    import subprocess
    import sys

    book = tmp_path / "book.wb1"
    book.write_bytes(nb.notebook([[1]]))
    out = tmp_path / "out"
    out.mkdir()
    result = subprocess.run(
        [sys.executable, "-c", KILLED_WHILE_WRITING, str(out / f"book.{fmt}"), fmt, str(book)],
        capture_output=True, timeout=60,
    )
    assert result.returncode == -9, result.stderr
    assert list(out.iterdir()) == []


def test_a_full_temporary_folder_fails_the_workbook(tmp_path: Path, monkeypatch: Any) -> None:
    """With TMPDIR on a full file system the workbook cannot be made: the
    conversion fails, and the file it would have replaced stays."""
    import os
    import subprocess

    from qpwfilter._convert import convert_file

    full = tmp_path / "full"
    full.mkdir()
    mount = ["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(full)]
    if os.geteuid() != 0 or subprocess.run(mount, capture_output=True).returncode != 0:
        pytest.skip("a small tmpfs cannot be mounted here (needs root)")
    try:
        book = tmp_path / "big.wb1"
        book.write_bytes(nb.notebook([[(r * 16 + c) % 30000 for c in range(16)]
                                      for r in range(3750)]))
        out = tmp_path / "out"
        out.mkdir()
        (out / "big.xlsx").write_bytes(b"before")
        monkeypatch.setenv("TMPDIR", str(full))
        with pytest.raises(OSError, match="temporary file"):
            convert_file(book, out, fmt="xlsx")
        assert sorted(os.listdir(out)) == ["big.xlsx"]
        assert (out / "big.xlsx").read_bytes() == b"before"
    finally:
        subprocess.run(["umount", str(full)], check=True)


def test_what_a_workbook_changed_is_in_the_report(client: Client, tmp_path: Path) -> None:
    """A text that a cell cannot hold whole is cut, and the report says so
    as qpwcat does; the next notebook's report says nothing of it."""
    src = tmp_path / "in"
    src.mkdir()
    long, plain = src / "long.wb1", src / "plain.wb1"
    long.write_bytes(nb.notebook([["_x0041_" + "a" * 32755]]))
    plain.write_bytes(nb.notebook([["short"]]))
    report = qd.convert([long, plain], tmp_path / "out", fmt="xlsx", client=client)
    first, second = list(report)
    assert first.ok and second.ok
    cut = [n for n in first.notes if "text cut" in n]
    assert len(cut) == 1 and cut[0].startswith(
        f"{long}: 1 text cut to the 32,767 characters a cell holds, the first in worksheet "
    ) and cut[0].endswith(" A1"), first.notes
    assert second.notes == ()
