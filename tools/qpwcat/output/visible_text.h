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

// `json` with DEL and the C1 controls (U+0080 to U+009F) written as \u
// escapes: JSON escapes C0 controls itself, and a terminal may take these
// as the start of an escape. Outside strings JSON is ASCII, and in valid
// UTF-8 the byte C2 always leads a character, so the bytes found are those
// characters.
std::string escapeDelAndC1(const std::string &json);

// Writes "qpwcat: LINE" and a line end to standard error, LINE made visible.
void say(std::string_view line);

// Appends the visible form of one C0 control or DEL.
void appendCaret(std::string &out, char c);

} // namespace qpwcat
