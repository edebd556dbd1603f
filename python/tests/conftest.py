"""Shared fixtures: the repository's sample notebooks and the qpwcat
program that the package's results are compared with.

QPWCAT names the qpwcat to use; otherwise the first one found in the
repository's build folders (build/release first) is taken.
"""

from __future__ import annotations

import csv
import io
import os
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Callable

import pytest

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))

import notebook_builder as nb  # noqa: E402


def sample_notebooks() -> list[Path]:
    """The real samples the filter reads (every generation), and the example
    notebooks."""
    folder = ROOT / "tests" / "data" / "real"
    real = sorted(p for ext in ("*.wb1", "*.wb2", "*.wb3", "*.qpw") for p in folder.glob(ext))
    examples = sorted((ROOT / "examples").rglob("*.wb1"))
    return real + examples


def find_qpwcat() -> Path:
    given = os.environ.get("QPWCAT")
    if given:
        return Path(given)
    build = ROOT / "build"
    preferred = [build / "release" / "bin" / "qpwcat"]
    others = sorted(build.glob("*/bin/qpwcat")) if build.is_dir() else []
    for candidate in preferred + others:
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return candidate
    found = shutil.which("qpwcat")
    if found:
        return Path(found)
    pytest.fail("qpwcat not found: build it (cmake --preset release) or set QPWCAT")


QpwcatRun = Callable[..., subprocess.CompletedProcess]


@pytest.fixture(scope="session")
def qpwcat() -> QpwcatRun:
    """Runs qpwcat with the given arguments; returns the finished process
    (stdout as bytes)."""
    program = find_qpwcat()

    def run(*args: object) -> subprocess.CompletedProcess:
        return subprocess.run([str(program), *map(str, args)], capture_output=True, timeout=120)

    return run


def parse_csv(data: bytes) -> list[list[str]]:
    """qpwcat's CSV as rows of fields."""
    return list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))


@pytest.fixture
def write_notebook(tmp_path: Path) -> Callable[[str, bytes], Path]:
    """Writes notebook bytes to a file in the test's folder."""

    def write(name: str, data: bytes) -> Path:
        path = tmp_path / name
        path.write_bytes(data)
        return path

    return write


__all__ = ["nb", "ROOT", "sample_notebooks", "parse_csv"]
