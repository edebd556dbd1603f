// Documents share nothing: 16 threads reading 16 documents at once, 16
// threads each reading one block of rows of the same notebook through its
// own document block, and the host library's split of one sheet over 16
// documents deliver exactly what a serial run delivers. Run under
// ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <latch>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "qpw/host/notebook.h"
#include "qpw/host/render.h"
#include "testkit/document_walk.h"
#include "testkit/fixtures.h"

namespace {

using qpwtest::Bytes;
using qpwtest::Document;
using qpwtest::NotebookBuilder;

constexpr int kThreads = 16;

const qpwtest::Filter &Get(const std::string &name) {
  std::string error;
  const qpwtest::Filter *filter = qpwtest::GetFilter(name, &error);
  if (filter == nullptr) ADD_FAILURE() << error;
  return *filter;
}

// A sheet of `rows` rows: an integer, a number, a label and, every third
// row, a styled number.
Bytes Grid(uint16_t rows, uint8_t seed) {
  NotebookBuilder b;
  b.Begin().Font(0x01).Style(0x12, 1, 1, 12).Style(0x43, 2, 0, 12);
  const uint16_t last = static_cast<uint16_t>(rows - 1);
  b.SheetStart(0).ColumnIndex({{0, last}, {1, last}, {2, last}, {3, last}});
  for (uint16_t r = 0; r < rows; ++r)
    b.Integer(0, r, static_cast<int16_t>(r * seed));
  for (uint16_t r = 0; r < rows; ++r)
    b.Number(1, r, r / 8.0 + seed);
  for (uint16_t r = 0; r < rows; ++r)
    b.Label(2, r, "row " + std::to_string(r) + std::string(r % 150, 'x'));
  for (uint16_t r = 0; r < rows; r += 3)
    b.Number(3, r, r * 1.5, static_cast<uint16_t>(1 + r % 2));
  return b.SheetEnd().End().bytes();
}

std::vector<Bytes> SixteenNotebooks() {
  std::vector<Bytes> all;
  for (const qpwtest::Fixture &f : qpwtest::Fixtures())
    all.push_back(f.bytes);
  for (qpwtest::Fixture &f :
       qpwtest::FilesIn(std::filesystem::path(QPW_TEST_DATA_DIR) / "real", ".wb1"))
    all.push_back(std::move(f.bytes));
  for (uint8_t seed = 1; all.size() < kThreads; ++seed)
    all.push_back(Grid(200, seed));
  all.resize(kThreads);
  return all;
}

// Runs body(i) for i = 0..15 on 16 threads released together.
template <typename Body> void OnSixteenThreads(Body body) {
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      body(i);
    });
  for (std::thread &t : threads)
    t.join();
}

class ThreadsTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ThreadsTest, SixteenDocumentsAtOnceDeliverWhatASerialRunDelivers) {
  const qpwtest::Filter &filter = Get(GetParam());
  const std::vector<Bytes> notebooks = SixteenNotebooks();
  // Each document with its own host behaviour: ranges, stops and a restore.
  auto controls = [](int i) {
    qpwtest::WalkControls c;
    c.keepLines = true;
    c.firstCol = static_cast<uint16_t>(i % 3);
    c.stopEvery = static_cast<uint8_t>(i % 4 == 0 ? 0 : i);
    c.savePoint = static_cast<uint8_t>(i % 5);
    c.restoreFresh = i % 2 == 1;
    return c;
  };
  std::vector<std::vector<std::string>> serial(kThreads), parallel(kThreads);
  for (int i = 0; i < kThreads; ++i)
    serial[i] = qpwtest::WalkDocument(filter, notebooks[i], controls(i)).lines;
  OnSixteenThreads(
      [&](int i) { parallel[i] = qpwtest::WalkDocument(filter, notebooks[i], controls(i)).lines; });
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_FALSE(serial[i].empty()) << "document " << i;
    EXPECT_EQ(parallel[i], serial[i]) << "document " << i;
  }
}

constexpr uint16_t kBlockRows = 40;
constexpr uint32_t kBlockPositions = kBlockRows * 4;

// The host stops the walk after every block of rows.
qpwtest::HostOptions BlockHost() {
  qpwtest::HostOptions options;
  options.breakAnswer = [](uint16_t kind, uint32_t call) -> uint32_t {
    return kind != VW_BREAK_CELL || call % kBlockPositions == 0 ? 1 : 0;
  };
  return options;
}

