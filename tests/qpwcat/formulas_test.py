#!/usr/bin/env python3
"""Formulas through qpwcat, on a generated notebook whose formula cells cover
each operator, constant kind, reference kind and translated function, with
the results the notebook computes stored beside them, and on the real
samples.

  formulas_test.py --qpwcat QPWCAT --work DIR --part outputs|recalc

outputs: each formula's text in JSON, the reasons of those that cannot be
translated, --formulas in the text formats, the HTML page's hover, --info's
counts, live formulas in workbooks and --no-formulas, the note on standard
error.

recalc: the workbooks qpwcat writes from every notebook with formulas are
recalculated by a spreadsheet program (LibreOffice, headless, one start for
all), and every formula cell must come out as the result the notebook
stored. The workbooks' cached results are removed first, so that every
formula is computed; volatile cells (RAND, NOW, TODAY) keep their stored
value in place of their formula. Without soffice the part exits 77
(skipped), except under CI=true, where that is a failure.
"""

import argparse
import glob
import html
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import zipfile

# case_runner.py stands in tests/, shared with the install test.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from case_runner import run_checks  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
REAL = os.path.join(TESTS, "data", "real")
EXAMPLE = os.path.join(os.path.dirname(TESTS), "examples", "example.wb1")
SKIPPED = 77

# --- a notebook of formulas -------------------------------------------------


def record(rtype, body=b""):
    return struct.pack("<HH", rtype, len(body)) + body


def ref(fcell, target, abs_col=False, abs_row=False, sheet=None):
    """A reference table entry from the formula cell fcell = (sheet, col, row)
    to target = (col, row); sheet None is the formula's own, else a sheet
    number written absolute."""
    fs, fc, fr = fcell
    col, row = target
    word = 0
    if abs_row:
        word |= row
    else:
        word |= ((row - fr) & 0x1FFF) | 0x2000
    if abs_col:
        cbyte = col
    else:
        cbyte = (col - fc) & 0xFF
        word |= 0x4000
    if sheet is None:
        sbyte = 0
        word |= 0x8000
    else:
        sbyte = sheet
    return bytes([cbyte, sbyte]) + struct.pack("<H", word)


def cell_entry(*args, **kw):
    return b"\0\0" + ref(*args, **kw)


def range_entry(fcell, first, last, **kw):
    return b"\0\x10" + ref(fcell, first, **kw) + ref(fcell, last, **kw)


def num(v):
    return b"\0" + struct.pack("<d", v)


def int16(v):
    return b"\x05" + struct.pack("<h", v)


def text(s):
    return b"\x06" + s.encode("cp1252") + b"\0"


def fn(opcode, count=None):
    return bytes([opcode]) if count is None else bytes([opcode, count])


SUM, AVG, COUNT, MIN, MAX = 0x50, 0x51, 0x52, 0x53, 0x54
PLUS, MINUS, TIMES, DIVIDE, POWER = 0x09, 0x0A, 0x0B, 0x0C, 0x0D
EQ, NE, LE, GE, LT, GT, AND, OR, NOT, CONCAT = 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x18
PARENS, NEG, UPLUS, END = 0x04, 0x08, 0x17, b"\x03"

FORMULA_COL = 4  # column E of sheet "Data"
DATA, OTHER = 0, 1  # sheet numbers


