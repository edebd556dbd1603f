"""Converts every notebook under a folder to CSV on a local Dask cluster of
worker processes, and prints what became of each file.

    python3 convert_archive.py ARCHIVE OUT [WORKERS]

ARCHIVE is searched for *.wb1 files; each becomes OUT/<stem>.csv, or one
OUT/<stem>.<sheet>.csv per sheet. The exit status is 1 when any notebook
failed. For a cluster elsewhere, give Client("scheduler:8786") instead.
"""

import sys
from pathlib import Path

from distributed import Client, LocalCluster

import qpwfilter.dask


def main(argv: list[str]) -> int:
    if len(argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    archive, out = Path(argv[1]), Path(argv[2])
    workers = int(argv[3]) if len(argv) == 4 else 2
    paths = sorted(str(p) for p in archive.rglob("*.wb1"))
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster):
        report = qpwfilter.dask.convert(paths, out, fmt="csv")
    frame = report.to_frame()
    print(frame[["path", "ok", "error_type"]].to_string(index=False))
    return 0 if frame["ok"].all() else 1


# Worker processes are started by running this file again as a module (the
# "spawn" and "forkserver" ways of starting them); the guard keeps each of
# them from starting a cluster of its own.
if __name__ == "__main__":
    sys.exit(main(sys.argv))
