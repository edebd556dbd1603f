#!/usr/bin/env python3
"""End-to-end tests of qpwcat: the program run on the real sample notebooks,
the example notebook and broken files, each output compared with a file in
tests/data/expected/.

    qpwcat_end_to_end.py --qpwcat PATH [--filter-library LIB] [--emulator PROG]
                         [--xlsx] --work DIR [--update]

--emulator runs the program through PROG: qpwcat.exe under wine, with the
same cases and expected files; only a closed pipe ends differently there
(Windows has no SIGPIPE). --xlsx: the program writes workbooks, whose
worksheets, cells and formats are compared as text (a workbook's bytes hold
the time it was written). --update rewrites the expected files from the program's output (review the
diff before committing it). The inputs are copied into DIR/inputs and the
program runs there, so that the names in messages and JSON are short.
"""

import argparse
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import zipfile
from xml.etree import ElementTree

# case_runner.py stands in tests/, shared with the install test.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from case_runner import cases_named_case, run_cases


HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
DATA = os.path.join(TESTS, "data")
EXPECTED = os.path.join(DATA, "expected")
EXAMPLE = os.path.join(os.path.dirname(TESTS), "examples", "example.wb1")

# Exit statuses, as qpwcat --help documents them.
OK, OUTPUT, USAGE, UNREADABLE, NOT_NOTEBOOK, PASSWORD, DAMAGED = 0, 1, 2, 3, 4, 5, 6