def cases():
    """(code, references, stored result, expected text, copy): the formula in
    E1, E2, ... of sheet Data. `copy` adds the second copy (270) that the
    notebook writes for a formula holding IF. A result None is a formula
    that is not translated (its text is then the expected reason's start)."""
    out = []

    def add(code_fn, stored, expected, copy=False):
        fcell = (DATA, FORMULA_COL, len(out))
        code, refs = code_fn(fcell)
        out.append((code + END, refs, stored, expected, copy))

    c = cell_entry
    col_a = lambda r: (0, r)  # noqa: E731
    col_b = lambda r: (1, r)  # noqa: E731
    col_c = lambda r: (2, r)  # noqa: E731
    two = lambda op: lambda f: (b"\1\1" + bytes([op]), c(f, col_a(0)) + c(f, col_b(0)))  # noqa: E731
    add(two(PLUS), 11, "=A1+B1")
    add(two(MINUS), -9, "=A1-B1")
    add(two(TIMES), 10, "=A1*B1")
    add(two(DIVIDE), 0.1, "=A1/B1")
    add(lambda f: (b"\1" + int16(3) + fn(POWER), c(f, col_a(1))), 8, "=A2^3")
    add(two(EQ), 0, "=A1=B1")
    add(two(NE), 1, "=A1<>B1")
    add(two(LE), 1, "=A1<=B1")
    add(two(GE), 0, "=A1>=B1")
    add(two(LT), 1, "=A1<B1")
    add(two(GT), 0, "=A1>B1")
    add(lambda f: (text("ab") + text("cd") + fn(CONCAT), b""), "abcd", '="ab"&"cd"')
    add(lambda f: (b"\1" + fn(NEG) + b"\1" + fn(UPLUS) + fn(PLUS), c(f, col_a(2)) + c(f, col_a(0))), -2,
        "=-A3++A1")
    # The tree says -(A2^2); today's precedence would read -A2^2 as (-A2)^2.
    add(lambda f: (b"\1" + int16(2) + fn(POWER) + fn(NEG), c(f, col_a(1))), -4, "=-(A2^2)")
    add(lambda f: (b"\1\1" + fn(PLUS) + fn(PARENS) + b"\1" + fn(TIMES),
                   c(f, col_a(0)) + c(f, col_a(1)) + c(f, col_a(2))), 9, "=(A1+A2)*A3")
    add(lambda f: (b"\1\1\1" + fn(TIMES) + fn(PLUS), c(f, col_a(0)) + c(f, col_a(1)) + c(f, col_a(2))), 7,
        "=A1+A2*A3")
    add(lambda f: (num(2.5) + b"\1" + fn(TIMES), c(f, col_a(1))), 5, "=2.5*A2")
    add(lambda f: (int16(-5) + b"\1" + fn(PLUS), c(f, col_a(0))), -4, "=-5+A1")
    add(lambda f: (b"\1" + int16(1) + fn(EQ) + b"\1" + int16(2) + fn(EQ) + fn(AND) + b"\1" +
                   int16(2) + fn(EQ) + fn(NOT) + fn(OR), c(f, col_a(0)) + c(f, col_a(1)) + c(f, col_a(0))),
        1, "=OR(AND(A1=1,A2=2),NOT(A1=2))")
    add(lambda f: (b"\1\1" + fn(PLUS) + b"\1" + fn(PLUS),
                   c(f, col_a(0), abs_col=True, abs_row=True) + c(f, col_a(1), abs_row=True) +
                   c(f, col_a(2), abs_col=True)), 6, "=$A$1+A$2+$A3")
    add(lambda f: (b"\1\1" + fn(TIMES), c(f, (0, 0), sheet=OTHER) + c(f, col_a(1))), 14,
        "='Sheet B'!A1*A2")
    add(lambda f: (b"\2" + fn(SUM, 1), range_entry(f, col_a(0), col_a(4))), 15, "=SUM(A1:A5)")
    add(lambda f: (b"\2" + fn(MAX, 1), range_entry(f, col_b(0), col_b(4))), 50, "=MAX(B1:B5)")
    add(lambda f: (b"\2" + fn(MIN, 1), range_entry(f, col_b(0), col_b(4))), 10, "=MIN(B1:B5)")
    add(lambda f: (b"\2" + fn(AVG, 1), range_entry(f, col_a(0), col_a(4))), 3, "=AVERAGE(A1:A5)")
    # The notebook's COUNT counts every cell that is not blank, labels too.
    add(lambda f: (b"\2" + fn(COUNT, 1), range_entry(f, col_a(0), col_c(4))), 13, "=COUNTA(A1:C5)")
    add(lambda f: (b"\2" + int16(1) + b"\2" + fn(SUM, 3),
                   range_entry(f, col_a(0), col_a(1)) + range_entry(f, col_b(0), col_b(1))), 34,
        "=SUM(A1:A2,1,B1:B2)")
    add(lambda f: (b"\1" + fn(NEG) + fn(0x21), c(f, col_a(2))), 3, "=ABS(-A3)")
    add(lambda f: (int16(16) + fn(0x23), b""), 4, "=SQRT(16)")
    add(lambda f: (int16(100) + fn(0x24), b""), 2, "=LOG(100)")
    add(lambda f: (int16(1) + fn(0x2E) + fn(0x25), b""), 1, "=LN(EXP(1))")
    add(lambda f: (fn(0x26), b""), math.pi, "=PI()")
    add(lambda f: (int16(0) + fn(0x27) + int16(0) + fn(0x28) + fn(PLUS), b""), 1,
        "=SIN(0)+COS(0)")
    add(lambda f: (int16(1) + int16(1) + fn(0x2A), b""), math.pi / 4, "=ATAN2(1,1)")
    add(lambda f: (int16(7) + int16(3) + fn(0x2F), b""), 1, "=MOD(7,3)")
    add(lambda f: (num(2.567) + int16(2) + fn(0x3F), b""), 2.57, "=ROUND(2.567,2)")
    # CHOOSE counts from 0 in the notebook.
    add(lambda f: (int16(1) + int16(10) + int16(20) + int16(30) + fn(0x30, 4), b""), 20,
        "=CHOOSE(2,10,20,30)")
    add(lambda f: (b"\1" + int16(0) + fn(GT) + text("pos") + text("neg") + fn(0x3B), c(f, col_a(0))),
        "pos", '=IF(A1>0,"pos","neg")', True)
    add(lambda f: (b"\1" + int16(9) + fn(GT) + text("big") + b"\1" + fn(0x3B),
                   c(f, col_a(0)) + c(f, col_c(0))), "abc", '=IF(A1>9,"big",C1)', True)
    add(lambda f: (b"\1" + fn(0x46), c(f, col_c(0))), 3, "=LEN(C1)")
    add(lambda f: (b"\1" + fn(0x47), c(f, col_c(2))), 10, "=VALUE(C3)")
    # The notebook's STRING writes no thousands separators.
    add(lambda f: (num(1234.567) + int16(2) + fn(0x48), b""), "1234.57", "=FIXED(1234.567,2,TRUE())")
    add(lambda f: (int16(65) + fn(0x4A) + text("A") + fn(0x4B) + fn(0x4A) + fn(CONCAT), b""), "AA",
        "=CHAR(65)&CHAR(CODE(\"A\"))")
    add(lambda f: (b"\1" + int16(2) + fn(0x68) + b"\1" + int16(1) + fn(0x69) + fn(CONCAT),
                   c(f, col_c(0)) + c(f, col_c(0))), "abc", "=LEFT(C1,2)&RIGHT(C1,1)")
    add(lambda f: (b"\1" + fn(0x66) + text("XY") + fn(0x67) + fn(CONCAT) + text("ab cd") + fn(0x6B) +
                   fn(CONCAT), c(f, col_c(0))), "ABCxyAb Cd", "=UPPER(C1)&LOWER(\"XY\")&PROPER(\"ab cd\")")
    add(lambda f: (b"\1" + fn(0x6D) + text("ab") + int16(2) + fn(0x65) + fn(CONCAT), c(f, col_c(1))),
        "x yabab", "=TRIM(C2)&REPT(\"ab\",2)")
    add(lambda f: (b"\1" + text("abc") + fn(0x71), c(f, col_c(0))), 1, "=EXACT(C1,\"abc\")")
    # Lookup offsets count from 0 in the notebook.
    add(lambda f: (int16(3) + b"\2" + int16(1) + fn(0x55), range_entry(f, col_a(0), col_b(4), abs_col=True,
                                                                   abs_row=True)), 30,
        "=VLOOKUP(3,$A$1:$B$5,2)")
    add(lambda f: (int16(2) + b"\2" + int16(1) + fn(0x5A),
                   range_entry(f, (0, 1), (2, 2), abs_col=True, abs_row=True, sheet=OTHER)), 200,
        "=HLOOKUP(2,'Sheet B'!$A$2:$C$3,2)")
    # Database field offsets count from 0 in the notebook; its DCOUNT counts
    # cells that are not blank.
    db = lambda f: range_entry(f, (0, 4), (1, 7), abs_col=True, abs_row=True, sheet=OTHER)  # noqa
    crit = lambda f: range_entry(f, (3, 4), (3, 5), abs_col=True, abs_row=True, sheet=OTHER)  # noqa
    add(lambda f: (b"\2" + int16(1) + b"\2" + fn(0x5B), db(f) + crit(f)), 12,
        "=DSUM('Sheet B'!$A$5:$B$8,2,'Sheet B'!$D$5:$D$6)")
    add(lambda f: (b"\2" + int16(1) + b"\2" + fn(0x5D), db(f) + crit(f)), 2,
        "=DCOUNTA('Sheet B'!$A$5:$B$8,2,'Sheet B'!$D$5:$D$6)")
    add(lambda f: (b"\2" + int16(1) + b"\2" + fn(0x5F), db(f) + crit(f)), 7,
        "=DMAX('Sheet B'!$A$5:$B$8,2,'Sheet B'!$D$5:$D$6)")
    add(lambda f: (int16(94) + int16(1) + int16(2) + fn(0x36), b""), 34336, "=DATE(94,1,2)")
    add(lambda f: (b"\1" + fn(0x3E) + b"\1" + fn(0x3D) + fn(PLUS) + b"\1" + fn(0x3C) + fn(PLUS),
                   c(f, (5, 0)) * 3), 1997, "=YEAR(F1)+MONTH(F1)+DAY(F1)")
    add(lambda f: (int16(18) + int16(30) + int16(0) + fn(0x40) + fn(0x41), b""), 18,
        "=HOUR(TIME(18,30,0))")
    add(lambda f: (num(0.75) + fn(0x42) + num(0.75) + fn(0x43) + fn(PLUS), b""), 0,
        "=MINUTE(0.75)+SECOND(0.75)")
    add(lambda f: (b"\1" + fn(0x44) + b"\1" + fn(0x45) + fn(PLUS) + fn(0x1F) + fn(0x31) + fn(PLUS),
                   c(f, col_a(0)) + c(f, col_c(0))), 3, "=ISNUMBER(A1)+ISTEXT(C1)+ISNA(NA())")
    add(lambda f: (fn(0x34) + fn(0x33) + fn(PLUS), b""), 1, "=TRUE()+FALSE()")
    add(lambda f: (int16(1000) + int16(100) + int16(9) + fn(0x77) + int16(1000) + int16(100) +
                   int16(9) + int16(1) + fn(0x78) + fn(PLUS), b""), 280,
        "=SLN(1000,100,9)+SYD(1000,100,9,1)")
    add(lambda f: (int16(1000) + int16(100) + int16(5) + int16(1) + fn(0x79), b""), 400,
        "=DDB(1000,100,5,1)")
    add(lambda f: (num(0.1) + b"\2" + fn(0x56), range_entry(f, col_a(0), col_a(1))), 1 / 1.1 + 2 / 1.21,
        "=NPV(0.1,A1:A2)")
    add(lambda f: (b"\2" + fn(0x63) + b"\2" + fn(0x64) + fn(TIMES),
                   range_entry(f, col_a(0), col_c(4)) * 2), 15, "=COLUMNS(A1:C5)*ROWS(A1:C5)")
    add(lambda f: (int16(180) + fn(0x8B) + fn(0x8A), b""), 180, "=DEGREES(RADIANS(180))")
    add(lambda f: (b"\1" + text("z") + fn(0x18) + fn(0x6E), c(f, col_c(0))), "abcz", "=CLEAN(C1&\"z\")")
    # RAND is frozen at its stored value; the cell after it depends on it.
    add(lambda f: (fn(0x35), b""), 0.25, "=RAND()")
    add(lambda f: (b"\1" + int16(4) + fn(TIMES), c(f, (FORMULA_COL, len(out) - 1))), 1,
        f"=E{len(out)}*4")
    # Not translated: kept as the stored value.
    add(lambda f: (text("abc") + int16(1) + int16(1) + fn(0x49), b""), None,
        "MID not translated")
    add(lambda f: (int16(1) + b"\x07", b""), None, "unknown opcode 0x07")
    return out


