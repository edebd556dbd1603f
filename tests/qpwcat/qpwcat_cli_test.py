#!/usr/bin/env python3
"""qpwcat's command line as a user meets it: the usage messages word for
word, --help and --version, the table's fit to the terminal, --list, folders
read with -r and make_example --help.

    qpwcat_cli_test.py --qpwcat PATH --make-example PATH --work DIR
"""

import argparse
import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import termios

# case_runner.py stands in tests/, shared with the install test.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from case_runner import cases_named_case, run_cases


HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
ROOT = os.path.dirname(TESTS)
EXAMPLE = os.path.join(ROOT, "examples", "example.wb1")
REAL = os.path.join(TESTS, "data", "real")
TRY = "Try 'qpwcat --help' for more information.\n"


class Context:
    def __init__(self, args):
        self.qpwcat = os.path.abspath(args.qpwcat)
        self.make_example = os.path.abspath(args.make_example)
        self.work = os.path.abspath(args.work)
        # The table's width follows $COLUMNS on a terminal; the cases say
        # the width they want.
        self.env = {k: v for k, v in os.environ.items() if k != "COLUMNS"}

    def run(self, *args, cwd=None):
        return subprocess.run([self.qpwcat, *args], cwd=cwd or self.work, env=self.env,
                              capture_output=True, timeout=60)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_status(result, status):
    check(result.returncode == status,
          f"exit status {result.returncode}, expected {status}; stderr: {result.stderr!r}")


# --- usage errors, word for word ------------------------------------------

MESSAGES = [
    # (arguments, the message line after "qpwcat: ")
    (["--bogus", "example.wb1"], "unrecognized option '--bogus'"),
    (["-x", "example.wb1"], "unrecognized option '-x'"),
    (["-j", "abc", "example.wb1"], "invalid value 'abc' for -j"),
    (["--jobs=2000", "example.wb1"], "invalid value '2000' for -j"),
    (["-j", "-1", "example.wb1"], "invalid value '-1' for -j"),
    (["-w", "wide", "example.wb1"], "invalid value 'wide' for -w"),
    (["-f", "xml", "example.wb1"],
     "invalid value 'xml' for -f (table, csv, tsv, json, md, html or xlsx)"),
    (["--dates", "us", "example.wb1"], "invalid value 'us' for --dates (iso or shown)"),
    (["example.wb1", "-o"], "option '--output' requires an argument"),
    (["--raw=yes", "example.wb1"], "option '--raw' takes no argument"),
    (["--no-progress=1", "example.wb1"], "option '--no-progress' takes no argument"),
    (["-s", "A", "--all-sheets", "example.wb1"], "-s and --all-sheets exclude each other"),
    (["--list", "--info", "example.wb1"], "--list and --info exclude each other"),
    ([], "no FILE given"),
]


def message_case(args, message):
    def case(ctx):
        result = ctx.run(*args)
        check_status(result, 2)
        check(result.stdout == b"", f"output on standard output: {result.stdout!r}")
        expected = f"qpwcat: {message}\n{TRY}"
        check(result.stderr.decode() == expected,
              f"message\n{result.stderr.decode()!r}\nexpected\n{expected!r}")
    return case


# --- --help and --version -----------------------------------------------

def case_help_fits_80_columns_and_names_each_option_once(ctx):
    result = ctx.run("--help")
    check_status(result, 0)
    text = result.stdout.decode()
    lines = text.split("\n")
    check(lines[0] == "Usage: qpwcat [OPTIONS] FILE...", f"usage line {lines[0]!r}")
    for line in lines:
        check(len(line) <= 80, f"line of {len(line)} characters: {line!r}")
        check(line == line.rstrip(), f"trailing blanks: {line!r}")
    check("\n\n\n" not in text, "two blank lines in a row")
    for artefact in ("{", "}", "TEXT", "UINT", "Excludes", "REQUIRED", ",--", "...  "):
        check(artefact not in text, f"parser artefact {artefact!r} in --help")
    options = re.findall(r"^  (?:-\w, )?(?:    )?(--[\w\[\]-]+)", text, re.M)
    check(len(options) == len(set(options)), f"an option listed twice: {options}")
    for name in ("--format", "--raw", "--dates", "--sheet", "--all-sheets", "--list", "--info",
                 "--output", "--recursive", "--jobs", "--width", "--[no-]progress", "--help",
                 "--version"):
        check(name in options, f"--help does not list {name}: {options}")


