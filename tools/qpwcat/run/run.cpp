// Running over the files: one after the other, or on several threads, each
// file with its own filter document. Messages and output keep the order of
// the command line either way.
#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "output/visible_text.h"
#include "platform/platform.h"
#include "qpw/host/error.h"
#include "run/convert.h"
#include "run/manifest.h"
#include "run/progress.h"

namespace qpwcat {

namespace {

namespace fs = std::filesystem;

struct Slot;

struct Run {
  const Options &options;
  const qpw::host::Filter &filter;
  Converter converter;
  Progress progress;
  // One notebook converted: its rows, on the same conditions.
  Progress rows;
  int worst = options.folderStatus; // a folder -r could not read counts too
  std::size_t converted = 0;
  std::vector<ManifestLine> lines; // what became of each file, in order

  Run(const Options &o, const qpw::host::Filter &f)
      : options(o), filter(f), converter(o, f, o.files.size() > 1),
        progress(showsProgress(o) && o.files.size() > 1, o.files.size()),
        rows(showsProgress(o) && o.files.size() == 1 && !o.info && !o.list, 0, "rows") {
    if (rows.enabled()) converter.showRows(&rows);
  }

  static bool showsProgress(const Options &o) {
    return o.progress && platform::isTerminal(stderr) && platform::errorShowsEscapes() &&
           (!o.output.empty() || !platform::isTerminal(stdout));
  }

  void report(std::size_t i, FileResult result) {
    const std::string &file = options.files[i];
    if (result.error.starts_with(file + ": ")) result.error.erase(0, file.size() + 2);
    if (!options.output.empty() && result.outputs.empty() &&
        (result.exit == kOk || result.salvaged) && !wantsFolderOutput())
      result.outputs.push_back(options.output);
    lines.push_back({file, result});
    rows.clear();
    if (result.exit != kOk) result.error = file + ": " + result.error;
    converted += result.exit == kOk || result.salvaged;
    auto lock = lockMessages(); // not while a library's messages are dropped
    if (!result.notes.empty()) progress.clear();
    for (const auto &note : result.notes)
      say(note);
    if (result.exit == kOk) return;
    progress.clear();
    say(result.error);
    worst = std::max(worst, result.exit);
  }

  FileResult convertOne(std::size_t i, const fs::path *dir, Sink *sink, bool &started) {
    return dir != nullptr ? converter.toFolder(i, *dir)
                          : converter.toSink(options.files[i], *sink, started);
  }

  bool wantsFolderOutput() const;
  void sequential(const fs::path *dir, Sink *sink);
  void parallel(const fs::path *dir, Sink *sink);
  void writeInOrder(std::vector<Slot> &slots, std::mutex &mutex, std::condition_variable &changed,
                    const std::size_t &finished, std::size_t &written, Sink *sink);
  void all(const fs::path *dir, Sink *sink) {
    if (options.jobs > 1 && options.files.size() > 1)
      parallel(dir, sink);
    else
      sequential(dir, sink);
  }
};

void Run::sequential(const fs::path *dir, Sink *sink) {
  bool started = false;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    report(i, convertOne(i, dir, sink, started));
    progress.update(i + 1);
  }
}

// A file converted ahead of its turn: its output waits in a temporary file
// (unlinked at once, so nothing is left behind), not in memory.
struct Slot {
  FileResult result;
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> spool{nullptr, &std::fclose};
  bool done = false;
};

std::unique_ptr<std::FILE, int (*)(std::FILE *)> openSpool() {
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> spool(platform::anonymousTemporary(),
                                                         &std::fclose);
  if (!spool)
    throw OutputError(std::string("cannot create a temporary file: ") + std::strerror(errno));
  return spool;
}

void copySpool(std::FILE *spool, Sink &sink) {
  std::vector<char> buffer(1 << 16);
  if (std::fflush(spool) != 0 || std::fseek(spool, 0, SEEK_SET) != 0)
    throw OutputError(std::string("cannot read a temporary file: ") + std::strerror(errno));
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), spool)) > 0;)
    sink.write(std::string_view(buffer.data(), n));
  if (std::ferror(spool))
    throw OutputError(std::string("cannot read a temporary file: ") + std::strerror(errno));
}