class Notebook:
    """Two sheets, Data and 'Sheet B', the formulas in column E of Data."""

    def __init__(self):
        self.sheets = []

    def sheet(self, number, name, cells):
        """cells: {(col, row): value}; a value is an int, a float, a str, or
        ("formula", code, refs, stored, copy)."""
        out = [record(202, bytes([number])), record(204, name.encode("cp1252") + b"\0")]
        last = max(c for c, _ in cells)
        index = b"".join(struct.pack("<HHH", c, 0, max((r for cc, r in cells if cc == c), default=0))
                         for c in range(last + 1))
        out.append(record(150, index))
        for (col, row) in sorted(cells):
            v = cells[(col, row)]
            head = struct.pack("<BBHH", col, number, row, 0)
            if isinstance(v, tuple):
                out += formula_records(head, *v[1:])
            elif isinstance(v, str):
                out.append(record(15, head + b"'" + v.encode("cp1252") + b"\0"))
            elif isinstance(v, int):
                out.append(record(13, head + struct.pack("<h", v)))
            else:
                out.append(record(14, head + struct.pack("<d", v)))
        out.append(record(203))
        self.sheets.append(b"".join(out))

    def bytes(self):
        return record(0, struct.pack("<H", 0x1001)) + b"".join(self.sheets) + record(1)


