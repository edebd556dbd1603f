// The buffered stream: the byte and word reads, the end marker, the seeks
// and the tell, through the internal routines (linked code only) and
// through the exported stream routines (linked code and built library).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "stream/buffered_stream.h"
#include "testkit/document.h"
#include "testkit/filter_api.h"
#include "testkit/memory_host_file.h"
#include "testkit/notebook_builder.h"

namespace qpwtest {
namespace {

using qpw::ReadByte;
using qpw::ReadWord;
using qpw::SeekStream;
using qpw::StreamTell;

constexpr uint16_t kEnd = 0xFFFF;

// Bytes that differ from their neighbours and from one 256-byte run to the
// next, so that a byte read from the wrong place shows.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<uint8_t>(i * 31 + (i >> 8) + 7);
  return data;
}

class StreamTest : public ::testing::Test {
protected:
  void Start(std::vector<uint8_t> data) {
    file_ = std::make_unique<MemoryHostFile>(std::move(data));
    file_->keepLog = true;
    stream_ = qpw::CreateStream(file_->host());
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    if (stream_ != nullptr) qpw::DestroyStream(stream_);
  }

  uint32_t Reads() const { return file_->Calls(HostCall::Read); }
  const HostCallRecord &LastCall() const { return file_->log.back(); }
  uint8_t At(size_t pos) const { return file_->bytes()[pos]; }
  // Makes the next call of that kind fail.
  void FailNext(HostCall call) { file_->FailCall(call, file_->Calls(call) + 1); }

  void RunRandomModel(int steps);

