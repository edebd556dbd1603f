#include "run/convert.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "cli/exit_codes.h"
#include "platform/platform.h"
#include "qpw/host/error.h"
#include "qpw/host/formula.h"
#include "qpw/host/notebook.h"
#include "qpw/host/render.h"
#include "qpw/host/text_converter.h"
#include "qpw/host/workbook_format.h"
#include "run/info.h"
#include "writers/writers.h"

namespace qpwcat {

namespace {

using qpw::host::Cell;
using qpw::host::CellKind;
using qpw::host::Notebook;

// A request that does not fit the notebook, such as an unknown sheet.
struct RequestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "-" is standard input. The open may use the threads that will read the
// sheets.
Notebook openNotebook(const std::string &file, const qpw::host::Filter &filter, unsigned threads,
                      bool salvage) {
  if (file == "-") return Notebook::openStandardInput(filter, threads, salvage);
  return Notebook::open(platform::pathOf(file), filter, threads, salvage);
}

// What is whole of a damaged notebook, and where its data ends: "the data
// ends in sheet 3 (Dates) after row 5: the notebook is truncated or
// damaged; readable: sheets 1 to 2 whole and rows 1 to 5 of sheet 3".
std::string damageMessage(const qpw::host::Damage &damage, const std::vector<std::string> &names) {
  const std::string sheet = std::to_string(damage.sheet + 1);
  std::string out = damage.reason;
  if (damage.sheetKept)
    out += " (" + names[damage.sheet] + ") after row " + std::to_string(damage.rows);
  out += ": the notebook is truncated or damaged; readable:";
  if (damage.sheet == 1) out += " sheet 1 whole";
  if (damage.sheet > 1) out += " sheets 1 to " + std::to_string(damage.sheet) + " whole";
  if (damage.sheetKept)
    out += std::string(damage.sheet > 0 ? " and" : "") + " rows 1 to " +
           std::to_string(damage.rows) + " of sheet " + sheet;
  return out;
}

bool isNumber(const std::string &text) {
  return !text.empty() && text.size() < 6 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

std::size_t findSheet(const std::vector<std::string> &names, const std::string &wanted) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == wanted) return i;
  if (isNumber(wanted)) {
    std::size_t n = std::stoul(wanted);
    if (n >= 1 && n <= names.size()) return n - 1;
  }
  std::string known;
  for (const auto &name : names)
    known += (known.empty() ? "" : ", ") + name;
  throw RequestError("no sheet '" + wanted + "' (sheets: " + known + ")");
}

std::vector<std::size_t> selectSheets(const std::vector<std::string> &names, const Options &o) {
  std::vector<std::size_t> picked;
  if (o.allSheets) {
    for (std::size_t i = 0; i < names.size(); ++i)
      picked.push_back(i);
  } else if (o.sheets.empty()) {
    picked.push_back(0);
  } else {
    for (const auto &wanted : o.sheets)
      picked.push_back(findSheet(names, wanted));
  }
  return picked;
}

// What the writers show of a sheet: its used range, up to the last row
// and column that hold a cell, not the whole area its index declares.
qpw::host::SheetInfo usedPart(const qpw::host::SheetInfo &sheet) {
  qpw::host::SheetInfo part = sheet;
  part.rows = sheet.usedRows;
  part.columns.resize(std::min<std::size_t>(sheet.usedColumns, sheet.columns.size()));
  return part;
}

// Whether the output carries formulas: JSON names them, the HTML page shows
// them under the pointer, a workbook holds them live (not with
// --no-formulas), and the other text formats show them with --formulas.
bool carriesFormulas(const Options &o) {
  switch (o.format) {
  case Format::Json:
  case Format::Html: return true;
  case Format::Xlsx: return !o.noFormulas;
  default: return o.formulas;
  }
}

// Whether formula cells show their formula in place of their value.
bool showsFormulas(const Options &o) {
  return o.formulas && o.format != Format::Json && o.format != Format::Xlsx;
}

// Everything one conversion needs, opened once per file.
struct Job {
  Job(const std::string &file, const Options &o, const qpw::host::Filter &filter)
      : options(o), text(o.encoding),
        notebook(openNotebook(file, filter, o.sheetThreads, o.salvage || o.info || o.list)) {
    for (const auto &sheet : notebook.sheets()) {
      names.push_back(text.convert(sheet.name));
      shown.push_back(usedPart(sheet));
    }
    try {
      sheets = selectSheets(names, o);
    } catch (const RequestError &e) {
      // A sheet asked for may be one the damage took.
      if (!notebook.damage()) throw;
      throw qpw::host::Error(qpw::host::Errc::Damaged,
                             e.what() + std::string(": ") +
                                 damageMessage(*notebook.damage(), names));
    }
  }

