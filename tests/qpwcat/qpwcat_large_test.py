#!/usr/bin/env python3
"""qpwcat on large and wide notebooks: outputs cover each sheet's used range,
not the area its column index declares; the writers' memory does not grow
with the empty area; -j keeps each waiting file's output out of memory; and
one notebook read on several threads gives, byte for byte, what one thread
gives.

    qpwcat_large_test.py --qpwcat PATH --work DIR
"""

import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import traceback

MIB = 1024 * 1024


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def record(rtype, body=b""):
    return struct.pack("<HH", rtype, len(body)) + body


def integer(col, row, value):
    return record(13, struct.pack("<BBHHh", col, 0, row, 0, value))


def declared(cells, sheets=1):
    """Sheets whose column index declares 256 columns of 65535 rows around
    `cells`, a list of (col, row, value)."""
    out = [record(0, struct.pack("<H", 0x1001))]
    for s in range(sheets):
        out += [record(202, bytes([s])), record(150, struct.pack("<HHH", 255, 0, 65534))]
        out += [integer(c, r, v) for c, r, v in sorted(cells)]
        out.append(record(203))
    out.append(record(1))
    return b"".join(out)


HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
FORMATS = ["csv", "tsv", "json", "md", "html", "table"]


def number(col, row, value, style=0):
    return record(14, struct.pack("<BBHHd", col, 0, row, style << 3, value))


def label(col, row, text, prefix=b"'"):
    return record(15, struct.pack("<BBHH", col, 0, row, 0) + prefix + text + b"\0")


def styles():
    """A bold font and three cell styles: currency 2 right bold, a date
    format centred, fixed 3."""
    font = record(207, struct.pack("<HH", 10, 1) + b"Arial\0".ljust(32, b"\0"))
    return font + b"".join(record(206, bytes([f, a, 0, 0, n, 0, 0, 0]))
                           for f, a, n in ((0x32, 3, 1), (0x08, 2, 0), (0x13, 0, 0)))


def column_cells(kind, col, rows, seed):
    """The records of one column: dense integers, sparse numbers, styled
    numbers, text-heavy labels or nothing."""
    out = []
    for r in range(rows):
        v = (r * 31 + col * 7 + seed) % 30000
        if kind == "dense":
            out.append(integer(col, r, v))
        elif kind == "sparse" and r % 7 == 3:
            out.append(number(col, r, v / 3.0))
        elif kind == "styled":
            out.append(number(col, r, 40000 + v / 8.0, 1 + r % 3))
        elif kind == "text":
            text = bytes([97 + r % 26]) * (1 + r % 60)
            text += b'"q",' if r % 5 == 0 else b""
            text += b"\nx\xe9" if r % 9 == 0 else b""
            out.append(label(col, r, text, b"^" if r % 4 == 0 else b"'"))
    return out


def generated(sheets, rows, kinds):
    out = [record(0, struct.pack("<H", 0x1001)), styles()]
    for s in range(sheets):
        out.append(record(202, bytes([s])))
        if s % 2:
            out.append(record(204, b"Part %d\0" % s))
        out.append(record(150, b"".join(struct.pack("<HHH", c, 0, rows - 1)
                                        for c in range(len(kinds)))))
        for c, kind in enumerate(kinds):
            out += column_cells(kind, c, rows, s)
        out.append(record(203))
    out += [record(3), record(1)]
    return b"".join(out)


