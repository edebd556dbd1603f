// Notebooks of the later generations stand inside a compound document, as
// one named stream under its root.
#pragma once

#include <cstddef>
#include <span>

#include "source/byte_source.h"

namespace qpw::host {

// The stream that holds the notebook's record stream, and the one that
// holds the record family of the latest generation (.qpw), which the
// second filter reads.
inline constexpr const char *kNotebookStream = "PerfectOffice_MAIN";
inline constexpr const char *kLaterNotebookStream = "NativeContent_MAIN";

// True when the bytes begin with a compound document's signature.
bool isCompoundDocument(std::span<const std::byte> head);

// Where the notebook stream's bytes lie in the file: PerfectOffice_MAIN, or
// else NativeContent_MAIN (then *later is set). Throws Error: damaged for a
// compound document whose structures are cut short, loop or point outside
// the file; not_notebook when neither stream is there; unreadable for a
// stream of 4 GiB or more, or when the mapped file was cut short while it
// was read.
StreamLayout findNotebookStream(std::span<const std::byte> file, bool *later);
// The same for a reader of the earlier record family only: a file holding
// only NativeContent_MAIN is refused (wrong_version, "a notebook of a later
// generation (NativeContent_MAIN), not supported").
StreamLayout findNotebookStream(std::span<const std::byte> file);

} // namespace qpw::host
