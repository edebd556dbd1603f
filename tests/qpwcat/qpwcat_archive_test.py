#!/usr/bin/env python3
"""qpwcat over an archive: a tree of real and generated notebooks, with
names that clash within a folder and across folders, a refused and a
damaged notebook among them. The outputs mirror the tree, the manifest has
one true line per notebook, the run ends with its summary.

    qpwcat_archive_test.py --qpwcat PATH --work DIR [-k PART]
"""

import argparse
import csv
import io
import json
import os
import pty
import re
import shutil
import struct
import subprocess
import sys

# case_runner.py stands in tests/, shared with the install test.
TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TESTS)
from case_runner import cases_named_case, run_cases  # noqa: E402

REAL = os.path.join(TESTS, "data", "real")

OK, OUTPUT, USAGE, UNREADABLE, NOT_NOTEBOOK, PASSWORD, DAMAGED = 0, 1, 2, 3, 4, 5, 6


def check(condition, message):
    if not condition:
        raise AssertionError(message)


# --- notebooks, record by record ---------------------------------------------

def record(rtype, body=b""):
    return struct.pack("<HH", rtype, len(body)) + body


def sheet(number, name, rows):
    """A sheet of integer cells, `rows` a list of rows; stored column by
    column, as notebooks store them."""
    width = max(len(r) for r in rows)
    out = [record(202, bytes([number])), record(204, name + b"\0"),
           record(150, b"".join(struct.pack("<HHH", c, 0, len(rows) - 1) for c in range(width)))]
    for c in range(width):
        out += [record(13, struct.pack("<BBHHh", c, 0, r, 0, row[c]))
                for r, row in enumerate(rows) if c < len(row)]
    out.append(record(203))
    return b"".join(out)


def notebook(*sheets):
    return record(0, struct.pack("<H", 0x1001)) + b"".join(sheets) + record(401) + record(1)


def two_sheets(first):
    """Sheets "Jan" and "Feb" whose cells count on from `first`, so that each
    output shows which notebook and sheet it came from."""
    return notebook(sheet(0, b"Jan", [[first, first + 1], [first + 2, first + 3]]),
                    sheet(1, b"Feb", [[first + 10]]))


def csv_of(first):
    return {"Jan": f"{first},{first + 1}\n{first + 2},{first + 3}\n", "Feb": f"{first + 10}\n"}


# The archive: path under ARCHIVE -> bytes. Real samples at the top (three of
# them share the stem testQuattro in letter case), and generated notebooks
# in subfolders: book.wb1 twice in one folder in two cases of its name, once
# more in another folder, where it clashes with nothing.
def archive():
    files = {}
    for name in sorted(os.listdir(REAL)):
        if name != "README.md":
            with open(os.path.join(REAL, name), "rb") as f:
                files[name] = f.read()
    files.update({
        "2019/book.wb1": two_sheets(100),
        "2019/BOOK.WB1": two_sheets(200),
        "2020/q1/book.wb1": two_sheets(300),
        "2020/q1/notes.txt": b"not a notebook\n",
        "2020/cut.wb1": two_sheets(400)[:60],
        # A version word no generation read here has: refused.
        "2020/other.wb1": record(0, struct.pack("<H", 0x1003)) + two_sheets(500)[6:],
    })
    return files


# Files expected under out/ for the generated notebooks, with their text.
GENERATED_OUTPUTS = {
    "2019/BOOK.Jan.csv": csv_of(200)["Jan"], "2019/BOOK.Feb.csv": csv_of(200)["Feb"],
    "2019/book.Jan~1.csv": csv_of(100)["Jan"], "2019/book.Feb~2.csv": csv_of(100)["Feb"],
    "2020/q1/book.Jan.csv": csv_of(300)["Jan"], "2020/q1/book.Feb.csv": csv_of(300)["Feb"],
}
REAL_OUTPUTS = ["crlfq9.csv", "crlfq9~2.csv", "testQUATTRO.csv", "testQUATTRO~2.csv",
                "testQuattro~3.csv", "testQuattro~4.csv", "write_6.csv", "write_8.csv",
                "write_9.csv", "write_qpw.csv"]


