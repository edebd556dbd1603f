#!/usr/bin/env python3
"""The Windows installer under wine: installs an older version of the .msi
(the package given, its version and codes changed with msibuild) and then
the package itself quietly into a wine prefix of its own, which must
replace the older one (one installed product, the folder once on the
PATH), runs the installed qpwcat through the PATH on the example notebook,
checks the viewer's Start menu entry and file types (.wb2 claimed by
another program beforehand keeps it), uninstalls it, and checks that the
program folder, the PATH (no empty entry left) and the file types are as
they were before.

    windows_install_test.py --msi PKG.msi --msibuild PROG --wine-run PROG
                            --example NOTEBOOK --expected FILE --prefix DIR

The prefix is made on the first run and kept (making one takes some
seconds); one left in another state by an interrupted run is made anew.
"""

import argparse
import os
import shutil
import subprocess
import struct
import sys
import tempfile
import uuid

FOLDER = "qpwfilter"
INSTALLED = ["qpwcat.exe", "qpwview.exe", "qpwfilter.dll", "qpwfilter_qpw.dll", "qpwhost.dll",
             "LICENSE.txt",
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

    def reg_default(self, key):
        """The default value of a key of the registry, or None without one."""
        result = self.run("reg", "query", key, "/ve")
        if result.returncode != 0:
            return None
        for line in result.stdout.decode(errors="replace").splitlines():
            if "REG_SZ" in line:
                return line.split("REG_SZ", 1)[1].strip()
        return None

    def start_menu_entries(self):
        """The viewer's entries in the Start menu: all users' or, where wine's
        installer puts it, the user's own."""
        menus = [os.path.join(self.prefix, "drive_c", "ProgramData")]
        users = os.path.join(self.prefix, "drive_c", "users")
        if os.path.isdir(users):
            menus += [os.path.join(users, u, "AppData", "Roaming") for u in os.listdir(users)]
        entries = [os.path.join(m, "Microsoft", "Windows", "Start Menu", "Programs", "qpwview.lnk")
                   for m in menus]
        return [e for e in entries if os.path.isfile(e)]

    def products(self):
        """The display names of the installed products of ours."""
        result = self.run("reg", "query",
                          r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall", "/s")
        names = []
        for line in result.stdout.decode(errors="replace").splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == "DisplayName" and parts[2].startswith(FOLDER):
                names.append(parts[2].strip())
        return names

    def installed_folder(self):
        for top in self.program_folders():
            if os.path.isdir(os.path.join(top, FOLDER)):
                return os.path.join(top, FOLDER)
        return None


def older_package(msi, msibuild, folder):
    """The package as an older version would be: version 0.0.1, a product
    and a package code of its own, the same upgrade code."""
    older = os.path.join(folder, "qpwfilter-0.0.1-older.msi")
    shutil.copy(msi, older)
    product = "{" + str(uuid.uuid4()).upper() + "}"
    package = "{" + str(uuid.uuid4()).upper() + "}"
    result = subprocess.run(
        [msibuild, older,
         "-q", "UPDATE `Property` SET `Value` = '0.0.1' WHERE `Property` = 'ProductVersion'",
         "-q", "UPDATE `Property` SET `Value` = 'qpwfilter 0.0.1' WHERE `Property` = 'ProductName'",
         "-q", f"UPDATE `Property` SET `Value` = '{product}' WHERE `Property` = 'ProductCode'",
         "-s", "qpwfilter 0.0.1", "The qpwfilter developers", "Intel;1033", package],
        capture_output=True, timeout=60)
    check(result.returncode == 0, f"msibuild: {result.stderr!r}")
    return older


def stripped(program):
    """Whether a PE file's COFF symbol table is empty."""
    with open(program, "rb") as f:
        data = f.read(4096)
    at = struct.unpack_from("<I", data, 0x3C)[0]
    check(data[at:at + 4] == b"PE\0\0", f"{program} is no PE file")
    # The COFF header follows the signature: machine, sections, time stamp,
    # then the symbol table's offset and its number of symbols.
    return struct.unpack_from("<I", data, at + 4 + 12)[0] == 0


def fresh_prefix(wine):
    """A prefix where nothing of ours is installed."""
    if wine.installed_folder() is not None:
        # The prefix's server stays up a while after its last program
        # (cmake/wine-run): it must not go on serving a removed prefix.
        subprocess.run(["wineserver", "-k"], env=wine.env)
        shutil.rmtree(wine.prefix)
    result = wine.run("cmd", "/c", "exit")  # makes the prefix when missing
    check(result.returncode == 0, f"wine cannot start: {result.stderr!r}")
    check(wine.program_folders(), f"no program folder in {wine.prefix}")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--msi", "--msibuild", "--wine-run", "--example", "--expected", "--prefix"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    wine = Wine(os.path.abspath(args.wine_run), args.prefix)
    fresh_prefix(wine)
    # Another program has .wb2 already: the viewer must not take it.
    claim = wine.run("reg", "add", "HKCR\\.wb2", "/ve", "/d", "Other.Program", "/f")
    check(claim.returncode == 0, f"reg add: {claim.stderr!r}")
    before, path_before = wine.snapshot(), wine.path_variable()
    types_before = {t: wine.reg_default("HKCR\\" + t) for t in (".wb1", ".wb2", ".wb3")}
    with open(args.expected, "rb") as f:
        expected = f.read()

    older = older_package(args.msi, args.msibuild, os.path.dirname(os.path.abspath(args.prefix)))
    version = os.path.basename(args.msi).split("-")[1]  # qpwfilter-VERSION-win32.msi
    for package, products in ((older, ["qpwfilter 0.0.1"]), (args.msi, [f"qpwfilter {version}"])):
        install = wine.run("msiexec", "/i", windows_path(package), "/qn")
        check(install.returncode == 0,
              f"install {package}: status {install.returncode}, {install.stderr!r}")
        # A later version replaces the earlier one: one product, one entry.
        check(wine.products() == products, f"installed products: {wine.products()}")
        entries = wine.path_variable().split(";")
        check(sum(FOLDER in e for e in entries) == 1, f"the PATH: {wine.path_variable()}")
    folder = wine.installed_folder()
    check(folder is not None, "no qpwfilter folder in the program folder after installing")
    missing = [n for n in INSTALLED if not os.path.isfile(os.path.join(folder, n))]
    check(not missing, f"not installed: {missing}")
    program = os.path.join(folder, "qpwcat.exe")
    check(stripped(program), "the installed qpwcat.exe keeps its symbols")
    size = os.path.getsize(program)

    # Through the PATH, from a folder that holds no qpwcat.
    work = os.path.dirname(os.path.abspath(args.msi))
    shown = wine.run("cmd", "/c", "qpwcat --all-sheets " + windows_path(args.example), cwd=work)
    check(shown.returncode == 0, f"installed qpwcat: status {shown.returncode}, {shown.stderr!r}")
    check(shown.stdout == expected,
          f"installed qpwcat's output differs from {args.expected}: {shown.stdout[:300]!r}")

    check(wine.start_menu_entries(), "no Start menu entry for qpwview")
    command = wine.reg_default("HKCR\\qpwview.Notebook\\shell\\open\\command") or ""
    check("qpwview.exe" in command and "%1" in command, f"open command: {command!r}")
    types = {t: wine.reg_default("HKCR\\" + t) for t in (".wb1", ".wb2", ".wb3")}
    wanted = {".wb1": "qpwview.Notebook", ".wb2": "Other.Program", ".wb3": "qpwview.Notebook"}
    check(types == wanted, f"file types after installing: {types}")
    offered = wine.run("reg", "query", "HKCR\\.wb2\\OpenWithProgids")
    check(b"qpwview.Notebook" in offered.stdout, "the viewer is not offered for .wb2")

    remove = wine.run("msiexec", "/x", windows_path(args.msi), "/qn")
    check(remove.returncode == 0, f"uninstall: status {remove.returncode}, {remove.stderr!r}")
    after = wine.snapshot()
    check(after == before, f"left behind: {sorted(after - before)}; gone: {sorted(before - after)}")
    path_after = wine.path_variable()
    check(path_after == path_before, f"the PATH was {path_before!r}, is {path_after!r}")
    check(wine.products() == [], f"still installed: {wine.products()}")
    check(not wine.start_menu_entries(), "the Start menu entry is left behind")
    types_after = {t: wine.reg_default("HKCR\\" + t) for t in (".wb1", ".wb2", ".wb3")}
    check(types_after == types_before, f"file types before {types_before}, after {types_after}")
    check(wine.reg_default("HKCR\\qpwview.Notebook") is None, "qpwview.Notebook is left behind")
    # The user may ask for the types that another program has.
    install = wine.run("msiexec", "/i", windows_path(args.msi), "/qn", "ASSOCIATE=1")
    check(install.returncode == 0, f"install with ASSOCIATE=1: status {install.returncode}")
    taken = wine.reg_default("HKCR\\.wb2")
    check(taken == "qpwview.Notebook", f".wb2 with ASSOCIATE=1: {taken!r}")
    remove = wine.run("msiexec", "/x", windows_path(args.msi), "/qn")
    check(remove.returncode == 0, f"uninstall: status {remove.returncode}, {remove.stderr!r}")
    left = wine.reg_default("HKCR\\.wb2")
    check(left != "qpwview.Notebook", ".wb2 still opens with the removed viewer")
    print(f"installed 0.0.1, then {len(INSTALLED)} files of {version} over it and the viewer's "
          f"types {types}, ran qpwcat ({size} bytes) through the PATH, uninstalled; "
          f"PATH before and after: {path_before!r}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        print(f"FAIL {e}")
        sys.exit(1)