# A string result: the value's exponent bits all set, then the text in a
# record 51.
STRING_VALUE = b"\0\0\0\0\x01\0\xf8\x7f"


def formula_records(head, code, refs, stored, copy):
    is_text = isinstance(stored, str)
    value = STRING_VALUE if is_text else struct.pack("<d", 0.0 if stored is None else stored)
    tail = struct.pack("<HHH", 0, len(code) + len(refs), len(code)) + code + refs
    out = [record(16, head + value + tail)]
    if copy:
        # The copy holds the code with IF's branch markers; only its length
        # matters to a reader.
        out.append(record(270, head + value + struct.pack("<HHH", 0, len(code) + 2 + len(refs),
                                                          len(code) + 2) + b"\x1b\0" + code + refs))
    if is_text:
        out.append(record(51, head + b"'" + stored.encode("cp1252") + b"\0"))
    return out


def formula_notebook():
    data = {}
    for r in range(5):
        data[(0, r)] = r + 1
        data[(1, r)] = 10 * (r + 1)
    data[(2, 0)], data[(2, 1)], data[(2, 2)] = "abc", " x  y ", "10"
    data[(5, 0)] = 34336.0  # 2 January 1994
    for r, (code, refs, stored, _, copy) in enumerate(cases()):
        data[(FORMULA_COL, r)] = ("formula", code, refs, stored, copy)
    other = {(0, 0): 7, (0, 1): 1, (1, 1): 2, (2, 1): 3, (0, 2): 100, (1, 2): 200, (2, 2): 300,
             (0, 4): "k", (1, 4): "v", (0, 5): 1, (1, 5): 5, (0, 6): 2, (1, 6): 6, (0, 7): 1,
             (1, 7): 7, (3, 4): "k", (3, 5): 1}
    nb = Notebook()
    nb.sheet(DATA, "Data", data)
    nb.sheet(OTHER, "Sheet B", other)
    return nb.bytes()


