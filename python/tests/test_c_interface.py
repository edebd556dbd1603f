"""The C interface itself: what libqpwhost exports, that host_c.h is C, and
how its routines answer bad arguments."""

from __future__ import annotations

import ctypes
import re
import shutil
import subprocess
from pathlib import Path

import pytest
from conftest import ROOT, nb

from qpwfilter import _native

HEADER = ROOT / "host" / "include" / "qpwfilter" / "host_c.h"
LIB = _native._lib


def declared_names() -> set[str]:
    return set(re.findall(r"QPWHOST_API\s+[\w\s\*]+?\b(qpw_\w+)\(", HEADER.read_text()))


def test_library_exports_exactly_the_header_names() -> None:
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm (binutils) is not installed")
    out = subprocess.run(
        [nm, "-D", "--defined-only", LIB._name], capture_output=True, text=True, check=True
    ).stdout
    exported = {line.split()[-1] for line in out.splitlines() if line.strip()}
    exported = {name.split("@")[0] for name in exported}
    assert declared_names() and exported == declared_names()


def test_header_compiles_as_c(tmp_path: Path) -> None:
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip("no C compiler")
    source = tmp_path / "use.c"
    source.write_text(
        '#include "qpwfilter/host_c.h"\n'
        "int main(void) { qpw_notebook *nb = 0; qpw_column col = {0, 0, 0, 0};\n"
        "  (void)col; return qpw_open_bytes(\"\", 0, &nb) == QPW_OK; }\n"
    )
    subprocess.run(
        [cc, "-std=c99", "-pedantic", "-Wall", "-Wextra", "-Werror", "-fsyntax-only",
         "-I", str(HEADER.parent.parent), str(source)],
        check=True,
    )


def header_constants() -> dict[str, str]:
    """Every integer constant of host_c.h (enumerators and #defines of a
    value), by its C name, with its name in _native (the prefix dropped)."""
    text = HEADER.read_text()
    names = re.findall(r"^\s*(QPW_\w+)\s*=", text, re.M)
    defined = re.findall(r"^#define[ \t]+(QPW\w+)[ \t]+\S", text, re.M)
    names += [n for n in defined if n != "QPWHOST_API"]
    return {n: re.sub(r"^QPW(HOST)?_", "", n) for n in names}


def header_structures() -> dict[str, list[str]]:
    """The field names of every structure host_c.h defines, in order."""
    text = re.sub(r"/\*.*?\*/", "", HEADER.read_text(), flags=re.S)
    return {
        name: re.findall(r"(\w+)\s*;", body)
        for name, body in re.findall(r"typedef struct (qpw_\w+) \{(.*?)\}", text, re.S)
    }


def test_native_constants_and_structures_match_the_header(tmp_path: Path) -> None:
    cc = shutil.which("cc") or shutil.which("gcc")
    if cc is None:
        pytest.skip("no C compiler")
    constants, structures = header_constants(), header_structures()
    python = {
        cls._c_name_: cls
        for cls in vars(_native).values()
        if isinstance(cls, type) and issubclass(cls, ctypes.Structure) and hasattr(cls, "_c_name_")
    }
    assert "QPW_ERR_OUTPUT" in constants and "QPWHOST_INTERFACE_VERSION" in constants
    assert set(python) == set(structures) == {"qpw_sheet_info", "qpw_column", "qpw_formula"}
    lines = [f'printf("{n} %lld\\n", (long long)({n}));' for n in constants]
    for struct, fields in structures.items():
        lines.append(f'printf("sizeof {struct} %zu\\n", sizeof({struct}));')
        for f in fields:
            lines.append(f'printf("{struct}.{f} %zu\\n", offsetof({struct}, {f}));')
            lines.append(f'printf("sizeof {struct}.{f} %zu\\n", sizeof((({struct} *)0)->{f}));')
    source = tmp_path / "facts.c"
    source.write_text('#include <stddef.h>\n#include <stdio.h>\n#include "qpwfilter/host_c.h"\n'
                      "int main(void) {\n" + "\n".join(lines) + "\nreturn 0; }\n")
    program = tmp_path / "facts"
    subprocess.run([cc, "-std=c99", "-I", str(HEADER.parent.parent), str(source), "-o",
                    str(program)], check=True)
    facts = dict(line.rsplit(" ", 1) for line in
                 subprocess.run([str(program)], capture_output=True, text=True,
                                check=True).stdout.splitlines())
    for c_name, py_name in constants.items():
        assert getattr(_native, py_name, None) == int(facts[c_name]), c_name
    for struct, fields in structures.items():
        cls = python[struct]
        assert [f[0] for f in cls._fields_] == fields, struct
        assert ctypes.sizeof(cls) == int(facts[f"sizeof {struct}"]), struct
        for f in fields:
            assert getattr(cls, f).offset == int(facts[f"{struct}.{f}"]), f"{struct}.{f}"
            assert getattr(cls, f).size == int(facts[f"sizeof {struct}.{f}"]), f"{struct}.{f}"


def open_bytes(data: bytes) -> ctypes.c_void_p:
    handle = ctypes.c_void_p()
    assert LIB.qpw_open_bytes(data, len(data), ctypes.byref(handle)) == _native.OK
    return handle


def test_failures_give_a_status_and_a_message() -> None:
    handle = ctypes.c_void_p(1234)
    status = LIB.qpw_open_bytes(b"xyz", 3, ctypes.byref(handle))
    assert LIB.qpw_status_name(status) == b"not_notebook"
    assert handle.value is None
    assert LIB.qpw_last_error() == b"too short to be a notebook"
    assert LIB.qpw_open_path(b"/no/such/file.wb1", ctypes.byref(handle)) == 1
    assert LIB.qpw_last_error()


