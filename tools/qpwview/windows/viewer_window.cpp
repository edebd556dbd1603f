/*
 * Runs the program's top-level windows, each a frame with a grid, sheet tabs and a status line.
 * registerClasses must come before create; after that the two window procedures find the
 * ViewerWindow through the pointer in the window's user data and pass messages to onFrame or
 * onGrid. Keys, mouse, scroll bars and tabs all end in changes to view_, the current sheet's
 * scroll position, cursor and anchor, followed by a repaint. Painting and the status line share
 * block_, a cache of the cells in view that ensureBlock refills when the view leaves it.
 */
#include "viewer_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "cell_text.h"
#include "grid_layout.h"
#include "text.h"

namespace qpwview {

namespace {

constexpr wchar_t kFrameClass[] = L"QpwviewFrame";
constexpr wchar_t kGridClass[] = L"QpwviewGrid";
constexpr wchar_t kProgram[] = L"qpwview";
constexpr int kTabHeight = 26;
// A copy reads the selection in bands of rows, so that copying a whole
// sheet does not hold all of its cells at once.
constexpr int kCopyBand = 1024;

// The menu and the accelerator table use the same ids; both arrive as WM_COMMAND with the id in
// the low word, so onCommand serves them alike.
enum Command { kOpen = 101, kCloseWindow, kExit, kCopy, kSelectAll };

// Frames alive in the process: raised in WM_CREATE, lowered in WM_NCDESTROY, and the program quits
// when it is back at 0.
int windows = 0;

// The high bit tells that the key is down; the low bit is only the toggle state, so a test for
// nonzero would be wrong.
bool held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

std::wstring baseName(const std::wstring &path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The key names after the tab are mere labels; the keys themselves work through makeAccelerators,
// so a change must be made in both. The popups belong to the bar, and the bar to the window it is
// given to, which destroys them with itself.
HMENU makeMenu() {
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, kOpen, L"&Open...\tCtrl+O");
  AppendMenuW(file, MF_STRING, kCloseWindow, L"&Close\tCtrl+W");
  AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(file, MF_STRING, kExit, L"E&xit");
  HMENU edit = CreatePopupMenu();
  AppendMenuW(edit, MF_STRING, kCopy, L"&Copy\tCtrl+C");
  AppendMenuW(edit, MF_STRING, kSelectAll, L"Select &all\tCtrl+A");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), L"&Edit");
  return bar;
}

HACCEL makeAccelerators() {
  ACCEL keys[] = {{FCONTROL | FVIRTKEY, 'O', kOpen},
                  {FCONTROL | FVIRTKEY, 'W', kCloseWindow},
                  {FCONTROL | FVIRTKEY, 'C', kCopy},
                  {FCONTROL | FVIRTKEY, VK_INSERT, kCopy},
                  {FCONTROL | FVIRTKEY, 'A', kSelectAll}};
  return CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

} // namespace

bool ViewerWindow::registerClasses(HINSTANCE instance) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSEXW frame{};
  frame.cbSize = sizeof frame;
  frame.lpfnWndProc = &frameProc;
  frame.hInstance = instance;
  frame.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  frame.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  frame.lpszClassName = kFrameClass;
  WNDCLASSEXW grid = frame;
  grid.lpfnWndProc = &gridProc;
  // No background brush: WM_PAINT covers the whole grid from its off-screen bitmap, and erasing
  // first would bring back the flicker.
  grid.hbrBackground = nullptr;
  grid.style = CS_DBLCLKS;
  grid.lpszClassName = kGridClass;
  return RegisterClassExW(&frame) != 0 && RegisterClassExW(&grid) != 0;
}

int ViewerWindow::openWindows() { return windows; }

ViewerWindow::ViewerWindow(HINSTANCE instance, const Routines &routines)
    : instance_(instance), routines_(routines) {}

