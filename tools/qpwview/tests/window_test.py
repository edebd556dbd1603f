#!/usr/bin/env python3
"""qpwview.exe's real window under wine on a virtual X display: started with
the example notebook, its grid on the screen is found to be what the test
mode paints for the first sheet; Ctrl+Page Down shows the second sheet and
Ctrl+Page Up the first again; Ctrl+A and Ctrl+C put the sheet on the
clipboard as tab-separated text, each cell as the test mode's dump shows
it; Alt+F4 closes it and the program ends with status 0. The screenshots
are kept in --work (PNG)."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import time

try:
    from PIL import Image
except ImportError:
    Image = None

# Skipped (77) where a tool is missing, unless on CI (CI=true), where it
# fails: scripts/setup installs them all.
TOOLS = ("Xvfb", "xdotool", "xwd", "xclip", "wineserver")

# The part of the grid compared: its top left corner, which any window of
# the default size shows whole.
GRID = (560, 240)


def read_xwd(data):
    """An XWD screenshot of a 24-bit TrueColor screen, as a PIL image."""
    fields = struct.unpack_from(">25I", data, 0)
    header_size, width, height = fields[0], fields[4], fields[5]
    bits_per_pixel, bytes_per_line, ncolors = fields[11], fields[12], fields[19]
    byte_order = fields[7]
    assert bits_per_pixel in (24, 32), bits_per_pixel
    start = header_size + 12 * ncolors
    raw = data[start:start + bytes_per_line * height]
    if bits_per_pixel == 32:
        mode = "BGRX" if byte_order == 0 else "XRGB"
    else:
        mode = "BGR" if byte_order == 0 else "RGB"
    return Image.frombytes("RGB", (width, height), raw, "raw", mode, bytes_per_line)


class Display:
    def __init__(self, prefix):
        for number in range(90 + os.getpid() % 50, 200):
            if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists(
                    "/tmp/.X%d-lock" % number):
                break
        self.name = ":%d" % number
        self.server = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while not os.path.exists("/tmp/.X11-unix/X%d" % number):
            if time.time() > deadline or self.server.poll() is not None:
                raise RuntimeError("Xvfb did not start on " + self.name)
            time.sleep(0.1)
        self.env = dict(os.environ, DISPLAY=self.name)
        # A wine prefix of the test's own: wine's desktop process belongs to
        # a prefix's server, and one started for console programs without a
        # display would not show the window.
        self.env["WINEPREFIX"] = prefix

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True)

    def screenshot(self):
        data = subprocess.run(["xwd", "-root", "-silent"], env=self.env,
                              capture_output=True, check=True).stdout
        return read_xwd(data)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env)
        self.server.terminate()
        self.server.wait(timeout=20)


def find(screen, expected):
    """Where `expected` stands in `screen` (its top left corner) and the
    share of its pixels that differ there, at the best of the places whose
    first row matches; None when its first row is nowhere."""
    sw, sh = screen.size
    ew, eh = expected.size
    screen_bytes = screen.tobytes()
    target = expected.tobytes()
    first_row = target[:3 * ew]
    best = None
    for y in range(0, sh - eh + 1):
        row = screen_bytes[3 * sw * y:3 * sw * (y + 1)]
        at = row.find(first_row)
        while at >= 0:
            if at % 3 == 0:
                x = at // 3
                region = screen.crop((x, y, x + ew, y + eh)).tobytes()
                differ = sum(1 for i in range(0, len(target), 3)
                             if region[i:i + 3] != target[i:i + 3]) / (ew * eh)
                if best is None or differ < best[1]:
                    best = ((x, y), differ)
                if differ == 0:
                    return best
            at = row.find(first_row, at + 1)
    return best


def dump_cells(path):
    """The texts of the first sheet's cells in a test mode dump, by (row,
    column), both from 0."""
    cells = {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for line in lines[2:]:
        if line.startswith("notebook:"):
            break
        if " @" not in line:
            continue
        name = line.split(" ", 1)[0]
        letters = name.rstrip("0123456789")
        col = 0
        for ch in letters:
            col = col * 26 + ord(ch) - ord("A") + 1
        text = line.split(' "', 1)[1][:-1]
        cells[(int(name[len(letters):]) - 1, col - 1)] = text
    return cells


def wait_for(display, expected, what, timeout=60):
    deadline = time.time() + timeout
    while True:
        shot = display.screenshot()
        found = find(shot, expected)
        if found is not None and found[1] < 0.002:
            return shot, found[0]
        if time.time() > deadline:
            return shot, None
        time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--notebook", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    missing = [t for t in TOOLS if shutil.which(t) is None] + (["PIL"] if Image is None else [])
    if missing:
        print("missing:", " ".join(missing))
        return 1 if os.environ.get("CI") == "true" else 77
    os.makedirs(args.work, exist_ok=True)
    args.work = os.path.abspath(args.work)

    display = Display(os.path.join(args.work, "wine-prefix"))
    failures = []
    viewer = None
    try:
        # The whole first sheet, for the copy: a screen large enough for it.
        whole = os.path.join(args.work, "whole.txt")
        subprocess.run([args.wine_run, args.viewer, "--render", args.notebook, "--dump", whole,
                        "--size", "4000x4000"], env=display.env, check=True)
        sheet_cells = dump_cells(whole)
        # What the grid must show: the test mode's first screens of sheets 1 and 2,
        # painted in the window's own wine prefix, with its fonts.
        expected = []
        for sheet in (1, 2):
            bmp = os.path.join(args.work, "expected-sheet%d.bmp" % sheet)
            subprocess.run([args.wine_run, args.viewer, "--render", args.notebook, "--dump",
                            os.path.join(args.work, "expected.txt"), "--bitmap", bmp, "--sheet",
                            str(sheet), "--size", "%dx%d" % GRID], env=display.env, check=True)
            expected.append(Image.open(bmp).convert("RGB"))
        viewer = subprocess.Popen([args.wine_run, args.viewer, args.notebook], env=display.env)
        title = os.path.basename(args.notebook) + " - qpwview"
        shot, place = wait_for(display, expected[0], "sheet 1")
        shot.save(os.path.join(args.work, "window-sheet1.png"))
        if place is None:
            failures.append("the first sheet's grid is not on the screen")
            return 1
        found = display.run("xdotool", "search", "--name", title)
        if found.returncode != 0:
            failures.append("no window named " + title)
        # A click on A1 gives the grid the keyboard; the cursor stays there.
        x, y = place
        display.run("xdotool", "mousemove", str(x + 60), str(y + 30), "click", "1")
        time.sleep(0.5)
        display.run("xdotool", "key", "ctrl+Next")
        shot, moved = wait_for(display, expected[1], "sheet 2", timeout=20)
        shot.save(os.path.join(args.work, "window-sheet2.png"))
        if moved != place:
            failures.append("Ctrl+Page Down did not show the second sheet in place (%r)" % (moved,))
        display.run("xdotool", "key", "ctrl+Prior")
        shot, back = wait_for(display, expected[0], "sheet 1 again", timeout=20)
        if back != place:
            failures.append("Ctrl+Page Up did not show the first sheet again (%r)" % (back,))
        display.run("xdotool", "key", "ctrl+a", "ctrl+c")
        time.sleep(1)
        copied = display.run("xclip", "-selection", "clipboard", "-o")
        rows = [r.split("\t") for r in copied.stdout.replace("\r", "").split("\n") if r]
        height = 1 + max(r for r, _ in sheet_cells)
        width = 1 + max(c for _, c in sheet_cells)
        wanted = [[sheet_cells.get((r, c), "") for c in range(width)] for r in range(height)]
        if rows != wanted:
            failures.append("the copied sheet differs: %r" % copied.stdout[:300])
        display.run("xdotool", "key", "alt+F4")
        try:
            status = viewer.wait(timeout=30)
            if status != 0:
                failures.append("the viewer ended with status %d" % status)
        except subprocess.TimeoutExpired:
            failures.append("Alt+F4 did not close the viewer")
    finally:
        if viewer is not None and viewer.poll() is None:
            viewer.kill()
            viewer.wait()
        display.close()
        for failure in failures:
            print("FAIL", failure)
    if not failures:
        print("ok: grid in place at", place, "- sheets switched by keys - closed with status 0")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
