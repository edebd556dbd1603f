"""The error hierarchy: each bad input raises the exception whose meaning is
the exit code qpwcat gives the same file."""

from __future__ import annotations

import pickle
from pathlib import Path
from typing import Any, Callable

import pytest
from conftest import ROOT, nb

import qpwfilter
from qpwfilter import (
    DamagedNotebook,
    NotANotebook,
    OutOfMemory,
    PasswordProtected,
    QpwError,
    UnreadableFile,
    _native,
)

GOOD = nb.notebook(("Data", [["a", 1], ["b", 2.5]]), ("More", [[1, 2, 3]] * 40))

BAD_INPUTS: list[tuple[str, bytes, type[QpwError]]] = [
    ("empty", b"", NotANotebook),
    ("text", b"name,count\nx,1\n" * 20, NotANotebook),
    ("compound-document-cut-short", bytes.fromhex("d0cf11e0a1b11ae1") + bytes(100), DamagedNotebook),
    # A column's closing record whose back-pointer lies.
    ("damaged-qpw", (ROOT / "tests" / "data" / "real" / "write_9.qpw").read_bytes().replace(
        bytes.fromhex("020a0800b6050000"), bytes.fromhex("020a0800b7050000")), DamagedNotebook),
    ("other-version", nb.notebook([[1]], version=0x1003), NotANotebook),
    ("password", nb.notebook([[1]], password=True), PasswordProtected),
    ("no-sheet", nb.begin() + nb.record(nb.TERMINAL), DamagedNotebook),
    ("cut-in-first-sheet", GOOD[:40], DamagedNotebook),
    ("cut-in-second-sheet", GOOD[: len(GOOD) - 60], DamagedNotebook),
]


@pytest.mark.parametrize(("name", "data", "error"), BAD_INPUTS, ids=[b[0] for b in BAD_INPUTS])
def test_bad_input_raises_its_class_and_qpwcat_agrees(
    qpwcat: Any, write_notebook: Callable[[str, bytes], Path], name: str, data: bytes,
    error: type[QpwError],
) -> None:
    path = write_notebook(name + ".wb1", data)
    sources: list[Any] = [path, data]
    for source in sources:
        with pytest.raises(error) as caught:
            qpwfilter.read_sheet(source)
        assert caught.value.message  # the library says what it found
        assert caught.value.path == (str(path) if source is path else None)
    out = qpwcat("-f", "csv", path)
    assert out.returncode == error.exit_code, out.stderr
    # qpwcat's message carries the library's reason, the same words.
    assert caught.value.message in out.stderr.decode()


@pytest.mark.parametrize("kind", ["missing", "folder"])
def test_unreadable_files(qpwcat: Any, tmp_path: Path, kind: str) -> None:
    path = tmp_path / "nothing.wb1"
    if kind == "folder":
        path.mkdir()
    with pytest.raises(UnreadableFile) as caught:
        qpwfilter.info(path)
    assert isinstance(caught.value, OSError)
    assert qpwcat(path).returncode == UnreadableFile.exit_code


def test_every_prefix_of_a_notebook_fails_cleanly() -> None:
    # A prefix either fails with a QpwError, or (cut between sheets) reads as
    # the sheets it holds in full, the same as in the whole notebook.
    whole = qpwfilter.read_sheets(GOOD, raw=True)
    assert list(whole) == ["Data", "More"]
    failed = 0
    for size in range(len(GOOD)):
        try:
            part = qpwfilter.read_sheets(GOOD[:size], raw=True)
        except QpwError:
            failed += 1
            continue
        assert list(part) == list(whole)[: len(part)], size
        for name, frame in part.items():
            assert frame.equals(whole[name]), (size, name)
    assert failed > len(GOOD) - 20


def test_hierarchy() -> None:
    for cls in (UnreadableFile, NotANotebook, PasswordProtected, DamagedNotebook, OutOfMemory):
        assert issubclass(cls, QpwError)
    assert issubclass(QpwError, Exception)
    assert issubclass(OutOfMemory, MemoryError)
    assert len({c.exit_code for c in (UnreadableFile, NotANotebook, PasswordProtected,
                                      DamagedNotebook, OutOfMemory)}) == 5


# Each failing status of the C interface, the exception it raises and the
# exit status that qpwcat gives the same failure.
STATUSES: list[tuple[int, str, type[QpwError], int]] = [
    (1, "unreadable", UnreadableFile, 3),
    (2, "not_notebook", NotANotebook, 4),
    (3, "wrong_version", NotANotebook, 4),
    (4, "password", PasswordProtected, 5),
    (5, "damaged", DamagedNotebook, 6),
    (6, "no_memory", OutOfMemory, 7),
    (8, "internal", QpwError, 1),
]


@pytest.mark.parametrize(("status", "name", "error", "exit_code"), STATUSES,
                         ids=[s[1] for s in STATUSES])
def test_each_status_raises_the_exception_of_its_exit_code(
    status: int, name: str, error: type[QpwError], exit_code: int,
) -> None:
    assert _native._lib.qpw_status_exit_code(status) == exit_code
    with pytest.raises(QpwError) as caught:
        _native._raise(status, "book.wb1")
    assert type(caught.value) is error
    assert caught.value.exit_code == exit_code
    assert (caught.value.path, caught.value.code) == ("book.wb1", name)


def test_errors_survive_pickling() -> None:
    # Dask carries a failed task's exception from the worker in a pickle.
    with pytest.raises(DamagedNotebook) as caught:
        qpwfilter.read_sheet(GOOD[:40])
    back = pickle.loads(pickle.dumps(caught.value))
    assert type(back) is DamagedNotebook
    assert (back.message, back.path, back.code) == (
        caught.value.message, None, "damaged")
    assert str(back) == str(caught.value)


def test_bad_arguments_are_not_notebook_errors(tmp_path: Path) -> None:
    with pytest.raises(TypeError):
        qpwfilter.read_sheet(GOOD, sheet=1.5)  # type: ignore[arg-type]
    with pytest.raises(IndexError):
        qpwfilter.read_sheet(GOOD, sheet=-3)
