#include "writers/html_page.h"

namespace qpwcat::html {

namespace {

// The page is a column: the notebook's title, the list of sheets (written
// last, after every sheet, but shown first through `order`), the sheets.
// Each sheet scrolls in its own box, with the column letters (a table of
// their own) and the row numbers held in view. The tables have a fixed
// layout; a cell's content beyond its column is cut with an ellipsis, but
// a text that runs on (o) shows over the empty cells after it (v: inside
// the text), and the cell that stops it (k) covers the rest. The blocks of
// rows (.rows) are laid out only when in view; the writer gives each the
// height of its rows, 21px a row, and a row is exactly that: th and td are
// 21px high and hold one line of 17px (a fixed line, whatever the font),
// with 3px of padding and border, so no row is ever higher.
constexpr std::string_view kStyle = R"css(
*{box-sizing:border-box}
html{font:14px/1.4 system-ui,"DejaVu Sans",Arial,sans-serif;color:#1e1e1e;background:#fff}
body{margin:0;display:flex;flex-direction:column;min-height:100vh}
header{order:-2;padding:10px 14px 6px}
h1{font-size:17px;margin:0}
header p{margin:2px 0 0;color:#5a5a5a;font-size:12px}
nav{order:-1;position:sticky;top:0;z-index:9;display:flex;flex-wrap:wrap;gap:3px;
padding:6px 14px 0;background:#fff;border-bottom:1px solid #9aa3ad}
nav a{padding:3px 14px;border:1px solid #9aa3ad;border-bottom:none;border-radius:5px 5px 0 0;
background:#e9edf1;color:inherit;text-decoration:none;white-space:pre}
nav a:hover{background:#f6f8fa}
nav a.on{background:#fff;font-weight:bold;margin-bottom:-1px;padding-bottom:4px}
section{padding:8px 14px 14px;scroll-margin-top:44px}
h2{font-size:15px;margin:2px 0 6px;white-space:pre}
.grid{overflow:auto;max-height:calc(100vh - 110px);max-width:100%;width:max-content;
border:1px solid #b4bcc4;font:13px/17px Arial,"Liberation Sans",Helvetica,sans-serif}
table{table-layout:fixed;border-collapse:separate;border-spacing:0}
th,td{border:solid #dadde1;border-width:0 1px 1px 0;padding:1px 4px;height:21px;
white-space:pre;overflow:hidden;text-overflow:ellipsis;vertical-align:bottom}
th{background:#eef1f4;color:#3c4650;font-weight:normal;text-align:center}
.head{position:sticky;top:0;z-index:3}
thead th{border-bottom-color:#b4bcc4}
tbody th{position:sticky;left:0;z-index:1;text-align:right;border-right-color:#b4bcc4}
thead th:first-child{position:sticky;left:0;z-index:4;border-right-color:#b4bcc4}
.rows{content-visibility:auto}
td.o{overflow:visible;text-overflow:clip;border-right-color:transparent}
td.v{border-right-color:transparent}
td.k{position:relative;background:#fff}
.r{text-align:right}.c{text-align:center}
.b{font-weight:bold}.i{font-style:italic}
.u{text-decoration:underline}.x{text-decoration:line-through}
.u.x{text-decoration:underline line-through}
.empty{color:#5a5a5a;font-style:italic}
@media print{nav{display:none}section[hidden]{display:block}
.grid{max-height:none;overflow:visible}.rows{content-visibility:visible}}
)css";

// Shows one sheet at a time: the one named by the address's #sheet-N, else
// the first. Following a tab link changes the address, and so the sheet. A
// fragment that is no valid percent-encoding (#%E0) names no sheet.
constexpr std::string_view kScript = R"js(
(function () {
  var sheets = document.querySelectorAll("section.sheet");
  var tabs = document.querySelectorAll("nav a");
  function fragment() {
    try {
      return decodeURIComponent(location.hash.slice(1));
    } catch (e) {
      return "";
    }
  }
  function show() {
    var wanted = fragment(), k = 0, i;
    for (i = 0; i < sheets.length; i++) if (sheets[i].id === wanted) k = i;
    for (i = 0; i < sheets.length; i++) {
      sheets[i].hidden = i !== k;
      tabs[i].className = i === k ? "on" : "";
    }
  }
  window.addEventListener("hashchange", show);
  show();
})();
)js";

void appendReplacement(std::string &out, char c) {
  switch (c) {
  case '&': out += "&amp;"; break;
  case '<': out += "&lt;"; break;
  case '>': out += "&gt;"; break;
  case '"': out += "&quot;"; break;
  default: out += "\xEF\xBF\xBD"; // U+FFFD
  }
}

bool needsReplacement(char c) {
  auto u = static_cast<unsigned char>(c);
  return c == '&' || c == '<' || c == '>' || c == '"' || (u < 0x20 && c != '\t' && c != '\n') ||
         u == 0x7F;
}

} // namespace

std::string_view styleSheet() { return kStyle; }
std::string_view tabScript() { return kScript; }

void appendEscaped(std::string &out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!needsReplacement(text[i])) continue;
    out.append(text, start, i - start);
    appendReplacement(out, text[i]);
    start = i + 1;
  }
  out.append(text, start, text.size() - start);
}

} // namespace qpwcat::html
