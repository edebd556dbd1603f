"""Converting one notebook into CSV or TSV files, as ``qpwcat -o FOLDER``
does with ``--all-sheets``: the same names, the same bytes."""

from __future__ import annotations

import os
import tempfile
from pathlib import PurePath
from typing import Union

from ._frames import DEFAULT_ENCODING, _sheet_infos, _text_rows
from ._native import NativeNotebook

#: The formats that :func:`convert_file` writes.
FORMATS = ("csv", "tsv")

_UNSAFE = set('/\\:*?"<>|')
_TSV_ESCAPES = str.maketrans({"\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n"})


def stem_of(path: Union[str, "os.PathLike[str]"]) -> str:
    """The name that a notebook's outputs start with: its file name without
    the last extension ("notebook" when that leaves nothing)."""
    return PurePath(os.fspath(path)).stem or "notebook"


def safe_name(name: str, index: int) -> str:
    """A sheet name made fit for a file name: control characters and
    ``/ \\ : * ? " < > |`` become "_"; an empty name, "." or ".." becomes
    "sheet<N>" with the 1-based sheet number."""
    out = "".join("_" if ord(c) < 0x20 or c in _UNSAFE else c for c in name)
    return f"sheet{index + 1}" if out in ("", ".", "..") else out


def _csv_field(text: str) -> str:
    """One CSV field: quoted, quotes doubled, when it holds , " CR or LF."""
    if not any(c in text for c in ',"\r\n'):
        return text
    return '"' + text.replace('"', '""') + '"'


def format_rows(rows: list[list[str]], fmt: str = "csv", crlf: bool = False) -> str:
    """Rows of fields as CSV (RFC 4180 quoting) or TSV (backslash escapes),
    every line ended by LF, or CRLF with ``crlf``."""
    eol = "\r\n" if crlf else "\n"
    if fmt == "csv":
        return "".join(",".join(_csv_field(f) for f in row) + eol for row in rows)
    if fmt == "tsv":
        return "".join("\t".join(f.translate(_TSV_ESCAPES) for f in row) + eol for row in rows)
    raise ValueError(f"unknown format {fmt!r} (known: {', '.join(FORMATS)})")


def write_atomically(target: str, text: str) -> None:
    """Writes ``text`` as UTF-8 to ``target`` through a temporary file in the
    same folder that is renamed over it: a reader sees the old file or the
    whole new one, never a part."""
    folder = os.path.dirname(target) or "."
    fd, temp = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(target) + ".")
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="") as out:
            out.write(text)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temp, 0o666 & ~umask)
        os.replace(temp, target)
    except BaseException:
        try:
            os.unlink(temp)
        except FileNotFoundError:
            pass
        raise


def convert_file(
    path: Union[str, "os.PathLike[str]"],
    outdir: Union[str, "os.PathLike[str]"],
    fmt: str = "csv",
    raw: bool = False,
    encoding: str = DEFAULT_ENCODING,
) -> list[str]:
    """Converts every sheet of the notebook at ``path`` into ``outdir``:
    ``<stem>.<fmt>`` for a notebook of one sheet, ``<stem>.<sheet>.<fmt>``
    for each sheet of one with several. Every sheet is read before anything
    is written, so a notebook that fails leaves no output.

    :returns: the paths written, in sheet order.
    :raises QpwError: or a subclass, when the notebook cannot be read.
    """
    if fmt not in FORMATS:
        raise ValueError(f"unknown format {fmt!r} (known: {', '.join(FORMATS)})")
    outdir = os.fspath(outdir)
    stem = stem_of(path)
    with NativeNotebook(path) as nb:
        sheets = _sheet_infos(nb, encoding)
        texts = [format_rows(_text_rows(nb, s.index, raw, encoding), fmt) for s in sheets]
    if len(sheets) == 1:
        names = [f"{stem}.{fmt}"]
    else:
        names = [f"{stem}.{safe_name(s.name, s.index)}.{fmt}" for s in sheets]
    written = []
    for name, text in zip(names, texts):
        target = os.path.join(outdir, name)
        write_atomically(target, text)
        written.append(target)
    return written