// The new object travels as the creation parameter to frameProc, which ties it to the window. From
// then on the window owns it: it is deleted in WM_NCDESTROY, so callers must not delete the
// pointer, nor use it once the window is closed.
ViewerWindow *ViewerWindow::create(HINSTANCE instance, const Routines &routines) {
  auto *self = new ViewerWindow(instance, routines);
  HWND frame =
      CreateWindowExW(0, kFrameClass, kProgram, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                      CW_USEDEFAULT, CW_USEDEFAULT, 900, 600, nullptr, makeMenu(), instance, self);
  if (frame == nullptr) {
    delete self;
    return nullptr;
  }
  ShowWindow(frame, SW_SHOWDEFAULT);
  UpdateWindow(frame);
  return self;
}

LRESULT CALLBACK ViewerWindow::frameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto *self = reinterpret_cast<ViewerWindow *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    self = static_cast<ViewerWindow *>(reinterpret_cast<CREATESTRUCTW *>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // Set here because messages arrive, and onFrame uses frame_, while CreateWindowExW has not yet
    // returned the handle.
    self->frame_ = hwnd;
  }
  // Some messages come before WM_NCCREATE, when no object is attached yet.
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  // The last message a window gets. Its children are gone by now, so no grid message can reach the
  // deleted object.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    delete self;
    if (--windows == 0) PostQuitMessage(0);
    return 0;
  }
  return self->onFrame(msg, wp, lp);
}

// The grid shares the frame's ViewerWindow and does not own it, so nothing is deleted here.
// WM_NCCREATE still goes to the default procedure, since a zero answer would abort the creation.
LRESULT CALLBACK ViewerWindow::gridProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto *self = reinterpret_cast<ViewerWindow *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCCREATE) {
    self = static_cast<ViewerWindow *>(reinterpret_cast<CREATESTRUCTW *>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (self == nullptr || msg == WM_NCCREATE) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->onGrid(msg, wp, lp);
}

LRESULT ViewerWindow::onFrame(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_CREATE:
    ++windows;
    accelerators_ = makeAccelerators();
    grid_ = CreateWindowExW(0, kGridClass, nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL,
                            0, 0, 0, 0, frame_, nullptr, instance_, this);
    tabs_ = CreateWindowExW(0, WC_TABCONTROLW, nullptr,
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | TCS_BOTTOM | TCS_FOCUSNEVER,
                            0, 0, 0, 0, frame_, nullptr, instance_, nullptr);
    status_ = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                              frame_, nullptr, instance_, nullptr);
    SendMessageW(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    DragAcceptFiles(frame_, TRUE);
    // Comes after the status bar has been created, because it sends its text there.
    updateStatus();
    return 0;
  case WM_SIZE: layout(); return 0;
  // The frame passes the focus on, as the keys for moving the cursor are handled by the grid.
  case WM_SETFOCUS: SetFocus(grid_); return 0;
  case WM_COMMAND: onCommand(LOWORD(wp)); return 0;
  case WM_DROPFILES: onDrop(reinterpret_cast<HDROP>(wp)); return 0;
  case WM_NOTIFY:
    if (reinterpret_cast<NMHDR *>(lp)->hwndFrom == tabs_ &&
        reinterpret_cast<NMHDR *>(lp)->code == TCN_SELCHANGE) {
      // If no tab is selected the answer is -1, which becomes a huge index that showSheet ignores.
      // Setting a tab with TCM_SETCURSEL sends no TCN_SELCHANGE, so showSheet does not call itself
      // through here.
      showSheet(static_cast<std::size_t>(SendMessageW(tabs_, TCM_GETCURSEL, 0, 0)));
      SetFocus(grid_);
    }
    return 0;
  case WM_DESTROY:
    if (accelerators_ != nullptr) DestroyAcceleratorTable(accelerators_);
    return 0;
  default: return DefWindowProcW(frame_, msg, wp, lp);
  }
}

