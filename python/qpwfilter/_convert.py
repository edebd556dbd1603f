"""Converting one notebook into CSV or TSV files, as ``qpwcat -o FOLDER``
does with ``--all-sheets``: the same names, the same bytes; or into one
.xlsx workbook, written by the library's own workbook writer, the one
``qpwcat -f xlsx`` uses."""

from __future__ import annotations

import os
import tempfile
from typing import Callable, Optional, Union

from ._frames import DEFAULT_ENCODING, _sheet_infos, _text_rows
from ._native import NativeNotebook, OutputNames

#: The formats that :func:`convert_file` writes.
FORMATS = ("csv", "tsv", "xlsx")

_TSV_ESCAPES = str.maketrans({"\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n"})


def sheet_names(path: Union[str, "os.PathLike[str]"], encoding: str = DEFAULT_ENCODING) -> list[str]:
    """The names of a notebook's sheets, decoded as its outputs show them."""
    with NativeNotebook(path) as nb:
        return [s.name for s in _sheet_infos(nb, encoding)]


def claim_names(
    names: OutputNames, path: Union[str, "os.PathLike[str]"], sheets: list[str], fmt: str
) -> list[tuple[str, bool]]:
    """The file names of a notebook's outputs, by the rule of ``qpwcat -o
    FOLDER``: ``<stem>.<fmt>`` for a notebook of one sheet, else
    ``<stem>.<sheet>.<fmt>`` per sheet (one ``<stem>.xlsx`` for a
    workbook), and ``~N`` before the extension of
    a name that another output claimed from ``names`` already has. Each
    comes with whether it was renamed so."""
    one = len(sheets) == 1 or fmt == "xlsx"  # a workbook holds every sheet
    wanted = [] if one else [(name, i + 1) for i, name in enumerate(sheets)]
    return names.claim(os.fspath(path), wanted, fmt)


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


def _replace_atomically(target: str, fill: Callable[[int, str], None]) -> None:
    """Has ``fill(fd, temp)`` write a temporary file in ``target``'s folder
    (``fill`` owns and closes ``fd``), then renames it over ``target``: a
    reader sees the old file or the whole new one, never a part, and nothing
    is left behind on failure. The new file gets the mode the umask gives a
    new file, not mkstemp's 0600."""
    folder = os.path.dirname(target) or "."
    # The temporary's name is kept short enough for the folder's name limit.
    fd, temp = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(target)[:200] + ".")
    try:
        fill(fd, temp)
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


def write_atomically(target: str, text: str) -> None:
    """Writes ``text`` as UTF-8 to ``target`` atomically."""

    def fill(fd: int, _temp: str) -> None:
        with os.fdopen(fd, "w", encoding="utf-8", newline="") as out:
            out.write(text)

    _replace_atomically(target, fill)


def write_workbook_atomically(nb: NativeNotebook, target: str, encoding: str, raw: bool) -> None:
    """Has the library write the workbook for ``nb`` to ``target`` atomically."""

    def fill(fd: int, temp: str) -> None:
        os.close(fd)
        nb.write_xlsx(temp, encoding, raw)

    _replace_atomically(target, fill)


def convert_file(
    path: Union[str, "os.PathLike[str]"],
    outdir: Union[str, "os.PathLike[str]"],
    fmt: str = "csv",
    raw: bool = False,
    encoding: str = DEFAULT_ENCODING,
    names: Optional[list[str]] = None,
) -> list[str]:
    """Converts every sheet of the notebook at ``path`` into ``outdir``:
    ``<stem>.<fmt>`` for a notebook of one sheet, ``<stem>.<sheet>.<fmt>``
    for each sheet of one with several (for ``"xlsx"`` one workbook
    ``<stem>.xlsx`` of every sheet), named as :func:`claim_names` names
    them unless ``names`` gives the file names, one per output. Every sheet
    is read before the output is in place, so a notebook that fails leaves
    no output.

    :returns: the paths written, in sheet order.
    :raises QpwError: or a subclass, when the notebook cannot be read.
    """
    if fmt not in FORMATS:
        raise ValueError(f"unknown format {fmt!r} (known: {', '.join(FORMATS)})")
    outdir = os.fspath(outdir)
    if fmt == "xlsx":
        if names is None:
            names = [n for n, _ in claim_names(OutputNames(), path, [], fmt)]
        if len(names) != 1:
            raise ValueError(f"{len(names)} names for the one workbook of {path}")
        target = os.path.join(outdir, names[0])
        with NativeNotebook(path) as nb:
            write_workbook_atomically(nb, target, encoding, raw)
        return [target]
    with NativeNotebook(path) as nb:
        sheets = _sheet_infos(nb, encoding)
        texts = [format_rows(_text_rows(nb, s.index, raw, encoding), fmt) for s in sheets]
    if names is None:
        names = [n for n, _ in claim_names(OutputNames(), path, [s.name for s in sheets], fmt)]
    if len(names) != (1 if len(sheets) == 1 else len(sheets)):
        raise ValueError(f"{len(names)} names for the outputs of {len(sheets)} sheets")
    if len(sheets) == 1:
        texts = texts[:1]
    written = []
    for name, text in zip(names, texts):
        target = os.path.join(outdir, name)
        write_atomically(target, text)
        written.append(target)
    return written
