"""Benchmark: read_sheet of a notebook of 10^6 cells against qpwcat -f csv
of the same notebook.

    python3 python/bench/bench_read_sheet.py [--qpwcat PATH] [--rows N] [--cols N] [--repeat N]

Builds a notebook of rows x cols cells (10000 x 100 by default: a third
integers, a third numbers, a third labels), then takes the best of
``--repeat`` runs of

- ``qpwcat -f csv NOTEBOOK > /dev/null`` (wall time of the whole process),
- ``qpwfilter.read_sheet(NOTEBOOK)`` (rendered text, as qpwcat writes it),
- ``qpwfilter.read_sheet(NOTEBOOK, raw=True)`` (typed columns),

and prints each time and its ratio to qpwcat's. The goal is a ratio of at
most 2 for read_sheet. Exits 1 when the rendered read_sheet misses it.
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent / "tests"))

import notebook_builder as nb  # noqa: E402

import qpwfilter  # noqa: E402


def build(rows: int, cols: int) -> bytes:
    """A notebook of rows x cols cells of every kind, column by column."""
    grid = []
    for r in range(rows):
        row: list[object] = []
        for c in range(cols):
            k = (r + c) % 3
            row.append((r * 7 + c) % 30000 if k == 0 else (r + 1) / (c + 3) if k == 1 else f"item {r}-{c}")
        grid.append(row)
    return nb.notebook(grid)


def best(repeat: int, run: Callable[[], object]) -> float:
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def find_qpwcat() -> str:
    for candidate in [ROOT / "build" / "release" / "bin" / "qpwcat", *sorted(ROOT.glob("build/*/bin/qpwcat"))]:
        if candidate.is_file():
            return str(candidate)
    sys.exit("bench: qpwcat not found; build the release preset or pass --qpwcat")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qpwcat", default=os.environ.get("QPWCAT"))
    parser.add_argument("--rows", type=int, default=10000)
    parser.add_argument("--cols", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    qpwcat = args.qpwcat or find_qpwcat()

    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "million.wb1"
        path.write_bytes(build(args.rows, args.cols))
        size = path.stat().st_size
        cells = args.rows * args.cols
        frame = qpwfilter.read_sheet(path)
        assert frame.shape == (args.rows, args.cols)

        def cat() -> None:
            with open(os.devnull, "wb") as null:
                subprocess.run([qpwcat, "-f", "csv", str(path)], stdout=null, check=True)

        t_cat = best(args.repeat, cat)
        t_text = best(args.repeat, lambda: qpwfilter.read_sheet(path))
        t_raw = best(args.repeat, lambda: qpwfilter.read_sheet(path, raw=True))

    print(f"notebook: {args.rows} x {args.cols} = {cells} cells, {size} bytes")
    print(f"qpwcat -f csv           {t_cat * 1000:8.1f} ms")
    print(f"read_sheet              {t_text * 1000:8.1f} ms  {t_text / t_cat:5.2f} x qpwcat")
    print(f"read_sheet(raw=True)    {t_raw * 1000:8.1f} ms  {t_raw / t_cat:5.2f} x qpwcat")
    ok = t_text <= 2 * t_cat
    print(f"goal read_sheet <= 2 x qpwcat: {'met' if ok else 'MISSED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