// The status bar places itself on WM_SIZE and is measured afterwards; the tabs go above it and the
// grid gets the rest. With a client height of 600 and a status bar of 23 the grid gets 600 - 23 -
// 26 = 551 pixels. A very low window gives 0, not a negative height.
void ViewerWindow::layout() {
  RECT client;
  GetClientRect(frame_, &client);
  SendMessageW(status_, WM_SIZE, 0, 0);
  RECT bar;
  GetWindowRect(status_, &bar);
  const int statusHeight = bar.bottom - bar.top;
  const int gridBottom = std::max<int>(0, client.bottom - statusHeight - kTabHeight);
  MoveWindow(grid_, 0, 0, client.right, gridBottom, TRUE);
  MoveWindow(tabs_, 0, gridBottom, client.right, kTabHeight, TRUE);
  blockValid_ = false;
  updateScrollBars();
}

void ViewerWindow::onCommand(int id) {
  switch (id) {
  case kOpen: openDialog(); break;
  // This deletes the object before the call returns, so no member may be touched after it.
  case kCloseWindow: DestroyWindow(frame_); break;
  // Ends the message loop for all windows at once, not just for this one.
  case kExit: PostQuitMessage(0); break;
  case kCopy: copySelection(); break;
  case kSelectAll:
    // The check keeps rows - 1 and size - 1 from going below 0. The cursor is set directly and not
    // through moveCursor, so the view stays where it is while the cursor goes to the last cell.
    if (const Sheet *s = sheet(); s != nullptr && s->rows > 0 && !s->columns.empty()) {
      view_.anchorRow = 0;
      view_.anchorCol = 0;
      view_.cursorRow = static_cast<std::uint16_t>(s->rows - 1);
      view_.cursorCol = static_cast<std::uint16_t>(s->columns.size() - 1);
      InvalidateRect(grid_, nullptr, FALSE);
      updateStatus();
    }
    break;
  default: break;
  }
}

void ViewerWindow::openDialog() {
  wchar_t name[MAX_PATH * 4] = L"";
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = frame_;
  // Pairs of label and pattern, each ended by a null character; the written \0 and the literal's
  // own terminator together make the double null that ends the list.
  dialog.lpstrFilter = L"Notebooks (*.wb1;*.wb2;*.wb3)\0*.wb1;*.wb2;*.wb3\0All files (*.*)\0*.*\0";
  dialog.lpstrFile = name;
  dialog.nMaxFile = static_cast<DWORD>(std::size(name));
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (GetOpenFileNameW(&dialog)) openFromHere(name);
}

// A window shows one notebook: another one opened from it gets a window of
// its own, unless this one is still empty.
void ViewerWindow::openFromHere(const std::wstring &path) {
  if (!hasNotebook()) {
    openFile(path);
    return;
  }
  if (ViewerWindow *other = create(instance_, routines_)) {
    // A new window whose file does not open is closed again, while this window, had it been empty,
    // would stay open.
    if (!other->openFile(path)) DestroyWindow(other->handle());
  }
}

void ViewerWindow::onDrop(HDROP drop) {
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::wstring> paths;
  for (UINT i = 0; i < count; ++i) {
    // With no buffer the call returns the length without the terminator, hence the + 1; the resize
    // then drops the terminator the second call wrote.
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    paths.push_back(path);
  }
  // Frees the handle, so all paths are copied out first. Only then are files opened, which can
  // stop at a message box.
  DragFinish(drop);
  for (const std::wstring &path : paths)
    openFromHere(path);
}