class Context:
    def __init__(self, args):
        self.qpwcat = os.path.abspath(args.qpwcat)
        self.command = [args.emulator, self.qpwcat] if args.emulator else [self.qpwcat]
        self.windows = self.qpwcat.endswith(".exe")
        self.filter_library = args.filter_library
        self.xlsx = args.xlsx
        self.update = args.update
        self.work = os.path.abspath(args.work)
        self.inputs = os.path.join(self.work, "inputs")

    def run(self, *args, stdin=None, input=None, cwd=None, stdout=None):
        """Runs the program, with `input` (bytes) on a pipe if given; its output and messages are collected in files,
        not pipes: under wine, the helper processes that the first program
        starts inherit its standard handles and keep them open for as long
        as the wine server runs, and reading a pipe to its end would wait
        for them."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run([*self.command, *args], cwd=cwd or self.inputs, stdin=stdin,
                                    input=input, stdout=stdout or out, stderr=err, timeout=60)
            out.seek(0)
            err.seek(0)
            result.stdout, result.stderr = (b"" if stdout else out.read()), err.read()
        return result

    def expect_file(self, name, actual):
        """Compares bytes with tests/data/expected/NAME (or writes it with --update)."""
        path = os.path.join(EXPECTED, name)
        if self.update:
            os.makedirs(EXPECTED, exist_ok=True)
            with open(path, "wb") as f:
                f.write(actual)
            return
        with open(path, "rb") as f:
            expected = f.read()
        if expected != actual:
            raise AssertionError(f"output differs from expected/{name}:\n"
                                 f"--- expected\n{expected.decode(errors='replace')}\n"
                                 f"--- actual\n{actual.decode(errors='replace')}")


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_status(result, status):
    check(result.returncode == status,
          f"exit status {result.returncode}, expected {status}; stderr: {result.stderr!r}")


# --- inputs ---------------------------------------------------------------

def record(rtype, body=b""):
    return struct.pack("<HH", rtype, len(body)) + body


def damage_first_sheet(notebook):
    at = 6
    while struct.unpack_from("<H", notebook, at)[0] != 202:
        at += 4 + struct.unpack_from("<H", notebook, at + 2)[0]
    return notebook[:at + 2] + b"\xff\xff" + notebook[at + 4:]


def damaged_compounds(doc):
    """write_8.wb3 damaged in each way a compound document can be: its
    notebook stream renamed away, the chain of its 64-byte pieces looping,
    its first piece outside the file, its size beyond its pieces."""
    shift = struct.unpack_from("<H", doc, 30)[0]
    sector = lambda n: (n + 1) << shift
    directory = sector(struct.unpack_from("<I", doc, 48)[0])
    entry = next(directory + 128 * i for i in range(4)
                 if doc[directory + 128 * i:directory + 128 * i + 36] ==
                 "PerfectOffice_MAIN".encode("utf-16le"))
    first_piece = struct.unpack_from("<I", doc, entry + 116)[0]
    mini_table = sector(struct.unpack_from("<I", doc, 60)[0])

    def patch(at, data):
        return doc[:at] + data + doc[at + len(data):]
    return {
        "nostream.wb3": patch(entry, "PerfectOffice_MAIX".encode("utf-16le")),
        "loop.wb3": patch(mini_table + 4 * first_piece, struct.pack("<I", first_piece)),
        "outside.wb3": patch(entry + 116, struct.pack("<I", 0x00FFFFFF)),
        "toolarge.wb3": patch(entry + 120, struct.pack("<I", 4000)),
    }


def damaged_qpw(path):
    """write_9.qpw with its first column's closing record pointing back at
    the wrong place, and with its record stream cut 20 bytes short."""
    with open(path, "rb") as f:
        data = f.read()
    closing = bytes.fromhex("020a0800b6050000")  # 0a02 back at 0x5b6, the column's start
    at = data.index(closing)
    lying = data[:at + 4] + b"\xb7" + data[at + 5:]
    entry = data.index("NativeContent_MAIN".encode("utf-16le"))
    size = struct.unpack_from("<I", data, entry + 120)[0]
    cut = data[:entry + 120] + struct.pack("<I", size - 20) + data[entry + 124:]
    return {"lying.qpw": lying, "cut.qpw": cut}


def make_inputs(ctx):
    shutil.rmtree(ctx.work, ignore_errors=True)
    os.makedirs(ctx.inputs)
    for name in ("testQuattro.wb1", "write_qpw.wb1", "testQuattro.wb2", "write_6.wb2",
                 "testQUATTRO.wb3", "write_8.wb3", "write_9.qpw", "crlfq9.qpw", "crlfq9.wb1",
                 "testQUATTRO.qpw"):
        shutil.copy(os.path.join(DATA, "real", name), ctx.inputs)
    with open(os.path.join(DATA, "real", "write_8.wb3"), "rb") as f:
        compound = f.read()
    shutil.copy(EXAMPLE, ctx.inputs)
    with open(EXAMPLE, "rb") as f:
        example = f.read()
    broken = {
        "empty.wb1": b"",
        "short.wb1": b"\x00\x00\x02",
        "text.wb1": b"Name,Value\r\nA,1\r\n",
        # The first record and at once a record that ends the notebook: no sheet.
        "nosheet.wb1": example[:6] + record(401) + record(1),
        # A file password record right behind the first record.
        "password.wb1": example[:6] + record(75, b"\x12\x34") + example[6:],
        # Cut inside the header records, inside a sheet's cells, and inside
        # the last sheet's end record.
        "truncated-header.wb1": example[:100],
        "truncated-cells.wb1": example[:len(example) // 2],
        "truncated-end.wb1": example[:-10],
        # The first sheet start record claims a body far beyond the end.
        "damaged.wb1": damage_first_sheet(example),
        # Whole up to the records that close the notebook (401 and 1).
        "unclosed.wb1": example[:-8],
        # A version word of the family that no generation read here has.
        "version1003.wb1": example[:4] + struct.pack("<H", 0x1003) + example[6:],
        **damaged_compounds(compound),
        **damaged_qpw(os.path.join(DATA, "real", "write_9.qpw")),
    }
    for name, data in broken.items():
        with open(os.path.join(ctx.inputs, name), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(ctx.inputs, "folder.wb1"))


# --- conversions compared with expected files ---------------------------

CONVERSIONS = [
    # (expected file, arguments)
    ("testQuattro.csv", ["testQuattro.wb1"]),
    ("testQuattro.table.txt", ["-f", "table", "testQuattro.wb1"]),
    ("testQuattro.json", ["-f", "json", "testQuattro.wb1"]),
    ("write_qpw.csv", ["write_qpw.wb1"]),
    ("write_qpw.raw.csv", ["--raw", "write_qpw.wb1"]),
    ("write_qpw.tsv", ["-f", "tsv", "write_qpw.wb1"]),
    ("write_qpw.table.txt", ["--format", "table", "write_qpw.wb1"]),
    ("write_qpw.md", ["-f", "md", "write_qpw.wb1"]),
    ("write_qpw.json", ["-f", "json", "write_qpw.wb1"]),
    ("write_qpw.raw.json", ["-f", "json", "--raw", "write_qpw.wb1"]),
    ("real.info.txt", ["--info", "testQuattro.wb1", "write_qpw.wb1"]),
    ("example.csv", ["--all-sheets", "example.wb1"]),
    ("example.raw.csv", ["--all-sheets", "--raw", "example.wb1"]),
    ("example.tsv", ["-f", "tsv", "--all-sheets", "example.wb1"]),
    ("example.table.txt", ["-f", "table", "--all-sheets", "example.wb1"]),
    ("example.md", ["-f", "md", "--all-sheets", "example.wb1"]),
    ("example.json", ["-f", "json", "--all-sheets", "example.wb1"]),
    ("example.info.txt", ["--info", "example.wb1"]),
    ("example.info.json", ["--info", "-f", "json", "example.wb1"]),
    ("example.dates-then-formats.csv", ["-s", "Dates", "-s", "2", "example.wb1"]),
    ("several-files.csv", ["write_qpw.wb1", "testQuattro.wb1"]),
    ("example.Dates.iso.csv", ["--dates", "iso", "-s", "Dates", "example.wb1"]),
    # The later generations: the same sheets as their .wb1 twins.
    ("testQuattro.csv", ["testQuattro.wb2"]),
    ("write_qpw.csv", ["write_6.wb2"]),
    ("write_qpw.csv", ["write_8.wb3"]),
    ("testQUATTRO.csv", ["testQUATTRO.wb3"]),
    ("generations.info.txt", ["--info", "testQuattro.wb2", "write_6.wb2", "testQUATTRO.wb3",
                              "write_8.wb3"]),
    ("write_8.info.json", ["--info", "-f", "json", "write_8.wb3"]),
    # The latest generation (.qpw), read by the second filter.
    ("write_qpw.csv", ["write_9.qpw"]),
    ("write_qpw.raw.csv", ["--raw", "write_9.qpw"]),
    ("write_9.json", ["-f", "json", "write_9.qpw"]),
    ("write_qpw.table.txt", ["-f", "table", "write_9.qpw"]),
    ("crlfq9.csv", ["crlfq9.qpw"]),
    ("testQUATTRO.csv", ["testQUATTRO.qpw"]),
    ("qpw.info.txt", ["--info", "write_9.qpw", "crlfq9.qpw", "testQUATTRO.qpw"]),
]


def conversion_case(expected, args):
    def case(ctx):
        result = ctx.run(*args)
        check_status(result, OK)
        check(result.stderr == b"", f"unexpected message {result.stderr!r}")
        ctx.expect_file(expected, result.stdout)
        if expected.endswith(".json"):
            check_json(result.stdout)
    return case


def check_json(output):
    """Each notebook's object must parse; they follow one another."""
    text, at, decoder = output.decode(), 0, json.JSONDecoder()
    while at < len(text):
        value, at = decoder.raw_decode(text, at)
        check(isinstance(value, dict) and "file" in value, f"not a notebook object: {value!r}")
        at += len(text[at:]) - len(text[at:].lstrip())


