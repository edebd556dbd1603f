/*
 * Turns the writer calls into calls on the host library's workbook, and its WorkbookError into
 * OutputError with the sink or sheet named. beginNotebook opens the book, beginSheet and cell fill
 * it, and endNotebook closes it and collects the notes. That order is required, since book_ holds
 * nothing before beginNotebook. Without QPW_HAVE_XLSX only a factory that throws is built.
 */
#include "writers/xlsx_writer.h"

#include <optional>
#include <vector>

#ifdef QPW_HAVE_XLSX
#include "qpw/host/workbook.h"
#endif

namespace qpwcat {

#ifdef QPW_HAVE_XLSX

namespace {

class XlsxWriter : public Writer {
public:
  explicit XlsxWriter(qpw::host::WorkbookOptions options) : options_(options) {}

  void beginNotebook(Sink &out, const NotebookContext &) override {
    output_ = out.name();
    std::filesystem::path file = out.file();
    // An empty path means the sink has no file to open by name, so the spool supplies one.
    if (file.empty()) {
      spool_.emplace();
      file = spool_->path();
    }
    book_.emplace(file, options_);
  }

  void beginSheet(Sink &, const SheetContext &sheet) override {
    std::vector<uint32_t> widths;
    for (const auto &column : sheet.info->columns)
      widths.push_back(column.width);
    guard(sheet.name, [&] { book_->beginSheet(sheet.name, widths); });
    // Borrowed, not owned: the formulas must stay alive while this sheet's cells are written.
    formulas_ = sheet.formulas;
  }

  void cell(const qpw::host::Cell &cell, std::string_view text) override {
    try {
      const qpw::host::DecodedFormula *f =
          formulas_ != nullptr ? formulas_->find(cell.row, cell.col) : nullptr;
      // A formula that is not ok() falls through to the plain cell, so its value is still written.
      if (f != nullptr && f->ok())
        book_->formula(cell, text, f->text);
      else
        book_->cell(cell, text);
    } catch (const qpw::host::WorkbookError &e) {
      throw OutputError("cannot write " + output_ + ": " + e.what());
    }
  }

  void endRow(Sink &) override {}

  void endNotebook(Sink &out) override {
    try {
      QuietStderr quiet;
      // Closing comes before copyTo and notes(), so the spool holds the finished workbook when it
      // is copied.
      book_->close();
    } catch (const qpw::host::WorkbookError &e) {
      throw OutputError("cannot write " + out.name() + ": " + e.what());
    }
    if (spool_) spool_->copyTo(out);
    notes_ = book_->notes();
  }

  std::vector<std::string> notes() const override { return notes_; }

private:
  template <typename Body> void guard(const std::string &sheet, Body body) {
    try {
      QuietStderr quiet; // a worksheet's temporary file may fail to open
      body();
    } catch (const qpw::host::WorkbookError &e) {
      throw OutputError("cannot write sheet '" + sheet + "': " + e.what());
    }
  }

  qpw::host::WorkbookOptions options_;
  std::string output_;                                 // the sink's name, for messages
  const qpw::host::SheetFormulas *formulas_ = nullptr; // the current sheet's
  std::vector<std::string> notes_;
  std::optional<SpoolFile> spool_; // declared before book_: destroyed after it
  std::optional<qpw::host::WorkbookWriter> book_;
};

} // namespace

bool xlsxAvailable() { return true; }

std::unique_ptr<Writer> makeXlsxWriter(const Options &options) {
  return std::make_unique<XlsxWriter>(qpw::host::WorkbookOptions{options.raw, options.dates});
}

#else

bool xlsxAvailable() { return false; }

std::unique_ptr<Writer> makeXlsxWriter(const Options &) {
  throw OutputError("this qpwcat was built without workbook output (libxlsxwriter)");
}

#endif

} // namespace qpwcat
