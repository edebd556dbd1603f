#!/usr/bin/env python3
"""Tests of qpwcat -f xlsx.

    qpwcat_xlsx.py --qpwcat PATH [--emulator PROG] --work DIR --part cells|shown

--part cells: a notebook holding every display kind, special format and a
set of user formats is written as a workbook and read back with openpyxl:
each cell's value, type, number format code, font and alignment, the column
widths and the worksheet names; then the failures: bad inputs, outputs that
cannot be written, a terminal, several notebooks for one file.

--part shown: the workbooks of that notebook, the example notebook and the
real samples are opened by LibreOffice (headless, a private profile) and
saved as CSV "as shown"; every cell must read as qpwcat -f csv shows it,
apart from the cases listed in NEAREST (the README's nearest formats).
LibreOffice is only ever given the workbooks written here.

--emulator runs the program through PROG: qpwcat.exe under wine, with the
same checks.

Without openpyxl or soffice the part exits 77 (skipped), except under
CI=true, where a missing tool is a failure.
"""

import argparse
import csv
import glob
import io
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
from xml.etree import ElementTree
import zipfile

# case_runner.py stands in tests/, shared with the install test.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from case_runner import run_checks  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
REAL = os.path.join(TESTS, "data", "real")
EXAMPLE = os.path.join(os.path.dirname(TESTS), "examples", "example.wb1")
SKIPPED = 77
OK, OUTPUT, USAGE, UNREADABLE, NOT_NOTEBOOK, PASSWORD, DAMAGED = 0, 1, 2, 3, 4, 5, 6

# --- a notebook with styles -------------------------------------------------


def record(rtype, body=b""):
    return struct.pack("<HH", rtype, len(body)) + body


def cell_head(col, row, style):
    return struct.pack("<BBHH", col, 0, row, (style << 3) & 0x7FF8)


class Notebook:
    """Fonts, user formats and styles, then sheets of cells given column by
    column as a notebook keeps them."""

    FONT_BITS = {"b": 0x01, "i": 0x02, "u": 0x04, "s": 0x20}

    def __init__(self):
        self.head = [record(0, struct.pack("<H", 0x1001))]
        self.styles = []
        self.sheets = []

    def font(self, attrs):
        bits = sum(self.FONT_BITS[a] for a in attrs)
        self.head.append(record(207, struct.pack("<HB", 0, bits) + b"\0" * 33))

    def user_format(self, fid, text):
        self.head.append(record(230, struct.pack("<H", fid) + text.encode("cp1252") + b"\0"))

    def style(self, format_byte, align=0, font=0):
        """Adds a cell style; returns its 1-based index."""
        self.styles.append(record(206, bytes([format_byte, align, 0, 0, font, 0, 0, 0])))
        return len(self.styles)

    def sheet(self, number, name, cells, widths=()):
        """cells: {(col, row): (kind, value, style)}; kind int, num, text, formula."""
        out = [record(202, bytes([number]))]
        if name is not None:
            out.append(record(204, name.encode("cp1252") + b"\0"))
        for col, width in enumerate(widths):
            out.append(record(216, struct.pack("<HH", col, width * 144)))
        last = max(c for c, _ in cells)
        index = b"".join(
            struct.pack("<HHH", c, 0, max((r for cc, r in cells if cc == c), default=0))
            for c in range(last + 1))
        out.append(record(150, index))
        for (col, row) in sorted(cells):
            kind, value, style = cells[(col, row)]
            head = cell_head(col, row, style)
            if kind == "int":
                out.append(record(13, head + struct.pack("<h", value)))
            elif kind == "num":
                out.append(record(14, head + struct.pack("<d", value)))
            elif kind == "formula":
                # The formula is the value itself: a number constant.
                code = b"\0" + struct.pack("<d", value) + b"\3"
                out.append(record(16, head + struct.pack("<dHHH", value, 0, len(code), len(code))
                                  + code))
            else:
                prefix, text = value
                out.append(record(15, head + prefix.encode() + text.encode("cp1252") + b"\0"))
        out.append(record(203))
        self.sheets.append(b"".join(out))

    def bytes(self):
        return b"".join(self.head + self.styles + self.sheets + [record(1)])


