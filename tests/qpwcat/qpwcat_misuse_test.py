#!/usr/bin/env python3
"""qpwcat run as a careless or hostile user would run it: outputs whose names
collide, an output that is an input, replaced files, interrupted runs,
pipes, notebooks of many sheets, names and labels that hold control
characters or markup, encodings that expand. Nothing may be lost, nothing
may grow without bound, and nothing written may be misread.

    qpwcat_misuse_test.py --qpwcat PATH --work DIR [-k PART]
"""

import argparse
import os
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import time

# case_runner.py stands in tests/, shared with the install test.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from case_runner import run_cases


# Exit statuses, as qpwcat --help documents them.
OK, OUTPUT, USAGE, UNREADABLE, NOT_NOTEBOOK, PASSWORD, DAMAGED = 0, 1, 2, 3, 4, 5, 6


def check(condition, message):
    if not condition:
        raise AssertionError(message)


# --- notebooks, record by record; names and labels are raw bytes ------------

def record(rtype, body=b""):
    return struct.pack("<HH", rtype, len(body)) + body


def cell(col, row, value):
    head = struct.pack("<BBHH", col, 0, row, 0)
    if isinstance(value, int):
        return record(13, head + struct.pack("<h", value))
    return record(15, head + b"'" + value + b"\0")


def sheet(number, cells, name=None):
    """A sheet of `cells`, a list of rows of ints or byte labels."""
    out = [record(202, bytes([number & 0xFF]))]
    if name is not None:
        out.append(record(204, name + b"\0"))
    width = max((len(r) for r in cells), default=0)
    out.append(record(150, b"".join(struct.pack("<HHH", c, 0, len(cells) - 1)
                                    for c in range(width))))
    for c in range(width):
        out += [cell(c, r, row[c]) for r, row in enumerate(cells) if c < len(row)]
    out.append(record(203))
    return b"".join(out)


def notebook(*sheets):
    return record(0, struct.pack("<H", 0x1001)) + b"".join(sheets) + record(401) + record(1)


def named_sheets(*names, first=1):
    """A notebook with one sheet per name (None: no name record), each
    holding its number in A1 (from `first`), so that every output shows
    which sheet it came from."""
    return notebook(*(sheet(i, [[first + i]], name) for i, name in enumerate(names)))