# Workbooks, compared by what they hold: (expected file, arguments).
WORKBOOKS = [
    ("example.xlsx.txt", ["example.wb1"]),
    ("example.iso.xlsx.txt", ["--dates", "iso", "example.wb1"]),
    ("example.raw.xlsx.txt", ["--raw", "-s", "Formats", "example.wb1"]),
    ("testQuattro.xlsx.txt", ["testQuattro.wb1"]),
    ("write_qpw.xlsx.txt", ["write_8.wb3"]),
]


def workbook_case(expected, args):
    def case(ctx):
        if not ctx.xlsx:
            return
        out = os.path.join(ctx.work, "workbooks", expected[:-len(".txt")])
        os.makedirs(os.path.dirname(out), exist_ok=True)
        result = ctx.run("-o", out, *args)
        check_status(result, OK)
        check(result.stderr == b"", f"unexpected message {result.stderr!r}")
        ctx.expect_file(expected, workbook_text(out).encode())
    return case


def workbook_text(path):
    """A line per worksheet, column range and cell: its stored value (the
    number as written, a formula's cached result) and formula, number
    format code, font and alignment."""
    m = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
    with zipfile.ZipFile(path) as z:
        book = ElementTree.fromstring(z.read("xl/workbook.xml"))
        styles = ElementTree.fromstring(z.read("xl/styles.xml"))
        codes = {f.get("numFmtId"): f.get("formatCode") for f in styles.iter(m + "numFmt")}
        codes.setdefault("0", "General")
        fonts = ["".join(mark for mark, tag in (("b", "b"), ("i", "i"), ("u", "u"), ("s", "strike"))
                         if font.find(m + tag) is not None)
                 for font in styles.find(m + "fonts")]
        xfs = []
        for xf in styles.find(m + "cellXfs"):
            align = xf.find(m + "alignment")
            xfs.append(" ".join(part for part in (
                codes.get(xf.get("numFmtId"), "format " + xf.get("numFmtId")),
                fonts[int(xf.get("fontId", "0"))],
                "" if align is None else align.get("horizontal", "")) if part))
        lines = []
        for number, sheet in enumerate(book.iter(m + "sheet"), start=1):
            lines.append(f"[{sheet.get('name')}]")
            root = ElementTree.fromstring(z.read(f"xl/worksheets/sheet{number}.xml"))
            lines += [f"columns {c.get('min')}-{c.get('max')} width {c.get('width')}"
                      for c in root.iter(m + "col")]
            for c in root.iter(m + "c"):
                if c.get("t") == "inlineStr":
                    text = "".join(t.text or "" for t in c.iter(m + "t"))
                    value = "text " + json.dumps(text, ensure_ascii=False)
                elif c.get("t") == "str":  # a formula's text result
                    value = "text " + json.dumps(c.find(m + "v").text or "", ensure_ascii=False)
                else:
                    value = "number " + c.find(m + "v").text
                if c.find(m + "f") is not None:
                    value += " formula " + c.find(m + "f").text
                lines.append(f"{c.get('r')} {value} | {xfs[int(c.get('s', '0'))]}")
    return "\n".join(lines) + "\n"


