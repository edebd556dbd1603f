"""Converting one notebook into CSV or TSV files, as ``qpwcat -o FOLDER``
does with ``--all-sheets``: the same names, and the same bytes, written by
the library with qpwcat's own field rule; or into one .xlsx workbook,
written by the library's own workbook writer, the one ``qpwcat -f xlsx``
uses."""

from __future__ import annotations

import ctypes
import os
import stat
import tempfile
from typing import Optional, Union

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


def _mode_for(target: str) -> int:
    """The mode of the regular file ``target`` replaces (not of one a link
    leads to), or the one the umask gives a new file, as qpwcat does."""
    try:
        st = os.lstat(target)
        if stat.S_ISREG(st.st_mode):
            return stat.S_IMODE(st.st_mode)
    except FileNotFoundError:
        pass
    umask = os.umask(0)
    os.umask(umask)
    return 0o666 & ~umask


def _unnamed_file(folder: str) -> Optional[int]:
    """A file in ``folder`` that no name leads to until it is linked in
    place (O_TMPFILE); None where the system or the file system has none."""
    flag = getattr(os, "O_TMPFILE", 0)
    if not flag:
        return None
    try:
        return os.open(folder, flag | os.O_RDWR | getattr(os, "O_CLOEXEC", 0), 0o600)
    except OSError:
        return None


def _link(source: str, target: str) -> None:
    """linkat(2) that follows ``source``, a /proc name of an open file:
    os.link on Linux links the name itself, which crosses file systems."""
    libc = ctypes.CDLL(None, use_errno=True)
    at_fdcwd, at_symlink_follow = -100, 0x400
    if libc.linkat(at_fdcwd, os.fsencode(source), at_fdcwd, os.fsencode(target),
                   at_symlink_follow) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error), target)


def file_id(path: Union[str, "os.PathLike[str]"]) -> Optional[tuple[int, int]]:
    """The identity of the file at ``path`` (through links), equal for two
    names of one file; None when there is none."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return st.st_dev, st.st_ino


def refuse_inputs(targets: list[str], inputs: set[tuple[int, int]]) -> None:
    """Raises ValueError when one of ``targets`` is one of the files whose
    identities ``inputs`` holds: replacing an input with its own
    conversion would lose it (qpwcat refuses it so, with status 2)."""
    for target in targets:
        if file_id(target) in inputs:
            raise ValueError(f"its output {target} is one of the inputs")


class _Pending:
    """An output being written, not yet in place: a file that ``path``
    names for the library to write, put over ``target`` by place(), in one
    step (a reader sees the old file or the whole new one, never a part),
    with the mode of the file it replaces, else the one the umask gives a
    new file. Where the file system allows (and ``unnamed``), the file has
    no name until place(), so that not even a process killed while it
    writes (a worker stopped with its cluster) leaves a temporary file;
    else it is a temporary file beside ``target``. close() drops what was
    not placed."""

    def __init__(self, target: str, unnamed: bool = True) -> None:
        self.target = target
        self._mode = _mode_for(target)
        self._folder = os.path.dirname(target) or "."
        # A temporary's name is kept short enough for the folder's name limit.
        self._prefix = "." + os.path.basename(target)[:200] + "."
        self._fd = _unnamed_file(self._folder) if unnamed else None
        self._temp: Optional[str] = None
        if self._fd is not None:
            self.path = f"/proc/self/fd/{self._fd}"
        else:
            fd, self._temp = tempfile.mkstemp(dir=self._folder, prefix=self._prefix)
            os.close(fd)
            self.path = self._temp

    def place(self) -> None:
        if self._fd is not None:
            os.fchmod(self._fd, self._mode)
            temp = os.path.join(self._folder, self._prefix + os.urandom(6).hex())
            _link(self.path, temp)
            self._temp = temp
        assert self._temp is not None
        os.chmod(self._temp, self._mode)
        os.replace(self._temp, self.target)
        self._temp = None
        self.close()

    def close(self) -> None:
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None
        if self._temp is not None:
            try:
                os.unlink(self._temp)
            except FileNotFoundError:
                pass
            self._temp = None


#: Outputs of one notebook held open at once without names; a notebook of
#: more sheets writes temporary files beside them instead, which are closed
#: as they are written.
_MAX_UNNAMED = 64


def write_workbook_atomically(
    nb: NativeNotebook, target: str, encoding: str, raw: bool
) -> list[str]:
    """Has the library write the workbook for ``nb`` to ``target``
    atomically; returns what it changed so that the workbook holds the
    cells, one line each."""
    pending = _Pending(target)
    try:
        # The library opens the file by its name, and reads it back so.
        notes = nb.write_xlsx(pending.path, encoding, raw)
        pending.place()
    finally:
        pending.close()
    return notes


def convert_file(
    path: Union[str, "os.PathLike[str]"],
    outdir: Union[str, "os.PathLike[str]"],
    fmt: str = "csv",
    raw: bool = False,
    encoding: str = DEFAULT_ENCODING,
    names: Optional[list[str]] = None,
    notes: Optional[list[str]] = None,
) -> list[str]:
    """Converts every sheet of the notebook at ``path`` into ``outdir``:
    ``<stem>.<fmt>`` for a notebook of one sheet, ``<stem>.<sheet>.<fmt>``
    for each sheet of one with several (for ``"xlsx"`` one workbook
    ``<stem>.xlsx`` of every sheet), named as :func:`claim_names` names
    them unless ``names`` gives the file names, one per output. Every sheet
    is read before the output is in place, so a notebook that fails leaves
    no output.

    :param notes: where given, gets a line ``"<path>: <what>"`` for each
        change a workbook needed to hold the cells (texts cut to the 32,767
        characters of a cell, characters it cannot hold replaced), as
        qpwcat says them.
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
        refuse_inputs([target], {file_id(path)} - {None})
        with NativeNotebook(path) as nb:
            changed = write_workbook_atomically(nb, target, encoding, raw)
        if notes is not None:
            notes.extend(f"{os.fspath(path)}: {line}" for line in changed)
        return [target]
    with NativeNotebook(path) as nb:
        sheets = _sheet_infos(nb, encoding)
        if names is None:
            names = [n for n, _ in claim_names(OutputNames(), path, [s.name for s in sheets], fmt)]
        if len(names) != (1 if len(sheets) == 1 else len(sheets)):
            raise ValueError(f"{len(names)} names for the outputs of {len(sheets)} sheets")
        targets = [os.path.join(outdir, name) for name in names]
        refuse_inputs(targets, {file_id(path)} - {None})
        unnamed = len(targets) <= _MAX_UNNAMED
        outputs: list[_Pending] = []
        try:
            # Every output is written before any is put in place.
            for target, sheet in zip(targets, sheets):
                outputs.append(_Pending(target, unnamed))
                nb.write_delimited(sheet.index, outputs[-1].path, fmt, raw, encoding)
            for output in outputs:
                output.place()
        finally:
            for output in outputs:
                output.close()
    return targets
