/*
 * Turns the command line into a complete Options value, or into a message and an exit status.
 * CLI11 only collects the words; values that need checking are kept as text in Given and converted
 * afterwards, which gives the errors one wording. The later steps build on each other: values
 * first, then the format, then folders expanded into files, then the rules that depend on the
 * number of files, and thread counts last. The int results share one convention: -1 means go on,
 * and zero or more is the status to end with.
 */
#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/help.h"
#include "cli/version.h"
#include "output/folders.h"
#include "output/visible_text.h"
#include "platform/platform.h"
#include "qpw/host/filter.h"
#include "qpw/host/text_converter.h"
#include "writers/xlsx_writer.h"

namespace qpwcat {

namespace {

const char *const kDescription =
    "Reads notebooks of the spreadsheet \"Quattro Pro for Windows\" (.wb1-.wb3, .qpw)\n"
    "and writes their sheets as a table, CSV, TSV, JSON, Markdown, an HTML page or an\n"
    "xlsx workbook.";

// parseCommandLine appends the platform's own note to this text. The statuses and naming rules
// described here are carried out elsewhere, so a change there needs the same change here.
const char *const kFooter =
    R"(Files read: .wb1 and .wb2 notebooks (a record stream with version word
0x1001 or 0x1002), .wb3 notebooks (a compound document whose stream
PerfectOffice_MAIN holds one, version word 0x1007) and .qpw notebooks (the
latest generation, stream NativeContent_MAIN, read by its own filter),
whatever their names. Of a .qpw, alignment, borders, colours, italic and
underline, user formats and formula text are not carried over. Refused:
other compound documents and other version words (status 4); damaged
compound documents and damaged .qpw records (status 6).

Without --raw, values are shown as the notebook's formats show them
(fixed, currency, percent, scientific, dates and times); with it, as stored.
CSV lines end with LF (CRLF with --crlf). When several sheets or files go
to one CSV or TSV stream, each is introduced by a line "==> FILE [SHEET] <==";
the table puts the name above each table, Markdown a heading. On a terminal
the table is split into blocks of columns that fit its width.
With -o FOLDER, each notebook gets FOLDER/NAME.EXT, every sheet unless -s,
and CSV or TSV with several sheets one FOLDER/NAME.SHEET.EXT per sheet:
NAME is the file name without its last extension, SHEET the sheet name
with control characters and / \ : * ? " < > | made "_". A name that
another output in the same folder already has (letter case ignored) gets
"~N" before its extension (N: the sheet number, 2 for a whole notebook,
or the next free number); a line says so. A FOLDER among the FILEs, with
-r or -o FOLDER/, stands for the notebooks under it: files named .wb1,
.wb2, .wb3 or .qpw, and any other file that starts as one; their outputs
keep the subfolders they were found in (not with --flat). Several
notebooks into one file: only to standard output (-o NAME then needs
NAME/). -o FILE replaces the file atomically, keeping its permissions (a
link is replaced, not followed); an output that is one of the inputs is
refused.
xlsx writes one workbook per notebook, every sheet unless -s, with the
numbers, their formats, bold, italic, underline and strikeout (not font
faces or sizes), alignment and column widths: to -o FILE.xlsx (which
implies -f xlsx), -o FOLDER/ or a redirected standard output.

Exit status:
  0  success
  1  the output could not be written
  2  usage error (bad option, unknown encoding or sheet)
  3  a file could not be read (missing, a folder, no permission, 4 GiB or more)
  4  not a notebook of this format (or a generation not read)
  5  a password-protected notebook
  6  a truncated or damaged notebook
  7  out of memory
With several files the others are still converted; the status is the
highest one met.)";

// Keys are lower case because checkValues lowers the given name before looking it up; a key with a
// capital could not be matched.
const std::map<std::string, Format> kFormats = {
    {"table", Format::Table}, {"csv", Format::Csv},   {"tsv", Format::Tsv},  {"json", Format::Json},
    {"md", Format::Md},       {"html", Format::Html}, {"xlsx", Format::Xlsx}};

const std::map<std::string, qpw::host::DateStyle> kDateStyles = {
    {"shown", qpw::host::DateStyle::Formatted}, {"iso", qpw::host::DateStyle::Iso}};