# --- refused and broken inputs --------------------------------------------

REFUSALS = [
    # (file, exit status); the message is compared with expected/refused.FILE.txt
    ("lying.qpw", DAMAGED),
    ("cut.qpw", DAMAGED),
    ("version1003.wb1", NOT_NOTEBOOK),
    ("nostream.wb3", NOT_NOTEBOOK),
    ("loop.wb3", DAMAGED),
    ("outside.wb3", DAMAGED),
    ("toolarge.wb3", DAMAGED),
    ("missing.wb1", UNREADABLE),
    ("folder.wb1", UNREADABLE),
    ("empty.wb1", NOT_NOTEBOOK),
    ("short.wb1", NOT_NOTEBOOK),
    ("text.wb1", NOT_NOTEBOOK),
    ("nosheet.wb1", DAMAGED),
    ("password.wb1", PASSWORD),
    ("truncated-header.wb1", DAMAGED),
    ("truncated-cells.wb1", DAMAGED),
    ("truncated-end.wb1", DAMAGED),
    ("damaged.wb1", DAMAGED),
]


def refusal_case(name, status):
    def case(ctx):
        out = os.path.join(ctx.work, "refused", name + ".csv")
        os.makedirs(os.path.dirname(out), exist_ok=True)
        result = ctx.run("-o", out, name)
        check_status(result, status)
        check(result.stdout == b"", "output on standard output")
        lines = result.stderr.decode().splitlines()
        check(len(lines) == 1 and lines[0].startswith(f"qpwcat: {name}: "),
              f"not one line 'qpwcat: {name}: reason': {result.stderr!r}")
        ctx.expect_file(f"refused.{name}.txt", result.stderr)
        left = os.listdir(os.path.dirname(out))
        check(left == [], f"files left behind: {left}")
    return case


def case_notebook_without_closing_records_is_read_whole(ctx):
    result = ctx.run("--all-sheets", "unclosed.wb1")
    check_status(result, OK)
    ctx.expect_file("example.csv", result.stdout)


def case_files_of_4_gib_are_refused(ctx):
    name = "huge.wb1"
    path = os.path.join(ctx.inputs, name)
    with open(path, "wb") as f:
        f.truncate(1 << 32)  # sparse: takes no room on the disk
    try:
        result = ctx.run(name)
    finally:
        os.remove(path)
    check_status(result, UNREADABLE)
    ctx.expect_file("refused.huge.wb1.txt", result.stderr)


def case_info_lists_the_fonts_the_filter_sees(ctx):
    """A record 833 whose length field says 0 over 75 bytes that read as a
    bold font: the open passes 75 bytes, so --info lists only the italic
    font behind them, and the cell styled with font 1 is italic in both."""
    fake = record(207, struct.pack("<HBB", 10, 0x01, 0) + b"Fake\0" + bytes(62))
    style = struct.pack("<BBHB", 0, 0, 0, 1) + bytes(7)
    data = (record(0, struct.pack("<H", 0x1001)) + struct.pack("<HH", 833, 0) + fake +
            record(207, struct.pack("<HBB", 12, 0x02, 0) + b"Arial\0") + record(206, style) +
            record(202, b"\x00") + record(150, struct.pack("<HHH", 0, 0, 0)) +
            record(13, struct.pack("<BBHHh", 0, 0, 0, 1 << 3, 5)) + record(203) + record(1))
    path = os.path.join(ctx.inputs, "fixed-block-font.wb1")
    with open(path, "wb") as f:
        f.write(data)
    info = ctx.run("--info", "fixed-block-font.wb1")
    check_status(info, OK)
    check(b"  fonts: 1\n    1: Arial 12pt italic\n" in info.stdout, f"fonts: {info.stdout!r}")
    cells = ctx.run("-f", "json", "fixed-block-font.wb1")
    check_status(cells, OK)
    check(b'"style":{"italic":true}' in cells.stdout, f"cell style: {cells.stdout!r}")