class Context:
    def __init__(self, args):
        self.qpwcat = os.path.abspath(args.qpwcat)
        self.work = os.path.abspath(args.work)
        # A sanitizer's shadow memory needs terabytes of address space.
        with open(self.qpwcat, "rb") as f:
            program = f.read()
        self.sanitized = b"__asan_init" in program or b"__tsan_init" in program

    def fresh(self, name, files=None):
        """An empty folder for one case, with the given notebooks in it."""
        path = os.path.join(self.work, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        for file, data in (files or {}).items():
            with open(os.path.join(path, file), "wb") as f:
                f.write(data)
        return path

    def run(self, args, cwd, stdin=None, preexec=None, timeout=120):
        result = subprocess.run([self.qpwcat, *args], cwd=cwd, stdin=stdin,
                                capture_output=True, preexec_fn=preexec, timeout=timeout)
        check(result.returncode >= 0, f"ended by signal {-result.returncode}: {result.stderr!r}")
        return result


def read(path):
    with open(path, "rb") as f:
        return f.read()


# --- output names -----------------------------------------------------------

NAME_CLASHES = [
    # (what, notebooks, files expected in the folder)
    ("names sharing their first 19 bytes",
     {"cut.wb1": named_sheets(b"LongSheetNameNumber1", b"LongSheetNameNumber2")},
     ["cut.LongSheetNameNumber.csv", "cut.LongSheetNameNumber~2.csv"]),
    ("names differing in replaced characters and in letter case",
     {"odd.wb1": named_sheets(b"a/b", b"a:b", b"Data", b"data")},
     ["odd.Data.csv", "odd.a_b.csv", "odd.a_b~2.csv", "odd.data~4.csv"]),
    ("a sheet of one notebook and a notebook of a longer name",
     {"a.wb1": named_sheets(b"b", b"c"), "a.b.wb1": named_sheets(b"x", first=3)},
     ["a.b.csv", "a.b~2.csv", "a.c.csv"]),
    ("two notebooks of one stem in different folders",
     {"book.wb1": named_sheets(b"x"), "sub/book.wb1": named_sheets(b"y", first=2)},
     ["book.csv", "book~2.csv"]),
    ("a file name ending in a dot, and a notebook of one sheet",
     {"book.": named_sheets(b"x"), "book.wb1": named_sheets(b"y", first=2)},
     ["book.csv", "book~2.csv"]),
]


def case_output_names_never_collide(ctx):
    """Every output of a run gets its own file, the same with -j 4, and
    each renamed output is reported on standard error with status 0."""
    for what, books, expected in NAME_CLASHES:
        for jobs in ("1", "4"):
            folder = ctx.fresh("names")
            os.makedirs(os.path.join(folder, "sub"))
            for file, data in books.items():
                with open(os.path.join(folder, file), "wb") as f:
                    f.write(data)
            result = ctx.run(["--all-sheets", "-j", jobs, "-o", "out/", *books], folder)
            check(result.returncode == OK, f"{what}: status {result.returncode}: {result.stderr!r}")
            written = sorted(os.listdir(os.path.join(folder, "out")))
            check(written == expected, f"{what} (-j {jobs}): files {written}, expected {expected}")
            renamed = [n for n in expected if "~" in n]
            lines = [line for line in result.stderr.decode().splitlines()
                     if not re.fullmatch(r"qpwcat: \d+ notebooks: .*", line)]
            check(len(lines) == len(renamed) and
                  all(any(n in line for line in lines) for n in renamed),
                  f"{what}: renamed outputs not reported: {result.stderr!r}")
            values = sorted(read(os.path.join(folder, "out", n)) for n in written)
            check(len(set(values)) == len(values), f"{what}: one output written twice: {values}")


def case_default_names_past_256_sheets(ctx):
    """Sheets without names are named A, B, ... IV and then again A: each
    still gets its own file."""
    folder = ctx.fresh("defaults", {"many.wb1": named_sheets(*[None] * 300)})
    result = ctx.run(["--all-sheets", "-o", "out/", "many.wb1"], folder)
    check(result.returncode == OK, f"status {result.returncode}: {result.stderr!r}")
    written = os.listdir(os.path.join(folder, "out"))
    check(len(written) == 300, f"{len(written)} files for 300 sheets")
    values = {read(os.path.join(folder, "out", n)) for n in written}
    check(values == {b"%d\n" % n for n in range(1, 301)}, "some sheet's output is missing")


# --- the output is an input -------------------------------------------------

def case_output_that_is_an_input_is_refused(ctx):
    """The notebook itself, a link to it, a hard link, and standard input:
    the usage status, nothing written, the notebook unchanged."""
    data = named_sheets(b"Only")
    cases = [
        ("the same name", ["-o", "book.wb1", "book.wb1"], None),
        ("a symbolic link", ["-o", "link.wb1", "book.wb1"], None),
        ("a hard link", ["-o", "hard.wb1", "book.wb1"], None),
        ("standard input", ["-o", "book.wb1", "-"], "book.wb1"),
        ("among other inputs", ["--list", "-o", "book.wb1", "other.wb1", "book.wb1"], None),
        ("a folder's output", ["-o", ".", "book.csv"], None),
    ]
    for what, args, stdin in cases:
        folder = ctx.fresh("is_input", {"book.wb1": data, "other.wb1": data, "book.csv": data})
        os.symlink("book.wb1", os.path.join(folder, "link.wb1"))
        os.link(os.path.join(folder, "book.wb1"), os.path.join(folder, "hard.wb1"))
        before = sorted(os.listdir(folder))
        with open(os.path.join(folder, stdin or "book.wb1"), "rb") as f:
            result = ctx.run(args, folder, stdin=f if stdin else None)
        check(result.returncode == USAGE, f"{what}: status {result.returncode}: {result.stderr!r}")
        check(b"is one of the inputs" in result.stderr, f"{what}: message {result.stderr!r}")
        check(read(os.path.join(folder, "book.wb1")) == data, f"{what}: the notebook was replaced")
        check(read(os.path.join(folder, "book.csv")) == data, f"{what}: book.csv was replaced")
        check(sorted(os.listdir(folder)) == before, f"{what}: files {os.listdir(folder)}")


# --- replacing files ---------------------------------------------------------

def case_replaced_file_keeps_its_mode(ctx):
    folder = ctx.fresh("mode", {"book.wb1": named_sheets(b"Only")})
    for mode in (0o600, 0o640, 0o755):
        out = os.path.join(folder, "out.csv")
        with open(out, "wb"):
            pass
        os.chmod(out, mode)
        result = ctx.run(["-o", "out.csv", "book.wb1"], folder)
        check(result.returncode == OK, f"status {result.returncode}: {result.stderr!r}")
        got = stat.S_IMODE(os.stat(out).st_mode)
        check(got == mode, f"mode {oct(got)} after replacing a file of mode {oct(mode)}")
        check(read(out) == b"1\n", "the file was not replaced")


def case_link_named_by_output_is_replaced(ctx):
    """A symbolic link named by -o becomes the output; what it pointed to
    is left as it was."""
    folder = ctx.fresh("link", {"book.wb1": named_sheets(b"Only"), "kept.txt": b"kept\n"})
    os.symlink("kept.txt", os.path.join(folder, "out.csv"))
    result = ctx.run(["-o", "out.csv", "book.wb1"], folder)
    check(result.returncode == OK, f"status {result.returncode}: {result.stderr!r}")
    check(not os.path.islink(os.path.join(folder, "out.csv")), "the link was followed")
    check(read(os.path.join(folder, "out.csv")) == b"1\n", "wrong output")
    check(read(os.path.join(folder, "kept.txt")) == b"kept\n", "the link's target changed")


# --- interrupted runs --------------------------------------------------------

def wait_for(condition, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.01)
    return False


def case_interrupted_run_removes_its_temporaries(ctx):
    """qpwcat has written book.wb1 into the temporary file of -o and waits
    for the second input on a pipe: the signal ends it, by that signal,
    and the temporary is gone."""
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        folder = ctx.fresh("interrupted", {"book.wb1": named_sheets(b"Only")})
        process = subprocess.Popen([ctx.qpwcat, "--list", "-o", "out.csv", "book.wb1", "-"],
                                   cwd=folder,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        try:
            started = wait_for(lambda: any(n.startswith(".out.csv.") for n in os.listdir(folder)))
            # Give it time to reach the read of standard input.
            time.sleep(0.2)
            process.send_signal(sig)
            # Standard input stays open until the end: its end would let
            # the run go on before the signal is taken.
            process.wait(timeout=30)
            stderr = process.communicate(timeout=30)[1]
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        check(started, "no temporary file appeared")
        check(process.returncode == -sig,
              f"{sig.name}: status {process.returncode}, expected the signal: {stderr!r}")
        left = sorted(set(os.listdir(folder)) - {"book.wb1"})
        check(left == [], f"{sig.name}: left behind: {left}")


def case_output_name_near_the_name_limit(ctx):
    """The temporary's longer name must not make a name that fits fail."""
    limit = os.pathconf(ctx.work, "PC_NAME_MAX")
    folder = ctx.fresh("long_name", {"book.wb1": named_sheets(b"Only")})
    for name in ("n" * (limit - 4) + ".csv", "n" * (limit - 12) + ".csv"):
        result = ctx.run(["-o", name, "book.wb1"], folder)
        check(result.returncode == OK, f"{len(name)} bytes: {result.returncode} {result.stderr!r}")
        check(read(os.path.join(folder, name)) == b"1\n", f"{len(name)} bytes: wrong output")
        check(sorted(os.listdir(folder)) == sorted(["book.wb1", name]),
              f"files: {os.listdir(folder)}")
        os.remove(os.path.join(folder, name))


# --- resources ---------------------------------------------------------------

def case_many_sheets_into_a_folder_under_a_low_file_limit(ctx):
    """1100 sheets into one file each, with at most 64 files open."""
    def preexec():
        resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))
    names = [b"S%d" % i for i in range(1100)]
    folder = ctx.fresh("many_sheets", {"many.wb1": named_sheets(*names)})
    result = ctx.run(["--all-sheets", "-o", "out/", "many.wb1"], folder, preexec=preexec)
    check(result.returncode == OK, f"status {result.returncode}: {result.stderr!r}")
    written = os.listdir(os.path.join(folder, "out"))
    check(len(written) == 1100, f"{len(written)} files for 1100 sheets")
    check(read(os.path.join(folder, "out", "many.S1099.csv")) == b"1100\n", "last sheet wrong")


