// The generations of the notebook family through the host library: plain
// record streams under each version word read, compound documents with
// and without the notebook stream, and damaged compound documents of each
// kind (chains that loop, sectors outside the file, sizes beyond what the
// sectors hold), each refused with its code and reason. Also: the header
// scan sees the records the filter sees, and lists a bounded number of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "qpw/host/error.h"
#include "qpw/host/notebook.h"
#include "qpw/host/render.h"
#include "qpwfilter/qpwfilter.h"
#include "testkit/gtest_helpers.h"
#include "testkit/notebook_builder.h"

namespace {

using qpw::host::Errc;
using qpw::host::Error;
using qpw::host::Notebook;
using qpwtest::Bytes;
using qpwtest::NotebookBuilder;

std::span<const std::byte> AsBytes(const Bytes &bytes) { return std::as_bytes(std::span(bytes)); }

void Put32(Bytes &b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(Bytes &b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr std::size_t kSector = 512;

// A compound document of 512-byte sectors: sector 0 the sector table,
// 1 the directory, 2 the small-stream table, then the streams. Streams of
// 4096 bytes or more get sectors of their own; smaller ones 64-byte pieces
// inside the root's stream. Where each piece of structure lies is kept, so
// that a test can damage it.
struct Compound {
  Bytes bytes;
  std::vector<uint32_t> firstSector; // per stream: its first sector or piece
  std::vector<uint32_t> lastSector;
  std::size_t Entry(std::size_t stream) const { return 2 * kSector + 128 * (stream + 1); }
  std::size_t TableEntry(uint32_t sector) const { return kSector + 4 * sector; }
  std::size_t MiniEntry(uint32_t piece) const { return 3 * kSector + 4 * piece; }
};

Compound MakeCompound(const std::vector<std::pair<std::string, Bytes>> &streams) {
  Compound c;
  std::vector<uint32_t> table(128, kFree), mini(128, kFree);
  table[0] = 0xFFFFFFFD; // the table's own sector
  table[1] = kEnd;
  table[2] = kEnd;
  Bytes data, small;
  uint32_t next = 3;
  for (const auto &[name, body] : streams) {
    if (body.size() >= 4096) {
      const uint32_t count = static_cast<uint32_t>((body.size() + kSector - 1) / kSector);
      c.firstSector.push_back(next);
      for (uint32_t k = 0; k < count; ++k)
        table[next + k] = k + 1 < count ? next + k + 1 : kEnd;
      next += count;
      c.lastSector.push_back(next - 1);
      data.insert(data.end(), body.begin(), body.end());
      data.resize(data.size() + (kSector - data.size() % kSector) % kSector, 0);
    } else {
      const uint32_t first = static_cast<uint32_t>(small.size() / 64);
      const uint32_t count = static_cast<uint32_t>((body.size() + 63) / 64);
      for (uint32_t k = 0; k < count; ++k)
        mini[first + k] = k + 1 < count ? first + k + 1 : kEnd;
      c.firstSector.push_back(count == 0 ? kEnd : first);
      c.lastSector.push_back(first + count - 1);
      small.insert(small.end(), body.begin(), body.end());
      small.resize(small.size() + (64 - small.size() % 64) % 64, 0);
    }
  }
  const uint32_t smallStart = small.empty() ? kEnd : next;
  const uint32_t smallSize = static_cast<uint32_t>(small.size());
  small.resize(small.size() + (kSector - small.size() % kSector) % kSector, 0);
  for (uint32_t k = 0; k < small.size() / kSector; ++k)
    table[next + k] = (k + 1) * kSector < small.size() ? next + k + 1 : kEnd;

  c.bytes.assign(4 * kSector, 0);
  Bytes &b = c.bytes;
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(b.data(), signature, 8);
  Put16(b, 24, 0x3E);
  Put16(b, 26, 3);
  Put16(b, 28, 0xFFFE);
  Put16(b, 30, 9);
  Put16(b, 32, 6);
  Put32(b, 44, 1);    // sectors of the table
  Put32(b, 48, 1);    // first directory sector
  Put32(b, 56, 4096); // streams below this size are in pieces
  Put32(b, 60, 2);
  Put32(b, 64, 1);
  Put32(b, 68, kEnd);
  for (int i = 0; i < 109; ++i)
    Put32(b, 76 + 4 * i, i == 0 ? 0 : kFree);
  for (std::size_t i = 0; i < 128; ++i) {
    Put32(b, c.TableEntry(static_cast<uint32_t>(i)), table[i]);
    Put32(b, c.MiniEntry(static_cast<uint32_t>(i)), mini[i]);
  }
  auto entry = [&](std::size_t at, const std::string &name, uint8_t type, uint32_t right,
                   uint32_t child, uint32_t start, uint32_t size) {
    for (std::size_t i = 0; i < name.size(); ++i)
      b[at + 2 * i] = static_cast<uint8_t>(name[i]);
    Put16(b, at + 64, static_cast<uint16_t>(2 * name.size() + 2));
    b[at + 66] = type;
    Put32(b, at + 68, kFree);
    Put32(b, at + 72, right);
    Put32(b, at + 76, child);
    Put32(b, at + 116, start);
    Put32(b, at + 120, size);
  };
  entry(2 * kSector, "Root Entry", 5, kFree, streams.empty() ? kFree : 1, smallStart, smallSize);
  for (std::size_t i = 0; i < streams.size(); ++i)
    entry(c.Entry(i), streams[i].first, 2, i + 1 < streams.size() ? uint32_t(i + 2) : kFree, kFree,
          c.firstSector[i], static_cast<uint32_t>(streams[i].second.size()));
  b.insert(b.end(), data.begin(), data.end());
  b.insert(b.end(), small.begin(), small.end());
  return c;
}

// A notebook of one sheet whose first record carries `version`; `padding`
// bytes of a record the open passes make it as large as wanted.
Bytes Notebook1(uint16_t version, std::size_t padding = 0) {
  NotebookBuilder b;
  b.Begin(version);
  if (padding > 0) b.Record(1000, Bytes(padding, 0x5A));
  b.Sheet(0, {{qpwtest::Int(7), qpwtest::Text("seven")}}).End();
  return b.bytes();
}

struct Reads {
  const char *name;
  Bytes bytes;
  const char *generation;
};

void PrintTo(const Reads &r, std::ostream *os) { *os << r.name; }

std::vector<Reads> ReadCases() {
  return {
      {"version 0x1001", Notebook1(0x1001), "version 0x1001"},
      {"version 0x1002", Notebook1(0x1002), "version 0x1002"},
      {"version 0x1007", Notebook1(0x1007), "version 0x1007"},
      {"compound, in pieces",
       MakeCompound({{"Other", Bytes(100, 1)}, {"PerfectOffice_MAIN", Notebook1(0x1007)}}).bytes,
       "compound document, stream PerfectOffice_MAIN, version 0x1007"},
      {"compound, in sectors",
       MakeCompound({{"PerfectOffice_MAIN", Notebook1(0x1007, 5000)}}).bytes,
       "compound document, stream PerfectOffice_MAIN, version 0x1007"},
      {"compound, name in other case",
       MakeCompound({{"perfectoffice_main", Notebook1(0x1002)}}).bytes,
       "compound document, stream PerfectOffice_MAIN, version 0x1002"},
  };
}

class GenerationReadTest : public testing::TestWithParam<Reads> {};

TEST_P(GenerationReadTest, ReadsTheSheetAndNamesTheGeneration) {
  Notebook notebook = Notebook::fromBytes(AsBytes(GetParam().bytes));
  EXPECT_EQ(notebook.generation().describe(), GetParam().generation);
  ASSERT_EQ(notebook.sheets().size(), 1u);
  std::vector<std::string> cells;
  notebook.sheet(0).forEach([&](const qpw::host::Cell &cell) {
    cells.push_back(cell.kind == qpw::host::CellKind::Text ? std::string(cell.text)
                                                           : std::to_string(cell.integer));
    return true;
  });
  EXPECT_EQ(cells, (std::vector<std::string>{"7", "seven"}));
}

INSTANTIATE_TEST_SUITE_P(Generations, GenerationReadTest, testing::ValuesIn(ReadCases()));

struct Refusal {
  const char *name;
  Bytes bytes;
  Errc code;
  const char *message;
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

Compound Sectored() { return MakeCompound({{"PerfectOffice_MAIN", Notebook1(0x1007, 5000)}}); }
Compound InPieces() {
  return MakeCompound({{"Other", Bytes(70, 1)}, {"PerfectOffice_MAIN", Notebook1(0x1007)}});
}

// A document of the version with 4096-byte sectors, whose directory sizes
// are 64-bit: sector 0 the sector table, 1 the directory, whose notebook
// stream claims `size` bytes.
Bytes WideCompound(uint64_t size) {
  constexpr std::size_t kWide = 4096;
  Bytes b(3 * kWide, 0);
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(b.data(), signature, 8);
  Put16(b, 26, 4);
  Put16(b, 28, 0xFFFE);
  Put16(b, 30, 12);
  Put16(b, 32, 6);
  Put32(b, 44, 1);
  Put32(b, 48, 1);
  Put32(b, 56, 4096);
  Put32(b, 60, kEnd);
  Put32(b, 68, kEnd);
  for (int i = 0; i < 109; ++i)
    Put32(b, 76 + 4 * i, i == 0 ? 0 : kFree);
  for (std::size_t i = 0; i < kWide / 4; ++i)
    Put32(b, kWide + 4 * i, i == 0 ? 0xFFFFFFFD : i == 1 ? kEnd : kFree);
  auto entry = [&](std::size_t at, const std::string &name, uint8_t type, uint32_t child,
                   uint64_t bytes) {
    for (std::size_t i = 0; i < name.size(); ++i)
      b[at + 2 * i] = static_cast<uint8_t>(name[i]);
    Put16(b, at + 64, static_cast<uint16_t>(2 * name.size() + 2));
    b[at + 66] = type;
    Put32(b, at + 68, kFree);
    Put32(b, at + 72, kFree);
    Put32(b, at + 76, child);
    Put32(b, at + 116, kEnd);
    Put32(b, at + 120, static_cast<uint32_t>(bytes));
    Put32(b, at + 124, static_cast<uint32_t>(bytes >> 32));
  };
  entry(2 * kWide, "Root Entry", 5, 1, 0);
  entry(2 * kWide + 128, "PerfectOffice_MAIN", 2, kFree, size);
  return b;
}

std::vector<Refusal> RefusalCases() {
  std::vector<Refusal> out;
  out.push_back({"version 0x1003", Notebook1(0x1003), Errc::WrongVersion,
                 "a notebook of another generation (version word 0x1003); version words 0x1001, "
                 "0x1002 and 0x1007 are read"});
  out.push_back({"compound without a notebook stream",
                 MakeCompound({{"Contents", Bytes(300, 1)}}).bytes, Errc::NotNotebook,
                 "a compound document, not a notebook"});
  out.push_back({"compound of the latest generation without its first record",
                 MakeCompound({{"NativeContent_MAIN", Bytes(300, 1)}}).bytes, Errc::NotNotebook,
                 "the stream NativeContent_MAIN holds no notebook header"});
  out.push_back({"compound whose stream is no notebook",
                 MakeCompound({{"PerfectOffice_MAIN", Bytes(300, 'x')}}).bytes, Errc::NotNotebook,
                 "the stream PerfectOffice_MAIN holds no notebook header"});
  out.push_back({"compound whose stream is empty", MakeCompound({{"PerfectOffice_MAIN", {}}}).bytes,
                 Errc::NotNotebook, "the stream PerfectOffice_MAIN is empty, not a notebook"});
  {
    Compound c = Sectored();
    c.bytes.resize(100);
    out.push_back({"compound cut inside its header", c.bytes, Errc::Damaged,
                   "a damaged compound document: it ends inside its header"});
  }
  {
    Compound c = Sectored();
    Put32(c.bytes, c.TableEntry(c.lastSector[0]), c.firstSector[0]);
    out.push_back({"a stream's chain loops", c.bytes, Errc::Damaged,
                   "a damaged compound document: a chain of stream sectors loops"});
  }
  {
    Compound c = InPieces();
    Put32(c.bytes, c.MiniEntry(c.lastSector[1]), c.lastSector[1]);
    out.push_back({"a small stream's chain loops", c.bytes, Errc::Damaged,
                   "a damaged compound document: a chain of pieces loops"});
  }
  {
    Compound c = Sectored();
    Put32(c.bytes, c.TableEntry(1), 1);
    out.push_back({"the directory's chain loops", c.bytes, Errc::Damaged,
                   "a damaged compound document: a chain of directory sectors loops"});
  }
  {
    Compound c = InPieces();
    // The notebook stream, renamed, leads back to the first one.
    Put32(c.bytes, c.Entry(1) + 72, 1);
    c.bytes[c.Entry(1)] = 'X';
    out.push_back({"the directory tree loops", c.bytes, Errc::Damaged,
                   "a damaged compound document: the directory loops"});
  }
  {
    Compound c = Sectored();
    Put32(c.bytes, c.Entry(0) + 116, 5000);
    out.push_back({"a stream starts outside the file", c.bytes, Errc::Damaged,
                   "a damaged compound document: a chain of stream sectors leads outside the "
                   "file"});
  }
  {
    Compound c = Sectored();
    Put32(c.bytes, 76, 900); // the table's sector
    out.push_back({"the sector table lies outside the file", c.bytes, Errc::Damaged,
                   "a damaged compound document: a sector lies outside the file"});
  }
  {
    Compound c = Sectored();
    Put32(c.bytes, c.Entry(0) + 120, 0x7FFFFFF0);
    out.push_back({"a stream claims more than its sectors", c.bytes, Errc::Damaged,
                   "a damaged compound document: the stream PerfectOffice_MAIN claims more bytes "
                   "than its sectors hold"});
  }
  {
    Compound c = InPieces();
    Put32(c.bytes, c.Entry(1) + 120, 3000);
    out.push_back({"a small stream claims more than its pieces", c.bytes, Errc::Damaged,
                   "a damaged compound document: the stream PerfectOffice_MAIN claims more bytes "
                   "than its sectors hold"});
  }
  // A claim of 4 GiB in a file of 12 KiB is damage, not a notebook too
  // large to read.
  out.push_back({"a stream of 4 GiB in a small file", WideCompound(uint64_t{1} << 32),
                 Errc::Damaged,
                 "a damaged compound document: the stream PerfectOffice_MAIN claims more bytes "
                 "than its sectors hold"});
  out.push_back({"a stream of 4 GiB less 1 beyond its sectors",
                 WideCompound((uint64_t{1} << 32) - 1), Errc::Damaged,
                 "a damaged compound document: the stream PerfectOffice_MAIN claims more bytes "
                 "than its sectors hold"});
  {
    Compound c = Sectored();
    c.bytes.resize(c.bytes.size() - 700);
    out.push_back(
        {"a file cut inside its stream", c.bytes, Errc::Damaged, "a damaged compound document: "});
  }
  return out;
}

class GenerationRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(GenerationRefusalTest, RefusesWithItsCodeAndReason) {
  const Refusal &r = GetParam();
  try {
    Notebook::fromBytes(AsBytes(r.bytes));
    FAIL() << "opened";
  } catch (const Error &e) {
    EXPECT_EQ(e.code(), r.code) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind(r.message, 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, GenerationRefusalTest, testing::ValuesIn(RefusalCases()));

// Every prefix of a real compound document is refused cleanly, or reads
// (a prefix that lacks only the file's unused tail).
TEST(GenerationTruncationTest, EveryPrefixOfACompoundDocumentFailsCleanly) {
  const Bytes whole = qpwtest::ReadRealSample("write_8.wb3");
  std::size_t opened = 0;
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    try {
      Notebook notebook = Notebook::fromBytes(AsBytes(cut));
      notebook.sheet(0).forEach([](const qpw::host::Cell &) { return true; });
      ++opened;
    } catch (const Error &e) {
      const bool expected = e.code() == Errc::Damaged || e.code() == Errc::NotNotebook;
      EXPECT_TRUE(expected) << size << ": " << e.what();
    }
  }
  EXPECT_LT(opened, whole.size() / 4);
}

// A cell's kind and its value as stored, or its text's bytes.
std::string CellText(const qpw::host::Cell &cell) {
  std::string out = std::to_string(static_cast<int>(cell.kind)) + ":";
  if (cell.kind == qpw::host::CellKind::Text)
    out.append(cell.text);
  else
    qpw::host::appendRaw(out, cell);
  return out;
}

// Every prefix of each real record-stream sample opened to salvage it (a
// compound document cut short loses its sector tables): refused as it is
// without salvage, or read with no damage, or with the damaged sheet last
// and every cell it keeps the whole notebook's cell at that place.
TEST(GenerationTruncationTest, SalvagedPrefixesKeepOnlyTheWholeNotebooksCells) {
  for (const char *sample : {"write_qpw.wb1", "testQuattro.wb1", "write_6.wb2"}) {
    const Bytes whole = qpwtest::ReadRealSample(sample);
    std::vector<std::vector<std::string>> cells; // the whole sheet, row by row
    Notebook full = Notebook::fromBytes(AsBytes(whole));
    full.sheet(0).forEach([&](const qpw::host::Cell &cell) {
      if (cell.col == 0) cells.emplace_back();
      cells.back().push_back(CellText(cell));
      return true;
    });
    std::size_t kept = 0;
    for (std::size_t size = 0; size < whole.size(); ++size) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      try {
        Notebook notebook = Notebook::fromBytes(AsBytes(cut), qpw::host::Filter::linked(), 1, true);
        const auto &damage = notebook.damage();
        if (damage) {
          ASSERT_TRUE(damage->sheetKept) << sample << " " << size;
          ASSERT_EQ(damage->sheet + 1, notebook.sheets().size());
          ++kept;
        }
        std::size_t rows = 0;
        notebook.sheet(0).forEach([&](const qpw::host::Cell &cell) {
          rows = std::max<std::size_t>(rows, cell.row + 1u);
          EXPECT_LT(cell.row, cells.size()) << sample << " " << size;
          if (cell.row < cells.size() && cell.col < cells[cell.row].size())
            EXPECT_EQ(CellText(cell), cells[cell.row][cell.col])
                << sample << " " << size << " at " << cell.row << "," << cell.col;
          return true;
        });
        if (damage) EXPECT_EQ(rows, damage->rows) << sample << " " << size;
      } catch (const Error &e) {
        const bool expected = e.code() == Errc::Damaged || e.code() == Errc::NotNotebook;
        EXPECT_TRUE(expected) << size << ": " << e.what();
      }
    }
    EXPECT_GT(kept, 0u) << sample << ": no prefix kept a damaged sheet's rows";
  }
}

// A record 833 whose length field says 0 over 75 bytes that read as a font
// record: the open passes 75 bytes, so the header scan must not list that
// font. The notebook's one real font is italic, and so is the cell styled
// with font 1.
TEST(HeaderScanTest, ListsTheFontsTheFilterSees) {
  NotebookBuilder b;
  b.Begin();
  qpwtest::Body fake;
  fake.U16(207).U16(71).U16(10).U8(0x01).U8(0).Text("Fake").U8(0);
  fake.Zeros(75 - fake.size());
  b.FixedBlock(0, fake.bytes());
  b.Font(0x02, Bytes{0, 'A', 'r', 'i', 'a', 'l', 0}, 12);
  b.Style(0, 0, 1, 12);
  b.Sheet(0, {{qpwtest::Int(5, 1)}}).End();
  Notebook notebook = Notebook::fromBytes(AsBytes(b.bytes()));
  ASSERT_EQ(notebook.fonts().size(), 1u);
  EXPECT_EQ(notebook.fonts()[0].face, "Arial");
  EXPECT_EQ(notebook.fonts()[0].size, 12);
  EXPECT_EQ(notebook.fonts()[0].attrs, VW_ATTR_ITALIC);
  uint16_t cellAttrs = 0xFFFF;
  notebook.sheet(0).forEach([&](const qpw::host::Cell &cell) {
    cellAttrs = cell.attrs;
    return false;
  });
  EXPECT_EQ(cellAttrs, VW_ATTR_ITALIC);
}

// Header records are counted, but only the first ones, as many as the
// filter keeps, are listed; the records behind them are still framed.
TEST(HeaderScanTest, CountsEveryHeaderRecordAndListsTheFirst) {
  NotebookBuilder b;
  b.Begin();
  for (int k = 0; k < 1000; ++k)
    b.Font(k == 127 ? 0x04 : 0x01, Bytes{0, 'F', 0});
  for (uint16_t k = 0; k < 40; ++k)
    b.UserFormat(k, "N0." + std::string(k % 4, '0'));
  b.Sheet(0, {{qpwtest::Int(5)}}).End();
  Notebook notebook = Notebook::fromBytes(AsBytes(b.bytes()));
  EXPECT_EQ(notebook.fontCount(), 1000u);
  ASSERT_EQ(notebook.fonts().size(), 128u);
  EXPECT_EQ(notebook.fonts()[127].attrs, VW_ATTR_UNDERLINE);
  EXPECT_EQ(notebook.userFormatCount(), 40u);
  ASSERT_EQ(notebook.userFormats().size(), 16u);
  EXPECT_EQ(notebook.userFormats()[15].id, 15u);
  EXPECT_EQ(notebook.userFormats()[15].text, "N0.000");
  EXPECT_EQ(notebook.sheets().size(), 1u);
}

} // namespace