def case_other_version_is_named(ctx):
    result = ctx.run("version1003.wb1")
    check(b"generation" in result.stderr and b"0x1003" in result.stderr,
          f"the message does not name the version word: {result.stderr!r}")


def case_later_generations_in_every_format(ctx):
    """Each format writes a .wb2 or .wb3 as it writes its .wb1 twin, but for
    the file's name."""
    for fmt in ("csv", "tsv", "json", "md", "table", "html"):
        want = ctx.run("-f", fmt, "write_qpw.wb1")
        check_status(want, OK)
        for twin in ("write_6.wb2", "write_8.wb3"):
            got = ctx.run("-f", fmt, twin)
            check_status(got, OK)
            check(got.stdout.replace(twin.encode(), b"write_qpw.wb1") == want.stdout,
                  f"{fmt}: {twin} differs from write_qpw.wb1:\n{got.stdout!r}")


def case_later_generations_to_a_folder_with_jobs(ctx):
    out = os.path.join(ctx.work, "generations")
    shutil.rmtree(out, ignore_errors=True)
    result = ctx.run("-j", "3", "-o", out + "/", "testQuattro.wb2", "write_6.wb2", "write_8.wb3")
    check_status(result, OK)
    check(sorted(os.listdir(out)) == ["testQuattro.csv", "write_6.csv", "write_8.csv"],
          f"outputs: {os.listdir(out)}")
    for name, expected in (("testQuattro.csv", "testQuattro.csv"), ("write_6.csv", "write_qpw.csv"),
                           ("write_8.csv", "write_qpw.csv")):
        with open(os.path.join(out, name), "rb") as f, \
                open(os.path.join(EXPECTED, expected), "rb") as g:
            check(f.read() == g.read(), f"{name} differs from expected/{expected}")


def case_other_files_still_converted(ctx):
    result = ctx.run("missing.wb1", "write_qpw.wb1", "version1003.wb1", "password.wb1")
    check_status(result, PASSWORD)  # the worst of 3, 4 and 5
    check(len(result.stderr.decode().splitlines()) == 3, f"messages: {result.stderr!r}")
    with open(os.path.join(EXPECTED, "write_qpw.csv"), "rb") as f:
        converted = f.read()
    check(result.stdout == b"==> write_qpw.wb1 <==\n" + converted,
          f"output of the readable file: {result.stdout!r}")


# --- output files and folders ---------------------------------------------

def case_output_file_is_written_whole(ctx):
    out = os.path.join(ctx.work, "out", "example.csv")
    os.makedirs(os.path.dirname(out))
    result = ctx.run("--all-sheets", "-o", out, "example.wb1")
    check_status(result, OK)
    check(result.stdout == b"", "output on standard output")
    with open(out, "rb") as f:
        ctx.expect_file("example.csv", f.read())
    check(os.listdir(os.path.dirname(out)) == ["example.csv"], "temporary files left behind")


def case_existing_output_file_is_replaced_or_kept_whole(ctx):
    folder = os.path.join(ctx.work, "replace")
    os.makedirs(folder)
    out = os.path.join(folder, "sheet.csv")
    old = b"an earlier conversion\n"
    with open(out, "wb") as f:
        f.write(old)
    # A run in which every file fails leaves the earlier file as it was.
    failed = ctx.run("-o", out, "truncated-cells.wb1")
    check_status(failed, DAMAGED)
    with open(out, "rb") as f:
        check(f.read() == old, "a failed run changed the existing output file")
    # A run that succeeds replaces it whole.
    replaced = ctx.run("-o", out, "write_qpw.wb1")
    check_status(replaced, OK)
    with open(out, "rb") as f:
        ctx.expect_file("write_qpw.csv", f.read())
    check(os.listdir(folder) == ["sheet.csv"], f"files left behind: {os.listdir(folder)}")


def case_output_keeps_only_good_notebooks(ctx):
    result = ctx.run("write_qpw.wb1", "truncated-cells.wb1", "testQuattro.wb1")
    check_status(result, DAMAGED)
    ctx.expect_file("several-files.csv", result.stdout)


def case_one_output_file_for_several_notebooks_is_refused(ctx):
    """Several notebooks in one file would be one stream of "==>" lines:
    -o NAME must then name a folder, and nothing is written."""
    out = os.path.join(ctx.work, "one", "mixed.csv")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    result = ctx.run("-o", out, "write_qpw.wb1", "testQuattro.wb1")
    check_status(result, USAGE)
    check(f"give -o {out}/ to write one file per notebook".encode() in result.stderr,
          f"message: {result.stderr!r}")
    check(os.listdir(os.path.dirname(out)) == [], "an output was written")


