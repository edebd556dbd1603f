#!/usr/bin/env python3
"""qpwcat under faults: a full disk, an output device, an unreadable file, a
file cut short while it is mapped, too little memory for the notebook, and
every truncation of every real sample.
Each refused or failed run must end normally (no signal, no hang) with the
documented exit status, one line on standard error, and no partial output
file.

    qpwcat_faults_test.py --qpwcat PATH --work DIR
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


HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
REAL = os.path.join(TESTS, "data", "real")
SAMPLES = ["testQuattro.wb1", "write_qpw.wb1", "testQuattro.wb2", "write_6.wb2", "testQUATTRO.wb3",
           "write_8.wb3", "write_9.qpw"]

# Exit statuses, as qpwcat --help documents them.
OK, OUTPUT, USAGE, UNREADABLE, NOT_NOTEBOOK, PASSWORD, DAMAGED, NO_MEMORY = range(8)
REFUSED = {UNREADABLE, NOT_NOTEBOOK, PASSWORD, DAMAGED}
NOBODY = 65534


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def one_line(stderr):
    lines = stderr.decode(errors="replace").splitlines()
    check(len(lines) == 1 and lines[0].startswith("qpwcat: "),
          f"expected one message line, got {stderr!r}")
    return lines[0]


def record(rtype, body=b""):
    return struct.pack("<HH", rtype, len(body)) + body


def big_notebook(columns=128, rows=16384):
    """One sheet of integer cells, some 25 MB: long enough to read that a
    file cut short while it is read is cut short inside the reading."""
    index = b"".join(struct.pack("<HHH", c, 0, rows - 1) for c in range(columns))
    parts = [record(0, struct.pack("<H", 0x1001)), record(202, b"\x00"), record(150, index)]
    for c in range(columns):
        parts.append(b"".join(record(13, struct.pack("<BBHHh", c, 0, r, 0, r % 30000))
                              for r in range(rows)))
    parts += [record(203), record(1)]
    return b"".join(parts)


class Context:
    def __init__(self, args):
        self.qpwcat = os.path.abspath(args.qpwcat)
        self.work = os.path.abspath(args.work)

    def fresh(self, name):
        """An empty folder for one case."""
        path = os.path.join(self.work, name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    def run(self, args, cwd, stdout=subprocess.DEVNULL, preexec=None, timeout=120):
        result = subprocess.run([self.qpwcat, *args], cwd=cwd, stdout=stdout,
                                stderr=subprocess.PIPE, preexec_fn=preexec, timeout=timeout)
        check(result.returncode >= 0, f"ended by signal {-result.returncode}: {result.stderr!r}")
        return result


def leftovers(folder, keep):
    return sorted(set(os.listdir(folder)) - set(keep))


# --- output faults --------------------------------------------------------

def case_output_to_a_full_device(ctx):
    """-o naming a device writes to it in place and reports its failure; the
    device stays a device. Run as root, the case uses its own copy of
    /dev/full, so that a program replacing its target cannot remove the
    system's."""
    folder = ctx.fresh("full_device")
    shutil.copy(os.path.join(REAL, "testQuattro.wb1"), folder)
    device = "/dev/full"
    if os.geteuid() == 0:
        device = os.path.join(folder, "full")
        try:
            os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 7))
            open(device, "wb").close()
        except OSError as e:
            print(f"     (skipped: no private copy of /dev/full here: {e})")
            return
    result = ctx.run(["-f", "csv", "-o", device, "testQuattro.wb1"], folder)
    check(result.returncode == OUTPUT, f"exit status {result.returncode}, expected {OUTPUT}")
    check("No space left" in one_line(result.stderr), f"reason not named: {result.stderr!r}")
    check(stat.S_ISCHR(os.stat(device).st_mode), f"{device} is no longer a device")
    check(leftovers(folder, ["testQuattro.wb1", "full"]) == [], "files left beside the device")


def case_standard_output_on_a_full_device(ctx):
    folder = ctx.fresh("full_stdout")
    shutil.copy(os.path.join(REAL, "write_qpw.wb1"), folder)
    with open("/dev/full", "wb") as full:
        result = ctx.run(["-f", "csv", "write_qpw.wb1"], folder, stdout=full)
    check(result.returncode == OUTPUT, f"exit status {result.returncode}, expected {OUTPUT}")
    one_line(result.stderr)


def limit_file_size(limit):
    def preexec():
        # The kernel's answer to a write beyond the limit is EFBIG, as a
        # full disk answers ENOSPC: the write fails, the program goes on.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return preexec


