#!/usr/bin/env python3
"""The Windows installer under wine: installs the .msi quietly into a wine
prefix of its own, runs the installed qpwcat through the PATH on the example
notebook, uninstalls it, and checks that the program folder and the PATH
are as they were before.

    windows_install_test.py --msi PKG.msi --wine-run PROG --example NOTEBOOK
                            --expected FILE --prefix DIR

The prefix is made on the first run and kept (making one takes some
seconds); one left in another state by an interrupted run is made anew.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

FOLDER = "qpwfilter"
INSTALLED = ["qpwcat.exe", "qpwfilter.dll", "qpwhost.dll", "LICENSE.txt",
             os.path.join("include", "qpwfilter", "qpwfilter.h"),
             os.path.join("include", "qpwfilter", "host_c.h")]


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def windows_path(path):
    """wine shows the Unix root as drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    def __init__(self, wine_run, prefix):
        self.wine_run = wine_run
        self.prefix = os.path.abspath(prefix)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all")

    def run(self, *args, cwd=None):
        """Output and messages go to files: wine's helper processes keep the
        standard handles of the program that started them open, and a pipe
        would not end before they do."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run([self.wine_run, *args], env=self.env, cwd=cwd,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    timeout=300)
            out.seek(0)
            err.seek(0)
            result.stdout, result.stderr = out.read(), err.read()
        return result

    def program_folders(self):
        drive = os.path.join(self.prefix, "drive_c")
        if not os.path.isdir(drive):
            return []
        return [os.path.join(drive, name) for name in sorted(os.listdir(drive))
                if name.startswith("Program Files")]

    def snapshot(self):
        """Every path under the program folders."""
        paths = set()
        for top in self.program_folders():
            for root, dirs, files in os.walk(top):
                paths.update(os.path.relpath(os.path.join(root, n), self.prefix)
                             for n in dirs + files)
        return paths

    def path_variable(self):
        result = self.run("cmd", "/c", "echo %PATH%")
        check(result.returncode == 0, f"cmd failed: {result.stderr!r}")
        return result.stdout.decode(errors="replace").strip()

    def installed_folder(self):
        for top in self.program_folders():
            if os.path.isdir(os.path.join(top, FOLDER)):
                return os.path.join(top, FOLDER)
        return None


def fresh_prefix(wine):
    """A prefix where nothing of ours is installed."""
    if wine.installed_folder() is not None:
        shutil.rmtree(wine.prefix)
    result = wine.run("cmd", "/c", "exit")  # makes the prefix when missing
    check(result.returncode == 0, f"wine cannot start: {result.stderr!r}")
    check(wine.program_folders(), f"no program folder in {wine.prefix}")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--msi", "--wine-run", "--example", "--expected", "--prefix"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    wine = Wine(os.path.abspath(args.wine_run), args.prefix)
    fresh_prefix(wine)
    before, path_before = wine.snapshot(), wine.path_variable()
    with open(args.expected, "rb") as f:
        expected = f.read()

    install = wine.run("msiexec", "/i", windows_path(args.msi), "/qn")
    check(install.returncode == 0, f"install: status {install.returncode}, {install.stderr!r}")
    folder = wine.installed_folder()
    check(folder is not None, "no qpwfilter folder in the program folder after installing")
    missing = [n for n in INSTALLED if not os.path.isfile(os.path.join(folder, n))]
    check(not missing, f"not installed: {missing}")
    check(FOLDER in wine.path_variable(), f"the PATH lacks the folder: {wine.path_variable()}")

    # Through the PATH, from a folder that holds no qpwcat.
    work = os.path.dirname(os.path.abspath(args.msi))
    shown = wine.run("cmd", "/c", "qpwcat --all-sheets " + windows_path(args.example), cwd=work)
    check(shown.returncode == 0, f"installed qpwcat: status {shown.returncode}, {shown.stderr!r}")
    check(shown.stdout == expected,
          f"installed qpwcat's output differs from {args.expected}: {shown.stdout[:300]!r}")

    remove = wine.run("msiexec", "/x", windows_path(args.msi), "/qn")
    check(remove.returncode == 0, f"uninstall: status {remove.returncode}, {remove.stderr!r}")
    after = wine.snapshot()
    check(after == before, f"left behind: {sorted(after - before)}; gone: {sorted(before - after)}")
    path_after = wine.path_variable()
    check(FOLDER not in path_after, f"the PATH still names the folder: {path_after}")
    print(f"installed {len(INSTALLED)} files, ran qpwcat through the PATH, uninstalled; "
          f"PATH before: {path_before!r}, after: {path_after!r}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        print(f"FAIL {e}")
        sys.exit(1)