def case_folder_gets_one_file_per_sheet(ctx):
    folder = os.path.join(ctx.work, "sheets") + "/"
    result = ctx.run("--all-sheets", "-o", folder, "example.wb1", "write_qpw.wb1")
    check_status(result, OK)
    names = sorted(os.listdir(folder))
    check(names == ["example.Dates.csv", "example.Formats.csv", "example.Sheet D.csv",
                    "example.Types.csv", "write_qpw.csv"], f"files: {names}")
    with open(os.path.join(folder, "write_qpw.csv"), "rb") as f:
        ctx.expect_file("write_qpw.csv", f.read())
    with open(os.path.join(folder, "example.Dates.csv"), "rb") as f:
        ctx.expect_file("example.Dates.csv", f.read())


def case_names_equal_but_for_letter_case_get_their_own_files(ctx):
    """Sheets whose names differ only in the case of accented, Greek or
    Cyrillic letters: each gets its own file, on a file system that ignores
    case too (wine's, as Windows')."""
    names = ["Été", "ÉTÉ", "Σοφία", "ΣΟΦΊΑ", "Ёжик", "ЁЖИК"]
    data = [record(0, struct.pack("<H", 0x1001))]
    for number, name in enumerate(names):
        data += [record(202, bytes([number])), record(204, name.encode() + b"\0"),
                 record(150, struct.pack("<HHH", 0, 0, 0)),
                 record(13, struct.pack("<BBHHh", 0, 0, 0, 0, number + 1)), record(203)]
    with open(os.path.join(ctx.inputs, "cased.wb1"), "wb") as f:
        f.write(b"".join(data + [record(1)]))
    out = os.path.join(ctx.work, "cased")
    shutil.rmtree(out, ignore_errors=True)
    result = ctx.run("--encoding", "UTF-8", "--all-sheets", "-o", out + "/", "cased.wb1")
    check_status(result, OK)
    expected = {f"cased.{name}{f'~{n + 1}' if n % 2 else ''}.csv": f"{n + 1}\n"
                for n, name in enumerate(names)}
    got = {}
    for name in os.listdir(out):
        with open(os.path.join(out, name), encoding="utf-8") as f:
            got[name] = f.read()
    check(got == expected, f"files {got}, expected {expected}")
    check(len(result.stderr.decode().splitlines()) == 3, f"messages: {result.stderr!r}")


def case_paths_under_folders_as_the_system_writes_them(ctx):
    """-r joins a folder and its files with the system's separator, and
    --list shows each path once as written (on Windows no backslash
    doubled)."""
    tree = os.path.join(ctx.inputs, "tree")
    os.makedirs(os.path.join(tree, "sub"), exist_ok=True)
    shutil.copy(os.path.join(ctx.inputs, "write_qpw.wb1"), os.path.join(tree, "b.wb1"))
    shutil.copy(os.path.join(ctx.inputs, "testQuattro.wb2"), os.path.join(tree, "sub", "A.WB2"))
    sep = "\\" if ctx.windows else "/"
    result = ctx.run("-r", "--list", "tree")
    check_status(result, OK)
    expected = (f"tree{sep}b.wb1\t1\tSheet A\tA1:D4\t12\n"
                f"tree{sep}sub{sep}A.WB2\t1\tSheet A\tA1:C11\t33\n")
    check(result.stdout.decode() == expected, f"--list: {result.stdout!r}, expected {expected!r}")


def case_folder_json_one_file_per_notebook(ctx):
    folder = os.path.join(ctx.work, "json")
    os.makedirs(folder)
    result = ctx.run("-f", "json", "-o", folder, "write_qpw.wb1", "empty.wb1")
    check_status(result, NOT_NOTEBOOK)
    check(os.listdir(folder) == ["write_qpw.json"], f"files: {os.listdir(folder)}")


# --- parallel runs, pipes, standard input --------------------------------

def case_parallel_equals_sequential(ctx):
    files = ["example.wb1", "write_qpw.wb1", "testQuattro.wb1", "missing.wb1"] * 5
    one = ctx.run("-f", "json", "--all-sheets", "-j", "1", *files)
    many = ctx.run("-f", "json", "--all-sheets", "-j", "4", *files)
    check_status(one, UNREADABLE)
    check_status(many, UNREADABLE)
    check(one.stdout == many.stdout, "-j 4 output differs from -j 1")
    check(one.stderr == many.stderr, "-j 4 messages differ from -j 1")


