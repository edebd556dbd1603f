#!/usr/bin/env python3
"""The browser test of qpwcat's HTML page.

    html_view.py --qpwcat PATH --make-notebook PATH [--chromium PATH]
                 --work DIR --artifacts DIR

Writes the test notebook (html_view_notebook), has qpwcat make its page and
checks the page's text: self-contained, no web address, the labels escaped;
the pages of the example notebook and write_qpw.wb1 must be self-contained
too, and show their date cells as dates.
Then headless Chromium loads a copy of the page with html_view_check.js
appended, and the test reads the verdict that the script writes into the
page (--dump-dom). Screenshots of the page, with scripts and without, are
kept in the artifacts folder.

Chromium is --chromium when given, else chromium (or chromium-browser) on
PATH. Without it the test exits 77 (skipped), except under CI=true, where a
missing browser is a failure.
"""

import argparse
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SKIPPED = 77
VERDICT = re.compile(r'<pre id="qpw-verdict">(PASS|FAIL)([^<]*)</pre>')


class Failure(Exception):
    pass


def find_chromium(setting):
    if setting:
        if not os.access(setting, os.X_OK):
            raise Failure(f"the Chromium setting {setting!r} is not a program")
        return setting
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


def chromium(program, *args):
    """Runs headless Chromium on its own new profile; returns standard output."""
    with tempfile.TemporaryDirectory(prefix="qpw-chromium-") as profile:
        command = [program, "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--hide-scrollbars", f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        result = subprocess.run(command + list(args), capture_output=True, timeout=120)
    if result.returncode != 0:
        raise Failure(f"chromium exited {result.returncode}: "
                      f"{result.stderr.decode(errors='replace')[-2000:]}")
    return result.stdout.decode(errors="replace")


def self_contained(page):
    """One document, nothing fetched, no web address."""
    problems = []
    if not page.startswith("<!DOCTYPE html>"):
        problems.append("the page does not start with <!DOCTYPE html>")
    if '<meta charset="utf-8">' not in page:
        problems.append("no UTF-8 charset declaration")
    for word in ("http://", "https://"):
        if word in page:
            problems.append(f"the page holds {word!r}")
    patterns = [r"\b(?:src|href|action|srcset)\s*=\s*\"(?!#)", r"url\(", r"@import",
                r"<(?:link|img|iframe|object|embed|base)\b"]
    for pattern in patterns:
        found = re.search(pattern, page)
        if found:
            problems.append(f"a reference outside the page: {found.group(0)!r}")
    return problems


def check_text(page):
    """The test notebook's page as written: self-contained, labels escaped."""
    problems = self_contained(page)
    if "<script>document.title" in page:
        problems.append("the script label is written as markup")
    if page.count("<script>") != 1:
        problems.append(f"{page.count('<script>')} script elements, wanted the tab script only")
    if "Tom &amp; Jerry" not in page or "a&amp;amp;b" not in page:
        problems.append("the ampersand labels are not escaped")
    return problems


def make_page(args, work):
    notebook = os.path.join(work, "html_view.wb1")
    page = os.path.join(work, "html_view.html")
    subprocess.run([args.make_notebook, notebook], check=True, timeout=60)
    result = subprocess.run([args.qpwcat, "-f", "html", "-o", page, notebook],
                            capture_output=True, timeout=60)
    if result.returncode != 0:
        raise Failure(f"qpwcat exited {result.returncode}: {result.stderr.decode()}")
    with open(page, encoding="utf-8") as f:
        return page, f.read()


# Notebooks of the repository whose pages are checked as text: each must be
# self-contained and hold the given cells.
REPOSITORY_PAGES = [
    (os.path.join(ROOT, "examples", "example.wb1"),
     ['<td class="r" title="41689">02/19/14</td>', '<a href="#sheet-4">Sheet D</a>']),
    (os.path.join(ROOT, "tests", "data", "real", "write_qpw.wb1"),
     ['<td class="r" title="41689">02/19/14</td>', "<td>foo</td>"]),
]


def check_repository_pages(args, work):
    problems = []
    for notebook, cells in REPOSITORY_PAGES:
        name = os.path.basename(notebook)
        result = subprocess.run([args.qpwcat, "-f", "html", notebook], capture_output=True,
                                timeout=60)
        if result.returncode != 0:
            problems.append(f"{name}: qpwcat exited {result.returncode}")
            continue
        page = result.stdout.decode("utf-8")
        with open(os.path.join(work, name + ".html"), "w", encoding="utf-8") as f:
            f.write(page)
        problems += [f"{name}: {problem}" for problem in self_contained(page)]
        problems += [f"{name}: no {cell}" for cell in cells if cell not in page]
    return problems


def verdict_of(program, page_text, work):
    """Loads the page with the check script appended; returns the failures."""
    with open(os.path.join(HERE, "html_view_check.js"), encoding="utf-8") as f:
        check = f.read()
    if page_text.count("</body>") != 1:
        return ["the page has no single </body>"]
    checked = os.path.join(work, "html_view.checked.html")
    with open(checked, "w", encoding="utf-8") as f:
        # "</" would end the script element early; "<\\/" means the same in a script.
        script = check.replace("</", "<\\/")
        f.write(page_text.replace("</body>", f"<script>{script}</script>\n</body>"))
    dom = chromium(program, "--dump-dom", "file://" + checked)
    found = VERDICT.search(dom)
    if not found:
        return ["no verdict in the page: the check script did not run"]
    if found.group(1) == "PASS":
        return []
    return [html.unescape(line) for line in found.group(2).splitlines() if line.strip()]


def without_scripts(page_text, work):
    """A copy of the page in which a content security policy stops scripts.

    (Chromium's own switch for that also stops --screenshot and --dump-dom.)
    """
    path = os.path.join(work, "html_view.no_script.html")
    policy = '<meta http-equiv="Content-Security-Policy" content="script-src \'none\'">'
    with open(path, "w", encoding="utf-8") as f:
        f.write(page_text.replace("<head>", "<head>" + policy, 1))
    return path


def check_no_script(program, page):
    """Without scripts every sheet is shown, none hidden."""
    dom = chromium(program, "--dump-dom", "file://" + page)
    sections = re.findall(r"<section[^>]*>", dom)
    problems = []
    if len(sections) != 2:
        problems.append(f"without scripts: {len(sections)} sheets in the page, wanted 2")
    if any("hidden" in tag for tag in sections):
        problems.append("without scripts a sheet is hidden")
    return problems


def screenshot(program, page, path):
    if os.path.exists(path):
        os.remove(path)
    chromium(program, "--window-size=1000,600", f"--screenshot={path}", "file://" + page)
    head = b""
    if os.path.exists(path):
        with open(path, "rb") as f:
            head = f.read(8)
    if head != b"\x89PNG\r\n\x1a\n":
        return [f"no screenshot in {path}"]
    print(f"screenshot: {path}")
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qpwcat", required=True)
    parser.add_argument("--make-notebook", required=True)
    parser.add_argument("--chromium", default="")
    parser.add_argument("--work", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    try:
        program = find_chromium(args.chromium)
        if program is None:
            if os.environ.get("CI") == "true":
                raise Failure("chromium is not installed (scripts/setup installs it)")
            print("chromium not found: skipped")
            return SKIPPED
        os.makedirs(args.work, exist_ok=True)
        page, text = make_page(args, args.work)
        problems = check_text(text) + check_repository_pages(args, args.work)
        problems += verdict_of(program, text, args.work)
        quiet = without_scripts(text, args.work)
        problems += check_no_script(program, quiet)
        os.makedirs(args.artifacts, exist_ok=True)
        problems += screenshot(program, page, os.path.join(args.artifacts, "html_view.png"))
        problems += screenshot(program, quiet,
                               os.path.join(args.artifacts, "html_view_no_script.png"))
    except (Failure, subprocess.SubprocessError, OSError) as e:
        problems = [str(e)]
    for problem in problems:
        print(f"FAIL {problem}")
    if problems:
        return 1
    print("the page passed every check")
    return 0


if __name__ == "__main__":
    sys.exit(main())
