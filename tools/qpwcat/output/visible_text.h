// Text shown on a terminal or in a message: a label, sheet or font name may
// hold control characters that would set the terminal's title, clear the
// screen or hide text. They are shown instead of sent.
#pragma once

#include <string>
#include <string_view>

namespace qpwcat {

// `text` with each control character shown: C0 controls and DEL in caret
// notation (ESC is "^[", LF "^J", DEL "^?"), C1 controls as "\u009B", and a
// byte that is not part of valid UTF-8 as "\xE9". Other text is unchanged.
std::string visible(std::string_view text);

// Writes "qpwcat: LINE" and a line end to standard error, LINE made visible.
void say(std::string_view line);

// Appends the visible form of one C0 control or DEL.
void appendCaret(std::string &out, char c);

} // namespace qpwcat