class Context:
    def __init__(self, args):
        self.qpwcat = os.path.abspath(args.qpwcat)
        self.work = os.path.abspath(args.work)

    def fresh(self, name, files):
        path = os.path.join(self.work, name)
        shutil.rmtree(path, ignore_errors=True)
        for file, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(path, "ARCHIVE", file)), exist_ok=True)
            with open(os.path.join(path, "ARCHIVE", file), "wb") as f:
                f.write(data)
        return path

    def run(self, args, cwd, timeout=120):
        result = subprocess.run([self.qpwcat, *args], cwd=cwd, capture_output=True,
                                timeout=timeout)
        check(result.returncode >= 0, f"ended by signal {-result.returncode}: {result.stderr!r}")
        return result


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder)
                  for d, _, names in os.walk(folder) for f in names)


def check_manifest(lines, folder):
    """One line per notebook found, in the order of the run; each converted
    one lists the outputs it wrote, which exist, and the others none."""
    by_path = {line["path"]: line for line in lines}
    check(len(by_path) == len(lines) == 15, f"manifest paths: {list(by_path)}")
    cases = {
        "ARCHIVE/write_9.qpw": ("converted", OK,
                                "compound document, stream NativeContent_MAIN, release 18", 1, 12),
        "ARCHIVE/2020/cut.wb1": ("damaged", DAMAGED, "", 0, 0),
        "ARCHIVE/2020/other.wb1": ("refused", NOT_NOTEBOOK, "", 0, 0),
        "ARCHIVE/2019/book.wb1": ("converted", OK, "version 0x1001", 2, 5),
        "ARCHIVE/write_8.wb3": ("converted", OK,
                                "compound document, stream PerfectOffice_MAIN, version 0x1007",
                                1, 12),
    }
    for path, (status, code, generation, sheets, cells) in cases.items():
        line = by_path[path]
        got = (line["status"], int(line["exit"]), line["generation"], int(line["sheets"]),
               int(line["cells"]))
        check(got == (status, code, generation, sheets, cells), f"{path}: {line}")
        check((line["message"] == "") == (code == OK), f"{path}: message {line['message']!r}")
    listed = sorted(out for line in lines for out in line["outputs"])
    on_disk = sorted(os.path.join("out", f) for f in files_under(os.path.join(folder, "out")))
    check(listed == on_disk, f"manifest outputs {listed}, written {on_disk}")
    check(by_path["ARCHIVE/2019/book.wb1"]["outputs"] ==
          ["out/2019/book.Jan~1.csv", "out/2019/book.Feb~2.csv"],
          f"outputs of 2019/book.wb1: {by_path['ARCHIVE/2019/book.wb1']['outputs']}")


def case_archive_is_mirrored_with_a_manifest(ctx):
    """The same run with -j 1 and -j 4 and with either manifest form: the
    same files, the same lines."""
    for jobs, manifest in (("1", "manifest.csv"), ("4", "manifest.json")):
        folder = ctx.fresh("archive", archive())
        result = ctx.run(["-r", "-j", jobs, "-o", "out/", "--manifest", manifest, "ARCHIVE/"],
                         folder)
        check(result.returncode == DAMAGED, f"status {result.returncode}: {result.stderr!r}")
        messages = result.stderr.decode().splitlines()
        check(messages[-1] == "qpwcat: 15 notebooks: 13 converted, 1 refused, 1 damaged",
              f"summary: {messages[-1:]}")
        written = files_under(os.path.join(folder, "out"))
        check(written == sorted(REAL_OUTPUTS + list(GENERATED_OUTPUTS)), f"written: {written}")
        for name, text in GENERATED_OUTPUTS.items():
            with open(os.path.join(folder, "out", name)) as f:
                check(f.read() == text, f"{name} holds the wrong sheet")
        with open(os.path.join(REAL, "..", "expected", "write_qpw.csv")) as f, \
                open(os.path.join(folder, "out", "write_8.csv")) as g:
            check(f.read() == g.read(), "write_8.csv differs from its expected text")
        with open(os.path.join(folder, manifest), encoding="utf-8") as f:
            text = f.read()
        if manifest.endswith(".json"):
            check(text.count("\n") == 15 + 2, "the JSON manifest is not one line per notebook")
            lines = json.loads(text)
        else:
            lines = list(csv.DictReader(io.StringIO(text)))
            for line in lines:
                line["outputs"] = line["outputs"].split(";") if line["outputs"] else []
        check_manifest(lines, folder)


