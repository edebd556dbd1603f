// Appended to a copy of the page of html_view_notebook's notebook by
// html_view.py: checks the page as the browser built and styled it, and
// writes its verdict into the page, in pre#qpw-verdict: PASS, or FAIL and
// one line per failed check, for --dump-dom to carry out.
(function () {
  "use strict";
  var failures = [];

  function check(ok, what) {
    if (!ok) failures.push(what);
  }

  function shown(value) {
    if (value instanceof Element) return "<" + value.tagName.toLowerCase() + "> " +
                                         JSON.stringify(value.textContent.slice(0, 30));
    return JSON.stringify(value);
  }

  function same(actual, wanted, what) {
    check(actual === wanted, what + ": got " + shown(actual) + ", wanted " + shown(wanted));
  }

  function sheets() { return document.querySelectorAll("section.sheet"); }

  // The cell in `row` (from 1) and `col` (0 for A) of a sheet's table.
  function cellAt(sheet, row, col) {
    var tr = sheet.querySelectorAll("tbody tr")[row - 1];
    var cell = tr ? tr.children[col + 1] : null;
    if (!cell) throw new Error("no cell at row " + row + ", column " + col);
    return cell;
  }

  function style(cell) { return getComputedStyle(cell); }

  function checkSheets() {
    var s = sheets(), tabs = document.querySelectorAll("nav a");
    var names = ["Figures & <b>", "Second"];
    same(s.length, 2, "number of sheets");
    same(tabs.length, 2, "number of sheet tabs");
    for (var i = 0; i < names.length && i < s.length && i < tabs.length; i++) {
      same(s[i].querySelector("h2").textContent, names[i], "heading of sheet " + (i + 1));
      same(tabs[i].textContent, names[i], "tab " + (i + 1));
      same(tabs[i].getAttribute("href"), "#" + s[i].id, "link of tab " + (i + 1));
    }
    var letters = Array.prototype.map.call(s[0].querySelectorAll("thead th"),
                                           function (th) { return th.textContent; });
    same(letters.join(","), ",A,B,C,D", "column letters");
    var numbers = Array.prototype.map.call(s[0].querySelectorAll("tbody th"),
                                           function (th) { return th.textContent; });
    same(numbers.join(","), "1,2,3,4,5,6", "row numbers");
    same(cellAt(s[1], 1, 0).textContent, "second sheet", "A1 of the second sheet");
    same(cellAt(s[1], 1, 1).textContent, "42", "B1 of the second sheet");
    same(cellAt(s[1], 1000, 1).textContent, "1000", "B1000 of the second sheet");
  }

  // Labels holding markup and references are shown as their characters.
  function checkEscaping() {
    var first = sheets()[0];
    same(cellAt(first, 2, 0).textContent, "<script>document.title='hacked'</script>",
         "the script label");
    same(cellAt(first, 3, 0).textContent, "Tom & Jerry", "the ampersand label");
    same(cellAt(first, 4, 2).textContent, "a&amp;b", "the reference label");
    same(document.title, "html_view.wb1", "the page's title");
    same(document.scripts.length, 2, "script elements (the page's and this check)");
    same(document.querySelectorAll("b").length, 0, "b elements");
  }

  function checkFonts() {
    var first = sheets()[0];
    check(Number(style(cellAt(first, 1, 0)).fontWeight) >= 700, "A1 is not bold");
    check(Number(style(cellAt(first, 3, 0)).fontWeight) < 600, "A3 is bold");
    same(style(cellAt(first, 1, 2)).fontStyle, "italic", "font style of C1");
    same(style(cellAt(first, 3, 0)).fontStyle, "normal", "font style of A3");
    same(style(cellAt(first, 1, 3)).textDecorationLine, "underline", "decoration of D1");
    same(style(cellAt(first, 2, 3)).textDecorationLine, "line-through", "decoration of D2");
    same(style(cellAt(first, 3, 0)).textDecorationLine, "none", "decoration of A3");
  }

  function checkValues() {
    var first = sheets()[0];
    var fixed = cellAt(first, 2, 1), date = cellAt(first, 3, 1), integer = cellAt(first, 3, 3);
    same(fixed.textContent, "1234.57", "B2 as its format shows it");
    same(fixed.title, "1234.5678", "B2's stored value");
    same(date.textContent, "02/19/14", "B3 as its date format shows it");
    same(date.title, "41689", "B3's stored value");
    same(integer.textContent, "7", "D3");
    same(integer.hasAttribute("title"), false, "D3 has a title");
    same(cellAt(first, 3, 2).textContent, "", "C3 (no cell)");
    same(cellAt(first, 4, 0).textContent, "", "A4 (a blank cell)");
    same(cellAt(first, 4, 3).textContent, "", "D4 (beyond the column)");
  }

  function checkAlignment() {
    var first = sheets()[0];
    same(style(cellAt(first, 2, 1)).textAlign, "right", "alignment of the number B2");
    same(style(cellAt(first, 3, 3)).textAlign, "right", "alignment of the integer D3");
    same(style(cellAt(first, 4, 1)).textAlign, "right", "alignment of the right label B4");
    same(style(cellAt(first, 2, 2)).textAlign, "center", "alignment of the centred label C2");
    check(["left", "start"].indexOf(style(cellAt(first, 3, 0)).textAlign) >= 0,
          "A3 is not left-aligned");
  }

  // Pixels per character: the advance of "0" in the table's font, measured
  // in a cell of the table, out of the layout.
  function characterWidth(cell) {
    var probe = document.createElement("span");
    probe.style.position = "absolute";
    probe.style.visibility = "hidden";
    probe.style.fontWeight = "normal";
    probe.textContent = new Array(101).join("0");
    cell.appendChild(probe);
    var width = probe.getBoundingClientRect().width / 100;
    probe.remove();
    return width;
  }

  // Each column is its width in characters plus the 9px of padding and
  // border; the long label in A is cut rather than widening it.
  function checkWidths() {
    var first = sheets()[0];
    var ch = characterWidth(cellAt(first, 3, 0)), wanted = {A: 10, B: 20, C: 12, D: 6};
    var headers = first.querySelectorAll("thead th");
    for (var i = 1; i < headers.length; i++) {
      var letter = headers[i].textContent, px = headers[i].getBoundingClientRect().width;
      var expected = wanted[letter] * ch + 9;
      check(Math.abs(px - expected) <= 2, "column " + letter + " is " + px.toFixed(1) +
            "px wide, wanted " + expected.toFixed(1) + "px");
    }
    var long = cellAt(first, 2, 0);
    check(long.scrollWidth > long.clientWidth, "the long label in A2 is not cut");
    same(long.title, long.textContent, "the long label's title");
  }

  // Where the characters of a cell's text are drawn.
  function textBox(cell) {
    var range = document.createRange();
    range.selectNodeContents(cell);
    return range.getBoundingClientRect();
  }

  // The element on top `dx` pixels into a cell, half-way down. A block of
  // rows is hit-tested only once the browser has drawn it, which it has not
  // yet done while this script runs: the block is made to be drawn first.
  function topAt(cell, dx) {
    cell.closest(".rows").style.contentVisibility = "visible";
    var box = cell.getBoundingClientRect();
    return document.elementFromPoint(box.left + dx, (box.top + box.bottom) / 2);
  }

  // A5 runs on over B5 into C5, whole (within the row), with no line through
  // it; A6 runs on over B6 and is stopped by C6, which covers the rest of it.
  function checkRunningTexts() {
    var first = sheets()[0];
    var a5 = cellAt(first, 5, 0), b5 = cellAt(first, 5, 1), d5 = cellAt(first, 5, 3);
    var text = textBox(a5);
    check(text.right > b5.getBoundingClientRect().right, "A5 does not run on past B5");
    check(text.right <= d5.getBoundingClientRect().right, "A5 runs on out of its row");
    same(topAt(b5, 10), a5, "what shows in B5 (A5's text)");
    same(a5.hasAttribute("title"), false, "A5 has a title");
    same(style(a5).borderRightColor, "rgba(0, 0, 0, 0)", "A5's right border");
    same(style(b5).borderRightColor, "rgba(0, 0, 0, 0)", "B5's right border");
    var a6 = cellAt(first, 6, 0), c6 = cellAt(first, 6, 2);
    check(textBox(a6).right > c6.getBoundingClientRect().left, "A6 does not reach C6");
    same(topAt(cellAt(first, 6, 1), 10), a6, "what shows in B6 (A6's text)");
    same(topAt(c6, 2), c6, "what shows at the start of C6 (C6 itself)");
    same(style(c6).position, "relative", "C6's position (above A6's text)");
    same(style(c6).backgroundColor, "rgb(255, 255, 255)", "C6's background");
    same(a6.title, a6.textContent, "A6's title");
    same(c6.textContent, "C6", "C6");
  }

  // The script shows one sheet at a time and follows the address.
  function checkTabs() {
    var s = sheets(), tabs = document.querySelectorAll("nav a");
    check(!s[0].hidden && s[1].hidden, "at first only the first sheet is shown");
    same(tabs[0].className, "on", "the first tab's class");
    location.hash = "#sheet-2";
    window.dispatchEvent(new HashChangeEvent("hashchange"));
    check(s[0].hidden && !s[1].hidden, "after #sheet-2 only the second sheet is shown");
    same(tabs[1].className, "on", "the second tab's class");
    // A fragment that is no valid percent-encoding counts as none.
    location.hash = "#%E0";
    window.dispatchEvent(new HashChangeEvent("hashchange"));
    check(!s[0].hidden && s[1].hidden, "after #%E0 only the first sheet is shown");
    location.hash = "#sheet-2";
    window.dispatchEvent(new HashChangeEvent("hashchange"));
  }

  // The second sheet's thousand rows come in blocks of rows, each block as
  // high as its rows (21px each, the height the page gives it whether the
  // browser has laid it out, or only part of it, or not yet), and its rows
  // laid out fill it exactly, none higher, not even one whose label holds a
  // line break: scrolling never makes the sheet longer or shorter. The rows
  // are in order and the columns lined up throughout.
  function checkBlocks() {
    var second = sheets()[1], blocks = second.querySelectorAll(".rows");
    check(blocks.length > 1, "the second sheet's rows are in " + blocks.length + " block(s)");
    Array.prototype.forEach.call(blocks, function (block, i) {
      var height = block.getBoundingClientRect().height;
      same(height, 21 * block.querySelectorAll("tr").length, "height of block " + (i + 1));
      same(block.querySelector("table").getBoundingClientRect().height, height,
           "height of the rows of block " + (i + 1));
    });
    var broken = cellAt(second, 3, 0);
    same(broken.textContent, "row 3 second line", "A3 of the second sheet (a line break)");
    same(broken.title, "row 3\nsecond line", "A3's title");
    var numbers = Array.prototype.map.call(second.querySelectorAll("tbody th"),
                                           function (th) { return Number(th.textContent); });
    same(numbers.length, 1000, "rows of the second sheet");
    check(numbers.every(function (n, i) { return n === i + 1; }), "rows out of order");
    same(cellAt(second, 1000, 0).textContent, "row 1000", "A1000 of the second sheet");
    var header = second.querySelectorAll("thead th")[2].getBoundingClientRect();
    var last = cellAt(second, 1000, 1).getBoundingClientRect();
    check(header.left === last.left && header.width === last.width,
          "column B of the last block is not under its letter");
  }

  var checks = [checkSheets, checkEscaping, checkFonts, checkValues, checkAlignment,
                checkWidths, checkRunningTexts, checkTabs, checkBlocks];
  checks.forEach(function (run) {
    try {
      run();
    } catch (e) {
      failures.push(run.name + ": " + e);
    }
  });
  var verdict = document.createElement("pre");
  verdict.id = "qpw-verdict";
  verdict.textContent = failures.length ? "FAIL\n" + failures.join("\n") : "PASS";
  document.body.appendChild(verdict);
})();