// Ends with a line feed because it is written with fputs, which adds none.
std::string versionText() {
  return std::string("qpwcat ") + kVersion + " (commit " + kCommit + ")\nfilter built " +
         qpw::host::Filter::linked().buildStamp() + "\n";
}

int usage(const std::string &message) {
  say(message);
  std::fprintf(stderr, "Try 'qpwcat --help' for more information.\n");
  return kUsage;
}

// What the command line gave as text; checked and converted by checkOptions,
// so that a bad value is reported in one wording whatever the option.
struct Given {
  // An empty string means that the option was not given and its default holds. For -o and
  // --manifest that is not enough, so the two flags below record that the option was there.
  std::string format, dates, jobs, width;
  bool output = false;   // -o was given, perhaps with an empty value
  bool manifest = false; // --manifest was given, perhaps with an empty value
};

// The unsigned char parameter matters: tolower is undefined for negative values, which bytes above
// 0x7F would be where char is signed.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Only the text is lowered, so the suffix must be passed in lower case: "Book.XLSX" ends with
// ".xlsx". The size is compared first because the subtraction would wrap around for a text shorter
// than the suffix.
bool endsWith(const std::string &text, const char *suffix) {
  std::string end(suffix);
  return text.size() >= end.size() && lowerCase(text.substr(text.size() - end.size())) == end;
}

// Registers the options and binds them by reference to o and g, which must therefore outlive the
// parse. Options whose values need a check or a conversion go to g as plain text, so CLI11 does
// not word those errors itself.
void addOptions(CLI::App &app, Options &o, Given &g) {
  app.add_option("-f,--format", g.format,
                 "table, csv, tsv, json, md, html or xlsx (default: xlsx for -o *.xlsx, table on a "
                 "terminal, csv otherwise)")
      ->type_name("FORMAT");
  app.add_flag("--raw", o.raw, "write values as stored, without display formatting");
  app.add_flag("--formulas", o.formulas,
               "show each formula cell's formula in place of its value (table, csv, tsv, md, "
               "html)");
  app.add_flag("--no-formulas", o.noFormulas,
               "write formula cells as their stored values only (xlsx)");
  app.add_option("--dates", g.dates,
                 "iso: write dates and times as ISO 8601 (2014-02-19, 13:37:38, "
                 "2014-02-19T13:37:38); shown (default): as their format shows them")
      ->type_name("STYLE");
  // Each -s takes exactly one value. Otherwise the vector would also swallow the words after it,
  // and "-s Sales a.wb1" would leave no file.
  app.add_option("-s,--sheet", o.sheets, "the sheet NAME or NUMBER (from 1) to write; repeatable")
      ->allow_extra_args(false)
      ->type_name("SHEET");
  app.add_flag("--all-sheets", o.allSheets,
               "write every sheet (default: the first; every sheet with -o FOLDER/)");
  app.add_flag("--list", o.list,
               "list the sheets instead, one line each: number, name, used range, cells "
               "(with several files the file first), separated by tabs");
  app.add_flag("--info", o.info,
               "describe the notebooks: sheets, dimensions, cell and formula counts, fonts, user formats");
  app.add_option("-o,--output", o.output,
                 "write to FILE (atomically) or into FOLDER instead of standard output")
      ->type_name("FILE|FOLDER/");
  app.add_flag("-r,--recursive", o.recursive,
               "read the notebooks under each FOLDER given; with -o FOLDER/ their outputs keep "
               "the subfolders they were found in");
  app.add_flag("--salvage", o.salvage,
               "write what a damaged notebook holds: every whole sheet, and the rows of the "
               "damaged sheet before the damage (the status is still 6)");
  app.add_flag("--flat", o.flat, "with -r and -o FOLDER/, write every output into FOLDER itself");
  app.add_option("--manifest", o.manifest,
                 "write one line per notebook into FILE (.csv or .json): path, generation, "
                 "status, message, sheets, outputs, cells")
      ->type_name("FILE");
  // The default in the help text is built from the same constant that checkOptions uses, so the
  // two cannot drift apart.
  app.add_option("-j,--jobs", g.jobs,
                 "convert N files in parallel, or read one large notebook on N threads (0: one "
                 "per processor; default for one file: up to " +
                     std::to_string(kDefaultSheetThreads) + " processors)")
      ->type_name("N");
  app.add_option("--encoding", o.encoding, "the encoding of the notebook's text (default CP1252)")
      ->type_name("NAME");
  app.add_flag("--crlf", o.crlf, "end CSV and TSV lines with CRLF");
  app.add_option("-w,--width", g.width,
                 "fit the table in N columns (0: no limit; default: the terminal's width)")
      ->type_name("N");
  // The "!" makes the second name set the same field to false.
  app.add_flag("--progress,!--no-progress", o.progress,
               "show a progress bar of the files, or of one notebook's rows, on a terminal "
               "(default), or not");
  app.add_option("--filter", o.filterLibrary,
                 "read through the filter library LIB instead of the built-in one")
      ->type_name("LIB");
  app.add_option("FILE", o.files, "notebooks to read; - for standard input")->type_name("FILE");
}