# --- running qpwcat ---------------------------------------------------------


class Context:
    def __init__(self, args):
        self.qpwcat = args.qpwcat
        self.work = args.work

    def path(self, name):
        return os.path.join(self.work, name)

    def run(self, *args):
        return subprocess.run([self.qpwcat, *args], capture_output=True, cwd=self.work, timeout=120)


def check(ok, message):
    if not ok:
        raise AssertionError(message)


def formula_cells(ctx, notebook, sheet):
    """{(row, col): cell} of the formula cells of a sheet, from JSON."""
    result = ctx.run("-f", "json", "--raw", "-s", str(sheet), notebook)
    check(result.returncode == 0, f"json: {result.stderr!r}")
    rows = json.loads(result.stdout)["sheets"][0]["rows"]
    return {(r, c): cell for r, row in enumerate(rows) for c, cell in enumerate(row)
            if cell and ("formula" in cell or "formula_error" in cell)}


def check_json(ctx, nb):
    got = formula_cells(ctx, nb, 1)
    table = cases()
    check(len(got) == len(table), f"{len(got)} formula cells, expected {len(table)}")
    for r, (_, _, stored, expected, _) in enumerate(table):
        cell = got[(r, FORMULA_COL)]
        if stored is None:
            check(cell.get("formula_error", "").startswith(expected),
                  f"E{r + 1}: {cell}, expected an error starting {expected!r}")
            continue
        check(cell.get("formula") == expected, f"E{r + 1}: {cell.get('formula')!r}, expected {expected!r}")
        # The value stays the stored result, the string results behind a
        # copy of the formula (270) too.
        value = cell["value"]
        check(value == stored if isinstance(stored, str) else math.isclose(value, stored),
              f"E{r + 1}: value {value!r}, stored {stored!r}")


