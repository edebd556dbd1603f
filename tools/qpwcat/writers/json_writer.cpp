// JSON: one object per notebook, written as it is read, one line per row:
//   {"file": ..., "type": ..., "sheets": [
//   {"name": ..., "number": ..., "columns": [{"name": "A", "width": 9}, ...], "rows": [
//   [cell, cell, ...],
//   ...]}]}
// A cell is null when empty, else {"type": "integer"|"number"|"text",
// "value": ..., "text": the rendered text (not with --raw), "format": the
// display kind when not general, "style": alignment and font attributes
// when they differ from the plain ones, "formula": the formula of a
// formula cell in today's syntax, or "formula_error": why it could not be
// translated}. Non-finite numbers have the value null and their name as
// text.
#include <cmath>
#include <nlohmann/json.hpp>

#include "output/visible_text.h"
#include "qpwfilter/qpwfilter.h"
#include "writers/json_writer.h"

namespace qpwcat {

namespace {

using Json = nlohmann::ordered_json;

// What may reach a terminal holds no control character: C0 controls are
// JSON's own escapes, DEL and C1 controls ours.
std::string dump(const Json &value) {
  return escapeDelAndC1(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

const char *formatName(uint16_t kind) {
  static const char *const names[] = {"general", "currency", "percent", "scientific",
                                      "fixed",   "user",     "date",    "time"};
  return kind < 8 ? names[kind] : "general";
}

Json styleOf(const qpw::host::Cell &cell) {
  Json style = Json::object();
  uint16_t plain = cell.kind == qpw::host::CellKind::Text ? VW_ALIGN_LEFT : VW_ALIGN_RIGHT;
  if (cell.align != plain)
    style["align"] = cell.align == VW_ALIGN_CENTRE  ? "centre"
                     : cell.align == VW_ALIGN_RIGHT ? "right"
                                                    : "left";
  if (cell.attrs & VW_ATTR_BOLD) style["bold"] = true;
  if (cell.attrs & VW_ATTR_ITALIC) style["italic"] = true;
  if (cell.attrs & VW_ATTR_UNDERLINE) style["underline"] = true;
  if (cell.attrs & VW_ATTR_STRIKEOUT) style["strikeout"] = true;
  return style;
}

Json cellJson(const qpw::host::Cell &cell, std::string_view text, bool raw) {
  using qpw::host::CellKind;
  if (cell.kind == CellKind::Empty) return nullptr;
  Json out = Json::object();
  if (cell.kind == CellKind::Text) {
    out["type"] = "text";
    out["value"] = std::string(text);
  } else {
    bool integer = cell.kind == CellKind::Integer;
    bool finite = integer || std::isfinite(cell.number);
    out["type"] = integer ? "integer" : "number";
    if (integer)
      out["value"] = cell.integer;
    else if (finite)
      out["value"] = cell.number;
    else
      out["value"] = nullptr;
    if (!raw || !finite) out["text"] = std::string(text);
    if (cell.display.kind != VW_DISPLAY_GENERAL) out["format"] = formatName(cell.display.kind);
  }
  Json style = styleOf(cell);
  if (!style.empty()) out["style"] = std::move(style);
  return out;
}

class JsonWriter : public Writer {
public:
  explicit JsonWriter(bool raw) : raw_(raw) {}

  void beginNotebook(Sink &out, const NotebookContext &notebook) override {
    out.write("{\"file\":" + dump(notebook.file) + ",\"type\":" + dump(notebook.typeName) +
              ",\"sheets\":[");
    firstSheet_ = true;
  }

  void beginSheet(Sink &out, const SheetContext &sheet) override {
    Json columns = Json::array();
    for (const auto &c : sheet.info->columns)
      columns.push_back({{"name", c.name}, {"width", c.width}});
    out.write(std::string(firstSheet_ ? "\n" : ",\n") + "{\"name\":" + dump(sheet.name) +
              ",\"number\":" + std::to_string(sheet.index + 1) + ",\"columns\":" + dump(columns) +
              ",\"rows\":[");
    firstSheet_ = false;
    firstRow_ = true;
    formulas_ = sheet.formulas;
    row_ = Json::array();
  }

  void cell(const qpw::host::Cell &cell, std::string_view text) override {
    Json value = cellJson(cell, text, raw_);
    if (const qpw::host::DecodedFormula *f =
            formulas_ != nullptr ? formulas_->find(cell.row, cell.col) : nullptr;
        f != nullptr && value.is_object()) {
      if (f->ok())
        value["formula"] = f->text;
      else
        value["formula_error"] = f->error->describe();
    }
    row_.push_back(std::move(value));
  }

  void endRow(Sink &out) override {
    out.write((firstRow_ ? "\n" : ",\n") + dump(row_));
    firstRow_ = false;
    row_ = Json::array();
  }

  void endSheet(Sink &out) override { out.write("]}"); }
  void endNotebook(Sink &out) override { out.write("]}\n"); }

private:
  bool raw_;
  const qpw::host::SheetFormulas *formulas_ = nullptr; // the current sheet's
  bool firstSheet_ = true;
  bool firstRow_ = true;
  Json row_;
};

} // namespace

std::unique_ptr<Writer> makeJsonWriter(bool raw) { return std::make_unique<JsonWriter>(raw); }

} // namespace qpwcat
