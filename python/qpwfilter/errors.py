"""The exceptions of qpwfilter.

Each failure of the library is one of these, with the same meaning as the
exit code of the same name of ``qpwcat``:

- :class:`UnreadableFile`: cannot be opened, mapped or read (exit 3);
- :class:`NotANotebook`: not a notebook, or another version of it (exit 4);
- :class:`PasswordProtected`: a password-protected notebook (exit 5);
- :class:`DamagedNotebook`: a truncated or damaged notebook (exit 6);
- :class:`OutOfMemory`: an allocation failed (exit 7).

All derive from :class:`QpwError`, which is also raised as such for what
``qpwcat`` reports as exit 1 (an internal failure). Which exception a
failure raises follows the status the library returns (``qpw_status`` in
``host_c.h``); each class's ``exit_code`` is the exit status that
``qpwcat`` gives the same failure.
"""

from __future__ import annotations

from typing import Any, Optional


class QpwError(Exception):
    """Any failure to read a notebook.

    :ivar message: what was found, as the library reports it.
    :ivar path: the file concerned, or ``None`` for bytes in memory.
    :ivar code: the library's short name of the failure (``"damaged"``, ...).
    """

    #: The exit status of ``qpwcat`` for this kind of failure.
    exit_code: int = 1

    def __init__(self, message: str, path: Optional[str] = None, code: str = "internal") -> None:
        super().__init__(message)
        self.message = message
        self.path = path
        self.code = code

    def __str__(self) -> str:
        return f"{self.path}: {self.message}" if self.path else self.message

    def __reduce__(self) -> tuple[Any, ...]:
        # Exceptions travel between Dask workers and the client by pickle.
        return (type(self), (self.message, self.path, self.code))


class UnreadableFile(QpwError, OSError):
    """The file cannot be opened, mapped or read: missing, a folder, no
    permission, 4 GiB or more, a FIFO, device or socket."""

    exit_code = 3


class NotANotebook(QpwError, ValueError):
    """The data is not a notebook of this format, or a notebook of a version
    that the filter does not read."""

    exit_code = 4


class PasswordProtected(QpwError):
    """The notebook is password-protected."""

    exit_code = 5


class DamagedNotebook(QpwError, ValueError):
    """The notebook is truncated or damaged."""

    exit_code = 6


class OutOfMemory(QpwError, MemoryError):
    """An allocation failed while the notebook was read."""

    exit_code = 7


__all__ = [
    "QpwError",
    "UnreadableFile",
    "NotANotebook",
    "PasswordProtected",
    "DamagedNotebook",
    "OutOfMemory",
]