def case_output_file_on_a_full_disk(ctx):
    folder = ctx.fresh("full_disk")
    with open(os.path.join(folder, "big.wb1"), "wb") as f:
        f.write(big_notebook(16, 4096))
    result = ctx.run(["-f", "csv", "-o", "out.csv", "big.wb1"], folder,
                     preexec=limit_file_size(64 * 1024))
    check(result.returncode == OUTPUT, f"exit status {result.returncode}, expected {OUTPUT}")
    check("out.csv" in one_line(result.stderr), f"output not named: {result.stderr!r}")
    check(leftovers(folder, ["big.wb1"]) == [], f"partial output left: {os.listdir(folder)}")


# --- input faults ---------------------------------------------------------

def as_nobody():
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def case_unreadable_file(ctx):
    """A file without read permission; run as root, qpwcat runs as nobody,
    for whom the permission counts."""
    folder = ctx.fresh("unreadable")
    os.chmod(folder, 0o777)
    path = os.path.join(folder, "secret.wb1")
    shutil.copy(os.path.join(REAL, "testQuattro.wb1"), path)
    os.chmod(path, 0)
    preexec = as_nobody if os.geteuid() == 0 else None
    try:
        result = ctx.run(["-f", "csv", "-o", "out.csv", "secret.wb1"], folder, preexec=preexec)
    except PermissionError:
        print("     (skipped: nobody may not run qpwcat where it was built)")
        return
    check(result.returncode == UNREADABLE,
          f"exit status {result.returncode}, expected {UNREADABLE}: {result.stderr!r}")
    check("secret.wb1" in one_line(result.stderr), f"file not named: {result.stderr!r}")
    check(leftovers(folder, ["secret.wb1"]) == [], f"output left: {os.listdir(folder)}")


