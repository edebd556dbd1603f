// The host's status table: every host error has its row, and each failure
// keeps the qpwcat exit status and C status that the README, --help and the
// Python package document.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qpw/host/error.h"

namespace {

using qpw::host::Errc;

// The expected values are written out here, not read from the table under test, so a changed row
// fails instead of agreeing with itself. The two names can differ by more than their separators:
// not_notebook beside not-a-notebook.
struct Expected {
  Errc code;
  int exitStatus;
  int status;
  std::string cName;
  std::string name;
};

// NotNotebook and WrongVersion share exit status 4 but not their C status, so an exit status alone
// does not lead back to one error.
const Expected kDocumented[] = {
    {Errc::Unreadable, 3, QPW_ERR_UNREADABLE, "unreadable", "unreadable"},
    {Errc::NotNotebook, 4, QPW_ERR_NOT_NOTEBOOK, "not_notebook", "not-a-notebook"},
    {Errc::WrongVersion, 4, QPW_ERR_WRONG_VERSION, "wrong_version", "wrong-version"},
    {Errc::Password, 5, QPW_ERR_PASSWORD, "password", "password"},
    {Errc::Damaged, 6, QPW_ERR_DAMAGED, "damaged", "damaged"},
    {Errc::NoMemory, 7, QPW_ERR_NO_MEMORY, "no_memory", "no-memory"},
};

TEST(HostErrorTable, EveryHostErrorMapsAsDocumented) {
  for (const Expected &e : kDocumented) {
    const qpw::host::StatusRow &row = qpw::host::rowOf(e.code);
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(row.fromHost);
    EXPECT_EQ(row.code, e.code);
    EXPECT_EQ(row.exitStatus, e.exitStatus);
    EXPECT_EQ(row.status, e.status);
    EXPECT_EQ(row.cName, e.cName);
    EXPECT_EQ(qpw::host::errcName(e.code), e.name);
    // Compares addresses: the lookup by status must arrive at the same row as the lookup by code,
    // not at an equal one.
    EXPECT_EQ(qpw::host::rowOfStatus(e.status), &row);
  }
}

TEST(HostErrorTable, OutOfMemoryIsNotAnOutputFailure) {
  EXPECT_NE(qpw::host::rowOf(Errc::NoMemory).exitStatus, qpw::host::exit_status::kOutputFailed);
}

TEST(HostErrorTable, EveryStatusHasOneRow) {
  std::set<int> statuses;
  // insert() reports false for a status already in the set, which is how a second row for it
  // shows.
  for (const qpw::host::StatusRow &row : qpw::host::kStatusTable)
    EXPECT_TRUE(statuses.insert(row.status).second) << row.cName;
  // Takes the statuses as consecutive integers that end at QPW_ERR_OUTPUT. A status added behind
  // it must move this bound and the null check below.
  for (int status = QPW_OK; status <= QPW_ERR_OUTPUT; ++status)
    EXPECT_NE(qpw::host::rowOfStatus(status), nullptr) << status;
  EXPECT_EQ(qpw::host::rowOfStatus(QPW_ERR_OUTPUT + 1), nullptr);
  EXPECT_EQ(qpw::host::rowOfStatus(-1), nullptr);
  EXPECT_EQ(qpw::host::rowOfStatus(QPW_OK)->exitStatus, 0);
  EXPECT_EQ(qpw::host::rowOfStatus(QPW_ERR_ARGUMENT)->exitStatus, 2);
  EXPECT_EQ(qpw::host::rowOfStatus(QPW_ERR_INTERNAL)->exitStatus, 1);
  EXPECT_EQ(qpw::host::rowOfStatus(QPW_ERR_OUTPUT)->exitStatus, 1);
}

} // namespace
