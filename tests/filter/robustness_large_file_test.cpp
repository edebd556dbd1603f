// A notebook of about 3 GiB that exists only as a host file computing its
// bytes: sheet 0's columns 1 and 2 begin above 2 GiB, where positions no
// longer fit the signed 32-bit fields of the column tables, and sheet 1
// stands behind them. Its positions must be found, stored, saved and
// restored as the unsigned positions they are, and the cells delivered
// there must be the right ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "interface/proc_block.h"
#include "testkit/document.h"

namespace {

using qpwtest::Body;
using qpwtest::Bytes;
using qpwtest::NotebookBuilder;

constexpr uint64_t kTwoGiB = uint64_t{1} << 31;

// The file as a run of pieces, each a byte string repeated a number of times.
class VirtualFile {
public:
  VirtualFile() {
    base_.reserved0 = this;
    base_.read = &Read;
    base_.seek = &Seek;
    base_.tell = &Tell;
  }
  VirtualFile(const VirtualFile &) = delete;
  VirtualFile &operator=(const VirtualFile &) = delete;

  // Appends `bytes` `times` times; returns the position of the first copy.
  uint64_t Append(const Bytes &bytes, uint64_t times = 1) {
    const uint64_t at = size_;
    pieces_.push_back({at, bytes, times});
    size_ += bytes.size() * times;
    return at;
  }
  uint64_t size() const { return size_; }
  // A document's stream takes the file to stand at its start.
  HostFile *host() {
    pos_ = 0;
    return &base_;
  }
  uint64_t calls = 0;

private:
  struct Piece {
    uint64_t start;
    Bytes bytes;
    uint64_t times;
    uint64_t end() const { return start + bytes.size() * times; }
  };

  static VirtualFile &Self(HostFile *f) { return *static_cast<VirtualFile *>(f->reserved0); }

  // Copies up to `n` bytes at `pos` from the piece that holds it.
  uint32_t CopyAt(uint64_t pos, uint8_t *out, uint32_t n) const {
    for (const Piece &p : pieces_) {
      if (pos >= p.end()) continue;
      const uint64_t into = (pos - p.start) % p.bytes.size();
      const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(n, p.bytes.size() - into));
      std::memcpy(out, p.bytes.data() + into, take);
      return take;
    }
    return 0;
  }

  static uint32_t QPW_CALL Read(HostFile *f, void *buf, uint32_t size, uint32_t *count) {
    VirtualFile &self = Self(f);
    ++self.calls;
    uint32_t got = 0;
    while (got < size) {
      const uint32_t n =
          self.CopyAt(self.pos_ + got, static_cast<uint8_t *>(buf) + got, size - got);
      if (n == 0) break;
      got += n;
    }
    self.pos_ += got;
    *count = got;
    return 0;
  }
  static uint32_t QPW_CALL Seek(HostFile *f, uint32_t mode, uint32_t pos) {
    VirtualFile &self = Self(f);
    ++self.calls;
    if ((mode & 0xFFFF) == VW_SEEK_END)
      pos = static_cast<uint32_t>(self.size_ + static_cast<int32_t>(pos));
    self.pos_ = pos;
    return 0;
  }
  static uint32_t QPW_CALL Tell(HostFile *f, uint32_t *pos) {
    ++Self(f).calls;
    *pos = Self(f).pos_;
    return 0;
  }

  HostFile base_{};
  std::vector<Piece> pieces_;
  uint64_t size_ = 0;
  uint32_t pos_ = 0;
};

constexpr uint16_t kFillerBody = 65000;
constexpr uint16_t kFillerRow = 60000; // beyond the sheet's rows: never searched for

// A blank cell of `col` whose body runs to 65000 bytes: the index pass
// passes each one by a seek, and the walk never looks at them.
Bytes Filler(uint8_t col) {
  return NotebookBuilder().Record(12, Body().Cell(col, kFillerRow).Zeros(kFillerBody - 6)).bytes();
}

Bytes ThreeIntegers(uint8_t col, int16_t first) {
  NotebookBuilder b;
  for (uint16_t r = 0; r < 3; ++r)
    b.Integer(col, r, static_cast<int16_t>(first + r));
  return b.bytes();
}

struct LargeNotebook {
  VirtualFile file;
  uint64_t column1 = 0, column2 = 0, column2Filler = 0, sheetEnd = 0;
  uint64_t sheet1Start = 0, sheet1Cells = 0;