def case_version_names_the_commit(ctx):
    result = ctx.run("--version")
    check_status(result, 0)
    match = re.match(r"qpwcat (\d+\.\d+\.\d+) \(commit ([0-9a-f]{12}|unknown)\)\nfilter built .+\n$",
                     result.stdout.decode())
    check(match, f"--version wrote {result.stdout!r}")
    head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short=12", "HEAD"],
                          capture_output=True, text=True)
    if head.returncode == 0:
        check(match.group(2) == head.stdout.strip(),
              f"commit {match.group(2)}, the tree is at {head.stdout.strip()}")


# --- the table and the terminal's width ---------------------------------

def display_width(line):
    return len(line)  # the texts here are one code point per character


def on_terminal(ctx, columns, *args):
    """qpwcat with a terminal of `columns` columns as its standard output."""
    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 50, columns, 0, 0))
    proc = subprocess.Popen([ctx.qpwcat, *args], cwd=ctx.work, env=ctx.env, stdout=follower,
                            stderr=subprocess.PIPE)
    os.close(follower)
    out = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the terminal closed with the program
            break
        if not chunk:
            break
        out += chunk
    os.close(leader)
    check(proc.wait(timeout=60) == 0, f"exit status {proc.returncode}")
    return out.replace(b"\r\n", b"\n").decode()


def sheet_blocks(text):
    """Each block of a table: its column letters and its number of lines."""
    blocks = []
    for part in text.strip("\n").split("\n\n"):
        lines = [l for l in part.split("\n") if not re.match(r"^[A-Za-z]", l)]  # no titles
        blocks.append((lines[0].replace("|", " ").split(), len(lines)))
    return blocks


def case_table_fits_60_and_200_columns(ctx):
    whole = ctx.run("-f", "table", "-w", "0", "-s", "Types", "example.wb1").stdout.decode()
    check(max(map(display_width, whole.splitlines())) > 60, "the sheet is narrow already")
    narrow = ctx.run("-f", "table", "-w", "60", "-s", "Types", "example.wb1").stdout.decode()
    for line in narrow.splitlines():
        check(display_width(line) <= 60, f"line of {display_width(line)}: {line!r}")
    # Every column in one block, in order, each block with every row.
    blocks = sheet_blocks(narrow)
    letters = [letter for columns, _ in blocks for letter in columns]
    check(letters == sheet_blocks(whole)[0][0], f"columns {letters}")
    rows = {count for _, count in blocks}
    check(len(blocks) > 1 and rows == {sheet_blocks(whole)[0][1]}, f"blocks {blocks}")
    wide = ctx.run("-f", "table", "-w", "200", "-s", "Types", "example.wb1").stdout.decode()
    check(wide == whole, "a table narrower than 200 columns was changed")
    # On a terminal the table is the default and takes the terminal's width.
    for columns, expected in ((60, narrow), (200, whole)):
        shown = on_terminal(ctx, columns, "-s", "Types", "example.wb1")
        check(shown == expected, f"on {columns} columns:\n{shown}\nexpected:\n{expected}")


def case_a_column_wider_than_the_terminal_is_cut(ctx):
    out = ctx.run("-f", "table", "-w", "30", "-s", "Types", "example.wb1").stdout.decode()
    for line in out.splitlines():
        check(display_width(line) <= 30, f"line of {display_width(line)}: {line!r}")
    check("\u2026" in out, "no text cut with an ellipsis")


# --- --list --------------------------------------------------------------

def case_list_one_line_per_sheet(ctx):
    result = ctx.run("--list", "example.wb1")
    check_status(result, 0)
    check(result.stdout.decode() == "1\tTypes\tA1:C13\t37\n"
                                    "2\tFormats\tA1:B13\t26\n"
                                    "3\tDates\tA1:B14\t28\n"
                                    "4\tSheet D\tA1:F2\t8\n", f"--list wrote {result.stdout!r}")
    two = ctx.run("--list", "example.wb1", "write_qpw.wb1")
    check_status(two, 0)
    lines = two.stdout.decode().splitlines()
    check(lines[0] == "example.wb1\t1\tTypes\tA1:C13\t37" and
          lines[-1] == "write_qpw.wb1\t1\tSheet A\tA1:D4\t12" and len(lines) == 5,
          f"--list of two files wrote {lines}")


# --- folders -------------------------------------------------------------