def large_notebook(rows, cols=16):
    """One sheet of rows x cols integers, written column by column."""
    out = [record(202, b"\0"), record(150, b"".join(struct.pack("<HHH", c, 0, rows - 1)
                                                     for c in range(cols)))]
    for c in range(cols):
        out += [record(13, struct.pack("<BBHHh", c, 0, r, 0, (r + c) % 30000))
                for r in range(rows)]
    return notebook(b"".join(out + [record(203)]))


THREADS_UNDER_LIMITS = [
    # (what, arguments, address space)
    ("64 threads in 1 GiB", ["-j", "64"], 1 << 30),
    ("the default threads in 512 MiB", [], 512 << 20),
    ("64 files at once in 1 GiB", ["-j", "64"], 1 << 30),
]


def case_threads_under_a_memory_limit(ctx):
    """Threads that a limit on the address space leaves no room for are not
    started: the output is that of one thread, and no temporary is left."""
    if ctx.sanitized:
        print("skip: a sanitizer build cannot run under a limit on its address space")
        return
    folder = ctx.fresh("threads", {"big.wb1": large_notebook(62500)})
    expected = ctx.run(["-j", "1", "big.wb1"], folder).stdout
    for what, args, space in THREADS_UNDER_LIMITS:
        # Several files go to standard output: one -o file takes one notebook.
        files = ["big.wb1"] * (64 if "files" in what else 1)
        output = ["-o", "out.csv"] if len(files) == 1 else []
        result = ctx.run([*args, *output, *files], folder, preexec=lambda: (
            resource.setrlimit(resource.RLIMIT_AS, (space, space))))
        check(result.returncode == OK and not result.stderr,
              f"{what}: status {result.returncode}: {result.stderr[:300]!r}")
        if len(files) == 1:
            got = read(os.path.join(folder, "out.csv"))
            check(got == expected, f"{what}: the output differs from that of -j 1")
        else:
            check(result.stdout.count(b"==> big.wb1 <==") == 64, f"{what}: not every file written")
        check(sorted(os.listdir(folder)) == ["big.wb1", "out.csv"],
              f"{what}: left {os.listdir(folder)}")