  std::unique_ptr<MemoryHostFile> file_;
  BufferedStream *stream_ = nullptr;
};

void StreamTest::RunRandomModel(int steps) {
  const uint32_t size = static_cast<uint32_t>(file_->bytes().size());
  std::mt19937 random(20240601);
  uint32_t pos = 0;
  auto byteAt = [&](uint32_t p) -> uint16_t { return p < size ? At(p) : kEnd; };
  for (int step = 0; step < steps; ++step) {
    const int op = static_cast<int>(random() % 20);
    if (op < 10) {
      ASSERT_EQ(ReadByte(stream_), byteAt(pos)) << "step " << step << " at " << pos;
      ++pos;
    } else if (op < 14) {
      const uint16_t lo = byteAt(pos) & 0xFF, hi = byteAt(pos + 1) & 0xFF;
      ASSERT_EQ(ReadWord(stream_), lo | (hi << 8)) << "step " << step << " at " << pos;
      pos += 2;
    } else if (op < 17) {
      // Not before the start: a position that wraps round 4 GiB is no case.
      const int32_t delta =
          std::max(static_cast<int32_t>(random() % 41) - 20, -static_cast<int32_t>(pos));
      ASSERT_EQ(SeekStream(stream_, delta, VW_SEEK_CUR), 0);
      pos += static_cast<uint32_t>(delta);
    } else if (op < 19) {
      pos = static_cast<uint32_t>(random() % (size + 40));
      ASSERT_EQ(SeekStream(stream_, static_cast<int32_t>(pos), VW_SEEK_SET), 0);
    } else {
      const int32_t back = -static_cast<int32_t>(random() % 600);
      ASSERT_EQ(SeekStream(stream_, back, VW_SEEK_END), 0);
      pos = static_cast<uint32_t>(static_cast<int32_t>(size) + back);
    }
    ASSERT_EQ(StreamTell(stream_), pos) << "step " << step;
  }
}

TEST_F(StreamTest, FirstByteReadAsksTheHostForOneBufferFull) {
  Start(Pattern(1000));
  EXPECT_EQ(StreamTell(stream_), 0u);
  EXPECT_EQ(file_->log.size(), 0u) << "creating the stream calls no host routine";
  EXPECT_EQ(ReadByte(stream_), At(0));
  EXPECT_EQ(StreamTell(stream_), 1u);
  ASSERT_EQ(Reads(), 1u);
  EXPECT_EQ(file_->log[0].position, 0u);
  EXPECT_EQ(file_->log[0].arg, 512u);
  // The rest of the buffer comes without the host.
  for (size_t i = 1; i < 512; ++i)
    ASSERT_EQ(ReadByte(stream_), At(i)) << i;
  EXPECT_EQ(Reads(), 1u);
  EXPECT_EQ(ReadByte(stream_), At(512));
  EXPECT_EQ(Reads(), 2u);
  EXPECT_EQ(LastCall().position, 512u);
}

TEST_F(StreamTest, EmptyFileGivesTheEndMarkerForAByte) {
  Start({});
  EXPECT_EQ(ReadByte(stream_), kEnd);
}

TEST_F(StreamTest, EmptyFileGivesTheEndMarkerForAWord) {
  Start({});
  EXPECT_EQ(ReadWord(stream_), kEnd);
}

TEST_F(StreamTest, WordsAreLittleEndianAndTheLastOddByteGetsAHighByteOfFF) {
  Start({0x34, 0x12, 0x56});
  EXPECT_EQ(ReadWord(stream_), 0x1234);
  EXPECT_EQ(ReadWord(stream_), 0xFF56);
  EXPECT_EQ(ReadWord(stream_), 0xFFFF);
}

TEST_F(StreamTest, ReadsPastTheEndCountInTheTellAndAskTheHostEachTime) {
  Start(Pattern(5));
  for (int i = 0; i < 5; ++i)
    ReadByte(stream_);
  EXPECT_EQ(Reads(), 1u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ReadByte(stream_), kEnd);
  EXPECT_EQ(StreamTell(stream_), 8u);
  EXPECT_EQ(Reads(), 4u);
}

// The count of unread bytes goes further below zero with every read past
// the end; it must never wrap round into a count that reads through a
// stale cursor.
TEST_F(StreamTest, AnyNumberOfReadsPastTheEndYieldsTheEndMarker) {
  Start(Pattern(300));
  for (int i = 0; i < 300; ++i)
    ReadByte(stream_);
  for (int i = 0; i < 100000; ++i)
    ASSERT_EQ(ReadByte(stream_), kEnd) << "read " << i;
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(ReadWord(stream_), kEnd) << "word " << i;
  // A seek brings the stream back to life.
  EXPECT_EQ(SeekStream(stream_, 10, VW_SEEK_SET), 0);
  EXPECT_EQ(StreamTell(stream_), 10u);
  EXPECT_EQ(ReadByte(stream_), At(10));
}

TEST_F(StreamTest, AFailedHostReadYieldsTheEndMarkerAndTheNextReadTriesAgain) {
  Start(Pattern(100));
  FailNext(HostCall::Read);
  EXPECT_EQ(ReadByte(stream_), kEnd);
  EXPECT_EQ(ReadByte(stream_), At(0)); // the host did not move
  EXPECT_EQ(ReadByte(stream_), At(1));
}

// A host that reports more than it was asked for, or a count that is
// negative as a signed number, has failed: taking the count would let the
// reads run beyond the 512-byte buffer.
TEST_F(StreamTest, AReadCountBeyondTheBufferIsAFailedRead) {
  for (uint32_t count :
       {513u, 1000u, 0xFFFFu, 0x10000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    SCOPED_TRACE("count " + std::to_string(count));
    Start(Pattern(2000));
    file_->MisreportRead(1, count);
    EXPECT_EQ(ReadByte(stream_), kEnd);
    // The host did copy and move on by 512; what follows is its next data.
    for (size_t i = 512; i < 2000; ++i)
      ASSERT_EQ(ReadByte(stream_), At(i)) << i;
    EXPECT_EQ(ReadByte(stream_), kEnd);
    qpw::DestroyStream(stream_);
    stream_ = nullptr;
  }
}

TEST_F(StreamTest, ACountOfExactly512IsTaken) {
  Start(Pattern(2000));
  file_->MisreportRead(1, 512);
  for (size_t i = 0; i < 1024; ++i)
    ASSERT_EQ(ReadByte(stream_), At(i)) << i;
}

TEST_F(StreamTest, StepBackOverAHeaderInsideTheBufferReadsNothing) {
  Start(Pattern(1000));
  ASSERT_EQ(SeekStream(stream_, 100, VW_SEEK_SET), 0);
  const uint16_t type = ReadWord(stream_);
  ReadWord(stream_);
  const uint32_t reads = Reads();
  EXPECT_EQ(SeekStream(stream_, -4, VW_SEEK_CUR), 0);
  EXPECT_EQ(Reads(), reads);
  EXPECT_EQ(StreamTell(stream_), 100u);
  // The host file is put back at the end of the buffered data.
  EXPECT_EQ(LastCall().call, HostCall::Seek);
  EXPECT_EQ(file_->position, 612u);
  EXPECT_EQ(ReadWord(stream_), type);
  // And reading on across the end of the buffer continues from there.
  for (size_t i = 102; i < 1000; ++i)
    ASSERT_EQ(ReadByte(stream_), At(i)) << i;
}

TEST_F(StreamTest, TheLastBufferedByteIsInsideAndTheNextPositionOutside) {
  Start(Pattern(1000));
  ReadByte(stream_);
  EXPECT_EQ(SeekStream(stream_, 511, VW_SEEK_SET), 0);
  EXPECT_EQ(ReadByte(stream_), At(511));
  EXPECT_EQ(Reads(), 1u);
  EXPECT_EQ(SeekStream(stream_, 512, VW_SEEK_SET), 0);
  EXPECT_EQ(StreamTell(stream_), 512u);
  EXPECT_EQ(ReadByte(stream_), At(512));
  ASSERT_EQ(Reads(), 2u);
  EXPECT_EQ(LastCall().position, 512u);
}

TEST_F(StreamTest, ARelativeOffsetOf65534GoesForward) {
  Start(Pattern(70000));
  ReadByte(stream_);
  EXPECT_EQ(SeekStream(stream_, 65534, VW_SEEK_CUR), 0);
  EXPECT_EQ(StreamTell(stream_), 65535u);
  EXPECT_EQ(ReadByte(stream_), At(65535));
}

TEST_F(StreamTest, ModesOtherThanOneAndTwoAreAbsolute) {
  for (uint16_t mode : {0, 3, 5, 0x8000, 0xFFFF}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Start(Pattern(1000));
    for (int i = 0; i < 10; ++i)
      ReadByte(stream_);
    EXPECT_EQ(SeekStream(stream_, 700, mode), 0);
    EXPECT_EQ(StreamTell(stream_), 700u);
    EXPECT_EQ(ReadByte(stream_), At(700));
    qpw::DestroyStream(stream_);
    stream_ = nullptr;
  }
}

TEST_F(StreamTest, ModeTwoCountsFromTheEnd) {
  Start(Pattern(1000));
  EXPECT_EQ(SeekStream(stream_, -10, VW_SEEK_END), 0);
  EXPECT_EQ(StreamTell(stream_), 990u);
  EXPECT_EQ(ReadByte(stream_), At(990));
  EXPECT_EQ(SeekStream(stream_, 0, VW_SEEK_END), 0);
  EXPECT_EQ(StreamTell(stream_), 1000u);
  EXPECT_EQ(ReadByte(stream_), kEnd);
}

TEST_F(StreamTest, AFailingHostSeekOrTellGivesTheSeekResult0xFFFF) {
  struct Case {
    const char *what;
    int32_t offset;
    uint16_t mode;
    HostCall failing;
  };
  const Case cases[] = {
      {"absolute, outside the buffer", 800, VW_SEEK_SET, HostCall::Seek},
      {"absolute, inside the buffer", 300, VW_SEEK_SET, HostCall::Seek},
      {"relative, inside the buffer", -1, VW_SEEK_CUR, HostCall::Seek},
      {"from the end, the seek", -5, VW_SEEK_END, HostCall::Seek},
      {"from the end, the tell", -5, VW_SEEK_END, HostCall::Tell},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Start(Pattern(1000));
    ReadByte(stream_);
    FailNext(c.failing);
    EXPECT_EQ(SeekStream(stream_, c.offset, c.mode), 0xFFFF);
    qpw::DestroyStream(stream_);
    stream_ = nullptr;
  }
}

TEST_F(StreamTest, AFailedSeekOutsideTheBufferStillTakesItsTargetAsThePosition) {
  Start(Pattern(1000));
  ReadByte(stream_);
  FailNext(HostCall::Seek);
  EXPECT_EQ(SeekStream(stream_, 800, VW_SEEK_SET), 0xFFFF);
  EXPECT_EQ(StreamTell(stream_), 800u);
}

// A long run of random reads and seeks against a plain model of a file
// position: every byte must come from where the tell says the stream is.
// The host's results are read in their low 16 bits only, so a host whose
// successes carry high bits must give the same run.
TEST_F(StreamTest, RandomReadsAndSeeksAgreeWithAPlainFilePosition) {
  for (uint32_t success : {0u, 0xFFFF0000u}) {
    SCOPED_TRACE("host success result " + std::to_string(success));
    Start(Pattern(1500));
    file_->keepLog = false;
    file_->successResult = success;
    RunRandomModel(50000);
    if (HasFatalFailure()) return;
    qpw::DestroyStream(stream_);
    stream_ = nullptr;
  }
}

// --- through the exported routines ------------------------------------------

class StreamExportsTest : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    std::string error;
    filter_ = GetFilter(GetParam(), &error);
    ASSERT_NE(filter_, nullptr) << error;
  }
  const Filter *filter_ = nullptr;
};