def case_manifest_is_refused_with_another_extension(ctx):
    folder = ctx.fresh("manifest_name", {"a.wb1": two_sheets(1)})
    result = ctx.run(["-o", "out/", "--manifest", "manifest.txt", "ARCHIVE/a.wb1"], folder)
    check(result.returncode == USAGE, f"status {result.returncode}")
    check(not os.path.exists(os.path.join(folder, "out")), "wrote outputs")


# --- damaged notebooks --------------------------------------------------------

def sheet_records(number, name, rows):
    """The records of a sheet (as sheet()), each with the (column, row) of its
    cell or None."""
    width = max(len(r) for r in rows)
    out = [(record(202, bytes([number])), None), (record(204, name + b"\0"), None),
           (record(150, b"".join(struct.pack("<HHH", c, 0, len(rows) - 1)
                                 for c in range(width))), None)]
    for c in range(width):
        out += [(record(13, struct.pack("<BBHHh", c, 0, r, 0, row[c])), (c, r))
                for r, row in enumerate(rows) if c < len(row)]
    out.append((record(203), None))
    return out


# Three sheets: two of two columns and four rows, one of one column.
SHEETS = [(b"North", [[1, 2], [3, 4], [5, 6], [7, 8]]),
          (b"South", [[11, 12], [13, 14], [15, 16], [17, 18]]),
          (b"West", [[21], [22], [23]])]


def damaged_book():
    """The notebook's bytes, and the offset of each sheet's start record and
    of each cell record: {(sheet, column, row): offset}."""
    # A record of the header that the reader passes over, to cut inside it.
    data = bytearray(record(0, struct.pack("<H", 0x1001)) + record(0x300, bytes(10)))
    starts, cells = [], {}
    for i, (name, rows) in enumerate(SHEETS):
        starts.append(len(data))
        for rec, where in sheet_records(i, name, rows):
            if where is not None:
                cells[(i, *where)] = len(data)
            data += rec
    return bytes(data + record(401) + record(1)), starts, cells


def sheet_csv(rows):
    return "".join(",".join(str(v) for v in row) + "\n" for row in rows)


def salvage_cases():
    """(what, cut offset, sheets written whole, rows kept of the damaged
    sheet or None when it is left out, damaged sheet from 1 or 0)."""
    data, starts, cells = damaged_book()
    return [
        ("inside the header", 6 + 7, 0, None, 0),
        ("in the first sheet's last column, at row 3", cells[(0, 1, 2)] + 2, 0, 2, 1),
        ("in the second sheet's first column: its second column is lost",
         cells[(1, 0, 1)] + 2, 1, None, 2),
        ("in the second sheet's last column, at row 2", cells[(1, 1, 1)] + 5, 1, 1, 2),
        ("right after the second sheet's last cell", cells[(1, 1, 3)] + 12, 1, 4, 2),
        ("before the third sheet's column index", starts[2] + 6, 2, None, 3),
        ("in the third sheet's only column, at row 3", cells[(2, 0, 2)] + 1, 2, 2, 3),
        ("after the last sheet", len(data) - 4, 3, None, 0),
    ]