def check_text_formats(ctx, nb):
    plain = ctx.run("-f", "csv", nb).stdout.decode().splitlines()
    shown = ctx.run("-f", "csv", "--formulas", nb).stdout.decode().splitlines()
    check(plain[0] == "1,10,abc,,11,34336" and shown[0] == "1,10,abc,,=A1+B1,34336",
          f"csv row 1: {plain[0]!r} / {shown[0]!r}")
    # A formula that cannot be translated shows its value.
    check(shown[-1].split(",")[4] == "0", f"csv last row: {shown[-1]!r}")
    tsv = ctx.run("-f", "tsv", "--formulas", "-s", "1", nb).stdout.decode().splitlines()
    check(tsv[11].split("\t")[4] == '="ab"&"cd"', f"tsv E12: {tsv[11]!r}")
    page = ctx.run("-f", "html", nb).stdout.decode()
    check('title="=A1+B1"' in page and "=A1+B1<" not in page, "html: no hover formula for E1")
    page = ctx.run("-f", "html", "--formulas", nb).stdout.decode()
    check(">=A1+B1<" in page, "html --formulas: E1 does not show its formula")
    info = ctx.run("--info", nb).stdout.decode()
    n = len(cases())
    check(f"{n} formulas (2 not translated)" in info, f"--info: {info!r}")
    info = json.loads(ctx.run("-f", "json", "--info", nb).stdout)
    counts = [(s["formulas"], s["untranslatedFormulas"]) for s in info["sheets"]]
    check(counts == [(n, 2), (0, 0)], f"--info json: {counts}")


def workbook_formulas(path, sheet=1):
    """{"E1": formula text without '='} of a worksheet."""
    with zipfile.ZipFile(path) as z:
        xml = z.read(f"xl/worksheets/sheet{sheet}.xml").decode()
    return dict(re.findall(r'<c r="([A-Z]+[0-9]+)"[^>]*><f>([^<]*)</f>', xml))