# The user formats: id, text, the number format code expected for it.
USER_FORMATS = [
    (0, "N0.00", "0.00"),
    (1, "N$#,##0.00", '"$"#,##0.00;("$"#,##0.00)'),
    (2, "N0.0%", "0.0%"),
    (3, "N0.000E+00", "0.000E+00"),
    (4, "N#,##0", "#,##0"),
    (5, "Tmm/dd/yy", r"mm\/dd\/yy"),
    (6, "Tdd.mm.yy", r"dd\.mm\.yy"),
    (7, "Tdd-Mon-yy", r"[$-409]dd\-mmm\-yy"),
    (8, "TMon-yy", r"[$-409]mmm\-yy"),
    (9, "Thh:mm", r"hh\:mm"),
    (10, "Thh:mm:ss AMPM", r"[$-409]hh\:mm\:ss AM/PM"),
    (11, "TWeekday, Month dd, yyyy", r"[$-409]dddd\, mmmm d\, yyyy"),
    (12, "Tyyyy-mm-dd hh:mm", r"yyyy\/mm\/dd hh\:mm"),
    (13, "TWdy, dd-Mon-yyyy", r"[$-409]ddd\, dd\-mmm\-yyyy"),
    (14, "Tmm:ss", "mm"),
    (15, "Thh AMPM", "hh"),  # the marker needs minutes or seconds
]

DATE = 41689.6044  # Wednesday 19 February 2014, 14:30:20.16

# The cases: label, format byte of the style (None: no style), cell kind and
# value, the number format code and type expected.
FORMAT_CASES = [
    ("no style", None, "num", 1234.5, "General"),
    ("no style, integer", None, "int", -32768, "General"),
    ("style without format", 0x02, "num", 0.1 + 0.2, "General"),
    ("fixed 0", 0x10, "num", 1234.5, "0"),
    ("fixed 2", 0x12, "num", -1234.567, "0.00"),
    ("fixed 15", 0x1F, "num", 1 / 3, "0.000000000000000"),
    ("scientific 0", 0x20, "num", 6.022e23, "0E+00"),
    ("scientific 3", 0x23, "num", -1.5e-7, "0.000E+00"),
    ("currency 0", 0x30, "num", 1234567.89, '"$"#,##0;("$"#,##0)'),
    ("currency 2, negative", 0x32, "num", -42.5, '"$"#,##0.00;("$"#,##0.00)'),
    ("percent 0", 0x40, "num", 0.125, "0%"),
    ("percent 2, integer", 0x42, "int", 3, "0.00%"),
    ("comma 2, negative", 0x52, "num", -9876543.21, "#,##0.00;(#,##0.00)"),
    ("comma 0", 0x50, "formula", 1764.0, "#,##0;(#,##0)"),
    ("special 5", 0x05, "num", DATE, r"[$-409]dd\-mmm\-yy"),
    ("special 6", 0x06, "num", DATE, r"[$-409]dd\-mmm"),
    ("special 7", 0x67, "num", DATE, r"[$-409]mmm\-yy"),
    ("special 8", 0x08, "num", DATE, r"mm\/dd\/yy"),
    ("special 9", 0x09, "num", DATE, r"mm\/dd"),
    ("special 10", 0x0A, "num", DATE, r"[$-409]hh\:mm\:ss AM/PM"),
    ("special 11", 0x0B, "num", DATE, r"[$-409]hh\:mm AM/PM"),
    ("special 12", 0x0C, "num", DATE, r"hh\:mm\:ss"),
    ("special 13", 0x0D, "num", DATE, r"hh\:mm"),
    ("special 8, day 0", 0x08, "int", 0, r"mm\/dd\/yy"),
    ("special 5, before 1900", 0x05, "int", -1000, r"[$-409]dd\-mmm\-yy"),
    ("special 12, midnight", 0x0C, "num", 41689.0, r"hh\:mm\:ss"),
    ("special 12, a second before midnight", 0x0C, "num", 41689.9999999, r"hh\:mm\:ss"),
    ("special 5, a second before midnight", 0x05, "num", 41689.9999999, r"[$-409]dd\-mmm\-yy"),
    ("fixed 2, negative rounding to zero", 0x12, "num", -0.001, "0.00"),
    ("currency 2, negative rounding to zero", 0x32, "num", -0.001, '"$"#,##0.00;("$"#,##0.00)'),
    ("general, 15 digits", 0x02, "num", 1 / 3, "General"),
    ("general, large", 0x02, "num", 123456789012345.0, "General"),
    ("general, 1E+20", 0x02, "num", 1e20, "General"),
    ("general, small", 0x02, "num", 1.5e-11, "General"),
    ("general, 12 digits", 0x02, "num", 1234567.89012, "General"),
] + [(f"user {text}", 0x70 | fid, "num", DATE if text[0] == "T" else -1234.5678, code)
     for fid, text, code in USER_FORMATS]