class Context:
    def __init__(self, args):
        self.qpwcat = os.path.abspath(args.qpwcat)
        self.work = os.path.abspath(args.work)
        # Sanitizers keep freed memory aside and shadow the rest: peaks
        # measured under them say nothing about the program's own.
        with open(self.qpwcat, "rb") as f:
            program = f.read()
        self.sanitized = b"__asan_init" in program or b"__tsan_init" in program
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)

    def notebook(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run(self, *args):
        """Runs qpwcat; gives its status, output, standard error and peak
        resident memory. A large output comes back as its length and
        digest only: the child's peak counts the pages it shares with this
        process when it starts, so this process stays small."""
        out_path = os.path.join(self.work, "stdout")
        with open(out_path, "wb") as out:
            # A preexec_fn makes Python fork rather than vfork: a vforked
            # child's peak would take in this process's own peak, which the
            # kernel folds in when the child execs.
            proc = subprocess.Popen([self.qpwcat, *args], stdout=out, stderr=subprocess.PIPE,
                                    preexec_fn=os.getpid)
            stderr = proc.stderr.read()
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
        return proc.returncode, Output(out_path), stderr, usage.ru_maxrss * 1024


class Output:
    """A file's length, digest, line count and last line; its bytes when small."""

    def __init__(self, path):
        digest, self.size, self.lines, tail = hashlib.sha256(), 0, 0, b""
        with open(path, "rb") as f:
            while chunk := f.read(1 << 20):
                digest.update(chunk)
                self.size += len(chunk)
                self.lines += chunk.count(b"\n")
                tail = (tail + chunk)[-4096:]
        self.digest = digest.hexdigest()
        self.last_line = tail.rstrip(b"\n").rsplit(b"\n", 1)[-1]
        self.bytes = None
        if self.size <= 1 << 20:
            with open(path, "rb") as f:
                self.bytes = f.read()

    def __eq__(self, other):
        return self.size == other.size and self.digest == other.digest


def case_outputs_cover_the_used_range(ctx):
    path = ctx.notebook("used.wb1", declared([(0, 0, 1), (1, 1, 2)]))
    expected = {
        "csv": b"1,\n,2\n",
        "tsv": b"1\t\n\t2\n",
        "md": b"## Sheet A\n\n|   | A | B |\n|--:|---|---|\n| 1 | 1 |  |\n| 2 |  | 2 |\n",
        "table": b"  | A | B\n--+---+--\n1 | 1 |\n2 |   | 2\n",
    }
    for fmt, want in expected.items():
        status, output, stderr, _ = ctx.run("-f", fmt, path)
        check(status == 0 and output.bytes == want, f"{fmt}: {status} {output.bytes!r} {stderr!r}")
    status, output, _, _ = ctx.run("-f", "json", path)
    check(status == 0 and output.bytes.count(b'"name":"') == 3 and b'"name":"B"' in output.bytes,
          f"json: two columns expected: {output.bytes!r}")
    status, output, _, _ = ctx.run("-f", "html", path)
    check(status == 0 and output.bytes.count(b"<tr>") == 3,
          f"html: a header and two rows expected, {output.size} bytes")


def case_declared_but_empty_sheets_give_no_rows(ctx):
    path = ctx.notebook("empty64.wb1", declared([], sheets=64))
    status, output, stderr, _ = ctx.run("--all-sheets", path)
    check(status == 0 and output.lines == 64 * 2 - 1 and output.size < 4000,
          f"64 empty sheets: {status} {output.size} bytes {stderr!r}")
    for fmt in ("html", "table", "md", "json"):
        status, output, stderr, _ = ctx.run("-f", fmt, "--all-sheets", path)
        check(status == 0 and output.size < 300000,
              f"{fmt}: 64 empty sheets gave {output.size} bytes {stderr!r}")


def case_the_table_holds_only_what_it_shows(ctx):
    # One value in the far corner: the used range is the whole sheet, and
    # the table is some 80 MB of spaces, but only one cell is held.
    path = ctx.notebook("corner.wb1", declared([(255, 65534, 7)]))
    status, output, stderr, peak = ctx.run("-f", "table", path)
    check(status == 0 and output.lines == 65535 + 2 and output.last_line.endswith(b"|  7"),
          f"table: {status} {output.size} bytes {output.last_line[-20:]!r} {stderr!r}")
    check(ctx.sanitized or peak < 64 * MIB, f"table of one cell: {peak / MIB:.0f} MiB at the peak")


def case_the_page_is_written_as_the_rows_come(ctx):
    # The same corner cell: a page of some 150 MB of empty cells, of which
    # one block of rows is held at a time.
    path = ctx.notebook("corner.wb1", declared([(255, 65534, 7)]))
    status, output, stderr, peak = ctx.run("-f", "html", path)
    check(status == 0 and output.size > 100 * MIB and output.last_line.endswith(b"</html>"),
          f"html: {status} {output.size} bytes {output.last_line[-20:]!r} {stderr!r}")
    check(ctx.sanitized or peak < 64 * MIB, f"page of one cell: {peak / MIB:.0f} MiB at the peak")


def case_jobs_keep_waiting_outputs_out_of_memory(ctx):
    if ctx.sanitized:
        print("skip case_jobs_keep_waiting_outputs_out_of_memory: a sanitizer build")
        return
    # Four notebooks of some 16 MB of CSV each.
    files = [ctx.notebook(f"corner{i}.wb1", declared([(255, 65534, i)])) for i in range(4)]
    status, one, _, _ = ctx.run("-j", "1", *files)
    check(status == 0 and one.size > 4 * 16 * 10**6, f"-j 1: {status} {one.size} bytes")
    status, four, stderr, peak = ctx.run("-j", "4", *files)
    check(status == 0 and four == one, f"-j 4 differs from -j 1: {status} {stderr!r}")
    check(peak < 32 * MIB, f"-j 4 over 64 MB of output: {peak / MIB:.0f} MiB at the peak")


def split_notebooks(ctx):
    mix = ["dense", "sparse", "empty", "styled", "text", "dense", "text", "styled"]
    return [
        (ctx.notebook("one.wb1", generated(1, 12000, mix + ["sparse", "dense", "text", "dense"])),
         FORMATS),
        (ctx.notebook("three.wb1", generated(3, 6000, mix)), FORMATS),
        (ctx.notebook("ten.wb1", generated(10, 5000, mix)), ["csv", "json", "html"]),
        # Three columns read with eight threads: more threads than columns.
        (ctx.notebook("narrow.wb1", generated(1, 20000, ["text", "empty", "styled"])),
         ["csv", "table"]),
        (os.path.join(TESTS, "..", "examples", "example.wb1"), FORMATS),
        (os.path.join(TESTS, "data", "real", "testQuattro.wb1"), FORMATS),
        (os.path.join(TESTS, "data", "real", "write_qpw.wb1"), FORMATS),
    ]


def case_one_notebook_on_many_threads_is_byte_identical(ctx):
    # A sanitizer build runs some ten times slower: there the whole-row and
    # the cell-by-cell paths once each (host_split_test covers the rest).
    variants = [["-j", "8"]] if ctx.sanitized else [["-j", "8"], ["-j", "3"], []]
    for path, formats in split_notebooks(ctx):
        for fmt in ["csv", "json"] if ctx.sanitized else formats:
            args = ["-f", fmt, "--all-sheets", path]
            status, alone, stderr, _ = ctx.run("-j", "1", *args)
            check(status == 0 and alone.size > 0, f"{path} {fmt}: {status} {stderr!r}")
            for jobs in variants:
                status, split, stderr, _ = ctx.run(*jobs, *args)
                check(status == 0 and split == alone,
                      f"{path} {fmt} {jobs}: {status}, {split.size} bytes against "
                      f"{alone.size} {stderr!r}")


def case_a_damaged_notebook_fails_alike_on_many_threads(ctx):
    whole = generated(1, 12000, ["dense", "text", "styled", "dense"])
    cut = ctx.notebook("cut.wb1", whole[: len(whole) * 2 // 3])
    outcomes = []
    for jobs in ("1", "8"):
        target = os.path.join(ctx.work, f"cut-{jobs}.csv")
        status, output, stderr, _ = ctx.run("-j", jobs, "-o", target, cut)
        outcomes.append((status, stderr))
        check(not os.path.exists(target), f"-j {jobs}: {target} was left behind")
        check(output.size == 0, f"-j {jobs}: {output.size} bytes on standard output")
    check(outcomes[0] == outcomes[1] and outcomes[0][0] == 6 and
          outcomes[0][1].count(b"\n") == 1, f"-j 1 and -j 8 differ: {outcomes}")


CASES = [
    case_outputs_cover_the_used_range,
    case_declared_but_empty_sheets_give_no_rows,
    case_the_table_holds_only_what_it_shows,
    case_the_page_is_written_as_the_rows_come,
    case_jobs_keep_waiting_outputs_out_of_memory,
    case_one_notebook_on_many_threads_is_byte_identical,
    case_a_damaged_notebook_fails_alike_on_many_threads,
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qpwcat", required=True)
    parser.add_argument("--work", required=True)
    ctx = Context(parser.parse_args())
    failed = 0
    for case in CASES:
        try:
            case(ctx)
            print(f"ok   {case.__name__}")
        except Exception:
            failed += 1
            print(f"FAIL {case.__name__}")
            traceback.print_exc()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