def case_salvage_writes_what_is_whole(ctx):
    """Every sheet before the damage whole, the damaged sheet's rows that are
    whole in every column, the status of the damage, and where it stopped
    in the message and the manifest; without --salvage nothing is written."""
    data, _, _ = damaged_book()
    for what, cut, whole, rows, damaged_sheet in salvage_cases():
        folder = ctx.fresh("salvage", {"book.wb1": data[:cut]})
        plain = ctx.run(["-o", "plain/", "ARCHIVE/book.wb1"], folder)
        result = ctx.run(["--salvage", "-o", "out/", "--manifest", "m.json", "ARCHIVE/book.wb1"],
                         folder)
        expected = {}
        for i, (name, sheet_rows) in enumerate(SHEETS[:whole]):
            expected[f"book.{name.decode()}.csv"] = sheet_csv(sheet_rows)
        if rows is not None:
            name, sheet_rows = SHEETS[whole]
            expected[f"book.{name.decode()}.csv"] = sheet_csv(sheet_rows[:rows])
        if len(expected) == 1:  # a notebook of one readable sheet: one output
            expected = {"book.csv": next(iter(expected.values()))}
        out = os.path.join(folder, "out")
        written = {}
        for name in files_under(out) if os.path.isdir(out) else []:
            with open(os.path.join(out, name)) as f:
                written[name] = f.read()
        check(written == expected, f"{what}: wrote {written}, expected {expected}")
        [line] = json.load(open(os.path.join(folder, "m.json")))
        if damaged_sheet == 0 and whole == 3:  # only the closing records lost: no damage
            check(result.returncode == OK and plain.returncode == OK, f"{what}: {result.stderr!r}")
            continue
        check(result.returncode == DAMAGED and plain.returncode == DAMAGED,
              f"{what}: status {result.returncode}, without --salvage {plain.returncode}")
        check(not os.path.exists(os.path.join(folder, "plain")) or
              not os.listdir(os.path.join(folder, "plain")), f"{what}: written without --salvage")
        message = result.stderr.decode()
        if whole == 0 and rows is None:  # nothing readable: the damage as without --salvage
            check(line["damaged_sheet"] is None and message == plain.stderr.decode().replace(
                "plain/", "out/"), f"{what}: {message!r}")
            continue
        check(re.search(rf"the data ends (in|before the column index of) sheet {damaged_sheet}\b",
                        message) and "readable:" in message, f"{what}: message {message!r}")
        check((line["status"], line["damaged_sheet"], line["rows_salvaged"]) ==
              ("damaged", damaged_sheet, rows or 0), f"{what}: manifest {line}")


def sheet_names_of(outputs, names):
    """The sheet each output holds: NAME.SHEET.csv, or NAME.csv for the
    first sheet when it was the only one."""
    return [os.path.basename(o).split(".")[1] if o.count(".") > 1 else names[0] for o in outputs]