def test_bad_arguments_answer_argument() -> None:
    handle = open_bytes(nb.notebook([[1, "x"]]))
    try:
        info = _native._SheetInfo()
        assert LIB.qpw_sheet_info_get(handle, 1, ctypes.byref(info)) == _native.ERR_ARGUMENT
        assert LIB.qpw_last_error() == b"no sheet 1 in a notebook of 1"
        assert LIB.qpw_sheet_info_get(handle, 0, ctypes.byref(info)) == _native.OK
        assert (info.name, info.rows, info.columns) == (b"Sheet A", 1, 2)
        name = ctypes.c_char_p()
        assert LIB.qpw_column_name(handle, 0, 2, ctypes.byref(name)) == _native.ERR_ARGUMENT
        assert LIB.qpw_read_sheet(handle, 0, 1, None, 1, 0) == _native.ERR_ARGUMENT
        cols = (_native._Column * 1)()
        assert LIB.qpw_read_sheet(handle, 0, 1, cols, 1, 0) == _native.ERR_ARGUMENT  # no kind
        kinds = (ctypes.c_uint8 * 1)()
        cols[0].kind = ctypes.cast(kinds, ctypes.c_void_p)
        assert LIB.qpw_read_sheet(handle, 0, 1, cols, 1, 9) == _native.ERR_ARGUMENT  # mode
        assert LIB.qpw_read_sheet(handle, 0, 1, cols, 1, 0) == _native.OK
        assert list(kinds) == [_native.KIND_INTEGER]
        assert LIB.qpw_sheet_count(None) == 0
    finally:
        LIB.qpw_close(handle)
    LIB.qpw_close(None)


def test_text_block_lists_strings_with_offsets() -> None:
    handle = open_bytes(nb.notebook([["ab", 7], ["", 2.5]]))
    try:
        n = 2
        kinds = (ctypes.c_uint8 * (2 * n))()
        texts = (ctypes.c_uint32 * (2 * n))()
        cols = (_native._Column * 2)()
        for c in range(2):
            cols[c].kind = ctypes.addressof(kinds) + c * n
            cols[c].text = ctypes.addressof(texts) + c * n * 4
        assert LIB.qpw_read_sheet(handle, 0, n, cols, 2, _native.TEXT_RAW) == _native.OK
        data, size = ctypes.c_void_p(), ctypes.c_size_t()
        offsets, count = ctypes.POINTER(ctypes.c_uint64)(), ctypes.c_uint32()
        assert LIB.qpw_text_block(handle, ctypes.byref(data), ctypes.byref(size),
                                  ctypes.byref(offsets), ctypes.byref(count)) == _native.OK
        assert data.value
        block = ctypes.string_at(data.value, size.value)
        # Row by row: "ab", 7, "", 2.5.
        assert count.value == 4 and block == b"ab\x007\x00\x002.5\x00"
        assert [offsets[i] for i in range(5)] == [0, 3, 5, 6, 10]
        assert list(texts) == [0, 2, 1, 3]  # column A's rows, then column B's
    finally:
        LIB.qpw_close(handle)


def test_write_delimited_writes_the_fields_and_reports_failures(tmp_path: Path) -> None:
    out = tmp_path / "x.csv"
    with _native.NativeNotebook(nb.notebook([[1, 'say "hi", then\tgo'], [2.5, None]])) as book:
        assert LIB.qpw_write_delimited(None, 0, b"x.csv", None, 0) == _native.ERR_ARGUMENT
        assert LIB.qpw_write_delimited(book._h(), 1, str(out).encode(), None, 0) == (
            _native.ERR_ARGUMENT)
        assert LIB.qpw_write_delimited(book._h(), 0, str(out).encode(), b"NO-SUCH", 0) == (
            _native.ERR_ARGUMENT)
        assert b"NO-SUCH" in LIB.qpw_last_error() and not out.exists()
        with pytest.raises(OSError, match="cannot write"):
            book.write_delimited(0, str(tmp_path / "missing" / "x.csv"), "csv", False, "cp1252")
        book.write_delimited(0, str(out), "csv", False, "cp1252")
        assert out.read_bytes() == b'1,"say ""hi"", then\tgo"\n2.5,\n'
        book.write_delimited(0, str(out), "tsv", False, "cp1252", crlf=True)
        assert out.read_bytes() == b'1\tsay "hi", then\\tgo\r\n2.5\t\r\n'


def test_write_xlsx_refuses_bad_encodings_and_reports_write_failures(tmp_path: Path) -> None:
    with _native.NativeNotebook(nb.notebook([[1, "a"]])) as book:
        assert LIB.qpw_write_xlsx(None, b"x.xlsx", None, 0) == _native.ERR_ARGUMENT
        status = LIB.qpw_write_xlsx(book._h(), str(tmp_path / "x.xlsx").encode(), b"NO-SUCH", 0)
        assert status == _native.ERR_ARGUMENT and b"NO-SUCH" in LIB.qpw_last_error()
        assert not (tmp_path / "x.xlsx").exists()
        with pytest.raises(OSError, match="cannot write"):
            book.write_xlsx(str(tmp_path / "missing" / "x.xlsx"), "cp1252", False)
        book.write_xlsx(str(tmp_path / "x.xlsx"), "cp1252", False)
        assert (tmp_path / "x.xlsx").read_bytes()[:2] == b"PK"  # a zip: the workbook