// The new file and notebook are built to one side, so a failure leaves the window's present
// notebook as it was. On success the tabs are rebuilt and the first sheet is shown from its top
// left cell.
bool ViewerWindow::openFile(const std::wstring &path) {
  auto file = std::make_unique<MappedFile>();
  auto book = std::make_unique<Notebook>(routines_);
  std::string error;
  HCURSOR old = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  const bool ok = file->open(narrow(path), error) && book->open(file->data(), file->size(), error);
  SetCursor(old);
  if (!ok) {
    const std::wstring message = path + L": " + widen(error);
    MessageBoxW(frame_, message.c_str(), kProgram, MB_OK | MB_ICONERROR);
    return false;
  }
  path_ = path;
  // The notebook is replaced before the file: the old notebook goes while the data it was opened
  // on still exists.
  book_ = std::move(book);
  file_ = std::move(file);
  views_.assign(book_->sheets().size(), SheetView{});
  SendMessageW(tabs_, TCM_DELETEALLITEMS, 0, 0);
  for (std::size_t i = 0; i < book_->sheets().size(); ++i) {
    std::wstring name = screenText(book_->sheets()[i].name);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = name.data();
    SendMessageW(tabs_, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
  }
  const std::wstring title = baseName(path) + L" - " + kProgram;
  SetWindowTextW(frame_, title.c_str());
  // Both are reset before showSheet, which first stores view_ in views_[current_]. Left as they
  // were, they could carry the former notebook's position over, or index past the end of the new
  // views_.
  current_ = 0;
  view_ = SheetView{};
  showSheet(0);
  return true;
}

// Null when no notebook is open or it has no sheets; callers test for this before they use the
// view.
const Sheet *ViewerWindow::sheet() const {
  return book_ != nullptr && current_ < book_->sheets().size() ? &book_->sheets()[current_]
                                                               : nullptr;
}

// Each sheet keeps its own scroll position and selection. view_ is the working copy, written back
// to views_ only when the sheet is left, so until then the entry for the current sheet is out of
// date.
void ViewerWindow::showSheet(std::size_t index) {
  if (book_ == nullptr || index >= book_->sheets().size()) return;
  views_[current_] = view_;
  current_ = index;
  view_ = views_[index];
  blockValid_ = false;
  SendMessageW(tabs_, TCM_SETCURSEL, index, 0);
  updateScrollBars();
  InvalidateRect(grid_, nullptr, FALSE);
  updateStatus();
}

int ViewerWindow::gridWidth() const {
  RECT r;
  GetClientRect(grid_, &r);
  return r.right;
}

int ViewerWindow::gridHeight() const {
  RECT r;
  GetClientRect(grid_, &r);
  return r.bottom;
}

// Counts only rows wholly in view: 110 pixels below the header with rows of 20 give 5. At least 1,
// so that paging still moves in a very low window.
int ViewerWindow::fullRows() const {
  return std::max(1, (gridHeight() - kGrid.headerHeight) / kGrid.rowHeight);
}

// The cells in view, read when the view has moved off those held.
void ViewerWindow::ensureBlock() {
  const Sheet *s = sheet();
  if (s == nullptr) return;
  const Span cols = visibleColumns(*s, view_.left, gridWidth() - kGrid.rowHeaderWidth);
  const Span rows = visibleRows(*s, view_.top, gridHeight() - kGrid.headerHeight);
  // The held block serves only if it is of this sheet and contains the whole visible rectangle.
  // With rows 0 to 29 held and 30 rows visible from row 1, 1 + 30 is more than 30, so the cells
  // are read again.
  const bool covered = blockValid_ && blockSheet_ == current_ && rows.first >= block_.firstRow &&
                       rows.first + rows.count <= block_.firstRow + block_.rowCount &&
                       cols.first >= block_.firstCol &&
                       cols.first + cols.count <= block_.firstCol + block_.colCount;
  if (covered) return;
  book_->read(current_, rows.first, rows.count, cols.first, cols.count, block_);
  blockValid_ = true;
  blockSheet_ = current_;
}

LRESULT ViewerWindow::onGrid(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_PAINT: {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(grid_, &ps);
    const int w = gridWidth(), h = gridHeight();
    // Painted off screen first, so that scrolling does not flicker.
    HDC memory = CreateCompatibleDC(dc);
    // A grid of zero size would give no proper bitmap to paint on, so each side is at least 1.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max(w, 1), std::max(h, 1));
    HGDIOBJ old = SelectObject(memory, bitmap);
    ensureBlock();
    GridView v{sheet(),         blockValid_ ? &block_ : nullptr,
               view_.top,       view_.left,
               view_.cursorRow, view_.cursorCol,
               view_.anchorRow, view_.anchorCol};
    painter_.paint(memory, v, w, h);
    BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected, so the old one is put back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(grid_, &ps);
    return 0;
  }
  // Nonzero tells Windows that the background is done.
  case WM_ERASEBKGND: return 1;
  case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
  case WM_KEYDOWN: onKey(wp); return 0;
  case WM_LBUTTONDOWN: {
    SetFocus(grid_);
    int row, col;
    cellAt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), row, col);
    if (row >= 0 && col >= 0) moveCursor(row, col, (wp & MK_SHIFT) != 0);
    // With the capture, the drag goes on outside the grid: below its bottom edge cellAt still
    // finds rows further down, and moveCursor scrolls them into view.
    SetCapture(grid_);
    return 0;
  }
  case WM_MOUSEMOVE:
    if (GetCapture() == grid_ && (wp & MK_LBUTTON)) {
      int row, col;
      cellAt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), row, col);
      if (row >= 0 && col >= 0) moveCursor(row, col, true);
    }
    return 0;
  case WM_LBUTTONUP: ReleaseCapture(); return 0;
  case WM_MOUSEWHEEL:
    // One notch up is 120, which moves 3 rows up; -240 moves 6 rows down. scrollTo brings values
    // beyond the ends back into range.
    scrollTo(view_.top - GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA * 3, view_.left);
    return 0;
  case WM_VSCROLL:
  case WM_HSCROLL: {
    const bool vertical = msg == WM_VSCROLL;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(grid_, vertical ? SB_VERT : SB_HORZ, &info);
    int pos = info.nPos;
    // The horizontal codes have the same values as the vertical ones, so one switch serves both
    // bars. pos may leave the range here, as scrollTo clamps it.
    switch (LOWORD(wp)) {
    case SB_LINEUP: --pos; break;
    case SB_LINEDOWN: ++pos; break;
    case SB_PAGEUP: pos -= static_cast<int>(info.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(info.nPage); break;
    case SB_THUMBTRACK:
    // nTrackPos holds the full 32-bit position, where the message itself carries only 16 bits.
    case SB_THUMBPOSITION: pos = info.nTrackPos; break;
    case SB_TOP: pos = info.nMin; break;
    case SB_BOTTOM: pos = info.nMax; break;
    default: break;
    }
    if (vertical)
      scrollTo(pos, view_.left);
    else
      scrollTo(view_.top, pos);
    return 0;
  }
  case WM_SETFOCUS:
  case WM_KILLFOCUS: InvalidateRect(grid_, nullptr, FALSE); return 0;
  default: return DefWindowProcW(grid_, msg, wp, lp);
  }
}