// A name counts as a folder if it exists as one or ends with a separator, so a folder that is
// still to be made needs "out/". A failing lookup is reported through ec and counts as no folder,
// without an exception.
bool namesFolder(const std::string &output) {
  std::error_code ec;
  return !output.empty() && (std::filesystem::is_directory(platform::pathOf(output), ec) ||
                             platform::endsWithSeparator(output));
}

// A count of 0 to `most`, written in decimal digits only (-j takes up to
// 1024 files at once).
bool parseCount(const std::string &text, unsigned most, unsigned &out) {
  // Allowing digits only refuses "-1", "+4" and " 4", which stoul would accept. Nine digits reach
  // at most 999999999, which fits 32 bits, so stoul cannot throw here and the cast below loses
  // nothing.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  unsigned long value = std::stoul(text);
  // On failure out keeps its value: with a limit of 1024, "1025" returns false and the caller's
  // default stands.
  if (value > most) return false;
  out = static_cast<unsigned>(value);
  return true;
}

std::string invalid(const std::string &value, const char *option) {
  return "invalid value '" + value + "' for " + option;
}

// Converts the texts in Given and refuses bad values and pairs of options that exclude each other.
// It looks neither at the files nor at the output, so it can run first; its format check is what
// lets checkOptions use kFormats.at without an exception.
int checkValues(Options &o, Given &g) {
  // Names of formats and styles are taken in any case: -f CSV is -f csv.
  g.format = lowerCase(g.format);
  g.dates = lowerCase(g.dates);
  if (!g.format.empty() && !kFormats.count(g.format))
    return usage(invalid(g.format, "-f") + " (table, csv, tsv, json, md, html or xlsx)");
  if (!g.dates.empty() && !kDateStyles.count(g.dates))
    return usage(invalid(g.dates, "--dates") + " (iso or shown)");
  if (!g.dates.empty()) o.dates = kDateStyles.at(g.dates);
  // With no -j, o.jobs keeps its default, and checkOptions looks at g.jobs again to tell that case
  // from a number given.
  if (!g.jobs.empty() && !parseCount(g.jobs, 1024, o.jobs)) return usage(invalid(g.jobs, "-j"));
  if (!g.width.empty() && !parseCount(g.width, 100000, o.width))
    return usage(invalid(g.width, "-w"));
  // "-w 0" asks for no limit, and that must differ from no -w at all, where the terminal's width
  // is used.
  o.widthGiven = !g.width.empty();
  // An empty value would mean something else silently: standard output
  // for -o, the locale's encoding for --encoding.
  if (g.output && o.output.empty()) return usage(invalid("", "-o"));
  // An empty --manifest value has neither ending, so it is refused here as well.
  if (g.manifest && !endsWith(o.manifest, ".csv") && !endsWith(o.manifest, ".json"))
    return usage(invalid(o.manifest, "--manifest") + " (a FILE.csv or FILE.json)");
  if (o.encoding.empty()) return usage(invalid("", "--encoding"));
  if (!o.sheets.empty() && o.allSheets) return usage("-s and --all-sheets exclude each other");
  if (o.list && o.info) return usage("--list and --info exclude each other");
  return -1;
}

// The terminal's width: $COLUMNS when the shell exports it, else what the
// terminal says; 0 when neither is known.
unsigned terminalWidth() {
  // COLUMNS=120 gives 120. A value that is empty, not a number or above 100000 fails parseCount,
  // and the terminal is asked instead. COLUMNS=0 is accepted and returns 0.
  unsigned width = 0;
  if (const char *columns = std::getenv("COLUMNS"); columns && parseCount(columns, 100000, width))
    return width;
  return platform::terminalColumns();
}

