"""Runs a scripted test's cases: every case, one line for each failure with
its traceback, then the closing line "N passed, N failed" that CTest's log
shows. A case is a (name, function) pair; the function takes the script's
context and raises to fail."""

import os
import time
import traceback


def cases_named_case(namespace):
    """The script's functions named case_*, with their names as shown."""
    return [(name[5:].replace("_", " "), fn) for name, fn in namespace.items()
            if name.startswith("case_")]


def run_cases(cases, ctx, only="", timed=False):
    """Runs the cases whose name contains `only`; returns the exit status."""
    passed = failed = 0
    for name, case in cases:
        if only not in name:
            continue
        start = time.time()
        try:
            case(ctx)
            passed += 1
            if timed:
                print(f"ok   {name} ({time.time() - start:.1f} s)")
        except Exception:  # report every case, then fail
            failed += 1
            print(f"FAIL {name}\n{traceback.format_exc()}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


def run_checks(checks, missing, skipped):
    """Runs checks, functions of no arguments that raise to fail, and
    returns the exit status. `checks` is None when a program they need is
    missing (`missing` says which): the status `skipped`, or a failure
    under CI, where every check must run."""
    if checks is None:
        if os.environ.get("CI") == "true":
            print(f"FAIL: {missing}, and CI=true requires it")
            return 1
        print(f"SKIPPED: {missing}")
        return skipped
    numbered = [(f"check {n}", lambda _ctx, check=check: check())
                for n, check in enumerate(checks, 1)]
    return run_cases(numbered, None)