# Texts and fonts: label, prefix or None for a number, style (align byte,
# font), value, the alignment and font attributes expected.
FONTS = ["", "b", "i", "u", "s", "bi"]  # fonts 1..6
STYLE_CASES = [
    ("left text", "'", (0, 0), "left", None, ""),
    ("right text", '"', (0, 0), "right", "right", ""),
    ("centred text", "^", (0, 0), "centre", "center", ""),
    ("style centres a text", "'", (2, 0), "styled", "center", ""),
    ("number, no alignment", None, (0, 0), 2.5, None, ""),
    ("number left", None, (1, 0), 2.5, "left", ""),
    ("number centred, bold", None, (2, 2), 2.5, "center", "b"),
    ("italic text", "'", (0, 3), "italic", None, "i"),
    ("underlined text", "'", (0, 4), "underline", None, "u"),
    ("struck-out text", "'", (0, 5), "strikeout", None, "s"),
    ("bold italic number", None, (3, 6), 7.0, None, "bi"),
    ("text like a number", "'", (0, 0), "0042", None, ""),
    ("text like a formula", "'", (0, 0), "=1+1", None, ""),
    ("accents", "'", (0, 0), "Café € 5", None, ""),
    ("control characters", "'", (0, 0), "a\x01b\x1fc", None, ""),
    ("a text that looks like an escape", "'", (0, 0), "_x0041_ and _x005F_", None, ""),
]

WIDTHS = (30, 20)


def cases_notebook():
    nb = Notebook()
    for attrs in FONTS:
        nb.font(attrs)
    for fid, text, _ in USER_FORMATS:
        nb.user_format(fid, text)
    cells = {}
    for row, (label, fmt, kind, value, _) in enumerate(FORMAT_CASES):
        style = 0 if fmt is None else nb.style(fmt)
        cells[(0, row)] = ("text", ("'", label), 0)
        cells[(1, row)] = (kind, value, style)
    nb.sheet(0, "Formats", cells, WIDTHS)
    cells = {}
    for row, (label, prefix, (align, font), value, _, _) in enumerate(STYLE_CASES):
        style = nb.style(0x02, align, font) if (align or font) else 0
        cells[(0, row)] = ("text", ("'", label), 0)
        cells[(1, row)] = ("text", (prefix, value), style) if prefix else ("num", value, style)
    nb.sheet(1, "Styles", cells)
    return nb.bytes()


# Sheet names: the notebook's, and the worksheet names expected.
SHEET_NAMES = [
    ("Budget", "Budget"),
    ("budget", "budget (2)"),
    ("a/b\\c[d]e:f*g?h", "a_b_c_d_e_f_g_h"),
    ("Nineteen characters", "Nineteen characters"),
    ("Nineteen characters", "Nineteen characters (2)"),
    ("'quoted'", "_quoted_"),
    ("History", "History (2)"),
    ("Übersicht", "Übersicht"),
    ("übersicht", "übersicht (2)"),
]


def names_notebook():
    nb = Notebook()
    for number, (name, _) in enumerate(SHEET_NAMES):
        nb.sheet(number, name, {(0, 0): ("int", number, 0)})
    return nb.bytes()


# --- helpers --------------------------------------------------------------


