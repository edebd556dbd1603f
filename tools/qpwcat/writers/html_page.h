// The fixed parts of the HTML page: its style sheet and the small script
// that turns the list of sheets into tabs. Both are inline, so that the page
// needs nothing outside itself; without the script every sheet is shown,
// one below the other, and the list of sheets links to each.
#pragma once

#include <string>
#include <string_view>

namespace qpwcat::html {

// The style element's contents.
std::string_view styleSheet();
// The script element's contents.
std::string_view tabScript();

// Appends `text` with &, <, > and " written as character references, and
// control characters other than tab and line feed as U+FFFD, so that no
// text of a notebook can become markup, in an element or an attribute.
void appendEscaped(std::string &out, std::string_view text);

} // namespace qpwcat::html
