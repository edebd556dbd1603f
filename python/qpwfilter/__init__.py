"""qpwfilter: notebooks of the spreadsheet "Quattro Pro for Windows" (.wb1,
.wb2, .wb3) as pandas DataFrames.

>>> import qpwfilter
>>> qpwfilter.info("budget.wb1").sheet_names          # doctest: +SKIP
['A', 'B']
>>> qpwfilter.read_sheet("budget.wb1", raw=True)      # doctest: +SKIP

The notebooks are read by the project's filter and host library, loaded from
the shared library built with this package; rendered text (``raw=False``)
is the same text as ``qpwcat`` writes. :mod:`qpwfilter.dask` converts many
notebooks on a Dask cluster.
"""

from __future__ import annotations

from ._frames import (
    Damage,
    NotebookInfo,
    SalvagedNotebook,
    SheetInfo,
    info,
    iter_sheet_rows,
    read_sheet,
    read_sheets,
)
from .errors import (
    DamagedNotebook,
    NotANotebook,
    OutOfMemory,
    PasswordProtected,
    QpwError,
    UnreadableFile,
)

__version__ = "0.1.0"

__all__ = [
    "read_sheet",
    "read_sheets",
    "info",
    "iter_sheet_rows",
    "NotebookInfo",
    "SheetInfo",
    "Damage",
    "SalvagedNotebook",
    "QpwError",
    "UnreadableFile",
    "NotANotebook",
    "PasswordProtected",
    "DamagedNotebook",
    "OutOfMemory",
]