TEST_P(StreamExportsTest, LocalUpStartsAtZeroAndLocalDownGivesTheSameFileBack) {
  MemoryHostFile file(Pattern(100));
  ProcBlock *proc = filter_->AllocProc();
  BufferedStream *stream = nullptr;
  filter_->LocalUp(file.host(), &stream, proc);
  ASSERT_NE(stream, nullptr);
  uint32_t pos = 0xDEADBEEF;
  EXPECT_EQ(filter_->StreamTell(stream, &pos), 0u);
  EXPECT_EQ(pos, 0u);
  EXPECT_EQ(file.Calls(HostCall::Read) + file.Calls(HostCall::Seek) + file.Calls(HostCall::Tell),
            0u);
  HostFile *back = nullptr;
  EXPECT_EQ(filter_->LocalDown(stream, &back), file.host());
  EXPECT_EQ(back, file.host());
  filter_->FreeProc(proc);
}

// The open leaves the stream at the first sheet start; the tell reports
// that position without moving the stream or calling the host.
TEST_P(StreamExportsTest, TellReportsThePositionWithoutMovingTheStream) {
  NotebookBuilder b;
  b.Begin().Font(0).Style(0x12);
  const uint32_t sheetAt = b.Position();
  b.Sheet(0, {{Int(1)}}).End();
  Document doc(*filter_, b.bytes());
  ASSERT_EQ(doc.Open(), 0u);
  const uint32_t calls = doc.file.Calls(HostCall::Read) + doc.file.Calls(HostCall::Seek) +
                         doc.file.Calls(HostCall::Tell);
  EXPECT_EQ(doc.Tell(), sheetAt);
  EXPECT_EQ(doc.Tell(), sheetAt);
  EXPECT_EQ(doc.file.Calls(HostCall::Read) + doc.file.Calls(HostCall::Seek) +
                doc.file.Calls(HostCall::Tell),
            calls);
}