class Context:
    def __init__(self, args):
        self.qpwcat = os.path.abspath(args.qpwcat)
        self.command = [args.emulator, self.qpwcat] if args.emulator else [self.qpwcat]
        self.windows = self.qpwcat.endswith(".exe")
        self.work = os.path.abspath(args.work)

    def run(self, *args, stdout=None, **kw):
        """Output and messages go to files, not pipes: under wine, the helper
        processes that the program starts keep inherited pipes open."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run([*self.command, *args], cwd=self.work, stdout=stdout or out,
                                    stderr=err, timeout=120, **kw)
            out.seek(0)
            err.seek(0)
            result.stdout, result.stderr = (b"" if stdout else out.read()), err.read()
        return result

    def write(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_failure(result, status, folder):
    """One message line, the status, and nothing but the inputs in `folder`."""
    check(result.returncode == status,
          f"exit status {result.returncode}, expected {status}; stderr {result.stderr!r}")
    lines = result.stderr.decode().splitlines()
    # A usage error adds the line that points to --help.
    wanted = 2 if status == USAGE else 1
    check(len(lines) == wanted and lines[0].startswith("qpwcat: "), f"stderr {result.stderr!r}")
    left = [f for f in os.listdir(folder) if f.endswith(".xlsx") or ".xlsx." in f]
    check(not left, f"left behind in {folder}: {left}")


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


# --- part cells -----------------------------------------------------------


def check_formats(ctx, openpyxl):
    nb = ctx.write("cases.wb1", cases_notebook())
    result = ctx.run("-o", "cases.xlsx", nb)
    check(result.returncode == 0 and not result.stderr, f"qpwcat failed: {result.stderr!r}")
    book = openpyxl.load_workbook(os.path.join(ctx.work, "cases.xlsx"))
    check(book.sheetnames == ["Formats", "Styles"], f"sheets {book.sheetnames}")
    ws = book["Formats"]
    stored = stored_cells(os.path.join(ctx.work, "cases.xlsx"), 1)
    for row, (label, _, kind, value, code) in enumerate(FORMAT_CASES, start=1):
        got = ws.cell(row, 2)
        check(ws.cell(row, 1).value == label, f"A{row}: {ws.cell(row, 1).value!r}")
        # The library writes 16 significant digits (README: not carried over).
        value = float(f"{value:.16G}")
        check(stored[f"B{row}"] == ("n", value),
              f"{label}: stored {stored[f'B{row}']}, expected the number {value!r}")
        check(got.number_format == code, f"{label}: format {got.number_format!r}, expected {code!r}")
        # Dates stay numbers that a reader takes for dates by their format.
        check(got.is_date == (code.startswith("[$-409]d") or "yy" in code or "hh" in code or
                              code in ("mm", r"mm\/dd")), f"{label}: is_date {got.is_date}")
    for letter, width in zip("AB", WIDTHS):
        got = ws.column_dimensions[letter].width
        check(abs(got - width) < 1, f"column {letter}: width {got}, expected about {width}")
    ws = book["Styles"]
    for row, (label, prefix, _, value, align, attrs) in enumerate(STYLE_CASES, start=1):
        got = ws.cell(row, 2)
        shown = unescaped(got.value) if prefix else got.value
        check(shown == value and got.data_type == ("s" if prefix else "n"),
              f"{label}: {got.value!r} ({got.data_type})")
        check(got.alignment.horizontal == align,
              f"{label}: alignment {got.alignment.horizontal!r}, expected {align!r}")
        font = (("b" if got.font.b else "") + ("i" if got.font.i else "") +
                ("u" if got.font.u == "single" else "") + ("s" if got.font.strike else ""))
        check(font == attrs, f"{label}: font {font!r}, expected {attrs!r}")
        check(got.number_format == "General", f"{label}: format {got.number_format!r}")
    stored = set(stored_cells(os.path.join(ctx.work, "cases.xlsx"), 2))
    wanted = {f"{c}{r}" for c in "AB" for r in range(1, len(STYLE_CASES) + 1)}
    check(stored == wanted, f"cells stored beyond the cases: {sorted(stored - wanted)}")
    # Empty cells are left out: the example's blank and empty rows.
    example = ctx.run("-o", "example.xlsx", EXAMPLE)
    check(example.returncode == 0, f"example: {example.stderr!r}")
    types = stored_cells(os.path.join(ctx.work, "example.xlsx"), 1)
    check("B10" not in types and "B11" not in types and types["C10"][0] == "s",
          f"blank and empty cells: {[(k, types.get(k)) for k in ('B10', 'B11', 'C10')]}")


def stored_cells(workbook, sheet):
    """{"B2": (type, value)} of a worksheet as stored: "n" with the number,
    or "s" with the text (a formula's cached result too); openpyxl would
    turn dates into datetimes."""
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
    with zipfile.ZipFile(workbook) as z:
        root = ElementTree.fromstring(z.read(f"xl/worksheets/sheet{sheet}.xml"))
    cells = {}
    for c in root.iterfind(".//m:c", ns):
        if c.get("t") == "inlineStr":
            cells[c.get("r")] = ("s", "".join(t.text or "" for t in c.iterfind(".//m:t", ns)))
        elif c.get("t") == "str":  # a formula's text result
            cells[c.get("r")] = ("s", c.find("m:v", ns).text or "")
        elif c.find("m:v", ns) is not None:
            cells[c.get("r")] = ("n", float(c.find("m:v", ns).text))
    return cells


def unescaped(text):
    """A cell's text as a reader decodes it: "_xHHHH_" is U+HHHH."""
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def check_raw_and_subsets(ctx, openpyxl):
    nb = os.path.join(ctx.work, "cases.wb1")
    result = ctx.run("--raw", "-s", "Formats", "-o", "raw.xlsx", nb)
    check(result.returncode == 0, f"--raw failed: {result.stderr!r}")
    book = openpyxl.load_workbook(os.path.join(ctx.work, "raw.xlsx"))
    check(book.sheetnames == ["Formats"], f"-s Formats gave {book.sheetnames}")
    formats = {c.number_format for c in book["Formats"]["B"]}
    check(formats == {"General"}, f"--raw keeps formats {formats}")
    result = ctx.run("--dates", "iso", "-o", "iso.xlsx", nb)
    check(result.returncode == 0, f"--dates iso failed: {result.stderr!r}")
    ws = openpyxl.load_workbook(os.path.join(ctx.work, "iso.xlsx"))["Formats"]
    codes = {ws.cell(r, 1).value: ws.cell(r, 2).number_format for r in range(1, ws.max_row + 1)}
    for label, code in [("special 5", r"yyyy\-mm\-dd"), ("special 10", r"hh\:mm\:ss"),
                        ("user Tyyyy-mm-dd hh:mm", r"yyyy\-mm\-dd\Thh\:mm\:ss"),
                        ("fixed 2", "0.00")]:
        check(codes[label] == code, f"--dates iso, {label}: {codes[label]!r}, expected {code!r}")


def check_sheet_names(ctx, openpyxl):
    nb = ctx.write("names.wb1", names_notebook())
    result = ctx.run("-o", "names.xlsx", nb)
    check(result.returncode == 0, f"qpwcat failed: {result.stderr!r}")
    book = openpyxl.load_workbook(os.path.join(ctx.work, "names.xlsx"))
    expected = [want for _, want in SHEET_NAMES]
    check(book.sheetnames == expected, f"sheet names {book.sheetnames}, expected {expected}")
    for number, ws in enumerate(book.worksheets):
        check(ws["A1"].value == number, f"sheet {ws.title}: A1 {ws['A1'].value!r}")


def check_outputs(ctx, openpyxl):
    """Standard output and folders give the same workbooks as -o FILE."""
    nb = os.path.join(ctx.work, "cases.wb1")
    with open(os.path.join(ctx.work, "piped.xlsx"), "wb") as out:
        result = ctx.run("-f", "xlsx", nb, stdout=out)
    check(result.returncode == 0, f"to standard output: {result.stderr!r}")
    folder = fresh(os.path.join(ctx.work, "folder"))
    result = ctx.run("-f", "xlsx", "-o", "folder/", nb, EXAMPLE)
    check(result.returncode == 0, f"to a folder: {result.stderr!r}")
    check(sorted(os.listdir(folder)) == ["cases.xlsx", "example.xlsx"], os.listdir(folder))
    first = openpyxl.load_workbook(os.path.join(ctx.work, "cases.xlsx"))
    for other in ("piped.xlsx", "folder/cases.xlsx"):
        book = openpyxl.load_workbook(os.path.join(ctx.work, other))
        for a, b in zip(first.worksheets, book.worksheets):
            check([[c.value for c in r] for r in a.rows] == [[c.value for c in r] for r in b.rows],
                  f"{other} differs from cases.xlsx in {a.title}")
    example = openpyxl.load_workbook(os.path.join(folder, "example.xlsx"))
    check(example.sheetnames == ["Types", "Formats", "Dates", "Sheet D"], example.sheetnames)


def check_failures(ctx):
    nb = os.path.join(ctx.work, "cases.wb1")
    folder = fresh(os.path.join(ctx.work, "fail"))
    junk = ctx.write("fail/junk.wb1", b"not a notebook at all")
    check_failure(ctx.run("-o", "fail/junk.xlsx", junk), NOT_NOTEBOOK, folder)
    data = cases_notebook()
    cut = ctx.write("fail/cut.wb1", data[: len(data) - 200])
    check_failure(ctx.run("-o", "fail/cut.xlsx", cut), DAMAGED, folder)
    check_failure(ctx.run("-o", "fail/missing.xlsx", "fail/missing.wb1"), UNREADABLE, folder)
    check_failure(ctx.run("-o", "fail/none/x.xlsx", nb), OUTPUT, folder)
    check_failure(ctx.run("-o", "fail/two.xlsx", nb, nb), USAGE, folder)
    check_failure(ctx.run("-f", "xlsx", "--info", nb), USAGE, folder)
    if os.path.exists("/dev/full") and not ctx.windows:
        result = ctx.run("-o", "/dev/full", "-f", "xlsx", nb)
        check_failure(result, OUTPUT, folder)
        check(b"/dev/full" in result.stderr, f"message names no output: {result.stderr!r}")
    if os.geteuid() != 0 and not ctx.windows:  # root writes into a read-only folder all the same
        locked = fresh(os.path.join(ctx.work, "locked"))
        os.chmod(locked, 0o555)
        check_failure(ctx.run("-o", "locked/x.xlsx", nb), OUTPUT, locked)
    # A terminal as standard output: refused before anything is read.
    leader, follower = pty.openpty()
    result = ctx.run("-f", "xlsx", nb, stdout=follower)
    os.close(follower)
    os.close(leader)
    check(result.returncode == USAGE and b"xlsx" in result.stderr, f"terminal: {result.stderr!r}")
    # One bad notebook among good ones into a folder: only its workbook is missing.
    out = fresh(os.path.join(ctx.work, "mixed"))
    result = ctx.run("-f", "xlsx", "-o", "mixed/", nb, junk)
    check(result.returncode == NOT_NOTEBOOK, f"mixed: {result.returncode} {result.stderr!r}")
    check(os.listdir(out) == ["cases.xlsx"], f"mixed left {os.listdir(out)}")


# --- hostile inputs and surroundings ------------------------------------------


def plain_notebook(*sheets):
    """Sheets of raw cells: (name bytes or None, [(col, row, int or label bytes)])."""
    out = [record(0, struct.pack("<H", 0x1001))]
    for number, (name, cells) in enumerate(sheets):
        out.append(record(202, bytes([number & 0xFF])))
        if name is not None:
            out.append(record(204, name + b"\0"))
        cols = max(c for c, _, _ in cells) + 1
        last = [max(r for cc, r, _ in cells if cc == c) for c in range(cols)]
        out.append(record(150, b"".join(struct.pack("<HHH", c, 0, last[c]) for c in range(cols))))
        for col, row, value in sorted(cells):
            head = cell_head(col, row, 0)
            if isinstance(value, int):
                out.append(record(13, head + struct.pack("<h", value)))
            else:
                out.append(record(15, head + b"'" + value + b"\0"))
        out.append(record(203))
    return b"".join(out + [record(1)])


class FullFolder:
    """A folder on a file system of 64 KiB (a tmpfs, mounted as root), or
    where that cannot be mounted, a limit on the size of any file written
    (RLIMIT_FSIZE): either way writes of a temporary file fail."""

    def __init__(self, path):
        self.path = fresh(path)
        self.mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", path],
                                      capture_output=True).returncode == 0

    def preexec(self):
        if not self.mounted:
            import resource
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 10, 64 << 10))

    def close(self):
        if self.mounted:
            subprocess.run(["umount", self.path], check=True)