TEST_P(ThreadsTest, SixteenBlocksOfOneNotebookAtOnceDeliverWhatASerialRunDelivers) {
  const qpwtest::Filter &filter = Get(GetParam());
  const Bytes notebook = Grid(kThreads * kBlockRows, 7);
  // Serial: one document reads the blocks in turn; the position at the
  // start of each block is saved.
  std::vector<SaveArea> starts(kThreads);
  std::vector<std::vector<std::string>> serial(kThreads), parallel(kThreads);
  {
    Document doc(filter, notebook, BlockHost());
    ASSERT_EQ(doc.Open(), 0u);
    ASSERT_EQ(doc.Section(), 0u);
    doc.host.TakeLines();
    for (int b = 0; b < kThreads; ++b) {
      starts[b] = doc.GetData();
      starts[b].resumePos = doc.Tell();
      doc.Read();
      serial[b] = doc.host.TakeLines();
    }
  }
  // Parallel: each thread opens its own document over the same bytes and
  // restores its block's position, which rebuilds the column index.
  OnSixteenThreads([&](int b) {
    Document doc(filter, notebook, BlockHost());
    doc.Open();
    doc.SetData(starts[b]);
    doc.Seek();
    doc.host.TakeLines();
    doc.Read();
    parallel[b] = doc.host.TakeLines();
  });
  for (int b = 0; b < kThreads; ++b) {
    // A block: its query, then every position's cell and break.
    EXPECT_GE(serial[b].size(), 1 + 2 * kBlockPositions) << "block " << b;
    EXPECT_EQ(parallel[b], serial[b]) << "block " << b;
  }
}

// The host library's split: one sheet on sixteen threads, each taking the
// next free band of rows, the bands handed on in order on this thread. The
// notebook opened for them passes the sheet's cells on a thread of its own
// beside the filter's sheet start (the sheet holds more than 1 MiB), and
// learns what a serial open learns.
TEST(SplitThreadsTest, OneSheetOnSixteenDocumentsDeliversWhatOneDocumentDelivers) {
  NotebookBuilder b;
  b.Begin().Font(0x01).Style(0x12, 1, 1, 12);
  std::vector<qpwtest::IndexEntry> index;
  for (uint16_t c = 0; c < 24; ++c)
    index.push_back({c, 5999});
  b.SheetStart(0).ColumnIndex(index);
  for (uint8_t c = 0; c < 24; ++c)
    for (uint16_t r = 0; r < 6000; r += 1 + c % 3)
      if (c % 4 == 2)
        b.Label(c, r, "r" + std::to_string(r) + std::string(c, 'y'));
      else
        b.Number(c, r, r * 0.25 + c, static_cast<uint16_t>(r % 2));
  const Bytes bytes = b.SheetEnd().End().bytes();
  ASSERT_GT(bytes.size(), std::size_t{3} << 19);
  const auto data = std::as_bytes(std::span(bytes));
  const qpw::host::Notebook serial = qpw::host::Notebook::fromBytes(data);
  qpw::host::Notebook notebook =
      qpw::host::Notebook::fromBytes(data, qpw::host::Filter::linked(), kThreads);
  const qpw::host::SheetInfo &info = notebook.sheets().at(0);
  EXPECT_EQ(info.usedRows, serial.sheets()[0].usedRows);
  EXPECT_EQ(info.usedColumns, serial.sheets()[0].usedColumns);
  EXPECT_EQ(info.cellsPerColumn, serial.sheets()[0].cellsPerColumn);
  auto makeRender = [] {
    return [](const qpw::host::Cell &cell, std::string &out) {
      if (cell.kind == qpw::host::CellKind::Text)
        out += cell.text;
      else
        qpw::host::appendFormatted(out, cell);
    };
  };
  auto collect = [&](unsigned threads) {
    std::vector<std::string> out;
    notebook.forEachSplit(
        0, threads, makeRender,
        [&](const qpw::host::Cell &cell, std::string_view text) {
          out.push_back(std::to_string(cell.row) + "," + std::to_string(cell.col) + " " +
                        std::string(text));
          return true;
        },
        1);
    return out;
  };
  ASSERT_EQ(notebook.planSplit(0, kThreads, 1).threads, static_cast<unsigned>(kThreads));
  const std::vector<std::string> alone = collect(1);
  ASSERT_EQ(alone.size(), 144000u);
  EXPECT_EQ(collect(kThreads), alone);
}

INSTANTIATE_TEST_SUITE_P(Filters, ThreadsTest, ::testing::ValuesIn(qpwtest::AvailableFilters()),
                         [](const auto &info) { return info.param; });

} // namespace