def unxml(s):
    return html.unescape(s)


def check_workbooks(ctx, nb):
    result = ctx.run("-o", "live.xlsx", nb)
    check(result.returncode == 0, f"xlsx: {result.stderr!r}")
    check(result.stderr.decode() == "qpwcat: formulas.wb1: 2 formulas could not be translated: "
          "written as the stored values\n", f"note: {result.stderr!r}")
    got = {k: "=" + unxml(v) for k, v in workbook_formulas(ctx.path("live.xlsx")).items()}
    wanted = {f"E{r + 1}": expected for r, (_, _, stored, expected, _) in enumerate(cases())
              if stored is not None}
    check(got == wanted, f"workbook formulas differ: {sorted(set(got.items()) ^ set(wanted.items()))}")
    result = ctx.run("--no-formulas", "-o", "values.xlsx", nb)
    check(result.returncode == 0 and not result.stderr, f"--no-formulas: {result.stderr!r}")
    check(workbook_formulas(ctx.path("values.xlsx")) == {}, "--no-formulas wrote formulas")
    # A sheet left out of the workbook cannot be named: formulas naming it
    # are written as values.
    result = ctx.run("-s", "Data", "-o", "one.xlsx", nb)
    n = sum(1 for _, _, stored, expected, _ in cases() if stored is not None and "Sheet B" in expected)
    check(f"{n + 2} formulas could not be translated" in result.stderr.decode(), f"{result.stderr!r}")


def part_outputs(ctx):
    nb = ctx.path("formulas.wb1")
    with open(nb, "wb") as f:
        f.write(formula_notebook())
    return [lambda: check_json(ctx, "formulas.wb1"), lambda: check_text_formats(ctx, "formulas.wb1"),
            lambda: check_workbooks(ctx, "formulas.wb1")], None


# --- recalculation ----------------------------------------------------------

VOLATILE = re.compile(r"\b(RAND|NOW|TODAY)\(")


def prepare(src, dst):
    """Copies a workbook with every formula's cached result removed, and the
    volatile formulas replaced by their cached results."""
    cell = re.compile(r'(<c r="[A-Z]+[0-9]+"[^>]*>)<f>([^<]*)</f>(<v>[^<]*</v>)?(</c>)')

    def fix(m):
        start, formula, value, end = m.groups()
        if VOLATILE.search(formula):
            return start.replace(' t="str"', "") + (value or "") + end
        return start + "<f>" + formula + "</f>" + end

    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename.startswith("xl/worksheets/sheet"):
                data = cell.sub(fix, data.decode()).encode()
            zout.writestr(item, data)


PROFILE_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry"
 xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load">
<prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def recalculate(ctx, workbooks, out):
    """One LibreOffice start for all: each workbook loaded (recalculating
    every formula, as the profile asks) and saved again."""
    profile = ctx.path("lo-profile")
    os.makedirs(os.path.join(profile, "user"), exist_ok=True)
    with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
        f.write(PROFILE_SETTINGS)
    result = subprocess.run(
        ["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
         "xlsx:Calc MS Excel 2007 XML", "--outdir", out, *workbooks],
        capture_output=True, timeout=300, env=dict(os.environ, LC_ALL="C.UTF-8"))
    check(result.returncode == 0, f"soffice failed: {result.stderr!r}")