def check_full_temporary_folder(ctx):
    """With TMPDIR full, the rows of 60 000 cells cannot wait there, and on
    the full file system the rows of 2 000 can, but not the worksheet that
    is assembled from them: status 1, one line, the file before kept. (On
    Linux only: TMPDIR names no folder of a program under wine.)"""
    if ctx.windows:
        return
    full = FullFolder(os.path.join(ctx.work, "full_tmp"))
    # Where the file limit stands in, one file fails, never the sum.
    rows = (3750, 250) if full.mounted else (3750,)
    folder = fresh(os.path.join(ctx.work, "full_out"))
    target = os.path.join(folder, "big.xlsx")
    try:
        for count in rows:
            width = 16 if count > 250 else 8
            cells = [(c, r, (r * width + c) % 30000) for r in range(count) for c in range(width)]
            nb = ctx.write("big.wb1", plain_notebook((b"Big", cells)))
            with open(target, "wb") as f:
                f.write(b"the earlier file")
            result = subprocess.run([ctx.qpwcat, "-o", target, nb], capture_output=True,
                                    timeout=120, env={**os.environ, "TMPDIR": full.path},
                                    preexec_fn=full.preexec)
            what = f"{len(cells)} cells, full TMPDIR"
            check(result.returncode == OUTPUT,
                  f"{what}: status {result.returncode} {result.stderr!r}")
            lines = result.stderr.decode().splitlines()
            check(len(lines) == 1 and lines[0].startswith("qpwcat: ") and "[ERROR]" not in lines[0],
                  f"{what}: stderr {result.stderr!r}")
            check(os.listdir(folder) == ["big.xlsx"], f"{what}: left {os.listdir(folder)}")
            with open(target, "rb") as f:
                check(f.read() == b"the earlier file", f"{what}: the earlier file was replaced")
    finally:
        full.close()


