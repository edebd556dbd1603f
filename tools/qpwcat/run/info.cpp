/*
 * Builds the strings that describe a notebook. Each sheet is first reduced to a SheetSummary;
 * describe hands these, in sheet order, to a text or a JSON formatter, which reads damage, fonts
 * and user formats from the notebook itself. listSheets uses the same summaries without the
 * formula counts and writes one line of fields per sheet. Sheet names are converted once, in the
 * summary, and each output form then applies its own escaping. Nothing is printed here: the
 * callers get the finished text.
 */
#include "run/info.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "output/visible_text.h"
#include "qpw/host/formula.h"
#include "qpwfilter/qpwfilter.h"

namespace qpwcat {

namespace {

struct SheetSummary {
  std::string name;
  std::size_t columns = 0;
  std::size_t rows = 0;
  std::size_t cells = 0; // not empty
  std::string range;     // A1:C11, empty for an empty sheet
  // Both stay 0 when the formulas were not asked for, so 0 does not prove that a sheet has none.
  std::size_t formulas = 0, untranslated = 0;
};

// The sheets' names as the other formats write them, for formulas that
// name other sheets.
qpw::host::FormulaContext namingOf(qpw::host::Notebook &notebook, qpw::host::TextConverter &text) {
  // Indexed by the sheet's number, not by its position in sheets(); 256 slots cover every uint8_t
  // the lookup can be given. When two sheets share a number the first keeps it, and a number
  // without a sheet stays nullopt.
  std::vector<std::optional<std::string>> byNumber(256);
  for (const auto &sheet : notebook.sheets())
    if (!byNumber[sheet.number]) byNumber[sheet.number] = text.convert(sheet.name);
  qpw::host::FormulaContext naming;
  naming.sheetName = [byNumber = std::move(byNumber)](uint8_t n) { return byNumber[n]; };
  // The converter is captured by reference, while the name table above is moved into its closure:
  // the context may outlive this function but not `text`.
  naming.convertText = [&text](std::string_view s) { return text.convert(s); };
  return naming;
}

// `index` must be a valid position in sheets(). Formulas are optional because counting them builds
// a SheetFormulas for the sheet and, each time, the name table of the whole notebook.
SheetSummary summarize(qpw::host::Notebook &notebook, std::size_t index,
                       qpw::host::TextConverter &text, bool withFormulas) {
  const qpw::host::SheetInfo &info = notebook.sheets()[index];
  SheetSummary s;
  s.name = text.convert(info.name);
  s.columns = info.columns.size();
  s.rows = info.rows;
  notebook.sheet(index).forEach([&](const qpw::host::Cell &cell) {
    // The bool adds 0 or 1, so an empty cell that is visited leaves the count alone.
    s.cells += !cell.empty();
    return true;
  });
  // back() needs at least one column, so a sheet without rows or columns keeps an empty range.
  // With 40 rows and a last column named AB the range is A1:AB40.
  if (s.rows > 0 && s.columns > 0)
    s.range = "A1:" + info.columns.back().name + std::to_string(s.rows);
  if (withFormulas && info.formulaCells > 0) {
    const qpw::host::SheetFormulas formulas(notebook, index, namingOf(notebook, text));
    s.formulas = formulas.entries().size();
    s.untranslated = formulas.untranslated();
  }
  return s;
}

// Each word brings its own leading space, so the result can follow the size directly: "12pt bold
// italic", or plain "12pt" when no attribute is set.
std::string attrNames(uint16_t attrs) {
  std::string out;
  if (attrs & VW_ATTR_BOLD) out += " bold";
  if (attrs & VW_ATTR_ITALIC) out += " italic";
  if (attrs & VW_ATTR_UNDERLINE) out += " underline";
  if (attrs & VW_ATTR_STRIKEOUT) out += " strikeout";
  return out;
}

// Every count but 1 takes the "s", 0 included: "0 cells", "1 sheet". Only words with a regular
// plural fit.
std::string plural(std::size_t n, const char *word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// "130 (the first 128 listed)" when the notebook holds more than are listed.
std::string listed(std::size_t count, std::size_t shown) {
  std::string out = std::to_string(count);
  if (shown < count) out += " (the first " + std::to_string(shown) + " listed)";
  return out;
}

std::string asText(const std::string &file, qpw::host::Notebook &notebook,
                   const std::vector<SheetSummary> &sheets, qpw::host::TextConverter &text) {
  // The text goes to a terminal as often as not: its names are shown, not
  // sent, whatever control characters they hold.
  std::string out = visible(file) + ": " + notebook.typeName() + " notebook, " +
                    plural(sheets.size(), "sheet") + "\n";
  out += "  generation: " + notebook.generation().describe() + "\n";
  // A damaged notebook is described as far as it is readable.
  if (const auto &damage = notebook.damage()) {
    out += "  damaged: " + damage->reason;
    // The row count is used only if part of the damaged sheet was kept; otherwise the reason
    // stands alone.
    if (damage->sheetKept) out += ", after row " + std::to_string(damage->rows) + " of it";
    out += "; the sheets below are what is readable\n";
  }
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const SheetSummary &s = sheets[i];
    // Parts that are empty or zero drop out with their punctuation. Three columns, 11 rows, 20
    // cells and 4 formulas, one of them untranslated, end as "3 columns x 11 rows (A1:C11), 20
    // cells, 4 formulas (1 not translated)".
    out += "  sheet " + std::to_string(i + 1) + ": " + visible(s.name) + ", " +
           plural(s.columns, "column") + " x " + plural(s.rows, "row") +
           (s.range.empty() ? "" : " (" + s.range + ")") + ", " + plural(s.cells, "cell") +
           (s.formulas == 0 ? "" : ", " + plural(s.formulas, "formula")) +
           (s.untranslated == 0 ? "" : " (" + std::to_string(s.untranslated) + " not translated)") +
           "\n";
  }
  out += "  fonts: " + listed(notebook.fontCount(), notebook.fonts().size()) + "\n";
  for (std::size_t i = 0; i < notebook.fonts().size(); ++i) {
    const auto &font = notebook.fonts()[i];
    // The face is converted first and made visible second, so that control characters coming out
    // of the conversion are shown too.
    out += "    " + std::to_string(i + 1) + ": " + visible(text.convert(font.face)) + " " +
           std::to_string(font.size) + "pt" + attrNames(font.attrs) + "\n";
  }
  out +=
      "  user formats: " + listed(notebook.userFormatCount(), notebook.userFormats().size()) + "\n";
  for (const auto &format : notebook.userFormats())
    out += "    " + std::to_string(format.id) + ": " + visible(text.convert(format.text)) + "\n";
  return out;
}

// The object is an ordered_json, which keeps its keys as inserted: moving an assignment below
// moves the key in the output. Names go in without visible(), since escaping is left to the dump
// at the end.
std::string asJson(const std::string &file, qpw::host::Notebook &notebook,
                   const std::vector<SheetSummary> &sheets, qpw::host::TextConverter &text) {
  using Json = nlohmann::ordered_json;
  const qpw::host::Generation &generation = notebook.generation();
  Json out = {{"file", file},
              {"type", notebook.typeName()},
              {"generation",
               {{"version", generation.version},
                {"compound", generation.compound},
                {"description", generation.describe()}}}};
  Json list = Json::array();
  for (const auto &s : sheets)
    list.push_back({{"name", s.name},
                    {"columns", s.columns},
                    {"rows", s.rows},
                    {"cells", s.cells},
                    {"formulas", s.formulas},
                    {"untranslatedFormulas", s.untranslated}});
  out["sheets"] = list;
  // The key exists only for a damaged notebook. The sheet is raised by one to count from 1, and
  // rowsKept is 0 when nothing of that sheet was kept.
  if (const auto &damage = notebook.damage())
    out["damage"] = {{"reason", damage->reason},
                     {"sheet", damage->sheet + 1},
                     {"rowsKept", damage->sheetKept ? damage->rows : 0}};
  Json fonts = Json::array();
  for (const auto &font : notebook.fonts())
    fonts.push_back({{"face", text.convert(font.face)},
                     {"size", font.size},
                     {"bold", (font.attrs & VW_ATTR_BOLD) != 0},
                     {"italic", (font.attrs & VW_ATTR_ITALIC) != 0},
                     {"underline", (font.attrs & VW_ATTR_UNDERLINE) != 0},
                     {"strikeout", (font.attrs & VW_ATTR_STRIKEOUT) != 0}});
  out["fonts"] = fonts;
  // This may be larger than the length of the array above, which holds only the listed fonts.
  out["fontCount"] = notebook.fontCount();
  Json formats = Json::array();
  for (const auto &format : notebook.userFormats())
    formats.push_back({{"id", format.id}, {"text", text.convert(format.text)}});
  out["userFormats"] = formats;
  out["userFormatCount"] = notebook.userFormatCount();
  // JSON escapes C0 controls itself; DEL and C1 controls, which a terminal
  // may take as the start of an escape, are escaped here.
  return escapeDelAndC1(out.dump(-1, ' ', false, Json::error_handler_t::replace)) + "\n";
}

// A name in a tab-separated line: tabs, line breaks and backslashes are
// written \t, \n, \r and \\ so that each sheet stays one line of fields.
// A file's path on Windows keeps its backslashes, which separate its
// folders there, as the system writes them (no Windows name holds a
// backslash, a tab or a line break).
std::string field(const std::string &text, bool path = false) {
  // False only for a path where the system's separator is the backslash; a sheet named a\b becomes
  // a\\b on every system.
  const bool backslashes = !path || std::filesystem::path::preferred_separator != '\\';
  std::string out;
  for (char c : text) {
    if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\\' && backslashes)
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

} // namespace

std::string listSheets(const std::string &file, qpw::host::Notebook &notebook,
                       qpw::host::TextConverter &text, bool withFile, bool terminal) {
  // field() comes before visible(), so a tab within a name is already written as \t when visible()
  // sees it. The tabs between fields are added afterwards and pass through neither.
  auto shown = [terminal](const std::string &name, bool path) {
    return terminal ? visible(field(name, path)) : field(name, path);
  };
  std::string out;
  for (std::size_t i = 0; i < notebook.sheets().size(); ++i) {
    SheetSummary s = summarize(notebook, i, text, false);
    if (withFile) out += shown(file, true) + "\t";
    // An empty range still gets its tabs, so each line has four fields, or five with the file.
    out += std::to_string(i + 1) + "\t" + shown(s.name, false) + "\t" + s.range + "\t" +
           std::to_string(s.cells) + "\n";
  }
  return out;
}

std::string describe(const std::string &file, qpw::host::Notebook &notebook,
                     qpw::host::TextConverter &text, bool json) {
  std::vector<SheetSummary> sheets;
  for (std::size_t i = 0; i < notebook.sheets().size(); ++i)
    sheets.push_back(summarize(notebook, i, text, true));
  return json ? asJson(file, notebook, sheets, text) : asText(file, notebook, sheets, text);
}

} // namespace qpwcat
