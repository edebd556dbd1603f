// qpwview: shows notebooks in a window, through the filter DLL beside the
// program.
//
//   qpwview [FILE...]       a window per notebook (an empty one without)
//   qpwview --render FILE --dump OUT.txt [--bitmap OUT.bmp] [--sheet N] [--size WxH]
//                           the test mode: no window; the first screen of
//                           every sheet as text, and of sheet N (1) as a
//                           bitmap, for a grid of W x H pixels (800x400)
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "filter_library.h"
#include "grid_layout.h"
#include "grid_painter.h"
#include "notebook.h"
#include "text.h"
#include "viewer_window.h"

namespace {

using namespace qpwview;

constexpr wchar_t kProgram[] = L"qpwview";

// Returns the folder with its trailing separator, so a file name can be appended directly:
// C:\apps\qpwview.exe gives C:\apps\.
std::wstring programFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut and its returned length equals the buffer size, so only a
    // smaller length means a complete path; otherwise the buffer doubles and the call is repeated.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

bool writeText(const std::wstring &path, const std::string &text) {
  FILE *out = _wfopen(path.c_str(), L"wb");
  if (out == nullptr) return false;
  const bool ok = fwrite(text.data(), 1, text.size(), out) == text.size();
  return fclose(out) == 0 && ok;
}

struct RenderOptions {
  std::wstring file, dump, bitmap;
  std::size_t sheet = 1;
  int width = 800, height = 400;
};

// Reads the arguments after the program name as pairs of name and value; a repeated name
// overwrites the earlier value, and an unknown one fails.
bool parseRender(const std::vector<std::wstring> &args, RenderOptions &options) {
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    const std::wstring &name = args[i], &value = args[i + 1];
    if (name == L"--render") {
      options.file = value;
    } else if (name == L"--dump") {
      options.dump = value;
    } else if (name == L"--bitmap") {
      options.bitmap = value;
    } else if (name == L"--sheet") {
      options.sheet = std::wcstoul(value.c_str(), nullptr, 10);
    } else if (name == L"--size") {
      if (swscanf(value.c_str(), L"%dx%d", &options.width, &options.height) != 2) return false;
    } else {
      return false;
    }
  }
  // With the program name and whole pairs the count is odd, so an even count means a last name
  // without a value, which the loop never reached. A sheet that is not a number parses as 0 and
  // fails here too.
  return !options.file.empty() && !options.dump.empty() && options.sheet >= 1 &&
         options.width > 0 && options.height > 0 && args.size() % 2 == 1;
}

// The test mode: what the window would show first, without a window.
int render(const Routines &routines, const RenderOptions &options) {
  // Declared before the notebook, so it is destroyed after it: the notebook is opened on this
  // object's data. The exit codes are 0 for success, 1 for a failed write, 2 for a sheet number
  // beyond the last and 4 for a notebook that does not open, whose error goes into the dump file.
  MappedFile file;
  std::string error;
  Notebook book(routines);
  if (!file.open(narrow(options.file), error) || !book.open(file.data(), file.size(), error)) {
    writeText(options.dump, narrow(options.file) + ": " + error + "\n");
    return 4;
  }
  std::string dump;
  for (std::size_t s = 0; s < book.sheets().size(); ++s)
    dump += dumpFirstScreen(book, s, options.width, options.height);
  if (!writeText(options.dump, dump)) return 1;
  if (options.bitmap.empty()) return 0;
  if (options.sheet > book.sheets().size()) return 2;
  const Sheet &sheet = book.sheets()[options.sheet - 1];
  // The same spans that paint works out for a view at row 0 and column 0, so the block holds the
  // cells it will ask for.
  const Span cols = visibleColumns(sheet, 0, options.width - kGrid.rowHeaderWidth);
  const Span rows = visibleRows(sheet, 0, options.height - kGrid.headerHeight);
  CellBlock block;
  book.read(options.sheet - 1, rows.first, rows.count, cols.first, cols.count, block);
  GridView view{&sheet, &block};
  return writeGridBitmap(options.bitmap, view, options.width, options.height) ? 0 : 1;
}

int runWindows(HINSTANCE instance, const Routines &routines,
               const std::vector<std::wstring> &args) {
  if (!ViewerWindow::registerClasses(instance)) return 1;
  std::vector<ViewerWindow *> opened;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // A window whose file failed to open is still empty and takes the next one: if the second of
    // three files fails, the third appears in the second window.
    ViewerWindow *window = opened.empty() || opened.back()->hasNotebook()
                               ? ViewerWindow::create(instance, routines)
                               : opened.back();
    if (window == nullptr) return 1;
    if (opened.empty() || opened.back() != window) opened.push_back(window);
    window->openFile(args[i]);
  }
  if (opened.empty() && ViewerWindow::create(instance, routines) == nullptr) return 1;
  MSG msg;
  // Stops at 0 for WM_QUIT and also at -1 for an error, which a plain truth test would take for a
  // message.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Keys go to the grid, a child window, but the accelerators and the object belong to the
    // frame, so the lookup starts from the root window.
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    auto *window = root != nullptr
                       ? reinterpret_cast<ViewerWindow *>(GetWindowLongPtrW(root, GWLP_USERDATA))
                       : nullptr;
    // A translated key has already run its command, which may have destroyed the window, so the
    // loop goes on without touching it or dispatching the key again.
    if (window != nullptr && window->accelerators() != nullptr &&
        TranslateAcceleratorW(root, window->accelerators(), &msg))
      continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args(argv, argv + argc);
  LocalFree(argv);

  // Lives until this function returns, past the message loop, because the windows work with its
  // routines.
  FilterLibrary filter;
  std::string error;
  if (!filter.load(narrow(programFolder() + L"qpwfilter.dll"), error)) {
    MessageBoxW(nullptr, widen(error).c_str(), kProgram, MB_OK | MB_ICONERROR);
    return 1;
  }
  if (args.size() > 1 && args[1] == L"--render") {
    RenderOptions options;
    if (!parseRender(args, options)) return 2;
    return render(filter.routines(), options);
  }
  return runWindows(instance, filter.routines(), args);
}