  LargeNotebook() {
    NotebookBuilder head;
    head.Begin().SheetStart(0).SheetName("Big").ColumnIndex({{0, 2}, {1, 2}, {2, 2}});
    file.Append(head.bytes());
    file.Append(ThreeIntegers(0, 100));
    // Column 1 begins 256 MiB above 2 GiB.
    const Bytes filler0 = Filler(0);
    file.Append(filler0, (kTwoGiB + (uint64_t{1} << 28) - file.size()) / filler0.size() + 1);
    column1 = file.Append(ThreeIntegers(1, 200));
    // Column 2 near 3 GiB: numbers and a label.
    const Bytes filler1 = Filler(1);
    file.Append(filler1, ((uint64_t{3} << 30) - file.size()) / filler1.size());
    NotebookBuilder column2Cells;
    column2Cells.Number(2, 0, 300.5).Number(2, 1, 301.5).Label(2, 2, "far");
    column2 = file.Append(column2Cells.bytes());
    column2Filler = file.Append(Filler(2));
    sheetEnd = file.Append(NotebookBuilder().SheetEnd().bytes());
    NotebookBuilder sheet1;
    sheet1.SheetStart(1).ColumnIndex({{0, 0}});
    sheet1Start = file.Append(sheet1.bytes());
    sheet1Cells = sheet1Start + sheet1.bytes().size();
    file.Append(NotebookBuilder().Integer(0, 0, 400).SheetEnd().End().bytes());
  }
};

// One document over the virtual file, driven by hand through the static
// filter with a recording host.
struct BigDocument {
  explicit BigDocument(VirtualFile &file, qpwtest::HostOptions options = {})
      : filter(*qpwtest::GetFilter("static")), host(std::move(options)) {
    proc = filter.AllocProc();
    filter.LocalUp(file.host(), &stream, proc);
    host.Register(filter.Rtn<VwSetSoRtnFn>(VW_RTN_SET_SO_RTN),
                  filter.Rtn<VwSetUserFn>(VW_RTN_SET_USER), proc);
  }
  ~BigDocument() {
    HostFile *back = nullptr;
    filter.LocalDown(stream, &back);
    filter.FreeProc(proc);
  }
  uint32_t Open() { return filter.StreamOpen(stream, &info, proc); }
  uint32_t Tell() {
    uint32_t pos = 0;
    filter.StreamTell(stream, &pos);
    return pos;
  }
  SaveArea Save() {
    SaveArea save;
    filter.GetData(&save, proc);
    save.resumePos = Tell();
    return save;
  }
  uint32_t Restore(const SaveArea &save) {
    filter.SetData(&save, proc);
    return filter.StreamSeek(stream, proc);
  }
  // Reads until a break of kind 2 or 3, or until the host stops a read.
  std::vector<std::string> ReadOnce() {
    filter.StreamRead(stream, proc);
    return host.TakeLines();
  }

  const qpwtest::Filter &filter;
  qpwtest::RecordingHost host;
  ProcBlock *proc = nullptr;
  BufferedStream *stream = nullptr;
  FileTypeInfo info = {};
};

std::vector<std::string> Cells(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const std::string &l : lines)
    if (l.rfind("cell ", 0) == 0 || l.rfind("text ", 0) == 0)
      out.push_back(l.substr(l.rfind(' ') + 1));
  return out;
}

class LargeFileTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { notebook = new LargeNotebook(); }
  static void TearDownTestSuite() { delete notebook; }
  static LargeNotebook *notebook;
};
LargeNotebook *LargeFileTest::notebook = nullptr;

TEST_F(LargeFileTest, TheLayoutPutsColumnsAboveTwoGiB) {
  EXPECT_GT(notebook->column1, kTwoGiB);
  EXPECT_GT(notebook->column2, kTwoGiB + (uint64_t{1} << 29));
  EXPECT_GT(notebook->sheet1Cells, uint64_t{3} << 30);
  EXPECT_LT(notebook->file.size(), uint64_t{1} << 32);
}

