// The version and the commit qpwcat was built from (made at build time by
// cmake/commit.cmake from the repository's HEAD).
#pragma once

#include "qpwcat_commit.h"

namespace qpwcat {

inline constexpr const char *kVersion = QPWCAT_VERSION;
inline constexpr const char *kCommit = QPWCAT_COMMIT;

} // namespace qpwcat