def case_closed_pipe_ends_quietly(ctx):
    files = ["example.wb1"] * 400  # far more than a pipe holds
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([*ctx.command, "--all-sheets", *files], cwd=ctx.inputs,
                                stdout=subprocess.PIPE, stderr=err)
        proc.stdout.readline()
        proc.stdout.close()
        status = proc.wait(timeout=60)
        err.seek(0)
        stderr = err.read()
    check(stderr == b"", f"messages after the pipe closed: {stderr!r}")
    # Windows has no signal for it: the program ends with the status of
    # output that could not be written.
    expected = OUTPUT if ctx.windows else -signal.SIGPIPE
    check(status == expected, f"exit status {status}, expected {expected}")


def case_full_disk_is_an_output_failure(ctx):
    if not os.path.exists("/dev/full"):
        return
    with open("/dev/full", "wb") as full:
        result = ctx.run("write_qpw.wb1", stdout=full)
    check_status(result, OUTPUT)
    check(result.stderr == b"qpwcat: cannot write standard output: No space left on device\n",
          f"message: {result.stderr!r}")


def case_standard_input(ctx):
    with open(os.path.join(ctx.inputs, "write_qpw.wb1"), "rb") as f:
        result = ctx.run("-", stdin=f)
    check_status(result, OK)
    ctx.expect_file("write_qpw.csv", result.stdout)