  void writeSheet(std::size_t index, Writer &writer, Sink &sink, SheetContext context);
  void writeNotebook(const std::string &file, Sink &sink, bool &started, bool severalFiles);
  // Lines for the user about what the writers changed, each naming the file.
  std::vector<std::string> notes;
  qpw::host::FormulaContext formulaNaming();
  // The line that says how many formulas went out as values only.
  void noteUntranslated(const std::string &file, std::vector<std::string> &to) const;

  const Options &options;
  qpw::host::TextConverter text;
  Notebook notebook;
  std::vector<std::string> names;          // UTF-8
  std::vector<qpw::host::SheetInfo> shown; // each sheet's used range
  std::vector<std::size_t> sheets;
  uint64_t cellsWritten = 0;    // cells with a value, in the sheets written so far
  std::size_t untranslated = 0; // formulas of the sheets written that could not be translated
  // The rows written of the sheets asked for, shown on `rows` when given.
  Progress *rows = nullptr;
  std::size_t rowsWritten = 0;
  // A notebook of fewer positions is written before a bar could be read:
  // none is drawn for it, and none flashes before a pipe's output.
  static constexpr std::size_t kRowBarPositions = 100000;
  void showRows(Progress *progress) {
    std::size_t total = 0, positions = 0;
    for (std::size_t index : sheets) {
      total += shown[index].rows;
      positions += std::size_t{shown[index].rows} * shown[index].columns.size();
    }
    if (progress == nullptr || positions < kRowBarPositions) return;
    rows = progress;
    rows->setTotal(total);
  }
  void rowWritten() {
    ++rowsWritten;
    if (rows != nullptr) rows->update(rowsWritten);
  }
};

// How formulas name other sheets: by the names this output gives them. A
// workbook holds only the sheets written, under the names it makes valid
// and unique (as WorkbookWriter gives them, in the same order); a sheet it
// does not hold cannot be named, and a formula naming it is written as its
// value. Where sheet numbers repeat (past 256 sheets) the first is meant.
qpw::host::FormulaContext Job::formulaNaming() {
  std::vector<std::optional<std::string>> byNumber(256);
  const auto &all = notebook.sheets();
  if (options.format == Format::Xlsx) {
    qpw::host::SheetNames given;
    for (std::size_t k = 0; k < sheets.size(); ++k) {
      std::string name = given.add(names[sheets[k]], k);
      auto &slot = byNumber[all[sheets[k]].number];
      if (!slot) slot = std::move(name);
    }
  } else {
    for (std::size_t i = 0; i < all.size(); ++i)
      if (!byNumber[all[i].number]) byNumber[all[i].number] = names[i];
  }
  qpw::host::FormulaContext naming;
  naming.sheetName = [byNumber = std::move(byNumber)](uint8_t n) { return byNumber[n]; };
  naming.convertText = [this](std::string_view s) { return text.convert(s); };
  return naming;
}

void Job::noteUntranslated(const std::string &file, std::vector<std::string> &to) const {
  if (untranslated == 0 || (options.format != Format::Xlsx && !showsFormulas(options))) return;
  to.push_back(file + ": " + std::to_string(untranslated) +
               (untranslated == 1 ? " formula" : " formulas") +
               " could not be translated: written as the stored values");
}

void Job::writeSheet(std::size_t index, Writer &writer, Sink &sink, SheetContext context) {
  context.name = names[index];
  context.index = index;
  context.info = &shown[index];
  std::optional<qpw::host::SheetFormulas> formulas;
  if (carriesFormulas(options) && notebook.sheets()[index].formulaCells > 0) {
    formulas.emplace(notebook, index, formulaNaming());
    untranslated += formulas->untranslated();
    context.formulas = &*formulas;
  }
  writer.beginSheet(sink, context);
  // Each thread that reads a part of the sheet renders its own cells, with
  // its own converter; the writer receives them in order on this thread. A
  // writer that encodes cells by itself has the threads encode them too,
  // and takes whole rows.
  const bool encodes = writer.encodesCells();
  // Each thread counts the cells with a value that it renders.
  std::mutex countersMutex;
  std::vector<std::shared_ptr<uint64_t>> counters;
  const qpw::host::SheetFormulas *shownFormulas =
      showsFormulas(options) ? context.formulas : nullptr;
  auto makeRender = [this, &writer, encodes, &countersMutex, &counters,
                     shownFormulas]() -> Notebook::Render {
    auto own = std::make_shared<qpw::host::TextConverter>(options.encoding);
    auto scratch = std::make_shared<std::string>();
    auto shownText = std::make_shared<std::string>();
    auto count = std::make_shared<uint64_t>(0);
    {
      std::lock_guard lock(countersMutex);
      counters.push_back(count);
    }
    return [own, scratch, shownText, count, &writer, encodes, shownFormulas, raw = options.raw,
            dates = options.dates](const Cell &cell, std::string &out) {
      *count += !cell.empty();
      std::string &text = encodes ? *shownText : out;
      if (encodes) text.clear();
      const qpw::host::DecodedFormula *formula =
          shownFormulas != nullptr ? shownFormulas->find(cell.row, cell.col) : nullptr;
      if (formula != nullptr && formula->ok())
        text += formula->text;
      else if (cell.kind == CellKind::Text)
        text += own->toUtf8(cell.text, *scratch);
      else if (raw)
        qpw::host::appendRaw(text, cell);
      else
        qpw::host::appendFormatted(text, cell, dates);
      if (encodes) writer.encodeCell(cell, text, out);
    };
  };
  if (encodes) {
    notebook.forEachSplitRow(index, options.sheetThreads, makeRender,
                             [&](std::span<const std::string_view> row) {
                               writer.writeRow(sink, row);
                               rowWritten();
                               return true;
                             });
  } else {
    bool any = false;
    notebook.forEachSplit(index, options.sheetThreads, makeRender,
                          [&](const Cell &cell, std::string_view text) {
                            if (cell.col == 0 && any) {
                              writer.endRow(sink);
                              rowWritten();
                            }
                            any = true;
                            writer.cell(cell, text);
                            return true;
                          });
    if (any) {
      writer.endRow(sink);
      rowWritten();
    }
  }
  writer.endSheet(sink);
  for (const auto &count : counters)
    cellsWritten += *count;
}

std::string labelFor(const std::string &file, const std::string &sheet, bool severalFiles,
                     bool severalSheets) {
  if (severalFiles && severalSheets) return file + " [" + sheet + "]";
  if (severalFiles) return file;
  if (severalSheets) return sheet;
  return "";
}

void Job::writeNotebook(const std::string &file, Sink &sink, bool &started, bool severalFiles) {
  if (options.info) {
    sink.write(describe(file, notebook, text, options.format == Format::Json));
    started = true;
    return;
  }
  if (options.list) {
    const bool terminal = options.output.empty() && platform::isTerminal(stdout);
    sink.write(listSheets(file, notebook, text, severalFiles, terminal));
    started = true;
    return;
  }
  std::unique_ptr<Writer> writer = makeWriter(options);
  writer->beginNotebook(sink, {file, notebook.typeName()});
  for (std::size_t index : sheets) {
    SheetContext context;
    context.label = labelFor(file, names[index], severalFiles, sheets.size() > 1);
    context.first = !started;
    writeSheet(index, *writer, sink, context);
    started = true;
  }
  writer->endNotebook(sink);
  for (const auto &note : writer->notes())
    notes.push_back(file + ": " + note);
  noteUntranslated(file, notes);
}

// What the manifest tells of a notebook opened: its generation and the
// sheets to be written.
void describeJob(const Job &job, FileResult &report) {
  report.generation = job.notebook.generation().describe();
  report.sheets = job.sheets.size();
}

// A damaged notebook whose whole part was written or described: its status
// is still the damage's.
void reportDamage(const Job &job, FileResult &report) {
  report.cells = job.cellsWritten;
  const auto &damage = job.notebook.damage();
  if (!damage) return;
  report.exit = kDamaged;
  report.error = damageMessage(*damage, job.names);
  report.salvaged = true;
  report.damagedSheet = damage->sheet + 1;
  report.damagedRows = damage->sheetKept ? damage->rows : 0;
}

// A folder named without -r is no notebook; it may hold some.
bool isFolder(const std::string &file) {
  std::error_code ec;
  return file != "-" && std::filesystem::is_directory(platform::pathOf(file), ec);
}

FileResult folderWithoutR(const std::string &file) {
  return {kUnreadable, file + ": a folder: give -r to read the notebooks under it"};
}

template <typename Body> FileResult guarded(const std::string &file, Body body) {
  try {
    body();
    return {};
  } catch (const qpw::host::Error &e) {
    return {exitFor(e.code()), file + ": " + e.what()};
  } catch (const RequestError &e) {
    return {kUsage, file + ": " + e.what()};
  } catch (const std::bad_alloc &) {
    return {kNoMemory, file + ": out of memory"};
  } catch (const std::system_error &e) {
    // Threads are given up one by one as they fail to start; what is
    // left is a lack of memory or of other resources of the system.
    return {kNoMemory, file + ": out of memory or other resources (" + e.what() + ")"};
  }
}

// Runs `body` and turns what it throws into the file's result; the manifest's
// facts that `body` gathered into `report` are kept either way.
template <typename Body>
FileResult guarded(const std::string &file, FileResult &report, Body body) {
  FileResult result = guarded(file, body);
  if (result.exit != kOk || !report.salvaged) {
    report.exit = result.exit;
    report.error = std::move(result.error);
    report.salvaged = false;
  } else {
    report.error = file + ": " + report.error;
  }
  return std::move(report);
}

} // namespace

