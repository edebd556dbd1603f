/*
 * Turns the command line into an Options value that the converter can use without checking it
 * again. CLI11 fills the fields and refuses malformed values during the parse; checkOptions then
 * settles what depends on several options at once, such as the default format. A result of -1
 * means go on, and any other value is the exit status to end with. The checks rely on the parse
 * having succeeded, so they run after it.
 */
#include "cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "exit_codes.h"
#include "qpw/host/filter.h"
#include "text_converter.h"

namespace qpwcat {

namespace {

const char *const kFooter = R"(
Without --raw, values are shown as the notebook's formats show them
(fixed, currency, percent, scientific, dates and times); with it, as stored.
CSV lines end with LF (CRLF with --crlf). When several sheets or files go
to one CSV or TSV stream, each is introduced by a line "==> FILE [SHEET] <==";
the table puts the name above each table, Markdown a heading.
With -o FOLDER, each notebook gets FOLDER/NAME.EXT, and CSV or TSV with
several sheets one FOLDER/NAME.SHEET.EXT per sheet.

Exit status:
  0  success
  1  the output could not be written
  2  usage error (bad option, unknown encoding or sheet)
  3  a file could not be read (missing, a folder, no permission, 4 GiB or more)
  4  not a notebook of this format (or another version of the format)
  5  a password-protected notebook
  6  a truncated or damaged notebook
With several files the others are still converted; the status is the
highest one met.)";

// The keys serve twice: as the values -f accepts and as the lookup in checkOptions. IsMember
// compares them exactly, so "CSV" is refused while "csv" is taken.
const std::map<std::string, Format> kFormats = {{"table", Format::table}, {"csv", Format::csv},
                                                {"tsv", Format::tsv},     {"json", Format::json},
                                                {"md", Format::md},       {"html", Format::html}};

std::string versionText() {
  return std::string("qpwcat ") + QPWCAT_VERSION + "\nfilter built " +
         qpw::host::Filter::linked().buildStamp();
}

int usage(const std::string &message) {
  std::fprintf(stderr, "qpwcat: %s\nTry 'qpwcat --help' for more information.\n", message.c_str());
  return kUsage;
}

// The options are bound by reference, so o and format must outlive the parse. The format stays
// text because an empty string later means that -f was not given.
void addOptions(CLI::App &app, Options &o, std::string &format) {
  app.add_option("-f,--format", format,
                 "table, csv, tsv, json, md or html (default: table on a terminal, csv otherwise)")
      ->check(CLI::IsMember(kFormats));
  app.add_flag("--raw", o.raw, "write values as stored, without display formatting");
  // The transformer replaces the name with its enum value before CLI11 converts it into o.dates;
  // case is ignored, so "ISO" works too.
  app.add_option("--dates", o.dates,
                 "iso: write dates and times as ISO 8601 (2014-02-19, 13:37:38, "
                 "2014-02-19T13:37:38) instead of as their format shows them")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, qpw::host::DateStyle>{{"iso", qpw::host::DateStyle::iso},
                                                      {"shown", qpw::host::DateStyle::formatted}},
          CLI::ignore_case))
      ->type_name("iso|shown");
  // Without allow_extra_args(false) a vector option would go on taking values, and in "-s Sales
  // a.wb1" the file would be read as a second sheet.
  auto *sheet = app.add_option("-s,--sheet", o.sheets,
                               "the sheet NAME or NUMBER (from 1) to write; repeatable")
                    ->allow_extra_args(false)
                    ->type_name("NAME|NUMBER");
  auto *all = app.add_flag("--all-sheets", o.allSheets, "write every sheet (default: the first)");
  // Giving both makes the parse throw, which ends in usage().
  sheet->excludes(all);
  app.add_option("-o,--output", o.output,
                 "write to FILE (atomically) or into FOLDER instead of standard output")
      ->type_name("FILE|FOLDER");
  app.add_flag("--info", o.info,
               "describe the notebooks: sheets, dimensions, cell counts, fonts, user formats");
  app.add_option("-j,--jobs", o.jobs, "convert N files in parallel (0: one per processor)")
      ->check(CLI::Range(0u, 1024u))
      ->type_name("N");
  app.add_option("--encoding", o.encoding, "the encoding of the notebook's text (default CP1252)")
      ->type_name("NAME");
  app.add_flag("--crlf", o.crlf, "end CSV and TSV lines with CRLF");
  app.add_flag("--progress,!--no-progress", o.progress,
               "show a progress bar on a terminal (default)");
  app.add_option("--filter", o.filterLibrary,
                 "read through the filter library LIB instead of the built-in one")
      ->type_name("LIB");
  app.add_option("FILE", o.files, "notebooks to read; - for standard input")->type_name("FILE");
}

// An existing folder counts with or without a slash, a folder still to be made only with one:
// "out/" names a folder, "out" a file until the folder exists. The error_code overload keeps a
// failing lookup from throwing.
bool namesFolder(const std::string &output) {
  std::error_code ec;
  return !output.empty() && (std::filesystem::is_directory(output, ec) || output.back() == '/');
}

int checkOptions(Options &o, const std::string &format) {
  if (o.files.empty()) return usage("no FILE given");
  if (format.empty())
    o.format = isatty(STDOUT_FILENO) && o.output.empty() ? Format::table : Format::csv;
  else
    o.format = kFormats.at(format);
  // A page shows the whole notebook unless sheets are asked for.
  if (o.format == Format::html && o.sheets.empty()) o.allSheets = true;
  if (o.format == Format::html && !o.info && o.files.size() > 1 && !namesFolder(o.output))
    return usage("html writes one page per notebook: give -o FOLDER for several files");
  // The converter is built only for its constructor's check: an unknown encoding ends here as a
  // usage error, before a notebook is opened.
  try {
    TextConverter check(o.encoding);
  } catch (const std::invalid_argument &e) {
    return usage(e.what());
  }
  // hardware_concurrency may return 0 when the count is unknown; max keeps at least one job.
  if (o.jobs == 0) o.jobs = std::max(1u, std::thread::hardware_concurrency());
  return -1;
}

} // namespace

int parseCommandLine(int argc, char **argv, Options &o) {
  CLI::App app{"qpwcat: reads notebooks of the spreadsheet \"Quattro Pro for Windows\" (.wb1)\n"
               "and writes their sheets as a table, CSV, TSV, JSON, Markdown or an HTML page.",
               "qpwcat"};
  std::string format;
  addOptions(app, o, format);
  app.set_version_flag("--version", versionText());
  app.footer(kFooter);
  // The help and version exceptions derive from ParseError, so their handlers must come first.
  // Their app.exit prints the text and returns 0; other errors go through usage() so that the
  // status is kUsage and not one of CLI11's own codes.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    return usage(e.what());
  }
  return checkOptions(o, format);
}

} // namespace qpwcat