def check_texts_made_to_fit(ctx, openpyxl):
    """Texts whose escaped form passes what a cell holds are cut; U+FFFE and
    U+FFFF, in labels and sheet names, become U+FFFD and "_"; both are said."""
    cases = [  # (label, what the cell reads back as)
        (b"_x0041_" + b"a" * 32755, "_x0041_" + "a" * (32767 - 7 - 6)),
        (b"b" * 32761 + b"_x0042_", "b" * 32761),
        (b"x\xef\xbf\xbfy\xef\xbf\xbe", "x\ufffdy\ufffd"),
    ]
    nb = ctx.write("fit.wb1", plain_notebook(
        (b"Fit\xef\xbf\xbe", [(0, r, label) for r, (label, _) in enumerate(cases)])))
    result = ctx.run("--encoding", "UTF-8", "-o", "fit.xlsx", nb)
    check(result.returncode == OK, f"status {result.returncode}: {result.stderr!r}")
    notes = result.stderr.decode().splitlines()
    check(len(notes) == 3 and "2 texts cut" in notes[0] and "A1" in notes[0] and
          "2 characters" in notes[1] and "A3" in notes[1] and "name" in notes[2],
          f"notes {notes}")
    book = openpyxl.load_workbook(os.path.join(ctx.work, "fit.xlsx"))
    check(book.sheetnames == ["Fit_"], f"sheets {book.sheetnames}")
    for row, (_, want) in enumerate(cases, start=1):
        got = unescaped(book.active.cell(row, 1).value)
        check(got == want, f"A{row}: {len(got)} characters {got[:12]!r}..., expected {len(want)}")


