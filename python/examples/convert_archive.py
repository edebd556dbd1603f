"""Converts every notebook under a folder to CSV on a local Dask cluster of
worker processes, and prints what became of each file.

    python3 convert_archive.py ARCHIVE OUT [WORKERS]

ARCHIVE and its subfolders are searched for notebooks as qpwcat -r
searches them: files named .wb1, .wb2, .wb3 or .qpw in any case, and any
other file whose first bytes are a notebook's first record. Each becomes
OUT/<stem>.csv, or one OUT/<stem>.<sheet>.csv per sheet. The exit status
is 1 when any notebook failed. For a cluster elsewhere, give
Client("scheduler:8786") instead.
"""

import os
import sys
from pathlib import Path

from distributed import Client, LocalCluster

import qpwfilter.dask


NOTEBOOK_SUFFIXES = {".wb1", ".wb2", ".wb3", ".qpw"}


def starts_as_notebook(path: Path) -> bool:
    """A notebook's record stream opens with record type 0, length 2 and a
    version word 0x10xx."""
    with open(path, "rb") as f:
        head = f.read(6)
    return len(head) == 6 and head[:4] == b"\0\0\2\0" and head[5] == 0x10


def find_notebooks(archive: Path) -> list[str]:
    """The notebooks under ``archive``: each folder's files in the order of
    their names, then its subfolders; folders reached through links are not
    entered."""
    found = []
    for folder, subfolders, files in os.walk(archive):
        subfolders.sort()
        for name in sorted(files):
            path = Path(folder, name)
            if not path.is_file():
                continue
            if path.suffix.lower() in NOTEBOOK_SUFFIXES or starts_as_notebook(path):
                found.append(str(path))
    return found


def main(argv: list[str]) -> int:
    if len(argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    archive, out = Path(argv[1]), Path(argv[2])
    workers = int(argv[3]) if len(argv) == 4 else 2
    paths = find_notebooks(archive)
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
