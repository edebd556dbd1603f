// Letter case as file systems that ignore it see it.
//
// NTFS, and APFS or HFS+ volumes that ignore case, take two names for one
// when they differ only in the case of their letters, of any script: "Été"
// and "ÉTÉ", "Σοφία" and "ΣΟΦΊΑ". Unicode's simple case folding (one
// character to one, CaseFolding.txt's entries of status C and S) is that
// rule: names whose foldings are equal may be one file on some system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qpw::host {

// The simple case folding of a code point (itself when it has none).
uint32_t foldCase(uint32_t codePoint);

// UTF-8 text with every character folded; bytes that are not UTF-8 are
// kept as they are, so that different texts still fold differently.
std::string foldCase(std::string_view utf8);

} // namespace qpw::host
