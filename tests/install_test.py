#!/usr/bin/env python3
"""The installed project: `cmake --install` into a temporary prefix, then the
installed qpwcat on the example, its man page through man, its bash
completion, a C program built against the installed headers and libraries
through pkg-config and through find_package, and the .deb that CPack makes.

    install_test.py --build DIR --work DIR
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

from case_runner import cases_named_case, run_cases


HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
EXAMPLE = os.path.join(ROOT, "examples", "example.wb1")

INSTALLED = [
    "bin/qpwcat",
    "lib/libqpwfilter.so",
    "lib/libqpwfilter_qpw.so",
    "lib/libqpwhost.so",
    "include/qpwfilter/qpwfilter.h",
    "include/qpwfilter/host_c.h",
    "lib/cmake/qpwfilter/qpwfilterConfig.cmake",
    "lib/cmake/qpwfilter/qpwfilterConfigVersion.cmake",
    "lib/pkgconfig/qpwfilter.pc",
    "lib/pkgconfig/qpwhost.pc",
    "share/man/man1/qpwcat.1",
    "share/bash-completion/completions/qpwcat",
    "share/doc/qpwfilter/LICENSE",
    "share/doc/qpwfilter/README.md",
]

CONSUMER_OUTPUT = "save area 24\n4 sheets: Types, Formats, Dates, Sheet D\n"


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def run(*args, env=None, cwd=None):
    result = subprocess.run(args, capture_output=True, text=True, env=env, cwd=cwd, timeout=300)
    check(result.returncode == 0,
          f"{' '.join(args)}: exit status {result.returncode}\n{result.stdout}\n{result.stderr}")
    return result


class Context:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.work = os.path.abspath(args.work)
        self.prefix = os.path.join(self.work, "prefix")
        self.env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(self.prefix, "lib"))
        self.env.pop("COLUMNS", None)

    def at(self, path):
        return os.path.join(self.prefix, path)


def case_install_puts_everything_in_place(ctx):
    run("cmake", "--install", ctx.build, "--prefix", ctx.prefix)
    missing = [p for p in INSTALLED if not os.path.isfile(ctx.at(p))]
    check(not missing, f"not installed: {missing}")
    with open(ctx.at("share/doc/qpwfilter/LICENSE")) as f:
        check(f.readline().strip() == "MIT License", "the licence is not MIT")


def case_installed_qpwcat_reads_the_example(ctx):
    out = run(ctx.at("bin/qpwcat"), "--all-sheets", EXAMPLE, env=ctx.env).stdout
    with open(os.path.join(HERE, "data", "expected", "example.csv")) as f:
        expected = f.read()
    # The expected file was made in a folder holding the example: the same
    # conversion, only the file names in the sheet lines differ.
    check(out.replace(EXAMPLE, "example.wb1") == expected, f"qpwcat wrote:\n{out}")


def case_man_page(ctx):
    env = dict(ctx.env, MANWIDTH="80")
    env.pop("MAN_KEEP_FORMATTING", None)
    page = subprocess.run(["man", "--warnings", "-l", ctx.at("share/man/man1/qpwcat.1")],
                          capture_output=True, text=True, env=env, timeout=60)
    check(page.returncode == 0 and page.stderr == "", f"man: {page.returncode} {page.stderr}")
    text = page.stdout
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXAMPLES"):
        check(f"\n{section}\n" in text or text.startswith(section), f"no section {section}")
    check("qpwcat [OPTIONS] FILE..." in text, "no synopsis line")
    last = text.rstrip("\n").split("\n")[-1]
    check(re.fullmatch(r"qpwcat \d+\.\d+\.\d+ +\w+ \d{4} +QPWCAT\(1\)", last),
          f"footer line {last!r}")
    help_ = run(ctx.at("bin/qpwcat"), "--help", env=ctx.env).stdout
    for word in help_.split():
        if word.startswith("--") and word[2:3].isalpha():
            check(word.rstrip(",") in text, f"the man page lacks {word}")


def complete(ctx, *words):
    """What the installed completion offers for the command line `words`."""
    script = (
        "source /usr/share/bash-completion/bash_completion\n"
        f"source {ctx.at('share/bash-completion/completions/qpwcat')}\n"
        f"PATH={ctx.at('bin')}:$PATH\n"
        'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))\n'
        'COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}\n'
        '_qpwcat qpwcat "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"\n'
        'printf "%s\\n" "${COMPREPLY[@]}"\n')
    return run("bash", "-c", script, "complete", *words, env=ctx.env).stdout.split()


def case_bash_completion(ctx):
    check(complete(ctx, "qpwcat", "--forma") == ["--format"], complete(ctx, "qpwcat", "--forma"))
    check(sorted(complete(ctx, "qpwcat", "-f", "")) == ["csv", "html", "json", "md", "table",
                                                      "tsv", "xlsx"], "no formats after -f")
    check(complete(ctx, "qpwcat", "--dates", "i") == ["iso"], "no styles after --dates")
    options = complete(ctx, "qpwcat", "--")
    check("--list" in options and "--recursive" in options and "--help" in options,
          f"long options offered: {options}")
    # A negatable flag is offered in both forms; encodings match in any case.
    for typed, offered in (("--no-p", ["--no-progress"]), ("--progr", ["--progress"])):
        check(complete(ctx, "qpwcat", typed) == offered, f"{typed}: {complete(ctx, 'qpwcat', typed)}")
    for typed in ("cp125", "CP125"):
        encodings = complete(ctx, "qpwcat", "--encoding", typed)
        check("CP1252" in encodings and all(e.upper().startswith("CP125") for e in encodings),
              f"--encoding {typed}: {encodings}")


def consumer_dir(ctx, name):
    path = os.path.join(ctx.work, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def case_c_program_through_pkg_config(ctx):
    out = consumer_dir(ctx, "pkg-config")
    env = dict(ctx.env, PKG_CONFIG_PATH=ctx.at("lib/pkgconfig"))
    flags = run("pkg-config", "--cflags", "--libs", "qpwfilter", "qpwhost", env=env).stdout.split()
    includes = [os.path.normpath(f[2:]) for f in flags if f.startswith("-I")]
    check(includes == [ctx.at("include")], f"pkg-config flags {flags}")
    program = os.path.join(out, "consumer")
    run("cc", "-std=c11", "-Wall", "-Werror", os.path.join(HERE, "install", "consumer.c"),
        "-o", program, *flags)
    got = run(program, EXAMPLE, env=ctx.env).stdout
    check(got == CONSUMER_OUTPUT, f"the program wrote {got!r}")


def case_c_program_through_find_package(ctx):
    out = consumer_dir(ctx, "find-package")
    run("cmake", "-S", os.path.join(HERE, "install"), "-B", out, "-G", "Ninja",
        f"-DCMAKE_PREFIX_PATH={ctx.prefix}", "-DCMAKE_C_FLAGS=-Wall -Werror")
    run("cmake", "--build", out)
    got = run(os.path.join(out, "consumer"), EXAMPLE, env=ctx.env).stdout
    check(got == CONSUMER_OUTPUT, f"the program wrote {got!r}")


def case_debian_package(ctx):
    out = consumer_dir(ctx, "deb")
    run("cpack", "-G", "DEB", "-B", out, "--config", os.path.join(ctx.build, "CPackConfig.cmake"))
    debs = [f for f in os.listdir(out) if f.endswith(".deb")]
    check(len(debs) == 1, f"packages made: {debs}")
    deb = os.path.join(out, debs[0])
    listed = run("dpkg-deb", "--contents", deb).stdout
    for path in INSTALLED:
        check(f"./usr/{path}" in listed, f"the package lacks /usr/{path}")
    fields = run("dpkg-deb", "--field", deb, "Package", "Depends", "Description").stdout
    check(fields.startswith("Package: qpwfilter\n") and "libc6" in fields and
          "Description: reader for notebooks of the spreadsheet Quattro Pro for Windows "
          "(.wb1, .wb2, .wb3)" in fields,
          f"package fields:\n{fields}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    ctx = Context(parser.parse_args())
    shutil.rmtree(ctx.work, ignore_errors=True)
    os.makedirs(ctx.work)
    return run_cases(cases_named_case(globals()), ctx)


if __name__ == "__main__":
    sys.exit(main())