std::vector<qpw::host::OutputName>
FolderNames::Turn::claim(const std::string &file, const std::string &subfolder,
                         const std::vector<qpw::host::OutputSheet> &sheets,
                         const std::string &extension) {
  std::unique_lock lock(names_.mutex_);
  names_.turn_.wait(lock, [&] { return names_.next_ == order_; });
  std::string key = subfolder;
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto claimed = names_.names_[key].claim(file, sheets, extension);
  claimed_ = true;
  names_.pass(order_);
  return claimed;
}

FolderNames::Turn::~Turn() {
  if (claimed_) return;
  std::lock_guard lock(names_.mutex_);
  names_.pass(order_);
}

void FolderNames::pass(std::size_t order) {
  done_[order] = true;
  while (next_ < done_.size() && done_[next_])
    ++next_;
  turn_.notify_all();
}

Converter::Converter(const Options &options, const qpw::host::Filter &filter, bool severalFiles)
    : options_(options), filter_(filter), severalFiles_(severalFiles),
      names_(options.files.size()) {
  for (const auto &file : options.files)
    if (FileId id; fileId(file, id)) inputs_.insert(id);
}

bool Converter::isInput(const std::string &path) const {
  FileId id;
  return fileId(path, id) && inputs_.count(id) > 0;
}

