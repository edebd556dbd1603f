"""Converting one notebook into CSV or TSV files, as ``qpwcat -o FOLDER``
does with ``--all-sheets``: the same names, and the same bytes, written by
the library with qpwcat's own field rule; or into one .xlsx workbook,
written by the library's own workbook writer, the one ``qpwcat -f xlsx``
uses."""

from __future__ import annotations

import os
import tempfile
from typing import Callable, Optional, Union

from ._frames import DEFAULT_ENCODING, _sheet_infos
from ._native import NativeNotebook, OutputNames

#: The formats that :func:`convert_file` writes.
FORMATS = ("csv", "tsv", "xlsx")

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


def _temporary_beside(target: str) -> str:
    """A new, empty temporary file in ``target``'s folder, its name kept
    short enough for the folder's name limit."""
    folder = os.path.dirname(target) or "."
    fd, temp = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(target)[:200] + ".")
    os.close(fd)
    return temp


def _put_in_place(temp: str, target: str) -> None:
    """Renames ``temp`` over ``target``, in one step: a reader sees the old
    file or the whole new one, never a part. The new file gets the mode the
    umask gives a new file, not mkstemp's 0600."""
    umask = os.umask(0)
    os.umask(umask)
    os.chmod(temp, 0o666 & ~umask)
    os.replace(temp, target)


def _remove(paths: list[str]) -> None:
    for path in paths:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


def _replace_atomically(target: str, fill: Callable[[str], None]) -> None:
    """Has ``fill(temp)`` write a temporary file in ``target``'s folder,
    then puts it in place of ``target``; nothing is left behind on
    failure."""
    temp = _temporary_beside(target)
    try:
        fill(temp)
        _put_in_place(temp, target)
    except BaseException:
        _remove([temp])
        raise


def write_workbook_atomically(nb: NativeNotebook, target: str, encoding: str, raw: bool) -> None:
    """Has the library write the workbook for ``nb`` to ``target`` atomically."""

    _replace_atomically(target, lambda temp: nb.write_xlsx(temp, encoding, raw))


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
        if names is None:
            names = [n for n, _ in claim_names(OutputNames(), path, [s.name for s in sheets], fmt)]
        if len(names) != (1 if len(sheets) == 1 else len(sheets)):
            raise ValueError(f"{len(names)} names for the outputs of {len(sheets)} sheets")
        targets = [os.path.join(outdir, name) for name in names]
        temps: list[str] = []
        try:
            for target, sheet in zip(targets, sheets):
                temps.append(_temporary_beside(target))
                nb.write_delimited(sheet.index, temps[-1], fmt, raw, encoding)
            for temp, target in zip(temps, targets):
                _put_in_place(temp, target)
        except BaseException:
            _remove(temps)
            raise
    return targets