// Workers convert into temporary files; this thread copies each file's
// output and writes its message as soon as it and all files before it are
// done. A worker starts a file only while fewer than two per worker wait
// for their turn, so the temporary files open at once stay bounded.
void Run::parallel(const fs::path *dir, Sink *sink) {
  std::size_t count = options.files.size();
  std::size_t workerCount = std::min<std::size_t>(options.jobs, count); // under `mutex`
  std::vector<Slot> slots(count);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, finished = 0, written = 0;
  bool abandoned = false; // the output failed: the workers stop
  auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(mutex);
        changed.wait(
            lock, [&] { return abandoned || next >= count || next < written + 2 * workerCount; });
        if (abandoned || next >= count) return;
        i = next++;
      }
      Slot slot;
      try {
        if (sink != nullptr) slot.spool = openSpool();
        Sink spooled(slot.spool.get(), "a temporary file", true);
        bool started = i > 0;
        slot.result = convertOne(i, dir, &spooled, started);
      } catch (const std::bad_alloc &) { // nothing may leave a worker thread
        slot.result = {kNoMemory, options.files[i] + ": out of memory"};
      } catch (const std::exception &e) {
        slot.result = {kOutputFailed, options.files[i] + ": " + e.what()};
      }
      std::lock_guard lock(mutex);
      slots[i] = std::move(slot);
      slots[i].done = true;
      ++finished;
      changed.notify_all();
    }
  };
  // A thread that cannot be started (the limit on threads, or no address
  // space for its stack) means fewer workers; with none, this thread
  // converts the files itself.
  std::vector<std::jthread> workers;
  const std::size_t wanted = workerCount;
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::exception &) { // std::system_error, or no memory for its state
      std::lock_guard lock(mutex);
      workerCount = t;
      break;
    }
  }
  if (workers.empty()) return sequential(dir, sink);
  try {
    writeInOrder(slots, mutex, changed, finished, written, sink);
  } catch (...) {
    std::lock_guard lock(mutex);
    abandoned = true;
    changed.notify_all();
    throw;
  }
  progress.update(count);
}

void Run::writeInOrder(std::vector<Slot> &slots, std::mutex &mutex,
                       std::condition_variable &changed, const std::size_t &finished,
                       std::size_t &written, Sink *sink) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] {
      progress.update(finished);
      return slots[i].done;
    });
    Slot slot = std::move(slots[i]);
    lock.unlock();
    if (sink != nullptr && slot.spool) copySpool(slot.spool.get(), *sink);
    slot.spool.reset();
    report(i, std::move(slot.result));
    lock.lock();
    ++written;
    changed.notify_all();
  }
}

bool wantsFolder(const std::string &output) {
  std::error_code ec;
  return fs::is_directory(platform::pathOf(output), ec) || platform::endsWithSeparator(output);
}

bool Run::wantsFolderOutput() const { return wantsFolder(options.output); }

// The manifest is written once every file is done, atomically as any output.
void writeManifest(Run &run) {
  const std::string &path = run.options.manifest;
  if (run.converter.isInput(path)) throw OutputError(path + ": the manifest is one of the inputs");
  AtomicFile file(platform::pathOf(path));
  Sink sink(file.stream(), path, true);
  std::string ext = path.substr(path.size() - 5);
  for (char &c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  sink.write(manifestText(run.lines, ext == ".json"));
  file.commit();
}

// A conversion of several notebooks into a folder ends with what became of
// them (to standard output, each notebook's output or message says so).
void finish(Run &run) {
  const Options &o = run.options;
  if (o.files.size() > 1 && !run.lines.empty() && !o.info && !o.list && !o.output.empty() &&
      wantsFolder(o.output)) {
    auto lock = lockMessages();
    run.progress.clear();
    say(summaryLine(run.lines));
  }
  if (!o.manifest.empty()) writeManifest(run);
}

int toFolder(Run &run) {
  fs::path dir = platform::pathOf(run.options.output);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) throw OutputError("cannot write into " + run.options.output);
  run.all(&dir, nullptr);
  return run.worst;
}

int toFile(Run &run) {
  // Refused before anything is written: replacing an input with its own
  // conversion would lose it.
  if (run.converter.isInput(run.options.output)) {
    say(run.options.output + ": the output is one of the inputs");
    return kUsage;
  }
  AtomicFile file(platform::pathOf(run.options.output));
  Sink sink(file.stream(), run.options.output, !file.inPlace(), file.tempPath());
  run.all(nullptr, &sink);
  // Files that failed took their output back; a run in which every file
  // failed leaves no output file at all.
  if (run.converted > 0) file.commit();
  return run.worst;
}

int toStdout(Run &run) {
  if (!platform::isTerminal(stdout)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  Sink sink(stdout, "standard output");
  run.all(nullptr, &sink);
  sink.flush();
  return run.worst;
}

} // namespace

int run(const Options &options) {
  std::unique_ptr<qpw::host::Filter> loaded;
  try {
    if (!options.filterLibrary.empty()) loaded = qpw::host::Filter::load(options.filterLibrary);
  } catch (const qpw::host::Error &e) {
    say(e.what());
    return kUsage;
  }
  Run run(options, loaded ? *loaded : qpw::host::Filter::linked());
  int status = kOk;
  try {
    if (!options.output.empty() && wantsFolder(options.output))
      status = toFolder(run);
    else if (!options.output.empty())
      status = toFile(run);
    else
      status = toStdout(run);
  } catch (const OutputError &e) {
    run.progress.clear();
    say(e.what());
    status = kOutputFailed;
  } catch (const std::bad_alloc &) {
    run.progress.clear();
    say("out of memory");
    status = kNoMemory;
  } catch (const std::system_error &e) {
    run.progress.clear();
    say(std::string("out of memory or other resources (") + e.what() + ")");
    status = kNoMemory;
  }
  try {
    finish(run);
  } catch (const OutputError &e) {
    say(e.what());
    status = std::max(status, kOutputFailed);
  }
  return status;
}

} // namespace qpwcat