def check_many_sheets_under_a_low_file_limit(ctx, openpyxl):
    """1100 worksheets with at most 64 files open, nothing on stderr. (On
    Linux only: on Windows the library keeps a file open per worksheet.)"""
    if ctx.windows:
        return
    import resource
    sheets = [(b"S%d" % i, [(0, 0, i)]) for i in range(1100)]
    nb = ctx.write("many.wb1", plain_notebook(*sheets))
    result = subprocess.run(
        [ctx.qpwcat, "--all-sheets", "-o", "many.xlsx", nb], cwd=ctx.work, capture_output=True,
        timeout=120, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64)))
    check(result.returncode == OK and not result.stderr,
          f"status {result.returncode}: {result.stderr[:300]!r}")
    book = openpyxl.load_workbook(os.path.join(ctx.work, "many.xlsx"), read_only=True)
    check(len(book.sheetnames) == 1100, f"{len(book.sheetnames)} worksheets")
    for name in ("S0", "S1099"):
        check([[c for c in r] for r in book[name].values] == [[int(name[1:])]],
              f"{name} holds {list(book[name].values)}")


def part_cells(ctx):
    try:
        import openpyxl
    except ImportError:
        return None, "openpyxl is not installed (Debian: python3-openpyxl)"
    return [lambda: check_formats(ctx, openpyxl), lambda: check_raw_and_subsets(ctx, openpyxl),
            lambda: check_sheet_names(ctx, openpyxl), lambda: check_outputs(ctx, openpyxl),
            lambda: check_failures(ctx), lambda: check_full_temporary_folder(ctx),
            lambda: check_texts_made_to_fit(ctx, openpyxl),
            lambda: check_many_sheets_under_a_low_file_limit(ctx, openpyxl)], None


# --- part shown -----------------------------------------------------------

# Cells that a spreadsheet shows otherwise than qpwcat because no number
# format code shows what qpwcat shows (README, "nearest formats"):
# (notebook, sheet, cell) -> (qpwcat's text, the spreadsheet's).
NEAREST = {
    # The spreadsheet reads no carriage return from a workbook's text: XML
    # turns CR LF into LF.
    ("crlfq9", "Sheet A", "B2"): ("abc\r\ndef", "abc\ndef"),
    # Times are rounded to the second by qpwcat, cut by the spreadsheet.
    ("cases", "Formats", "B27"): ("00:00:00", "23:59:59"),
    ("cases", "Formats", "B28"): ("20-Feb-14", "19-Feb-14"),
    # A negative number that rounds to zero takes the negative section.
    ("cases", "Formats", "B30"): ("$0.00", "($0.00)"),
    # LibreOffice writes a General exponent with three digits.
    ("cases", "Formats", "B33"): ("1E+20", "1E+020"),
    ("iso", "Formats", "B27"): ("00:00:00", "23:59:59"),
    ("iso", "Formats", "B28"): ("2014-02-20", "2014-02-19"),
    ("iso", "Formats", "B30"): ("$0.00", "($0.00)"),
    ("iso", "Formats", "B33"): ("1E+20", "1E+020"),
    # The spreadsheet shows a cell's CR LF line break as LF alone.
    ("crlfq9", "Sheet A", "B2"): ("abc\r\ndef", "abc\ndef"),
}



