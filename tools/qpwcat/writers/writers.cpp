// The writer of each output format, and its file name extension.
#include "writers/writers.h"

#include "writers/delimited_writer.h"
#include "writers/html_writer.h"
#include "writers/json_writer.h"
#include "writers/table_writer.h"
#include "writers/xlsx_writer.h"

namespace qpwcat {

std::unique_ptr<Writer> makeWriter(const Options &options) {
  switch (options.format) {
  case Format::Csv: return makeDelimitedWriter(false, options.crlf);
  case Format::Tsv: return makeDelimitedWriter(true, options.crlf);
  case Format::Table: return makeTableWriter(options.width);
  case Format::Md: return makeMarkdownWriter();
  case Format::Html: return makeHtmlWriter();
  // In a build without workbook output this call throws OutputError instead of returning a writer.
  case Format::Xlsx: return makeXlsxWriter(options);
  case Format::Json: break;
  }
  // Json leaves the switch by its break, so this return also catches a value outside the
  // enumerators.
  return makeJsonWriter(options.raw);
}

const char *extensionOf(Format format) {
  switch (format) {
  case Format::Table: return "txt";
  case Format::Csv: return "csv";
  case Format::Tsv: return "tsv";
  case Format::Json: return "json";
  case Format::Md: return "md";
  case Format::Html: return "html";
  case Format::Xlsx: return "xlsx";
  }
  // Only a value outside the enumerators gets here; with no default in the switch, a compiler can
  // warn about a format left out.
  return "txt";
}

} // namespace qpwcat
