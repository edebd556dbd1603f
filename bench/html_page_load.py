#!/usr/bin/env python3
"""How long a large sheet's HTML page takes to open in headless Chromium.

    bench/html_page_load.py --qpwcat PATH --gen PATH [--cells N] [--runs N]
                            [--chromium PATH] [--work DIR]

Generates a one-sheet notebook of N cell positions (100 000 by default) with
the benchmark generator (qpw_bench_gen, built with the release preset), has
qpwcat write its page, and loads the page in headless Chromium several
times. Each run appends a script that, at the load event, forces the page's
style and layout and writes the times it read from the page's clock:

  load    from the start of navigation to the load event (reading, parsing)
  layout  the forced style and layout of the whole page after it
  total   load + layout: the page is ready to show
  wall    the whole Chromium process for a screenshot (start, load, layout,
          paint, exit), less the same for an empty page

The best and the median of the runs are printed. A benchmark, not a test:
no figure here fails anything.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PROBE = """<script>
addEventListener("load", function () {
  var loaded = performance.now();
  document.body.getBoundingClientRect();
  var cells = document.querySelectorAll("td").length;
  var laidOut = performance.now();
  var out = document.createElement("pre");
  out.id = "qpw-timing";
  out.textContent = "load=" + loaded.toFixed(1) + " layout=" + (laidOut - loaded).toFixed(1) +
                    " cells=" + cells;
  document.body.appendChild(out);
});
</script>
"""
TIMING = re.compile(r'<pre id="qpw-timing">load=([\d.]+) layout=([\d.]+) cells=(\d+)</pre>')


def chromium_command(program, profile):
    command = [program, "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--hide-scrollbars", f"--user-data-dir={profile}",
               "--window-size=1280,900"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    return command


def run_chromium(program, *args):
    with tempfile.TemporaryDirectory(prefix="qpw-bench-chromium-") as profile:
        start = time.perf_counter()
        result = subprocess.run(chromium_command(program, profile) + list(args),
                                capture_output=True, timeout=300, check=True)
        return result.stdout.decode(errors="replace"), time.perf_counter() - start


def make_page(args, work):
    notebook = os.path.join(work, f"sheet{args.cells}.wb1")
    page = os.path.join(work, f"sheet{args.cells}.html")
    subprocess.run([args.gen, notebook, str(args.cells), "1"], check=True)
    start = time.perf_counter()
    subprocess.run([args.qpwcat, "-f", "html", "-o", page, notebook], check=True)
    print(f"qpwcat -f html: {1000 * (time.perf_counter() - start):.0f} ms, "
          f"page {os.path.getsize(page) / 1e6:.1f} MB")
    return page


def timed_copy(page, work):
    with open(page, encoding="utf-8") as f:
        text = f.read()
    timed = os.path.join(work, "timed.html")
    with open(timed, "w", encoding="utf-8") as f:
        f.write(text.replace("</body>", PROBE + "</body>", 1))
    return timed


def summary(name, values):
    return f"{name:7s} best {min(values):7.0f} ms   median {statistics.median(values):7.0f} ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qpwcat", required=True)
    parser.add_argument("--gen", required=True)
    parser.add_argument("--cells", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "")
    parser.add_argument("--work", default="")
    args = parser.parse_args()
    if not args.chromium:
        sys.exit("html_page_load.py: chromium not found (give --chromium)")
    work = args.work or tempfile.mkdtemp(prefix="qpw-html-bench-")
    os.makedirs(work, exist_ok=True)
    page = make_page(args, work)
    timed = timed_copy(page, work)
    empty = os.path.join(work, "empty.html")
    with open(empty, "w") as f:
        f.write("<!DOCTYPE html><title>empty</title>")

    loads, layouts, totals, walls = [], [], [], []
    for _ in range(args.runs):
        dom, _ = run_chromium(args.chromium, "--dump-dom", "file://" + timed)
        found = TIMING.search(dom)
        if not found:
            sys.exit("html_page_load.py: no timing in the page")
        load, layout, cells = float(found.group(1)), float(found.group(2)), int(found.group(3))
        _, base = run_chromium(args.chromium, f"--screenshot={work}/empty.png", "file://" + empty)
        _, wall = run_chromium(args.chromium, f"--screenshot={work}/page.png", "file://" + page)
        loads.append(load)
        layouts.append(layout)
        totals.append(load + layout)
        walls.append(1000 * (wall - base))
    print(f"{cells} table cells, {args.runs} runs")
    for name, values in (("load", loads), ("layout", layouts), ("total", totals),
                         ("wall", walls)):
        print(summary(name, values))
    return 0


if __name__ == "__main__":
    sys.exit(main())