TEST_F(LargeFileTest, ColumnStartsAboveTwoGiBAreFoundAndTheirCellsDelivered) {
  BigDocument doc(notebook->file);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.filter.StreamSection(doc.stream, doc.proc), 0u);
  const ProcBlock *p = doc.proc;
  EXPECT_EQ(static_cast<uint32_t>(p->ColumnStartTable[1]), notebook->column1);
  EXPECT_EQ(static_cast<uint32_t>(p->ColumnStartTable[2]), notebook->column2);
  EXPECT_EQ(p->sheetEndPos, notebook->sheetEnd);
  doc.host.TakeLines();
  const std::vector<std::string> lines = doc.ReadOnce();
  const std::vector<std::string> expected = {"value=100", "value=200", "value=300.5",
                                             "value=101", "value=201", "value=301.5",
                                             "value=102", "value=202", "\"far\""};
  EXPECT_EQ(Cells(lines), expected);
  // The cursors stand behind the last cell found in each column.
  EXPECT_EQ(static_cast<uint32_t>(p->ColumnCursorTable[2].pos), notebook->column2Filler);
  EXPECT_EQ(lines.back(), "break 3 -> 1");
  // The stream stands at sheet 1's start, behind 3 GiB of data.
  EXPECT_EQ(doc.Tell(), notebook->sheet1Start);
}

// Stopping after five positions, the last of them (1, 1), leaves the stream
// inside column 1, above 2 GiB; another document, started at the same
// sheet, restores the saved position and reads on exactly as the first did.
// (A restore that rebuilds the column index reads every byte up to the
// cells it indexes, which above 2 GiB takes long: that is tested on sheet 1,
// whose cells lie behind 3 GiB.)
TEST_F(LargeFileTest, APositionAboveTwoGiBIsSavedAndRestored) {
  qpwtest::HostOptions stopAtFive;
  stopAtFive.breakAnswer = [](uint16_t kind, uint32_t call) -> uint32_t {
    return kind != VW_BREAK_CELL || call == 5 ? 1 : 0;
  };
  BigDocument first(notebook->file, stopAtFive);
  ASSERT_EQ(first.Open(), 0u);
  ASSERT_EQ(first.filter.StreamSection(first.stream, first.proc), 0u);
  first.host.TakeLines();
  first.ReadOnce();
  const SaveArea save = first.Save();
  // (1, 2) is next; the stream stands behind column 1's second record.
  EXPECT_EQ(save.row, 1);
  EXPECT_EQ(save.col, 2);
  EXPECT_EQ(save.resumePos, notebook->column1 + 2 * 12);
  EXPECT_EQ(save.sheetEndPos, notebook->sheetEnd);
  const std::vector<std::string> rest = Cells(first.ReadOnce());
  const std::vector<std::string> expected = {"value=301.5", "value=102", "value=202", "\"far\""};
  ASSERT_EQ(rest, expected);

  BigDocument second(notebook->file, stopAtFive);
  ASSERT_EQ(second.Open(), 0u);
  ASSERT_EQ(second.filter.StreamSection(second.stream, second.proc), 0u);
  EXPECT_EQ(second.Restore(save), 0u);
  EXPECT_EQ(second.Tell(), save.resumePos);
  EXPECT_EQ(static_cast<uint32_t>(second.proc->ColumnStartTable[2]), notebook->column2);
  second.host.TakeLines();
  EXPECT_EQ(Cells(second.ReadOnce()), rest);
}

// Sheet 1 lies behind 3 GiB: its column index position is saved, and a
// fresh document restoring it rebuilds the index from there.
TEST_F(LargeFileTest, ASheetBehindThreeGiBIsStartedAndRestored) {
  BigDocument doc(notebook->file);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.filter.StreamSection(doc.stream, doc.proc), 0u);
  doc.ReadOnce();
  ASSERT_EQ(doc.filter.StreamSection(doc.stream, doc.proc), 0u);
  const SaveArea start = doc.Save();
  EXPECT_EQ(start.sheet, 1);
  EXPECT_EQ(start.cellsPos, notebook->sheet1Cells);
  doc.host.TakeLines();
  const std::vector<std::string> lines = doc.ReadOnce();
  EXPECT_EQ(Cells(lines), std::vector<std::string>{"value=400"});
  EXPECT_EQ(lines.back(), "break 2 -> 1");

  BigDocument fresh(notebook->file);
  ASSERT_EQ(fresh.Open(), 0u);
  EXPECT_EQ(fresh.Restore(start), 0u);
  EXPECT_EQ(static_cast<uint32_t>(fresh.proc->ColumnStartTable[0]), notebook->sheet1Cells);
  fresh.host.TakeLines();
  EXPECT_EQ(Cells(fresh.ReadOnce()), std::vector<std::string>{"value=400"});
}

} // namespace
