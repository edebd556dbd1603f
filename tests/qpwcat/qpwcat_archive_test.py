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
    })
    return files


# Files expected under out/ for the generated notebooks, with their text.
GENERATED_OUTPUTS = {
    "2019/BOOK.Jan.csv": csv_of(200)["Jan"], "2019/BOOK.Feb.csv": csv_of(200)["Feb"],
    "2019/book.Jan~1.csv": csv_of(100)["Jan"], "2019/book.Feb~2.csv": csv_of(100)["Feb"],
    "2020/q1/book.Jan.csv": csv_of(300)["Jan"], "2020/q1/book.Feb.csv": csv_of(300)["Feb"],
}
REAL_OUTPUTS = ["testQUATTRO.csv", "testQuattro~2.csv", "testQuattro~3.csv", "write_6.csv",
                "write_8.csv", "write_qpw.csv"]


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

    def run(self, args, cwd):
        result = subprocess.run([self.qpwcat, *args], cwd=cwd, capture_output=True, timeout=120)
        check(result.returncode >= 0, f"ended by signal {-result.returncode}: {result.stderr!r}")
        return result


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder)
                  for d, _, names in os.walk(folder) for f in names)


def check_manifest(lines, folder):
    """One line per notebook found, in the order of the run; each converted
    one lists the outputs it wrote, which exist, and the others none."""
    by_path = {line["path"]: line for line in lines}
    check(len(by_path) == len(lines) == 11, f"manifest paths: {list(by_path)}")
    cases = {
        "ARCHIVE/write_9.qpw": ("refused", NOT_NOTEBOOK, "", 0, 0),
        "ARCHIVE/2020/cut.wb1": ("damaged", DAMAGED, "", 0, 0),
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
    check("NativeContent_MAIN" in by_path["ARCHIVE/write_9.qpw"]["message"],
          f"refusal: {by_path['ARCHIVE/write_9.qpw']}")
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
        check(messages[-1] == "qpwcat: 11 notebooks: 9 converted, 1 refused, 1 damaged",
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
            check(text.count("\n") == 11 + 2, "the JSON manifest is not one line per notebook")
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
