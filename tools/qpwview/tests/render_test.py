#!/usr/bin/env python3
"""qpwview.exe's test mode on the samples: the dump of every sheet's first
screen is the one recorded in data/, and the bitmap of the first sheet is
painted where the dump says: a grid line at every column's right edge and
row's bottom edge, the cursor's frame around A1, and ink inside the cells
that hold something. The bitmaps are kept in --work."""
import argparse
import os
import struct
import subprocess
import sys

LINE = (208, 208, 208)
CURSOR = (32, 96, 192)
WHITE = (255, 255, 255)
SELECTED = (204, 224, 255)


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:2] == b"BM", "not a bitmap"
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24, bits
    stride = (width * 3 + 3) & ~3

    def pixel(x, y):  # rows are stored bottom-up, as BGR
        at = offset + (height - 1 - y) * stride + 3 * x
        b, g, r = data[at:at + 3]
        return (r, g, b)

    return width, height, pixel


def first_sheet(dump):
    """Columns (x, width), row count and the cells' places of sheet 1."""
    lines = dump.split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("sheet 1:"))
    cols, rows, cells = [], 0, []
    for line in lines[start + 1:]:
        if line.startswith("notebook:"):
            break
        if line.startswith("columns:"):
            for item in line.split()[1:]:
                place = item.split("@")[1]
                x, w = place.split("+")
                cols.append((int(x), int(w)))
        elif line.startswith("rows:"):
            rows = int(line.split()[1])
        elif " @" in line:
            x, y = line.split(" @")[1].split()[0].split(",")
            cells.append((int(x), int(y)))
    return cols, rows, cells


def check_bitmap(path, dump, width, height):
    w, h, pixel = read_bmp(path)
    assert (w, h) == (width, height), (w, h)
    cols, rows, cells = first_sheet(dump)
    bottom = 20 + 20 * rows
    for x, cw in cols:
        edge = min(x + cw, width) - 1
        # The cursor's frame covers the edges of A1.
        assert pixel(edge, bottom - 1) in (LINE, CURSOR), ("column edge", edge)
    right = min(cols[-1][0] + cols[-1][1], width) - 1 if cols else 47
    for r in range(rows + 1):
        y = 19 + 20 * r
        if y < height:
            assert pixel(max(right - 2, 0), y) in (LINE, CURSOR), ("row edge", y)
    if cols and rows:
        assert pixel(cols[0][0] + 5, 20) == CURSOR, ("cursor", pixel(cols[0][0] + 5, 20))
    # Some ink in every cell that holds a text or a number.
    for x, y in cells:
        colw = next(cw for cx, cw in cols if cx == x)
        ink = any(pixel(px, py) not in (WHITE, SELECTED, LINE, CURSOR)
                  for px in range(x + 3, min(x + colw - 3, width))
                  for py in range(y + 4, min(y + 16, height)))
        assert ink, ("no text painted at", x, y)
    # Nothing painted below the last row.
    if bottom + 2 < height:
        assert all(pixel(x, bottom + 2) == WHITE for x in range(0, width, 7)), "below the rows"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--root", required=True)
    parser.add_argument("--expected", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("samples", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    failed = 0
    for sample in args.samples:
        name = os.path.basename(sample)
        dump_path = os.path.join(args.work, name + ".txt")
        bmp_path = os.path.join(args.work, name + ".bmp")
        command = ([args.emulator] if args.emulator else []) + [
            args.viewer, "--render", os.path.join(args.root, sample), "--dump", dump_path,
            "--bitmap", bmp_path, "--size", "800x400"]
        status = subprocess.run(command).returncode
        try:
            assert status == 0, "exit status %d" % status
            with open(dump_path, encoding="utf-8") as f:
                dump = f.read()
            with open(os.path.join(args.expected, name + ".txt"), encoding="utf-8") as f:
                assert dump == f.read(), "the dump differs from the recorded one"
            check_bitmap(bmp_path, dump, 800, 400)
            print("ok", sample)
        except AssertionError as e:
            print("FAIL", sample, e)
            failed += 1
    # A file that is no notebook: the dump names the reason as qpwcat does.
    bogus = os.path.join(args.work, "not-a-notebook.wb1")
    with open(bogus, "wb") as f:
        f.write(b"hello, world\n")
    dump_path = os.path.join(args.work, "not-a-notebook.txt")
    command = ([args.emulator] if args.emulator else []) + [
        args.viewer, "--render", bogus, "--dump", dump_path]
    status = subprocess.run(command).returncode
    with open(dump_path, encoding="utf-8") as f:
        text = f.read()
    if status != 4 or not text.endswith(": not a notebook (no notebook header)\n"):
        print("FAIL not a notebook:", status, repr(text))
        failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
