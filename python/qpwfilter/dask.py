"""Many notebooks on a Dask cluster.

The filter shares nothing between documents, so each notebook is one task:
the worker that runs it opens the file itself (the paths must be readable
on the workers) and nothing but the result travels back.

- :func:`convert` writes every notebook of an archive as CSV or TSV files
  or one .xlsx workbook each,
  one task per file, and reports what became of each file;
- :func:`read_sheets` gives one ``dask.dataframe`` over a sheet of many
  notebooks of the same shape, one partition per notebook.
"""

from __future__ import annotations

import os
import re
from dataclasses import dataclass, field
from typing import Any, Iterable, Iterator, Optional, Sequence, Union, cast

import dask
import dask.dataframe as dd
import pandas as pd
from distributed import Client, Future, LocalCluster, get_client, get_worker, wait

from ._convert import FORMATS, claim_names, convert_file, file_id, refuse_inputs, sheet_names
from ._native import OutputNames
from ._frames import DEFAULT_ENCODING, Header, SheetKey, read_sheet
from .errors import QpwError

PathLike = Union[str, "os.PathLike[str]"]


@dataclass(frozen=True)
class FileReport:
    """What became of one notebook.

    :ivar path: the notebook, as given.
    :ivar outputs: the files written (empty when it failed).
    :ivar error: the failure's message, or ``None``.
    :ivar error_type: the exception's class name (``"DamagedNotebook"``, ...), or ``None``.
    :ivar exit_code: what ``qpwcat`` would exit with for this file alone (0 when it succeeded).
    :ivar worker: the address of the worker that converted it (``None`` when it failed).
    :ivar notes: what was said of it though it succeeded: an output renamed
        because another output of the run had its name, a text cut or a
        character replaced so that its workbook holds them.
    """

    path: str
    outputs: tuple[str, ...] = ()
    error: Optional[str] = None
    error_type: Optional[str] = None
    exit_code: int = 0
    worker: Optional[str] = None
    notes: tuple[str, ...] = ()

    @property
    def ok(self) -> bool:
        """True when the notebook was converted."""
        return self.error is None


@dataclass(frozen=True)
class ConversionReport:
    """The per-file report of :func:`convert`, in the order of the paths."""

    files: list[FileReport] = field(default_factory=list)

    def __iter__(self) -> Iterator[FileReport]:
        return iter(self.files)

    def __len__(self) -> int:
        return len(self.files)

    @property
    def succeeded(self) -> list[FileReport]:
        """The files that were converted."""
        return [f for f in self.files if f.ok]

    @property
    def failed(self) -> list[FileReport]:
        """The files that were not."""
        return [f for f in self.files if not f.ok]

    def to_frame(self) -> pd.DataFrame:
        """The report as a DataFrame: one row per file."""
        return pd.DataFrame(
            {
                "path": [f.path for f in self.files],
                "ok": [f.ok for f in self.files],
                "outputs": [list(f.outputs) for f in self.files],
                "error_type": [f.error_type for f in self.files],
                "error": [f.error for f in self.files],
                "exit_code": [f.exit_code for f in self.files],
                "worker": [f.worker for f in self.files],
                "notes": [list(f.notes) for f in self.files],
            }
        )


def _failure(path: str, error: BaseException) -> FileReport:
    """The report of a notebook whose task raised ``error``."""
    exit_code = error.exit_code if isinstance(error, QpwError) else 1
    message = error.message if isinstance(error, QpwError) else str(error)
    return FileReport(path, (), message, type(error).__name__, exit_code)


def _plain(name: str) -> str:
    """A renamed output's name without the "~N" that the rule added."""
    return re.sub(r"~\d+(\.[^.]*)$", r"\1", name)


def _names_task(path: str, encoding: str) -> list[str]:
    """The first task of a notebook: its sheet names, read on a worker."""
    return sheet_names(path, encoding)


def _convert_task(
    path: str, outdir: str, fmt: str, raw: bool, encoding: str, names: list[str]
) -> tuple[list[str], str, list[str]]:
    """The second task: converts one notebook on the worker that runs it."""
    notes: list[str] = []
    written = convert_file(
        path, outdir, fmt=fmt, raw=raw, encoding=encoding, names=names, notes=notes
    )
    return written, get_worker().address, notes