FileResult Converter::toSink(const std::string &file, Sink &sink, bool &started) {
  if (isFolder(file)) return folderWithoutR(file);
  off_t mark = sink.mark();
  bool before = started;
  FileResult report;
  FileResult result = guarded(file, report, [&] {
    Job job(file, options_, filter_);
    describeJob(job, report);
    job.showRows(rows_);
    job.writeNotebook(file, sink, started, severalFiles_);
    report.notes = std::move(job.notes);
    reportDamage(job, report);
  });
  if (result.exit != kOk && !result.salvaged) {
    sink.rollback(mark);
    if (mark >= 0) started = before;
  }
  return result;
}

// A folder that cannot take the files fails this notebook only; the
// others may still fit.
FileResult Converter::toFolder(std::size_t order, const std::filesystem::path &dir) {
  try {
    return writeIntoFolder(order, dir);
  } catch (const OutputError &e) {
    return {kOutputFailed, e.what()};
  }
}

// One file per notebook, or for CSV and TSV with several sheets one per
// sheet. Each is closed once written, so that a notebook of a thousand
// sheets holds one file open, and all are renamed into place only once
// every one is written.
FileResult Converter::writeIntoFolder(std::size_t order, const std::filesystem::path &top) {
  const std::string &file = options_.files[order];
  const std::string &subfolder = options_.subfolders[order];
  const std::filesystem::path dir = subfolder.empty() ? top : top / platform::pathOf(subfolder);
  FolderNames::Turn turn(names_, order);
  if (isFolder(file)) return folderWithoutR(file);
  std::vector<std::string> notes;
  FileResult report;
  FileResult result = guarded(file, report, [&] {
    Job job(file, options_, filter_);
    describeJob(job, report);
    job.showRows(rows_);
    const std::string ext = options_.info || options_.list ? "txt" : extensionOf(options_.format);
    bool delimited = options_.format == Format::Csv || options_.format == Format::Tsv;
    bool perSheet = !options_.info && !options_.list && delimited && job.sheets.size() > 1;
    std::vector<qpw::host::OutputSheet> wanted;
    if (perSheet)
      for (std::size_t index : job.sheets)
        wanted.push_back({job.names[index], static_cast<uint32_t>(index + 1)});
    std::vector<qpw::host::OutputName> names = turn.claim(file, subfolder, wanted, ext);
    for (const auto &name : names) {
      const std::string target = platform::utf8Of(dir / platform::pathOf(name.name));
      if (isInput(target)) throw RequestError("its output " + target + " is one of the inputs");
      if (name.renamed)
        notes.push_back(file + ": " + name.plain + " is another output of this run: written as " +
                        name.name);
    }
    std::vector<std::unique_ptr<AtomicFile>> outputs;
    if (!subfolder.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      if (!std::filesystem::is_directory(dir))
        throw OutputError("cannot write into " + platform::utf8Of(dir) +
                          (ec ? ": " + ec.message() : std::string()));
    }
    auto open = [&](std::size_t i) {
      outputs.push_back(std::make_unique<AtomicFile>(dir / platform::pathOf(names[i].name)));
      return Sink(outputs.back()->stream(), platform::utf8Of(outputs.back()->target()), true,
                  outputs.back()->tempPath());
    };
    if (perSheet) {
      for (std::size_t i = 0; i < job.sheets.size(); ++i) {
        Sink sink = open(i);
        job.writeSheet(job.sheets[i], *makeWriter(options_), sink, SheetContext{});
        outputs.back()->finish();
      }
      job.noteUntranslated(file, notes);
    } else {
      Sink sink = open(0);
      bool started = false;
      job.writeNotebook(file, sink, started, false);
      notes.insert(notes.end(), job.notes.begin(), job.notes.end());
    }
    for (auto &out : outputs) {
      out->commit();
      report.outputs.push_back(platform::utf8Of(out->target()));
    }
    reportDamage(job, report);
  });
  if (result.exit == kOk || result.salvaged) result.notes = std::move(notes);
  return result;
}

} // namespace qpwcat
