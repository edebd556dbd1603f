#include "cli/help.h"

#include <sstream>
#include <string>
#include <vector>

namespace qpwcat {

namespace {

constexpr std::size_t kLineWidth = 80;
constexpr std::size_t kNameWidth = 26; // where the descriptions begin

// "-f, --format FORMAT", "    --raw": short names first, then long ones,
// and the value's name for options that take one.
std::string namesOf(const CLI::Option &opt) {
  std::string text;
  for (const auto &s : opt.get_snames())
    text += (text.empty() ? "-" : ", -") + s;
  text = text.empty() ? "    " : text + ", ";
  const auto &lnames = opt.get_lnames();
  // A flag and its negation (--progress, --no-progress) share one entry.
  if (lnames.size() == 2 && lnames[1] == "no-" + lnames[0]) return text + "--[no-]" + lnames[0];
  std::string longs;
  for (const auto &l : lnames)
    longs += (longs.empty() ? "--" : ", --") + l;
  text += longs;
  std::string type = opt.get_type_name();
  type = type.substr(0, type.find(':'));
  if (opt.get_expected_max() > 0 && !type.empty()) text += " " + type;
  return text;
}

// The words of `text` in lines of at most `width` characters.
std::vector<std::string> wrap(const std::string &text, std::size_t width) {
  std::vector<std::string> lines(1);
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width)
      lines.emplace_back();
    lines.back() += (lines.back().empty() ? "" : " ") + word;
  }
  return lines;
}

std::string optionLines(const CLI::Option &opt) {
  std::string names = "  " + namesOf(opt);
  std::vector<std::string> desc = wrap(opt.get_description(), kLineWidth - kNameWidth);
  std::string out = names;
  std::size_t first = 0;
  if (names.size() + 2 <= kNameWidth) {
    out += std::string(kNameWidth - names.size(), ' ') + desc[0];
    first = 1;
  }
  out += "\n";
  for (std::size_t i = first; i < desc.size(); ++i)
    out += std::string(kNameWidth, ' ') + desc[i] + "\n";
  return out;
}

std::string helpText(const CLI::App *app) {
  std::string out = "Usage: " + app->get_name() + " [OPTIONS] FILE...\n";
  out += app->get_description() + "\n\nOptions:\n";
  for (const CLI::Option *opt : app->get_options())
    if (opt->nonpositional()) out += optionLines(*opt);
  out += "\n" + app->get_footer() + "\n";
  return out;
}

} // namespace

std::shared_ptr<CLI::FormatterBase> makeHelpFormatter() {
  return std::make_shared<CLI::FormatterLambda>(
      [](const CLI::App *app, std::string, CLI::AppFormatMode) { return helpText(app); });
}

} // namespace qpwcat
