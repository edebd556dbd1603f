// Writes the seed inputs of both fuzz targets: the robustness fixtures and
// the files named on the command line (the real samples), each under a few
// host behaviours. The seeds are then merged into the stored corpus:
//
//   qpw_fuzz_seeds OUT_DIR tests/data/real/*.wb?
//   document_fuzzer -merge=1 fuzz/corpus/document OUT_DIR/document
//   host_fuzzer -merge=1 fuzz/corpus/host OUT_DIR/host
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/fixtures.h"

namespace {

namespace fs = std::filesystem;
using qpwtest::Bytes;

void Write(const fs::path &path, const Bytes &prefix, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(prefix.data()),
            static_cast<std::streamsize>(prefix.size()));
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Control bytes of the document target: whole range, go on; a narrow range
// that stops every 3rd position and saves at the 2nd read; a range starting
// past the sheet, saving and restoring in a fresh document.
const std::vector<Bytes> kDocumentControls = {
    {0, 255, 0, 0}, {1, 2, 3, 2}, {4, 255, 1, 0x43}, {0, 255, 2, 3}};
// Host target: callback walk; stepping; stepping with save and restore.
const std::vector<Bytes> kHostModes = {{0}, {1}, {3}};

void WriteSeeds(const fs::path &out, const std::string &name, const Bytes &bytes) {
  for (size_t i = 0; i < kDocumentControls.size(); ++i)
    Write(out / "document" / (name + "_" + std::to_string(i)), kDocumentControls[i], bytes);
  for (size_t i = 0; i < kHostModes.size(); ++i)
    Write(out / "host" / (name + "_" + std::to_string(i)), kHostModes[i], bytes);
}

// A few values under each display kind for the renderer.
Bytes RenderSeed() {
  qpwtest::Body b;
  b.U8(0x80);
  const double values[] = {0.0, -1234.5678, 41689.75, 1e300, 0.5};
  for (uint16_t kind = 0; kind <= 7; ++kind)
    for (double v : values)
      b.F64(v).U16(kind).U32(kind >= 5 ? 0x214100 : 0x8).U16(kind >= 5 ? 0x688 : 2);
  return b.bytes();
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qpw_fuzz_seeds OUT_DIR [NOTEBOOK...]\n");
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out / "document");
  fs::create_directories(out / "host");
  for (const qpwtest::Fixture &f : qpwtest::Fixtures())
    WriteSeeds(out, f.name, f.bytes);
  for (int i = 2; i < argc; ++i)
    WriteSeeds(out, fs::path(argv[i]).filename().string(), qpwtest::ReadFileBytes(argv[i]));
  Write(out / "host" / "render", {}, RenderSeed());
  return 0;
}