def convert(
    paths: Iterable[PathLike],
    outdir: PathLike,
    fmt: str = "csv",
    client: Optional[Client] = None,
    raw: bool = False,
    encoding: str = DEFAULT_ENCODING,
) -> ConversionReport:
    """Converts many notebooks on a distributed cluster, one task per file.

    Each notebook becomes ``outdir/<stem>.<fmt>``, or one
    ``outdir/<stem>.<sheet>.<fmt>`` per sheet when it has several: the files
    and bytes of ``qpwcat -f <fmt> --all-sheets -o outdir``, by the same
    rule, so that every output has its own file: a name that another output
    of the run has already gets ``~N`` before its extension, and the
    report's ``notes`` say so. Every file is
    written atomically (a temporary file renamed into place), and a notebook
    that fails leaves none. A notebook that cannot be read fails its own task
    only; the others go on.

    :param paths: the notebooks; the workers must be able to read them.
    :param outdir: the folder of the outputs, created when missing; the
        workers must be able to write there.
    :param fmt: ``"csv"``, ``"tsv"`` or ``"xlsx"`` (one workbook of every
        sheet per notebook, written by the same C++ code as ``qpwcat -f xlsx``).
    :param client: the Client to run on; by default the current one, or
        without one a local cluster of worker processes, started for this
        call and closed at its end.
    :param raw: write values as stored instead of as their formats show them.
    :param encoding: the notebooks' text encoding.
    :returns: one :class:`FileReport` per path, in order.
    :raises ValueError: for an unknown format.
    """
    if fmt not in FORMATS:
        raise ValueError(f"unknown format {fmt!r} (known: {', '.join(FORMATS)})")
    files = [os.fspath(p) for p in paths]
    out = os.fspath(outdir)
    os.makedirs(out, exist_ok=True)
    if client is None:
        try:
            client = get_client()
        except ValueError:
            with LocalCluster(processes=True, dashboard_address=None) as cluster, \
                    Client(cluster) as local:
                return convert(files, out, fmt, local, raw, encoding)
    # The names are claimed here, in the order of the paths, from the sheet
    # names the workers read: the same files as qpwcat -o FOLDER writes,
    # whichever task ends first.
    listed = client.map(_names_task, files, encoding=encoding, pure=False)
    wait(listed)
    claims = OutputNames()
    inputs = {file_id(path) for path in files} - {None}
    failures: dict[int, FileReport] = {}
    todo: list[tuple[int, list[str], tuple[str, ...]]] = []
    for i, (path, future) in enumerate(zip(files, listed)):
        if future.status != "finished":
            failures[i] = _failure(path, future.exception())
            continue
        claimed = claim_names(claims, path, future.result(), fmt)
        try:
            refuse_inputs([os.path.join(out, name) for name, _ in claimed], inputs)
        except ValueError as e:
            failures[i] = FileReport(path, (), str(e), "ValueError", 2)
            continue
        notes = tuple(
            f"{path}: {_plain(name)} is another output of this run: written as {name}"
            for name, renamed in claimed if renamed
        )
        todo.append((i, [name for name, _ in claimed], notes))
    futures: list[Future] = [
        client.submit(_convert_task, files[i], out, fmt, raw, encoding, names, pure=False)
        for i, names, _ in todo
    ]
    wait(futures)
    reports: dict[int, FileReport] = dict(failures)
    for (i, _, notes), future in zip(todo, futures):
        if future.status == "finished":
            outputs, worker, changed = future.result()
            reports[i] = FileReport(
                files[i], tuple(outputs), worker=worker, notes=notes + tuple(changed)
            )
        else:
            reports[i] = _failure(files[i], future.exception())
    reports = [reports[i] for i in range(len(files))]
    return ConversionReport(reports)


def _partition(
    path: str,
    sheet: SheetKey,
    raw: bool,
    header: Header,
    encoding: str,
    meta: pd.DataFrame,
    path_column: Optional[str],
) -> pd.DataFrame:
    """One partition: the sheet of one notebook, checked against and cast to ``meta``."""
    frame = read_sheet(path, sheet=sheet, raw=raw, header=header, encoding=encoding)
    if list(frame.columns) != [c for c in meta.columns if c != path_column]:
        raise ValueError(
            f"{path}: columns {list(frame.columns)} differ from those of the first notebook"
        )
    if path_column is not None:
        frame[path_column] = path
    try:
        return frame.astype(meta.dtypes.to_dict())
    except (TypeError, ValueError) as e:
        raise ValueError(f"{path}: its values do not fit the first notebook's types: {e}") from e


def read_sheets(
    paths: Sequence[PathLike],
    sheet: SheetKey = 0,
    raw: bool = False,
    header: Header = False,
    encoding: str = DEFAULT_ENCODING,
    path_column: Optional[str] = None,
) -> dd.DataFrame:
    """One ``dask.dataframe`` over the same sheet of many notebooks, one
    partition per notebook, in the order of the paths.

    The notebooks must have the same shape: the columns and their types are
    those of the first notebook (read here, at once), and a notebook whose
    columns or values do not fit them fails its partition with a
    ``ValueError`` that names it. The other parameters are those of
    :func:`qpwfilter.read_sheet`.

    :param path_column: when given, a column of that name holds each row's notebook path.
    """
    files = [os.fspath(p) for p in paths]
    if not files:
        raise ValueError("no notebooks to read")
    meta = read_sheet(files[0], sheet=sheet, raw=raw, header=header, encoding=encoding).iloc[:0]
    if path_column is not None:
        meta = meta.assign(**{path_column: pd.Series([], dtype=object)})
    parts: list[Any] = [
        dask.delayed(_partition, pure=True)(f, sheet, raw, header, encoding, meta, path_column)
        for f in files
    ]
    return cast(dd.DataFrame, dd.from_delayed(parts, meta=meta, verify_meta=False))