def cell_values(path, sheet):
    """{"E1": value} of a worksheet's cells as stored (numbers, booleans as
    0 and 1, texts, shared strings resolved)."""
    with zipfile.ZipFile(path) as z:
        xml = z.read(f"xl/worksheets/sheet{sheet}.xml").decode()
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            for si in re.findall(r"<si>(.*?)</si>", z.read("xl/sharedStrings.xml").decode(), re.S):
                shared.append(unxml("".join(re.findall(r"<t[^>]*>([^<]*)</t>", si))))
    values = {}
    for ref, attrs, body in re.findall(r'<c r="([A-Z]+[0-9]+)"([^>]*?)(?:/>|>(.*?)</c>)', xml, re.S):
        v = re.search(r"<v>([^<]*)</v>", body or "")
        t = re.search(r't="(\w+)"', attrs)
        kind = t.group(1) if t else "n"
        if kind == "inlineStr":
            values[ref] = unxml("".join(re.findall(r"<t[^>]*>([^<]*)</t>", body)))
        elif v is None:
            values[ref] = None
        elif kind == "s":
            values[ref] = shared[int(v.group(1))]
        elif kind in ("str", "e"):
            values[ref] = unxml(v.group(1))
        else:
            values[ref] = float(v.group(1))
    return values


def letters(col):
    out = ""
    col += 1
    while col:
        col, rem = divmod(col - 1, 26)
        out = chr(65 + rem) + out
    return out


def same(got, stored):
    if isinstance(stored, str):
        # A workbook's text loses a carriage return (XML reads CR LF as LF).
        return isinstance(got, str) and got.replace("\r", "") == stored.replace("\r", "")
    return isinstance(got, float) and math.isclose(got, stored, rel_tol=1e-12, abs_tol=1e-12)


def check_recalculated(ctx):
    folder = ctx.path("recalc")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "formulas.wb1"), "wb") as f:
        f.write(formula_notebook())
    notebooks = [os.path.join(folder, "formulas.wb1"), EXAMPLE] + sorted(
        glob.glob(os.path.join(REAL, "*.wb[123]")))
    stored, prepared = {}, []
    for nb in notebooks:
        stem = os.path.basename(nb).replace(".", "_")  # testQuattro.wb1 and .wb2 apart
        sheets = json.loads(ctx.run("-f", "json", "--info", nb).stdout)["sheets"]
        with_formulas = [i + 1 for i, s in enumerate(sheets) if s["formulas"] > 0]
        if not with_formulas:
            continue
        written = os.path.join(folder, stem + ".written.xlsx")
        result = ctx.run("--all-sheets", "-o", written, nb)
        check(result.returncode == 0, f"{stem}: {result.stderr!r}")
        for number in with_formulas:
            for (r, c), cell in formula_cells(ctx, nb, number).items():
                if "formula" in cell:
                    stored[(stem, number, f"{letters(c)}{r + 1}")] = cell["value"]
        prepare(written, os.path.join(folder, stem + ".xlsx"))
        prepared.append(os.path.join(folder, stem + ".xlsx"))
    out = os.path.join(folder, "out")
    recalculate(ctx, prepared, out)
    problems = []
    values = {}
    for (stem, number, ref), want in sorted(stored.items()):
        key = (stem, number)
        if key not in values:
            values[key] = cell_values(os.path.join(out, stem + ".xlsx"), number)
        got = values[key].get(ref)
        if not same(got, want):
            problems.append(f"{stem} sheet {number} {ref}: recalculated {got!r}, stored {want!r}")
    check(len(stored) >= len(cases()), f"only {len(stored)} formula cells compared")
    check(not problems, "recalculated results differ:\n  " + "\n  ".join(problems))
    print(f"{len(stored)} formula cells of {len(prepared)} notebooks recalculated to their stored "
          "results")


def part_recalc(ctx):
    if shutil.which("soffice") is None:
        return None, "soffice is not installed (Debian: libreoffice-calc-nogui)"
    return [lambda: check_recalculated(ctx)], None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qpwcat", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--part", choices=["outputs", "recalc"], required=True)
    args = parser.parse_args()
    ctx = Context(args)
    shutil.rmtree(ctx.work, ignore_errors=True)
    os.makedirs(ctx.work)
    checks, missing = (part_outputs if args.part == "outputs" else part_recalc)(ctx)
    return run_checks(checks, missing, SKIPPED)


if __name__ == "__main__":
    sys.exit(main())