def case_pipe_refused_by_its_first_bytes(ctx):
    """A pipe whose first bytes are no notebook's is refused at once, while
    its writer still holds it open, not once it has been read to its end."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([*ctx.command, "-"], cwd=ctx.inputs, stdin=subprocess.PIPE,
                                stdout=out, stderr=err)
        try:
            proc.stdin.write(b"Name,Value\r\nA,1\r\n" * 100)
            proc.stdin.flush()
            status = proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            status = proc.wait()
            raise AssertionError("standard input was read on beyond its first bytes")
        finally:
            try:
                proc.stdin.close()
            except BrokenPipeError:
                pass
        err.seek(0)
        stderr = err.read()
    check(status == NOT_NOTEBOOK, f"exit status {status}; stderr {stderr!r}")
    check(stderr.startswith(b"qpwcat: -: "), f"message: {stderr!r}")


def case_later_generations_through_a_pipe(ctx):
    """A .wb3, .wb2 or .qpw on a pipe is read as from a file."""
    for name, status, expected in (("write_8.wb3", OK, "write_qpw.csv"),
                                   ("write_6.wb2", OK, "write_qpw.csv"),
                                   ("write_9.qpw", OK, "write_qpw.csv")):
        with open(os.path.join(ctx.inputs, name), "rb") as f:
            data = f.read()
        result = ctx.run("-", input=data)
        check_status(result, status)
        if expected:
            ctx.expect_file(expected, result.stdout)
        else:
            check(b"NativeContent_MAIN" in result.stderr, f"message: {result.stderr!r}")


# .qpw notebooks and their twins in the earlier generations: the differences
# are in what the files hold. write_9.qpw stores 41689 as an integer where
# its twin stores a number; crlfq9.wb1's column index reaches row 32 with
# empty rows below the last cell.
TWINS = [("write_9.qpw", "write_qpw.wb1"), ("crlfq9.qpw", "crlfq9.wb1"),
         ("testQUATTRO.qpw", "testQUATTRO.wb3")]


def sheet_values(ctx, name, *options):
    result = ctx.run("-f", "json", *options, name)
    check_status(result, OK)
    sheets = json.loads(result.stdout)["sheets"]
    out = []
    for sheet in sheets:
        rows = [[None if c is None else (float(c["value"]) if c["type"] != "text" else c["value"],
                                         c.get("text")) for c in row] for row in sheet["rows"]]
        while rows and all(c is None for c in rows[-1]):
            rows.pop()
        out.append((sheet["name"], rows))
    return out


def case_qpw_sheets_equal_their_twins(ctx):
    for qpw, twin in TWINS:
        for options in ((), ("--raw",)):
            got, want = sheet_values(ctx, qpw, *options), sheet_values(ctx, twin, *options)
            check(got == want, f"{qpw} {options}: {got!r} != {twin}: {want!r}")


def case_shared_library(ctx):
    if not ctx.filter_library:
        return
    result = ctx.run("--filter", ctx.filter_library, "write_qpw.wb1")
    check_status(result, OK)
    ctx.expect_file("write_qpw.csv", result.stdout)


# --- options ----------------------------------------------------------------

def case_encoding(ctx):
    default = ctx.run("-s", "Types", "example.wb1").stdout.decode()
    check("Accents,Café € 5,CP1252 text" in default, "CP1252 text not converted")
    other = ctx.run("--encoding", "CP437", "-s", "Types", "example.wb1").stdout.decode()
    check("Accents,CafΘ Ç 5,CP1252 text" in other, "--encoding CP437 not applied")


def case_undefined_byte_becomes_replacement_character(ctx):
    # 0x81 is unassigned in CP1252 (Windows' own tables map it to U+0081).
    with open(os.path.join(ctx.inputs, "example.wb1"), "rb") as f:
        example = f.read()
    at = example.index(b"Caf\xe9")
    with open(os.path.join(ctx.inputs, "undefined.wb1"), "wb") as f:
        f.write(example[:at + 3] + b"\x81" + example[at + 4:])
    result = ctx.run("-s", "Types", "undefined.wb1")
    check_status(result, OK)
    check("Accents,Caf\ufffd € 5,CP1252 text" in result.stdout.decode(),
          f"the unassigned byte is not U+FFFD: {result.stdout!r}")


def case_crlf(ctx):
    result = ctx.run("--crlf", "write_qpw.wb1")
    with open(os.path.join(EXPECTED, "write_qpw.csv"), "rb") as f:
        check(result.stdout == f.read().replace(b"\n", b"\r\n"), "lines do not end with CRLF")


def case_iso_dates_in_every_text_format(ctx):
    # The Dates sheet holds each special date and time format and user ones;
    # every format writes the same ISO spellings and none of the shown ones.
    for fmt in ("csv", "tsv", "table", "md", "json", "html"):
        result = ctx.run("-f", fmt, "--dates", "iso", "-s", "Dates", "example.wb1")
        check_status(result, OK)
        out = result.stdout.decode()
        check(out.count("2014-02-19") == 7, f"-f {fmt}: not seven ISO dates:\n{out}")
        check(out.count("14:30:21") == 4 and "06:00:00" in out and "1899-12-30" in out,
              f"-f {fmt}: times not in ISO form:\n{out}")
        for shown in ("19-Feb-14", "02/19/14", "02:30 PM", "Wednesday, February"):
            check(shown not in out, f"-f {fmt}: {shown!r} still written as shown")


USAGE_ERRORS = [
    # (arguments, a part of the message)
    ([], "no FILE given"),
    (["--bogus", "example.wb1"], "--bogus"),
    (["-f", "xml", "example.wb1"], "xml"),
    (["-f", "html", "example.wb1", "write_qpw.wb1"], "-o FOLDER"),
    (["--encoding", "NO-SUCH-CODE", "example.wb1"], "unknown encoding"),
    (["-s", "A", "--all-sheets", "example.wb1"], "exclude each other"),
    (["-j", "x", "example.wb1"], "-j"),
    (["--encoding", "", "example.wb1"], "--encoding"),
    (["-o", "", "example.wb1"], "-o"),
]


def usage_case(args, part):
    def case(ctx):
        result = ctx.run(*args)
        check_status(result, USAGE)
        check(part.encode() in result.stderr, f"message without {part!r}: {result.stderr!r}")
        check(result.stdout == b"", "output on standard output")
    return case


def case_unknown_sheet(ctx):
    result = ctx.run("-s", "Nowhere", "example.wb1", "write_qpw.wb1")
    check_status(result, USAGE)
    ctx.expect_file("unknown-sheet.txt", result.stderr)


def case_help_and_version(ctx):
    help_ = ctx.run("--help")
    check_status(help_, OK)
    for part in (b"Usage", b"--format", b"--raw", b"--sheet", b"Exit status"):
        check(part in help_.stdout, f"--help does not mention {part!r}")
    version = ctx.run("--version")
    check_status(version, OK)
    check(re.match(rb"qpwcat \d+\.\d+\.\d+ \(commit \w+\)\nfilter built ", version.stdout),
          version.stdout)


def case_double_dash(ctx):
    shutil.copy(os.path.join(ctx.inputs, "write_qpw.wb1"), os.path.join(ctx.inputs, "-f"))
    result = ctx.run("--", "-f")
    check_status(result, OK)
    ctx.expect_file("write_qpw.csv", result.stdout)


def all_cases():
    cases = [(f"convert {name}", conversion_case(name, args)) for name, args in CONVERSIONS]
    cases += [(f"workbook {name}", workbook_case(name, args)) for name, args in WORKBOOKS]
    cases += [(f"refuse {name}", refusal_case(name, status)) for name, status in REFUSALS]
    cases += [(f"usage {' '.join(args) or '(none)'}", usage_case(args, part))
              for args, part in USAGE_ERRORS]
    cases += cases_named_case(globals())
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qpwcat", required=True)
    parser.add_argument("--filter-library", default="")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--xlsx", action="store_true")
    parser.add_argument("--work", required=True)
    parser.add_argument("--update", action="store_true")
    ctx = Context(parser.parse_args())
    make_inputs(ctx)
    return run_cases(all_cases(), ctx)


if __name__ == "__main__":
    sys.exit(main())