def case_salvage_of_every_cut_keeps_only_whole_rows(ctx):
    """The example notebook cut after every byte: what --salvage writes of
    each sheet is that sheet's first rows as the whole notebook gives them,
    every sheet but the damaged one complete, as the manifest says."""
    example = os.path.join(TESTS, "..", "examples", "example.wb1")
    with open(example, "rb") as f:
        whole = f.read()
    folder = ctx.fresh("every_cut", {f"cut{n:05d}.wb1": whole[:n] for n in range(len(whole))})
    shutil.copy(example, os.path.join(folder, "ARCHIVE", "whole.wb1"))
    result = ctx.run(["--salvage", "-j", "4", "-o", "out/", "--manifest", "m.json", "ARCHIVE/"],
                     folder, timeout=600)
    check(result.returncode == DAMAGED, f"status {result.returncode}")
    out = os.path.join(folder, "out")
    sheets = {}
    for name in ("Types", "Formats", "Dates", "Sheet D"):
        with open(os.path.join(out, f"whole.{name}.csv")) as f:
            sheets[name] = f.read().splitlines(keepends=True)
    salvaged = 0
    names = list(sheets)
    for line in json.load(open(os.path.join(folder, "m.json"))):
        if line["path"].endswith("whole.wb1"):
            continue
        if line["damaged_sheet"] is None:
            # Refused, or read as a notebook of the sheets before the cut: a
            # notebook cut right after a sheet's end record reads as one
            # without its closing records.
            check((line["exit"] == OK) == bool(line["outputs"]), f"{line['path']}: {line}")
            for output, name in zip(line["outputs"], sheet_names_of(line["outputs"], names)):
                with open(os.path.join(folder, output)) as f:
                    check(f.read().splitlines(keepends=True) == sheets[name], f"{output}")
            continue
        salvaged += 1
        kept = sheet_names_of(line["outputs"], names)
        for output, name in zip(line["outputs"], kept):
            with open(os.path.join(folder, output)) as f:
                rows = f.read().splitlines(keepends=True)
            index = names.index(name) + 1
            if index < line["damaged_sheet"]:
                check(rows == sheets[name], f"{output}: a sheet before the damage is not whole")
            else:
                check(index == line["damaged_sheet"] and rows == sheets[name][:len(rows)] and
                      len(rows) == line["rows_salvaged"],
                      f"{output}: {len(rows)} rows, not the first {line['rows_salvaged']}")
        check(kept == names[:len(kept)], f"{line['path']}: sheets {kept}")
    check(salvaged > len(whole) // 2, f"only {salvaged} of {len(whole)} cuts salvaged anything")


# --- the used range --------------------------------------------------------------

def case_formatted_blanks_past_the_data_extend_no_output(ctx):
    """Blank cells (a format, no value) in row 32 and column AC: every text
    format, like the workbook, ends with the data at B2."""
    blank = [record(12, struct.pack("<BBHH", c, 0, r, 0)) for c, r in ((1, 31), (28, 1))]
    body = (record(202, b"\0") + record(204, b"Data\0") +
            record(150, b"".join(struct.pack("<HHH", c, 0, 31) for c in range(29))) +
            record(13, struct.pack("<BBHHh", 0, 0, 0, 0, 1)) +
            record(13, struct.pack("<BBHHh", 1, 0, 1, 0, 2)) + blank[1] + blank[0] +
            record(203))
    folder = ctx.fresh("used_range", {"b.wb1": record(0, struct.pack("<H", 0x1001)) + body +
                                      record(401) + record(1)})
    shown = {fmt: ctx.run(["-f", fmt, "ARCHIVE/b.wb1"], folder).stdout.decode()
             for fmt in ("csv", "tsv", "md", "json", "table")}
    check(shown["csv"] == "1,\n,2\n", f"csv: {shown['csv']!r}")
    check(shown["tsv"] == "1\t\n\t2\n", f"tsv: {shown['tsv']!r}")
    check(shown["md"].count("\n| ") == 3 and "| C |" not in shown["md"], f"md: {shown['md']!r}")
    rows = json.loads(shown["json"])["sheets"][0]["rows"]
    check(len(rows) == 2 and all(len(r) == 2 for r in rows), f"json rows: {rows}")
    check(" C " not in shown["table"] and shown["table"].count("\n") == 4,
          f"table: {shown['table']!r}")
    listed = ctx.run(["--list", "ARCHIVE/b.wb1"], folder).stdout.decode()
    check(listed.split("\t")[3] == "2\n", f"--list: {listed!r}")


# --- progress ------------------------------------------------------------------

def on_terminal(ctx, args, cwd):
    """Runs qpwcat with standard error on a terminal: its status and what
    it showed there."""
    leader, follower = pty.openpty()
    process = subprocess.Popen([ctx.qpwcat, *args], cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the terminal's other end is closed
            break
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    return process.wait(timeout=120), shown


def case_one_notebook_shows_its_rows_on_a_terminal(ctx):
    """A single notebook of 100 000 positions or more written to a file
    shows a bar of its rows on a terminal, redrawn at most a thousand times
    and taken off at the end; not with --no-progress, nor when standard
    error is no terminal, nor for a smaller notebook."""
    rows = [list(range(r, r + 30)) for r in range(3000)]
    folder = ctx.fresh("progress", {"big.wb1": notebook(sheet(0, b"Only", rows),
                                                        sheet(1, b"More", rows[:500])),
                                    "small.wb1": notebook(sheet(0, b"Only", rows[:100]))})
    status, shown = on_terminal(ctx, ["--all-sheets", "-o", "out.csv", "ARCHIVE/big.wb1"], folder)
    check(status == OK, f"status {status}: {shown!r}")
    bars = re.findall(rb"\r\[[#.]{30}\] (\d+)/3500 rows\x1b\[K", shown)
    check(bars and bars[-1] == b"3500" and len(bars) <= 1001 and shown.endswith(b"\r\x1b[K"),
          f"{len(bars)} bars, ending {shown[-60:]!r}")
    check([int(n) for n in bars] == sorted(int(n) for n in bars), "the bar went back")
    status, shown = on_terminal(ctx, ["--no-progress", "-o", "out.csv", "ARCHIVE/big.wb1"],
                                folder)
    check(status == OK and shown == b"", f"--no-progress showed {shown!r}")
    quiet = ctx.run(["-o", "out.csv", "ARCHIVE/big.wb1"], folder)
    check(quiet.returncode == OK and quiet.stderr == b"", f"not a terminal: {quiet.stderr!r}")
    status, shown = on_terminal(ctx, ["-o", "out.csv", "ARCHIVE/small.wb1"], folder)
    check(status == OK and shown == b"", f"a small notebook showed {shown!r}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qpwcat", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("-k", default="")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    return run_cases(cases_named_case(globals()), Context(args), args.k)


if __name__ == "__main__":
    sys.exit(main())