def wait_until_mapped(pid, path, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            with open(f"/proc/{pid}/maps") as maps:
                if path in maps.read():
                    return True
        except FileNotFoundError:
            return False
    return False


def case_file_cut_short_while_mapped(ctx):
    """Another program cuts the notebook to one page while qpwcat has it
    mapped: qpwcat is stopped as soon as the mapping appears, the file is
    cut, and qpwcat goes on over bytes that are gone. The page kept holds
    the records that the open reads itself, so the cut falls into what the
    filter reads."""
    folder = ctx.fresh("cut_while_mapped")
    path = os.path.join(folder, "shrinking.wb1")
    with open(path, "wb") as f:
        f.write(big_notebook())
    process = subprocess.Popen([ctx.qpwcat, "-f", "csv", "-o", "out.csv", "shrinking.wb1"],
                               cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        mapped = wait_until_mapped(process.pid, path)
        if mapped:
            os.kill(process.pid, signal.SIGSTOP)
            os.truncate(path, 4096)
            os.kill(process.pid, signal.SIGCONT)
        stderr = process.communicate(timeout=120)[1]
    finally:
        if process.poll() is None:
            process.kill()
    check(mapped, "qpwcat never mapped the file")
    check(process.returncode >= 0, f"ended by signal {-process.returncode}: {stderr!r}")
    check(process.returncode == UNREADABLE,
          f"exit status {process.returncode}, expected {UNREADABLE}: {stderr!r}")
    check("shrinking.wb1" in one_line(stderr), f"file not named: {stderr!r}")
    check(leftovers(folder, ["shrinking.wb1"]) == [], f"output left: {os.listdir(folder)}")


def limit_address_space(limit):
    def preexec():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return preexec


def smallest_address_space(ctx, folder, name, top=1 << 30):
    """The smallest address-space limit (to 1 MiB) under which qpwcat
    converts the notebook `name`; None when even `top` is not enough (a
    sanitizer build reserves far more)."""
    def fits(limit):
        # Below some limit the program cannot even start (the loader or the
        # C++ runtime fails before main): that does not fit either.
        result = subprocess.run([ctx.qpwcat, "-f", "csv", name], cwd=folder,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=limit_address_space(limit), timeout=120)
        return result.returncode == OK
    if not fits(top):
        return None
    low, high = 1 << 20, top
    while high - low > 1 << 20:
        middle = (low + high) // 2
        low, high = (low, middle) if fits(middle) else (middle, high)
    return high


def case_out_of_memory_for_the_notebook(ctx):
    """With address space enough for qpwcat and a small notebook but not for
    mapping a 25 MB one, qpwcat reports the notebook as out of memory (its
    own status), not as unreadable or as an output failure."""
    folder = ctx.fresh("out_of_memory")
    shutil.copy(os.path.join(REAL, "write_qpw.wb1"), folder)
    with open(os.path.join(folder, "big.wb1"), "wb") as f:
        f.write(big_notebook())
    enough = smallest_address_space(ctx, folder, "write_qpw.wb1")
    if enough is None:
        print("     (skipped: qpwcat needs more than 1 GiB of address space in this build)")
        return
    result = ctx.run(["-f", "csv", "-o", "out.csv", "big.wb1"], folder,
                     preexec=limit_address_space(enough + (8 << 20)))
    check(result.returncode == NO_MEMORY,
          f"exit status {result.returncode}, expected {NO_MEMORY}: {result.stderr!r}")
    check("big.wb1" in one_line(result.stderr), f"file not named: {result.stderr!r}")
    check(leftovers(folder, ["write_qpw.wb1", "big.wb1"]) == [],
          f"output left: {os.listdir(folder)}")


def case_file_cut_short_while_opened(ctx):
    """As above, but the notebook's bulk is font records before its first
    sheet, so the cut falls into the reads of the open's header scan."""
    folder = ctx.fresh("cut_while_opened")
    path = os.path.join(folder, "shrinking.wb1")
    font = record(207, struct.pack("<HBB", 10, 0, 0) + b"Font" + bytes(32))
    with open(path, "wb") as f:
        f.write(record(0, struct.pack("<H", 0x1001)) + font * 600000 + record(202, b"\x00") +
                record(150, struct.pack("<HHH", 0, 0, 0)) + record(203) + record(1))
    process = subprocess.Popen([ctx.qpwcat, "--info", "shrinking.wb1"], cwd=folder,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        mapped = wait_until_mapped(process.pid, path)
        if mapped:
            os.kill(process.pid, signal.SIGSTOP)
            os.truncate(path, 4096)
            os.kill(process.pid, signal.SIGCONT)
        stderr = process.communicate(timeout=120)[1]
    finally:
        if process.poll() is None:
            process.kill()
    check(mapped, "qpwcat never mapped the file")
    check(process.returncode >= 0, f"ended by signal {-process.returncode}: {stderr!r}")
    check(process.returncode == UNREADABLE,
          f"exit status {process.returncode}, expected {UNREADABLE}: {stderr!r}")
    check("cut short" in one_line(stderr), f"not the cut-short message: {stderr!r}")


# --- every truncation of every real sample ---------------------------------

def case_every_truncation_of_every_real_sample(ctx):
    """All prefixes of a sample go through one qpwcat run into a folder: the
    run ends normally, every refused prefix has one line naming it and no
    output, every other prefix has its output. Every 64th prefix also runs
    alone, for its own exit status."""
    for sample in SAMPLES:
        folder = ctx.fresh("truncations")
        inputs, outputs = os.path.join(folder, "in"), os.path.join(folder, "out")
        os.makedirs(inputs)
        with open(os.path.join(REAL, sample), "rb") as f:
            whole = f.read()
        stem, ext = os.path.splitext(sample)
        names = []
        for length in range(len(whole)):
            name = f"{stem}-{length:05d}{ext}"
            with open(os.path.join(inputs, name), "wb") as f:
                f.write(whole[:length])
            names.append(name)
        result = ctx.run(["-f", "csv", "-j", "4", "-o", outputs + "/", *names], inputs,
                         timeout=600)
        messages = result.stderr.decode(errors="replace").splitlines()
        refused = {}
        # The last line says what became of them all.
        check(messages and re.fullmatch(rf"qpwcat: {len(names)} notebooks: .*", messages[-1]),
              f"{sample}: no summary line: {messages[-1:]!r}")
        for line in messages[:-1]:
            check(line.startswith("qpwcat: "), f"{sample}: not a message line: {line!r}")
            name = line[len("qpwcat: "):].split(":", 1)[0]
            check(name not in refused, f"{sample}: two lines for {name}")
            refused[name] = line
        written = set(os.listdir(outputs)) if os.path.isdir(outputs) else set()
        for name in names:
            has_output = any(out.startswith(os.path.splitext(name)[0] + ".") for out in written)
            check(has_output != (name in refused),
                  f"{sample}: {name}: output {has_output}, message {refused.get(name)!r}")
        check(set(refused) <= set(names), f"{sample}: lines for unknown files")
        check((result.returncode in REFUSED) == bool(refused),
              f"{sample}: exit status {result.returncode} with {len(refused)} refused files")
        for name in names[::64]:
            alone = ctx.run(["-f", "csv", name], inputs)
            check((alone.returncode in REFUSED) == (name in refused) and
                  alone.returncode in REFUSED | {OK},
                  f"{name}: exit status {alone.returncode} alone: {alone.stderr!r}")
            if alone.returncode != OK:
                one_line(alone.stderr)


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