void ViewerWindow::onKey(WPARAM key) {
  const Sheet *s = sheet();
  if (s == nullptr) return;
  const bool ctrl = held(VK_CONTROL), shift = held(VK_SHIFT);
  const int row = view_.cursorRow, col = view_.cursorCol, page = fullRows();
  switch (key) {
  case VK_UP: moveCursor(row - 1, col, shift); break;
  case VK_DOWN: moveCursor(row + 1, col, shift); break;
  case VK_LEFT: moveCursor(row, col - 1, shift); break;
  case VK_RIGHT: moveCursor(row, col + 1, shift); break;
  case VK_PRIOR:
    if (ctrl) {
      if (current_ > 0) showSheet(current_ - 1);
    } else {
      // The view moves before the cursor, so the cursor keeps its place on the screen: with 20
      // rows to a page, top 40 and cursor 45 become 20 and 25. moveCursor alone would scroll only
      // as far as needed to show the cell.
      scrollTo(view_.top - page, view_.left);
      moveCursor(row - page, col, shift);
    }
    break;
  case VK_NEXT:
    if (ctrl) {
      if (current_ + 1 < book_->sheets().size()) showSheet(current_ + 1);
    } else {
      scrollTo(view_.top + page, view_.left);
      moveCursor(row + page, col, shift);
    }
    break;
  case VK_HOME: moveCursor(ctrl ? 0 : row, 0, shift); break;
  case VK_END:
    if (ctrl) moveCursor(s->rows - 1, static_cast<int>(s->columns.size()) - 1, shift);
    break;
  default: break;
  }
}

