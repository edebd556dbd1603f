#!/usr/bin/env python3
"""The console examples of the project's READMEs, run and compared with
what they show.

Every ```console block of every README.md is a session: each line that
starts with "$ " is a command, the lines after it up to the next command
its expected output. The commands of one block run one after the other in
one scratch folder that holds links to the repository's examples/, tests/,
python/ and build/ folders, under bash, on a terminal of 80 columns (as a
reader types them), with build/release/bin first on the PATH.

An elision is written "[...]": a line that is only "[...]" stands for any
number of lines, and "[...]" inside a line for any text within it.

    docs_test.py --bin DIR --work DIR [README ...]
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import termios

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ELISION = "[...]"
LINKED = ("examples", "tests", "python", "build", "scripts", "fuzz", "bench")


def readmes():
    listed = subprocess.run(["git", "-C", ROOT, "ls-files", "*README.md"], capture_output=True,
                            text=True)
    if listed.returncode == 0 and listed.stdout.strip():
        return [os.path.join(ROOT, p) for p in listed.stdout.split()]
    found = []
    for folder, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in (".git", "build")]
        found += [os.path.join(folder, f) for f in files if f == "README.md"]
    return sorted(found)


def console_blocks(path):
    """(line number, [(command, [expected lines])]) for each console block."""
    blocks, lines = [], open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        fence = re.match(r"^(\s*)```console\s*$", lines[i])
        if not fence:
            i += 1
            continue
        indent, start, session = fence.group(1), i + 1, []
        i += 1
        while i < len(lines) and lines[i].strip() != "```":
            line = lines[i][len(indent):] if lines[i].startswith(indent) else lines[i].lstrip()
            if line.startswith("$ "):
                session.append((line[2:], []))
            elif session:
                session[-1][1].append(line)
            i += 1
        blocks.append((start, session))
        i += 1
    return blocks


def line_matches(pattern, line):
    if ELISION not in pattern:
        return pattern == line
    parts = [re.escape(p) for p in pattern.split(ELISION)]
    return re.fullmatch(".*".join(parts), line) is not None


def lines_match(expected, actual):
    """Whether the lines match, a line "[...]" taking any number of lines."""
    if not expected:
        return not actual
    head = expected[0]
    if head.strip() == ELISION:
        return any(lines_match(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and line_matches(head, actual[0]) and lines_match(expected[1:], actual[1:])


def on_terminal(command, cwd, env):
    """The command's output as a terminal of 80 columns shows it."""
    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    proc = subprocess.Popen(["bash", "-c", command], cwd=cwd, env=env, stdin=follower,
                            stdout=follower, stderr=follower, start_new_session=True)
    os.close(follower)
    out = b""
    while True:
        ready, _, _ = select.select([leader], [], [], 120)
        if not ready:
            proc.kill()
            raise AssertionError(f"{command}: no end after 120 s")
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the terminal closed with the command
            break
        if not chunk:
            break
        out += chunk
    os.close(leader)
    proc.wait(timeout=60)
    text = out.decode("utf-8", "replace").replace("\r\n", "\n")
    return text[:-1].split("\n") if text.endswith("\n") else text.split("\n") if text else []


def scratch(work, name):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for entry in LINKED:
        if os.path.exists(os.path.join(ROOT, entry)):
            os.symlink(os.path.join(ROOT, entry), os.path.join(folder, entry))
    return folder


def run_block(path, start, session, args, index):
    rel = os.path.relpath(path, ROOT)
    cwd = scratch(args.work, f"{rel.replace(os.sep, '_')}.{index}")
    env = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}
    env["PATH"] = os.path.abspath(args.bin) + os.pathsep + env.get("PATH", "")
    env["TERM"] = "dumb"
    failures = []
    for command, expected in session:
        actual = on_terminal(command, cwd, env)
        if not lines_match(expected, actual):
            failures.append(f"{rel}:{start}: $ {command}\n--- the README shows\n" +
                            "\n".join(expected) + "\n--- it writes\n" + "\n".join(actual))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="the folder of qpwcat and make_example")
    parser.add_argument("--work", required=True)
    parser.add_argument("readme", nargs="*")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    failures, commands = [], 0
    for path in [os.path.abspath(p) for p in args.readme] or readmes():
        for index, (start, session) in enumerate(console_blocks(path)):
            commands += len(session)
            failures += run_block(path, start, session, args, index)
    for failure in failures:
        print(f"FAIL {failure}\n")
    print(f"{commands} commands, {len(failures)} differ")
    return 1 if failures or commands == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