def make_tree(ctx):
    tree = os.path.join(ctx.work, "tree")
    os.makedirs(os.path.join(tree, "sub", "deeper"))
    shutil.copy(EXAMPLE, os.path.join(tree, "b.wb1"))
    shutil.copy(os.path.join(REAL, "write_qpw.wb1"), os.path.join(tree, "sub", "a.WB1"))
    # A notebook without its extension, known by its first record.
    shutil.copy(os.path.join(REAL, "testQuattro.wb1"), os.path.join(tree, "sub", "deeper", "data"))
    with open(os.path.join(tree, "notes.txt"), "w") as f:
        f.write("not a notebook\n")
    return tree


def case_recursive_reads_the_notebooks_under_a_folder(ctx):
    tree = make_tree(ctx)
    result = ctx.run("-r", "--list", "tree")
    check_status(result, 0)
    files = [line.split("\t")[0] for line in result.stdout.decode().splitlines()]
    check(sorted(set(files)) == ["tree/b.wb1", "tree/sub/a.WB1", "tree/sub/deeper/data"] and
          files == sorted(files), f"-r read {files}")
    # A damaged notebook under the folder is reported, not left out.
    with open(os.path.join(tree, "sub", "cut.wb1"), "wb") as f:
        f.write(open(EXAMPLE, "rb").read()[:100])
    broken = ctx.run("-r", "--list", "tree")
    check_status(broken, 6)
    check(broken.stderr.decode().startswith("qpwcat: tree/sub/cut.wb1: "), broken.stderr)
    os.remove(os.path.join(tree, "sub", "cut.wb1"))
    # Without -r a folder is refused as a file that cannot be read.
    check_status(ctx.run("tree"), 3)
    # A folder that cannot be read is reported; the others are still read.
    # (Root reads every folder, so this part needs another user.)
    if os.geteuid() != 0:
        locked = os.path.join(tree, "locked")
        os.makedirs(locked)
        os.chmod(locked, 0)
        try:
            partial = ctx.run("-r", "--list", "tree")
        finally:
            os.chmod(locked, 0o755)
            os.rmdir(locked)
        check_status(partial, 3)
        check(partial.stderr.decode().startswith("qpwcat: tree/locked: cannot read the folder"),
              partial.stderr)
        check(partial.stdout == result.stdout, "the readable notebooks were not all listed")


def case_folder_into_an_output_folder(ctx):
    if not os.path.isdir(os.path.join(ctx.work, "tree")):
        make_tree(ctx)
    # The outputs keep the subfolders their notebooks were found in, and a
    # folder output takes every sheet; --flat puts them all in the folder.
    for args, expected in (
            ([], ["b.Dates.csv", "b.Formats.csv", "b.Sheet D.csv", "b.Types.csv", "sub/a.csv",
                  "sub/deeper/data.csv"]),
            (["--flat"], ["a.csv", "b.Dates.csv", "b.Formats.csv", "b.Sheet D.csv",
                          "b.Types.csv", "data.csv"])):
        out = os.path.join(ctx.work, "out")
        shutil.rmtree(out, ignore_errors=True)
        result = ctx.run("-o", "out/", *args, "tree")
        check_status(result, 0)
        made = sorted(os.path.relpath(os.path.join(d, f), out)
                      for d, _, files in os.walk(out) for f in files)
        check(made == expected, f"{args}: made {made}")


# --- make_example --------------------------------------------------------

def case_make_example_help(ctx):
    result = subprocess.run([ctx.make_example, "--help"], cwd=ctx.work, capture_output=True,
                            timeout=60)
    check_status(result, 0)
    check(result.stdout.startswith(b"Usage: make_example"), f"--help wrote {result.stdout!r}")
    check(not os.path.exists(os.path.join(ctx.work, "--help")), "wrote a file named --help")
    bad = subprocess.run([ctx.make_example, "--bogus"], cwd=ctx.work, capture_output=True,
                         timeout=60)
    check_status(bad, 2)
    check(not os.path.exists(os.path.join(ctx.work, "--bogus")), "wrote a file named --bogus")


def all_cases():
    cases = [(f"message {' '.join(args) or '(none)'}", message_case(args, message))
             for args, message in MESSAGES]
    cases += cases_named_case(globals())
    return cases


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qpwcat", required=True)
    parser.add_argument("--make-example", required=True)
    parser.add_argument("--work", required=True)
    ctx = Context(parser.parse_args())
    shutil.rmtree(ctx.work, ignore_errors=True)
    os.makedirs(ctx.work)
    shutil.copy(EXAMPLE, ctx.work)
    shutil.copy(os.path.join(REAL, "write_qpw.wb1"), ctx.work)
    return run_cases(all_cases(), ctx)


if __name__ == "__main__":
    sys.exit(main())