// Takes any row and column and brings them into the sheet, so callers may pass -1 or a page too
// far. Without extend the anchor follows and the selection shrinks to one cell; with it the anchor
// stays and the selection grows from there.
void ViewerWindow::moveCursor(int row, int col, bool extend) {
  const Sheet *s = sheet();
  // An empty sheet has no valid cell, and std::clamp must not get an upper limit below the lower
  // one.
  if (s == nullptr || s->rows == 0 || s->columns.empty()) return;
  row = std::clamp(row, 0, s->rows - 1);
  col = std::clamp(col, 0, static_cast<int>(s->columns.size()) - 1);
  view_.cursorRow = static_cast<std::uint16_t>(row);
  view_.cursorCol = static_cast<std::uint16_t>(col);
  if (!extend) {
    view_.anchorRow = view_.cursorRow;
    view_.anchorCol = view_.cursorCol;
  }
  // Scrolled so that the cursor's cell is wholly in view.
  int top = view_.top, left = view_.left;
  if (row < top) top = row;
  // With 20 whole rows and top 0, row 20 is just out of view and makes top 1.
  if (row >= top + fullRows()) top = row - fullRows() + 1;
  if (col < left) left = col;
  // Columns differ in width, so left moves one step at a time until col fits whole. It stops at
  // col itself, which shows a column wider than the grid from its left edge.
  while (left < col && col >= left + wholeColumns(*s, static_cast<std::uint16_t>(left),
                                                  gridWidth() - kGrid.rowHeaderWidth))
    ++left;
  scrollTo(top, left);
  // Needed even after scrollTo, which returns early when the view has not moved.
  InvalidateRect(grid_, nullptr, FALSE);
  updateStatus();
}

void ViewerWindow::scrollTo(int top, int left) {
  const Sheet *s = sheet();
  if (s == nullptr) return;
  // The last top row that still fills the grid: 100 rows with 20 in view give 80.
  const int lastTop = std::max(0, s->rows - fullRows());
  top = std::clamp(top, 0, lastTop);
  left = std::clamp(left, 0, std::max(0, static_cast<int>(s->columns.size()) - 1));
  if (top == view_.top && left == view_.left) return;
  view_.top = static_cast<std::uint16_t>(top);
  view_.left = static_cast<std::uint16_t>(left);
  updateScrollBars();
  InvalidateRect(grid_, nullptr, FALSE);
}

// Row and column are found separately, and each stays -1 when there is none, as over the headers
// or past the last cell. Column edges are summed from the first one shown: with a row header of 50
// and columns of 80 and 100 pixels they lie at 130 and 230, so x = 130 is in the second column.
void ViewerWindow::cellAt(int x, int y, int &row, int &col) const {
  row = col = -1;
  const Sheet *s = sheet();
  if (s == nullptr || x < kGrid.rowHeaderWidth || y < kGrid.headerHeight) return;
  const int r = view_.top + (y - kGrid.headerHeight) / kGrid.rowHeight;
  if (r < s->rows) row = r;
  int edge = kGrid.rowHeaderWidth;
  for (std::size_t c = view_.left; c < s->columns.size(); ++c) {
    edge += columnPixels(s->columns[c].width);
    if (x < edge) {
      col = static_cast<int>(c);
      return;
    }
  }
}

