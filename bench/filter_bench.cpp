// Benchmarks of the filter's parts and of the host library, each run over
// every notebook named on the command line:
//
//   qpw_bench [--benchmark_...] FILE.wb1...
//
//   ByteRead    every byte of the file through the stream's byte read
//   Framing     record headers, bodies passed by relative seeks
//   Open        VwLocalUp, VwStreamOpen (the header scan), VwLocalDown
//   SheetStart  VwStreamSection of the first sheet (with its column index)
//   CellWalk    every sheet through the routine table, null host
//   HostOpen    the host library's open alone: the filter's sheet starts and
//               the host's own pass over each sheet's cell records
//   HostWalk    the host library: open, then every sheet's cells by callback
//   Render      the host library's renderer over the first sheet's cells
//
// Each reports items (bytes, records or cell positions) per second; with
// --benchmark_repetitions=N also the fastest of the N ("_min").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_host.h"
#include "notebook/records.h"
#include "qpw/host/notebook.h"
#include "qpw/host/render.h"
#include "qpw/host/workbook_format.h"
#include "stream/buffered_stream.h"

namespace {

using qpwbench::MappedNotebook;

const qpwtest::Filter &Linked() {
  static const qpwtest::Filter *filter = qpwtest::GetFilter("static");
  return *filter;
}

std::string Stem(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

struct Stream {
  qpwtest::MemoryHostFile file;
  BufferedStream *s;
  Stream(const MappedNotebook &nb)
      : file(std::span<const uint8_t>(nb.data(), nb.size()),
             qpwtest::MemoryHostFile::CallMode::Plain) {
    s = qpw::CreateStream(file.host());
  }
  ~Stream() { qpw::DestroyStream(s); }
};

void ByteRead(benchmark::State &state, const MappedNotebook *nb) {
  uint64_t bytes = 0;
  for (auto _ : state) {
    Stream st(*nb);
    uint32_t sum = 0;
    for (uint16_t b; (b = qpw::ReadByte(st.s)) != qpw::kEndMarker;)
      sum += b;
    benchmark::DoNotOptimize(sum);
    bytes += nb->size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(bytes));
}

void Framing(benchmark::State &state, const MappedNotebook *nb) {
  uint64_t records = 0;
  for (auto _ : state) {
    Stream st(*nb);
    for (;;) {
      qpw::rec::Header h = qpw::rec::ReadHeader(st.s);
      if (h.type == qpw::rec::kEndOfData) break;
      qpw::SeekBy(st.s, h.length);
      ++records;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(records));
}

void Open(benchmark::State &state, const MappedNotebook *nb) {
  qpwbench::NullHost host;
  for (auto _ : state) {
    qpwbench::Document doc(Linked(), nb->data(), nb->size(), host);
    if (!doc.ok()) state.SkipWithError("not opened");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void SheetStart(benchmark::State &state, const MappedNotebook *nb) {
  qpwbench::NullHost host;
  qpwbench::Document doc(Linked(), nb->data(), nb->size(), host);
  const uint32_t start = doc.Tell();
  doc.StartSheet();
  uint64_t positions = 0;
  // Positions of the first sheet, counted once by walking it.
  {
    qpwbench::NullHost count;
    qpwbench::Document walk(Linked(), nb->data(), nb->size(), count);
    walk.StartSheet();
    walk.WalkSheet();
    positions = count.positions;
  }
  for (auto _ : state) {
    doc.Resume(start);
    if (!doc.StartSheet()) state.SkipWithError("no sheet");
  }
  // Reported per cell position of the sheet, as the index pass is.
  state.SetItemsProcessed(static_cast<int64_t>(positions * state.iterations()));
}

void CellWalk(benchmark::State &state, const MappedNotebook *nb) {
  qpwbench::NullHost host;
  uint64_t positions = 0;
  for (auto _ : state)
    positions += qpwbench::WalkNotebook(Linked(), nb->data(), nb->size(), host);
  benchmark::DoNotOptimize(host.checksum);
  state.SetItemsProcessed(static_cast<int64_t>(positions));
}

std::span<const std::byte> Bytes(const MappedNotebook *nb) {
  return {reinterpret_cast<const std::byte *>(nb->data()), nb->size()};
}

void HostOpen(benchmark::State &state, const MappedNotebook *nb) {
  uint64_t positions = 0;
  for (auto _ : state) {
    qpw::host::Notebook book = qpw::host::Notebook::fromBytes(Bytes(nb));
    for (const qpw::host::SheetInfo &sheet : book.sheets())
      positions += uint64_t{sheet.usedRows} * sheet.usedColumns;
  }
  state.SetItemsProcessed(static_cast<int64_t>(positions));
}

void HostWalk(benchmark::State &state, const MappedNotebook *nb) {
  uint64_t positions = 0, sum = 0;
  for (auto _ : state) {
    qpw::host::Notebook book = qpw::host::Notebook::fromBytes(Bytes(nb));
    for (size_t i = 0; i < book.sheets().size(); ++i)
      book.sheet(i).forEach([&](const qpw::host::Cell &c) {
        ++positions;
        sum += static_cast<uint64_t>(c.kind) + c.text.size();
        return true;
      });
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(positions));
}

// The cells of the first sheet, at most `limit`, with their texts kept.
struct CellSample {
  std::vector<qpw::host::Cell> cells;
  std::vector<std::string> texts;
};

CellSample Sample(const MappedNotebook *nb, size_t limit) {
  CellSample s;
  qpw::host::Notebook book = qpw::host::Notebook::fromBytes(Bytes(nb));
  book.sheet(0).forEach([&](const qpw::host::Cell &c) {
    s.cells.push_back(c);
    s.texts.emplace_back(c.text);
    return s.cells.size() < limit;
  });
  for (size_t i = 0; i < s.cells.size(); ++i)
    if (s.cells[i].kind == qpw::host::CellKind::Text) s.cells[i].text = s.texts[i];
  return s;
}

void Render(benchmark::State &state, const MappedNotebook *nb) {
  const CellSample sample = Sample(nb, 100000);
  std::string out;
  uint64_t cells = 0;
  for (auto _ : state) {
    for (const qpw::host::Cell &c : sample.cells) {
      out.clear();
      qpw::host::appendFormatted(out, c);
      benchmark::DoNotOptimize(out.data());
    }
    cells += sample.cells.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(cells));
}

// Worksheet names for a workbook of N sheets of one name: each gets the
// next free " (N)". Linear in N: the search goes on from the last one.
void SheetNamesOfOneName(benchmark::State &state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    qpw::host::SheetNames names;
    for (std::size_t i = 0; i < count; ++i)
      benchmark::DoNotOptimize(names.add("Same", i));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// With --benchmark_repetitions, the fastest repetition: on a shared machine
// the one least disturbed by other work.
double Fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::unique_ptr<MappedNotebook>> files;
  using Fn = void (*)(benchmark::State &, const MappedNotebook *);
  const std::pair<const char *, Fn> kinds[] = {
      {"ByteRead", ByteRead},     {"Framing", Framing},   {"Open", Open},
      {"SheetStart", SheetStart}, {"CellWalk", CellWalk}, {"HostOpen", HostOpen},
      {"HostWalk", HostWalk},     {"Render", Render},
  };
  for (int i = 1; i < argc; ++i) {
    files.push_back(std::make_unique<MappedNotebook>(argv[i]));
    const MappedNotebook *nb = files.back().get();
    for (const auto &[name, fn] : kinds)
      benchmark::RegisterBenchmark((std::string(name) + "/" + Stem(argv[i])).c_str(), fn, nb)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("min", Fastest);
  }
  benchmark::RegisterBenchmark("SheetNamesOfOneName", SheetNamesOfOneName)
      ->RangeMultiplier(4)
      ->Range(1024, 16384)
      ->Unit(benchmark::kMillisecond);
  if (files.empty()) {
    std::fprintf(stderr, "usage: qpw_bench [--benchmark_...] FILE.wb1...\n");
    return 2;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
