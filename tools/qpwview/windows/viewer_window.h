// The viewer's window: one per notebook, with a tab per sheet, the grid and
// a status line.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "filter_library.h"
#include "grid_painter.h"
#include "notebook.h"

namespace qpwview {

class ViewerWindow {
public:
  // Registers the window classes; false when Windows refuses them.
  static bool registerClasses(HINSTANCE instance);
  // A new window, shown; null when it cannot be created.
  static ViewerWindow *create(HINSTANCE instance, const Routines &routines);
  // The number of viewer windows open: the program ends with the last.
  static int openWindows();

  HWND handle() const { return frame_; }
  HACCEL accelerators() const { return accelerators_; }
  bool hasNotebook() const { return book_ != nullptr; }

  // Opens the notebook in this window. A notebook it cannot show gives a
  // message box in qpwcat's words and leaves the window as it was.
  bool openFile(const std::wstring &path);

private:
  struct SheetView {
    std::uint16_t top = 0, left = 0, cursorRow = 0, cursorCol = 0, anchorRow = 0, anchorCol = 0;
  };

  ViewerWindow(HINSTANCE instance, const Routines &routines);
  static LRESULT CALLBACK frameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK gridProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT onFrame(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT onGrid(UINT msg, WPARAM wp, LPARAM lp);

  void layout();
  void onCommand(int id);
  void openDialog();
  void openFromHere(const std::wstring &path);
  void onDrop(HDROP drop);
  void showSheet(std::size_t index);
  void onKey(WPARAM key);
  void moveCursor(int row, int col, bool extend);
  void scrollTo(int top, int left);
  void cellAt(int x, int y, int &row, int &col) const;
  void updateScrollBars();
  void updateStatus();
  void copySelection();
  const ViewCell &cellUnderCursor();
  void ensureBlock();
  int gridWidth() const;
  int gridHeight() const;
  int fullRows() const;
  const Sheet *sheet() const;

  HINSTANCE instance_;
  Routines routines_;
  HWND frame_ = nullptr, grid_ = nullptr, tabs_ = nullptr, status_ = nullptr;
  HACCEL accelerators_ = nullptr;
  GridPainter painter_;

  std::wstring path_;
  std::unique_ptr<MappedFile> file_;
  std::unique_ptr<Notebook> book_;
  std::size_t current_ = 0;
  std::vector<SheetView> views_;
  SheetView view_;
  CellBlock block_;
  bool blockValid_ = false;
  std::size_t blockSheet_ = 0;
  ViewCell single_;
};

} // namespace qpwview