def soffice_csv(ctx, workbooks, out):
    """Every sheet of each workbook as CSV, as LibreOffice shows it."""
    profile = "file://" + os.path.join(ctx.work, "lo-profile")
    # Field separator, quote, UTF-8, first line, no column types, English
    # (US), quote only where needed, detect numbers, save as shown, no
    # formulas, keep spaces, every sheet.
    options = "44,34,76,1,,1033,false,true,true,false,false,-1"
    result = subprocess.run(
        ["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to",
         f"csv:Text - txt - csv (StarCalc):{options}", "--outdir", out, *workbooks],
        capture_output=True, timeout=300, env=dict(os.environ, LC_ALL="C.UTF-8"))
    check(result.returncode == 0, f"soffice failed: {result.stderr!r}")


def rows_of(text):
    """CSV rows with trailing empty fields and rows dropped."""
    rows = [list(r) for r in csv.reader(io.StringIO(text))]
    for r in rows:
        while r and r[-1] == "":
            r.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows


def compare(name, sheet, ours, shown, problems):
    for r in range(max(len(ours), len(shown))):
        a = ours[r] if r < len(ours) else []
        b = shown[r] if r < len(shown) else []
        for c in range(max(len(a), len(b))):
            x = a[c] if c < len(a) else ""
            y = b[c] if c < len(b) else ""
            cell = f"{chr(65 + c)}{r + 1}"
            if x == y:
                continue
            if NEAREST.get((name, sheet, cell)) == (x, y):
                continue
            problems.append(f"{name} [{sheet}] {cell}: qpwcat {x!r}, spreadsheet {y!r}")


def check_shown(ctx):
    fresh(os.path.join(ctx.work, "shown"))
    notebooks = {"cases": ctx.write("shown/cases.wb1", cases_notebook()),
                 "names": ctx.write("shown/names.wb1", names_notebook())}
    for path in [EXAMPLE] + sorted(glob.glob(os.path.join(REAL, "*.wb1"))):
        stem = os.path.splitext(os.path.basename(path))[0]
        notebooks[stem] = shutil.copy(path, os.path.join(ctx.work, "shown", stem + ".wb1"))
    notebooks["iso"] = shutil.copy(notebooks["cases"], os.path.join(ctx.work, "shown", "iso.wb1"))
    flags = {"iso": ["--dates", "iso"]}
    workbooks = []
    for stem, path in notebooks.items():
        result = ctx.run(*flags.get(stem, []), "-o", f"shown/{stem}.xlsx", path)
        check(result.returncode == 0, f"{stem}: {result.stderr!r}")
        workbooks.append(os.path.join(ctx.work, "shown", stem + ".xlsx"))
    out = os.path.join(ctx.work, "shown", "csv")
    soffice_csv(ctx, workbooks, out)
    problems = []
    for stem, path in notebooks.items():
        names = [l.split(": ", 1)[1].split(",")[0]
                 for l in ctx.run("--info", path).stdout.decode().splitlines()
                 if l.strip().startswith("sheet ")]
        for number, sheet in enumerate(names, start=1):
            ours = ctx.run(*flags.get(stem, []), "-f", "csv", "-s", str(number), path)
            check(ours.returncode == 0, f"{stem} csv: {ours.stderr!r}")
            shown = [f for f in glob.glob(os.path.join(out, f"{stem}*.csv"))]
            wanted = [f for f in shown if len(names) == 1 or
                      os.path.basename(f) == f"{stem}-{workbook_name(stem, number, sheet)}.csv"]
            check(len(wanted) == 1, f"{stem} [{sheet}]: no CSV among {shown}")
            with open(wanted[0], encoding="utf-8") as f:
                compare(stem, sheet, rows_of(ours.stdout.decode()), rows_of(f.read()), problems)
    check(not problems, "shown text differs:\n  " + "\n  ".join(problems))


def workbook_name(stem, number, sheet):
    """The worksheet name a sheet got, which LibreOffice puts in the CSV's name."""
    if stem == "names":
        return SHEET_NAMES[number - 1][1]
    return sheet


def part_shown(ctx):
    if shutil.which("soffice") is None:
        return None, "soffice is not installed (Debian: libreoffice-calc-nogui)"
    return [lambda: check_shown(ctx)], None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qpwcat", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--work", required=True)
    parser.add_argument("--part", choices=["cells", "shown"], required=True)
    args = parser.parse_args()
    ctx = Context(args)
    fresh(ctx.work)
    checks, missing = (part_cells if args.part == "cells" else part_shown)(ctx)
    return run_checks(checks, missing, SKIPPED)


if __name__ == "__main__":
    sys.exit(main())