// VwStreamSeek reports the status of its final seek to resumePos.
TEST_P(StreamExportsTest, SeekReportsAFailingHostSeekAs0xFFFF) {
  Document doc(*filter_, SimpleNotebook({{Int(1), Int(2)}}));
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  SaveArea save = doc.GetData();
  save.resumePos = 3;
  doc.SetData(save);
  doc.file.FailFrom(HostCall::Seek, doc.file.Calls(HostCall::Seek) + 1);
  EXPECT_EQ(doc.Seek(), 0xFFFFu);
}

TEST_P(StreamExportsTest, SeekPutsTheStreamAtResumePosEvenBeyondTheEnd) {
  const Bytes bytes = SimpleNotebook({{Int(1), Int(2)}});
  for (uint32_t resume : {0u, 3u, static_cast<uint32_t>(bytes.size()), 1000000u}) {
    SCOPED_TRACE("resumePos " + std::to_string(resume));
    Document doc(*filter_, bytes);
    ASSERT_EQ(doc.Open(), 0u);
    ASSERT_EQ(doc.Section(), 0u);
    SaveArea save = doc.GetData();
    save.resumePos = resume;
    doc.SetData(save);
    EXPECT_EQ(doc.Seek(), 0u);
    EXPECT_EQ(doc.Tell(), resume);
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, StreamExportsTest, ::testing::ValuesIn(AvailableFilters()),
                         [](const auto &info) { return info.param; });

} // namespace
} // namespace qpwtest