def case_pipe_that_is_no_notebook_is_refused_at_once(ctx):
    """A pipe that never ends (as /dev/urandom does not) with no notebook's
    first bytes: refused on those bytes, not read to its end."""
    folder = ctx.fresh("pipe_junk")
    process = subprocess.Popen([ctx.qpwcat, "-"], cwd=folder, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        process.stdin.write(os.urandom(4096))
        process.stdin.flush()
        status = process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        status = None
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        stderr = process.stderr.read()
        process.stdin.close()
    check(status == NOT_NOTEBOOK, f"status {status} while the pipe is still open: {stderr!r}")


def open_files(pid):
    """Where the descriptors of process `pid` lead."""
    targets = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            targets.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except FileNotFoundError:
            pass
    return targets


def case_pipe_that_is_a_notebook_is_kept_in_an_unnamed_file(ctx):
    """While a notebook comes through a pipe its bytes go into a file
    without a name in TMPDIR, not into memory; the output is the file's."""
    book = notebook(sheet(0, [[n, b"text %d" % n] for n in range(3000)]))
    folder = ctx.fresh("pipe_book", {"book.wb1": book})
    spool = os.path.join(folder, "tmp")
    os.makedirs(spool)
    expected = ctx.run(["book.wb1"], folder).stdout
    process = subprocess.Popen([ctx.qpwcat, "-"], cwd=folder, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=dict(os.environ, TMPDIR=spool))
    try:
        process.stdin.write(book[:len(book) // 2])
        process.stdin.flush()
        unnamed = wait_for(lambda: any(t.startswith(spool + "/") and t.endswith("(deleted)")
                                       for t in open_files(process.pid)))
        process.stdin.write(book[len(book) // 2:])
        stdout, stderr = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    check(unnamed, f"no unnamed file in {spool} while the pipe was read")
    check(process.returncode == OK, f"status {process.returncode}: {stderr!r}")
    check(stdout == expected, "the output differs from the file's")
    check(os.listdir(spool) == [], f"left in TMPDIR: {os.listdir(spool)}")


# --- encodings ----------------------------------------------------------------

def case_expanding_encoding_is_never_cut(ctx):
    """In TSCII one byte is up to four characters, twelve bytes of UTF-8:
    the text comes out whole, as iconv converts it."""
    label = b"\x82" * 40 + b"\x87\x8c" * 10
    folder = ctx.fresh("expanding", {"tamil.wb1": notebook(sheet(0, [[label]]))})
    expected = subprocess.run(["iconv", "-f", "TSCII", "-t", "UTF-8"], input=label,
                              capture_output=True, check=True).stdout
    check(len(expected) > 4 * len(label) + 4, "the label does not expand enough to show it")
    result = ctx.run(["--encoding", "TSCII", "tamil.wb1"], folder)
    check(result.returncode == OK, f"status {result.returncode}: {result.stderr!r}")
    check(result.stdout == expected + b"\n",
          f"{len(result.stdout)} bytes, expected {len(expected) + 1}")


# --- text that could be misread ------------------------------------------------

ESC = b"\x1b"
# A sheet name that would set the terminal's title and clear the screen
# (19 bytes: all the notebook keeps), one that would forge a separator
# line, a label hidden by an escape, and a font name with an escape.
TITLE_NAME = ESC + b"]0;owned" + b"\x07" + ESC + b"[2J"
FORGING_NAME = b"x\n\n==> forged <=="
HIDDEN_LABEL = ESC + b"[8mhidden" + ESC + b"[0m\rTab\there"
ESCAPED_FONT = b"Arial" + ESC + b"[31m"


def hostile_book():
    font = record(207, struct.pack("<HBB", 10, 0, 0) + ESCAPED_FONT + b"\0")
    return (record(0, struct.pack("<H", 0x1001)) + font +
            sheet(0, [[HIDDEN_LABEL, 1]], TITLE_NAME) + sheet(1, [[2]], FORGING_NAME) +
            record(401) + record(1))


def case_control_characters_are_shown_not_sent(ctx):
    """The table, --info and messages show control characters in caret
    notation (C1 controls as \\u009B, bytes that are not UTF-8 as \\xE9):
    nothing that reaches a terminal holds an escape, a CR, or a line end
    inside a name."""
    folder = ctx.fresh("escapes", {"book.wb1": hostile_book(),
                                   "c1.wb1": named_sheets(b"c1\x9b[2J"),
                                   "c1\x9b.wb1": named_sheets(b"S")})
    runs = [
        (["-f", "table", "--all-sheets", "book.wb1"],
         [b"^[]0;owned^G^[[2J", b"x^J^J==> forged <==", b"^[[8mhidden^[[0m^MTab^Ihere"]),
        (["--info", "book.wb1"], [b"sheet 1: ^[]0;owned^G^[[2J,", b"Arial^[[31m 10pt"]),
        (["--info", "--encoding", "ISO-8859-1", "c1.wb1"], [b"c1\\u009B[2J"]),
        (["--info", "-f", "json", "--encoding", "ISO-8859-1", "c1.wb1"], [b"c1\\u009b[2J"]),
        (["--info", "-f", "json", "book.wb1"], [b"\\u001b]0;owned\\u0007"]),
        (["-f", "json", "--encoding", "ISO-8859-1", "c1.wb1"], [b'"name":"c1\\u009b[2J"']),
        (["-f", "json", "c1\x9b.wb1"], [b'"file":"c1\\u009b.wb1"']),
        ([b"latin1-\xe9-\x9b.wb1"], [b"latin1-\\xE9-\\x9B.wb1"]),
        (["-s", "no" + "\x1b[2J", "book.wb1"], [b"no^[[2J", b"(sheets: ^[]0;owned^G^[[2J"]),
        (["missing\x1b[2J.wb1"], [b"missing^[[2J.wb1"]),
    ]
    for args, shown in runs:
        result = ctx.run(args, folder)
        text = result.stdout + result.stderr
        for part in shown:
            check(part in text, f"{args}: {part!r} not shown in {text!r}")
        check(ESC not in text and b"\x9b" not in text and b"\r" not in text and b"\x07" not in text,
              f"{args}: control characters sent: {text!r}")
        lines = text.splitlines()
        check(not any(line.startswith(b"==> forged") for line in lines),
              f"{args}: forged line: {text!r}")


def case_names_on_a_terminal_and_in_folder_messages(ctx):
    """-r --list on a terminal, and the message for a folder that cannot be
    read, show the control characters of file and folder names."""
    import pty
    folder = ctx.fresh("names_shown")
    os.makedirs(os.path.join(folder, "tree"))
    for name in ["\x1b]0;owned\x07.wb1", "plain.wb1"]:  # two: each line names its file
        with open(os.path.join(folder, "tree", name), "wb") as f:
            f.write(named_sheets(b"S"))
    leader, follower = pty.openpty()
    try:
        result = subprocess.run([ctx.qpwcat, "-r", "--list", "tree"], cwd=folder, stdout=follower,
                                stderr=subprocess.PIPE, timeout=60)
        os.close(follower)
        follower = -1
        listed = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal's other side is closed: all read
                break
            if not chunk:
                break
            listed += chunk
    finally:
        if follower >= 0:
            os.close(follower)
        os.close(leader)
    check(result.returncode == OK, f"-r --list: status {result.returncode} {result.stderr!r}")
    check(b"^[]0;owned^G.wb1" in listed and ESC not in listed and b"\x07" not in listed,
          f"-r --list on a terminal: {listed!r}")
    # A folder that cannot be read: root reads any, so the run drops to nobody.
    locked = os.path.join(folder, "tree", "lock\x1b[2J\nme")
    os.makedirs(locked)
    os.chmod(locked, 0)
    os.chmod(folder, 0o755)
    as_nobody = (lambda: os.setuid(65534)) if os.geteuid() == 0 else None
    result = ctx.run(["-r", "--list", "tree"], folder, preexec=as_nobody)
    os.chmod(locked, 0o755)
    lines = result.stderr.splitlines()
    check(result.returncode == UNREADABLE and len(lines) == 1 and
          b"lock^[[2J^Jme: cannot read the folder" in lines[0] and ESC not in result.stderr,
          f"unreadable folder: status {result.returncode}, {result.stderr!r}")


def case_fifo_among_the_inputs_is_refused_at_once(ctx):
    """A FIFO, a device or a socket named as a notebook (as one put in place
    of a notebook after the folder was searched) is refused at once; the
    other files are read."""
    import socket
    folder = ctx.fresh("fifo", {"good.wb1": named_sheets(b"S")})
    os.mkfifo(os.path.join(folder, "pipe.wb1"))
    server = socket.socket(socket.AF_UNIX)
    server.bind(os.path.join(folder, "sock.wb1"))
    try:
        for other in ["pipe.wb1", "sock.wb1", "/dev/zero"]:
            result = ctx.run([other, "good.wb1"], folder, timeout=30)
            lines = result.stderr.splitlines()
            # A socket cannot even be opened: the system's reason says so.
            reason = b"" if other.startswith("sock") else b"not a regular file"
            check(result.returncode == UNREADABLE and len(lines) == 1 and
                  lines[0].startswith(b"qpwcat: " + other.encode() + b": " + reason),
                  f"{other}: status {result.returncode}, {result.stderr!r}")
            check(result.stdout.endswith(b"1\n"), f"{other}: good.wb1 not read: {result.stdout!r}")
    finally:
        server.close()
    # Standard input may still be a pipe.
    with open(os.path.join(folder, "good.wb1"), "rb") as f:
        data = f.read()
    result = subprocess.run([ctx.qpwcat, "-"], input=data, capture_output=True, timeout=30)
    check(result.returncode == OK and result.stdout == b"1\n", f"a pipe: {result!r}")


def case_separator_lines_cannot_be_forged(ctx):
    """A sheet name holding line ends stays on its own ==> line in a stream
    of several sheets, in CSV and TSV."""
    folder = ctx.fresh("separators", {"book.wb1": hostile_book()})
    for fmt in ("csv", "tsv"):
        result = ctx.run(["-f", fmt, "--all-sheets", "book.wb1"], folder)
        check(result.returncode == OK, f"{fmt}: status {result.returncode}: {result.stderr!r}")
        separators = [line for line in result.stdout.split(b"\n") if line.startswith(b"==> ")]
        check(separators == [b"==> ^[]0;owned^G^[[2J <==", b"==> x^J^J==> forged <== <=="],
              f"{fmt}: separator lines {separators!r}")


MARKDOWN = [
    # (label, as the Markdown table cell shows it)
    (b"<script>alert(1)</script>", b"&lt;script&gt;alert(1)&lt;/script&gt;"),
    (b"<img src=x onerror=alert(1)>", b"&lt;img src=x onerror=alert(1)&gt;"),
    (b"a\\|b", b"a\\\\\\|b"),
    (b"one\rtwo\r\nthree\nfour", b"one<br>two<br>three<br>four"),
    (b"*em* _em_ `code` [link](x) ~~gone~~", b"\\*em\\* \\_em\\_ \\`code\\` \\[link\\](x) \\~\\~gone\\~\\~"),
    (b"&amp; stays &", b"&amp;amp; stays &amp;"),
    (b"bell\x07", b"bell^G"),
]


def case_markdown_shows_the_text_it_holds(ctx):
    grid = [[label] for label, _ in MARKDOWN]
    folder = ctx.fresh("markdown", {"md.wb1": notebook(sheet(0, grid, b"Sheet #1 #"))})
    result = ctx.run(["-f", "md", "md.wb1"], folder)
    check(result.returncode == OK, f"status {result.returncode}: {result.stderr!r}")
    lines = result.stdout.split(b"\n")
    check(lines[0] == b"## Sheet \\#1 \\#", f"heading {lines[0]!r}")
    rows = lines[4:4 + len(MARKDOWN)]
    for (label, shown), row in zip(MARKDOWN, rows):
        check(row.endswith(b" | " + shown + b" |"), f"{label!r}: row {row!r}, expected {shown!r}")


CASES = [(name, fn) for name, fn in sorted(globals().items()) if name.startswith("case_")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qpwcat", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("-k", default="", help="run only cases whose name contains this")
    args = parser.parse_args()
    ctx = Context(args)
    os.makedirs(ctx.work, exist_ok=True)
    return run_cases(CASES, ctx, only=args.k, timed=True)


if __name__ == "__main__":
    sys.exit(main())