void ViewerWindow::updateScrollBars() {
  const Sheet *s = sheet();
  SCROLLINFO v{};
  v.cbSize = sizeof v;
  // A bar with nothing to scroll is disabled and not removed, so the grid's client area keeps its
  // size.
  v.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  SCROLLINFO h = v;
  if (s != nullptr) {
    // nMax is the last row, inclusive, and Windows lets the thumb go to nMax - nPage + 1: for 100
    // rows and a page of 20 that is 99 - 20 + 1 = 80, the same limit as in scrollTo.
    v.nMax = std::max(0, s->rows - 1);
    v.nPage = static_cast<UINT>(fullRows());
    v.nPos = view_.top;
    h.nMax = std::max(0, static_cast<int>(s->columns.size()) - 1);
    // The number of whole columns depends on which is first, so the page size is worked out again
    // whenever the view moves.
    h.nPage =
        s->columns.empty() ? 1 : wholeColumns(*s, view_.left, gridWidth() - kGrid.rowHeaderWidth);
    h.nPos = view_.left;
  }
  SetScrollInfo(grid_, SB_VERT, &v, TRUE);
  SetScrollInfo(grid_, SB_HORZ, &h, TRUE);
}

// The cursor can be out of view after scrolling or selecting all, and then its cell is read alone.
// single_ is a member so that the returned reference outlives the call; it holds until the next
// read. A notebook must be open.
const ViewCell &ViewerWindow::cellUnderCursor() {
  if (blockValid_ && blockSheet_ == current_ && block_.holds(view_.cursorRow, view_.cursorCol))
    return block_.at(view_.cursorRow, view_.cursorCol);
  CellBlock one;
  book_->read(current_, view_.cursorRow, 1, view_.cursorCol, 1, one);
  single_ = one.cells.empty() ? ViewCell{} : one.cells.front();
  return single_;
}

// The status line: the notebook's generation, the sheet's size and the cell
// under the cursor with its type and stored value; where reading stopped in
// a damaged notebook.
void ViewerWindow::updateStatus() {
  std::string text;
  if (const Sheet *s = sheet()) {
    text = book_->generation() + "    " + utf8FromCp1252(s->name) + ": " + sheetSize(*s);
    if (s->rows > 0 && !s->columns.empty()) {
      // Fills the cache first, so a cursor in view is answered from it without a read of its own.
      ensureBlock();
      text += "    " + s->columns[view_.cursorCol].name + std::to_string(view_.cursorRow + 1) +
              ": " + storedValue(cellUnderCursor());
    }
    if (!book_->stopped().empty()) text += "    stopped: " + book_->stopped();
  } else {
    text = "File > Open, or drop a notebook here";
  }
  const std::wstring wide = widen(text);
  SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

// The selection as tab-separated text, each cell as the grid shows it.
void ViewerWindow::copySelection() {
  if (sheet() == nullptr) return;
  const unsigned r0 = std::min(view_.anchorRow, view_.cursorRow);
  const unsigned r1 = std::max(view_.anchorRow, view_.cursorRow);
  const unsigned c0 = std::min(view_.anchorCol, view_.cursorCol);
  const unsigned c1 = std::max(view_.anchorCol, view_.cursorCol);
  std::wstring text;
  CellBlock band;
  // A selection of 2500 rows is read as 1024, 1024 and 452. The counter is unsigned and not 16
  // bits wide, so it can pass the last row and end the loop.
  for (unsigned r = r0; r <= r1; r += kCopyBand) {
    const unsigned count = std::min<unsigned>(kCopyBand, r1 - r + 1);
    book_->read(current_, static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(count),
                static_cast<std::uint16_t>(c0), static_cast<std::uint16_t>(c1 - c0 + 1), band);
    for (unsigned row = r; row < r + count; ++row) {
      for (unsigned c = c0; c <= c1; ++c) {
        if (c > c0) text += L'\t';
        text += screenText(shownText(band.at(row, c)));
      }
      text += L"\r\n";
    }
  }
  if (!OpenClipboard(frame_)) return;
  EmptyClipboard();
  // Includes the terminating null that CF_UNICODETEXT requires.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void *to = GlobalLock(memory)) {
      std::memcpy(to, text.c_str(), bytes);
      GlobalUnlock(memory);
      // Once this succeeds the system owns the memory, so it is freed here only on failure.
      if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

} // namespace qpwview