bool endsWithXlsx(const std::string &output) { return endsWith(output, ".xlsx"); }

// A workbook is one binary file per notebook.
int checkWorkbook(Options &o) {
  // Comes first, so that a build without xlsx says so before asking for a different -o.
  if (!xlsxAvailable()) return usage("this qpwcat was built without xlsx output");
  if (o.info || o.list) return usage("--info and --list write text or JSON, not xlsx");
  // Only a terminal is refused; a pipe or a redirected file may take the binary workbook.
  if (o.output.empty() && platform::isTerminal(stdout))
    return usage("xlsx is a binary format: give -o FILE.xlsx or redirect the output");
  // Counts the files after checkFolders has run, so the notebooks found in a folder are included.
  if (o.files.size() > 1 && !namesFolder(o.output))
    return usage("xlsx writes one workbook per notebook: give -o FOLDER/ for several files");
  // A workbook holds the whole notebook unless sheets are asked for.
  if (o.sheets.empty()) o.allSheets = true;
  return -1;
}

// Folders among the files, and where each file's outputs go in -o FOLDER/.
// Several notebooks written into one file would be one stream with "==>"
// lines, which no reader of the format takes apart again: -o NAME then has
// to name a folder.
int checkFolders(Options &o) {
  // Taken once, before the loop, and used for the whole function, so its decisions agree on
  // whether -o names a folder.
  const bool folderOutput = namesFolder(o.output);
  bool folderGiven = false;
  if (o.recursive || folderOutput) {
    // Remembers whether a folder was named before the list goes to expandFolders. "-" is standard
    // input and is not looked up as a path.
    for (const auto &file : o.files) {
      std::error_code ec;
      folderGiven =
          folderGiven || (file != "-" && std::filesystem::is_directory(platform::pathOf(file), ec));
    }
    // The status is stored and not returned, so trouble met while expanding folders does not end
    // the parse here.
    o.folderStatus = expandFolders(o.files, o.subfolders);
  }
  // Keeps subfolders parallel to files, one entry each. When nothing was expanded, or with --flat,
  // each entry is "", which stands for the output folder itself.
  if (o.flat || o.subfolders.size() != o.files.size()) o.subfolders.assign(o.files.size(), "");
  // A folder counts as several notebooks even if only one is found in it, so whether -o NAME is
  // accepted does not depend on what the folder holds that day.
  const bool several = o.files.size() > 1 || folderGiven;
  // --info and --list are exempt: their output describes the notebooks and may go into one file.
  if (!o.output.empty() && !folderOutput && several && !o.info && !o.list)
    return usage("-o " + o.output + " names one file for several notebooks: give -o " + o.output +
                 "/ to write one file per notebook into that folder");
  // The folder form is for archives: every sheet of each notebook.
  if (folderOutput && o.sheets.empty()) o.allSheets = true;
  return -1;
}

// The order matters. checkValues must come before the format lookup, and checkFolders before the
// rules that count files, since one folder argument can become many files.
int checkOptions(Options &o, Given &g) {
  if (int status = checkValues(o, g); status >= 0) return status;
  if (o.files.empty()) return usage("no FILE given");
  // True only if the result itself reaches a terminal; with -o, standard output may be one and
  // still not show the table.
  bool terminal = platform::isTerminal(stdout) && o.output.empty();
  // -o book.xlsx implies the format only if -f is absent and no folder has that name. With "-f csv
  // -o book.xlsx" the file is CSV.
  if (g.format.empty() && endsWithXlsx(o.output) && !namesFolder(o.output))
    o.format = Format::Xlsx;
  else
    o.format = g.format.empty() ? (terminal ? Format::Table : Format::Csv) : kFormats.at(g.format);
  if (!o.widthGiven && terminal) o.width = terminalWidth();
  // Must run before the xlsx and html checks, which test o.files.size() on the expanded list.
  if (int status = checkFolders(o); status >= 0) return status;
  if (o.format == Format::Xlsx)
    if (int status = checkWorkbook(o); status >= 0) return status;
  // A page shows the whole notebook unless sheets are asked for.
  if (o.format == Format::Html && o.sheets.empty()) o.allSheets = true;
  if (o.format == Format::Html && !o.info && !o.list && o.files.size() > 1 &&
      !namesFolder(o.output))
    return usage("html writes one page per notebook: give -o FOLDER for several files");
  // Only the constructor's check is wanted: an encoding it does not know becomes a usage error
  // before the conversion starts.
  try {
    qpw::host::TextConverter check(o.encoding);
  } catch (const std::invalid_argument &e) {
    return usage(e.what());
  }
  // hardware_concurrency may return 0 when the count is unknown; max turns that into one thread.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  // Zero is replaced before sheetThreads copies the count, so "-j 0" with one file gives that file
  // a thread per processor.
  if (o.jobs == 0) o.jobs = processors;
  // With a single file there is nothing to convert in parallel, so the count goes to the rows of
  // that notebook: "-j 6" gives 6, no -j the smaller of the processors and the default. With -r
  // the threads stay with the files, even if only one was found.
  if (o.files.size() == 1 && !o.recursive)
    o.sheetThreads = g.jobs.empty() ? std::min(processors, kDefaultSheetThreads) : o.jobs;
  // Comes last, so that the platform's adjustment applies to the final counts.
  o.jobs = platform::threadsWithin(o.jobs);
  o.sheetThreads = platform::threadsWithin(o.sheetThreads);
  return -1;
}

// CLI11's own messages, in the words of other Unix tools. Unknown options
// are found after the parse (the parser keeps them as extras).
std::string parseMessage(const CLI::ParseError &e) {
  // The cases are told apart by CLI11's English wording. If a new release of the library changes
  // it, the user sees the library's own text instead of these sentences, so check them when
  // updating.
  std::string what = e.what();
  // Here the message begins with the option's bare name, so the word before the first space gets
  // its dashes added: "raw ..." becomes "option '--raw' takes no argument".
  if (what.find("disallowed flag override") != std::string::npos)
    return "option '--" + what.substr(0, what.find(' ')) + "' takes no argument";
  // The error arrives as the base class, so the cast finds its real kind. In this one the text
  // before the colon is used as it stands, with no dashes added.
  if (dynamic_cast<const CLI::ArgumentMismatch *>(&e) != nullptr) {
    std::string option = what.substr(0, what.find(':'));
    if (what.find("missing") != std::string::npos)
      return "option '" + option + "' requires an argument";
    return "option '" + option + "' takes no argument";
  }
  return what;
}

// Reports the first extra that looks like an option and leaves the others unmentioned.
int unrecognized(const std::vector<std::string> &extras) {
  for (const auto &arg : extras) {
    if (arg == "--") break; // what follows it are files
    // A lone "-" is standard input, not an option, hence the size test.
    if (arg.size() > 1 && arg[0] == '-') return usage("unrecognized option '" + arg + "'");
  }
  return -1;
}

} // namespace

int parseCommandLine(int argc, char **argv, Options &o) {
  CLI::App app{kDescription, "qpwcat"};
  // Lets the parse succeed with unknown options left over; unrecognized() then reports them in its
  // own words.
  app.allow_extras();
  app.formatter(makeHelpFormatter());
  Given given;
  // Must come before the loop below, which reaches only options already registered.
  addOptions(app, o, given);
  // A flag given a value (--raw=yes) is a usage error, as in other tools.
  for (CLI::Option *opt : app.get_options())
    if (opt->get_expected_max() == 0) opt->disable_flag_override();
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("--version", versionText(), "show the version and the commit, and exit");
  app.footer(std::string(kFooter) + platform::helpNote());
  // Options begin with '-' on every system: a Windows-style "/x" would take
  // an absolute path for an option.
  app.allow_windows_style_options(false);
  // Help and version requests arrive as exceptions derived from ParseError, so they are caught
  // before it. Both print to standard output and return kOk, which ends the program with success.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    std::fputs(app.help().c_str(), stdout);
    return kOk;
  } catch (const CLI::CallForVersion &) {
    std::fputs(versionText().c_str(), stdout);
    return kOk;
  } catch (const CLI::ParseError &e) {
    return usage(parseMessage(e));
  }
  // Comes before checkOptions, so that a mistyped option is named as such and not hidden behind
  // "no FILE given".
  if (int status = unrecognized(app.remaining()); status >= 0) return status;
  // The counts are known only after the parse. They tell -o "" from no -o, which look the same in
  // o.output.
  given.output = app.count("--output") > 0;
  given.manifest = app.count("--manifest") > 0;
  return checkOptions(o, given);
}

} // namespace qpwcat
