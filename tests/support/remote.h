// Driving another process's windows as a user would: find its windows and
// controls, read their texts, press buttons and keys, and read the rows of
// its list view and its status bar out of its own memory.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace remote {

// The first top-level window of the process with this class (empty: any)
// and caption (empty: any); null when there is none.
HWND FindTopWindow(DWORD processId, const std::string& className,
                   const std::string& caption = "");
// A visible window of the process owned by the owner window, of this class
// (empty: any): a modal dialog or a message box ("#32770"). Null when there
// is none.
HWND FindOwnedWindow(DWORD processId, HWND owner, const std::string& className = "");
// A descendant with this class (empty: any) and text (empty: any).
HWND FindChild(HWND parent, const std::string& className, const std::string& text = "");
// A descendant with this control id.
HWND FindChildById(HWND parent, int id);

// The window's text, asked with WM_GETTEXT so that controls answer too.
std::string WindowText(HWND window);
std::string ClassName(HWND window);
// The window's bounds in its parent's client pixels (screen for a
// top-level window).
RECT BoundsInParent(HWND window);
// The centre of the window in screen pixels.
POINT ScreenCentre(HWND window);

// Presses a button without waiting for what its handler does (it may open
// a modal dialog).
void Click(HWND button);
// A key press (down and up) posted to the window: VK_F1, VK_F5, VK_SPACE,
// VK_ESCAPE, VK_RETURN, ...
void PostKey(HWND window, WORD virtualKey);
// Moves the mouse to the screen point, as the user's hand would.
void MoveMouse(POINT point);

struct TListRow {
    std::string Caption;
    std::vector<std::string> SubItems;
    int Image = -1;
    bool Selected = false;
};

// A buffer in another process, for messages whose parameter points into
// it, read and written from here. Under qemu-user emulation (a 32-bit
// program where the kernel runs no 32-bit code) the guest's address 0 lies
// a few pages up in the host's space, and Wine's server reads and writes an
// emulated process's memory at the host address, that far below what the
// process itself sees. The buffer learns the shift from the process's own
// list view (ProbeShift), so a test reads the same bytes either way.
class TRemoteBuffer {
public:
    // A buffer of this many bytes in the process of the window, whose
    // program has a list view.
    TRemoteBuffer(HWND window, SIZE_T size);
    ~TRemoteBuffer();
    TRemoteBuffer(const TRemoteBuffer&) = delete;
    TRemoteBuffer& operator=(const TRemoteBuffer&) = delete;

    // The address at offset as the other process sees it: for a message.
    char* At(SIZE_T offset) const { return FAddress - FShift + offset; }
    // False, and nothing read or written, where the shift is not known.
    bool Read(SIZE_T offset, void* data, SIZE_T size) const;
    bool Write(SIZE_T offset, const void* data, SIZE_T size) const;

private:
    bool ProbeShift(HWND window);

    HANDLE FProcess = nullptr;
    char* FBase = nullptr;    // the allocation, as the other process sees it
    char* FAddress = nullptr; // the part in use, as Read/WriteProcessMemory reach it
    SIZE_T FSize = 0;
    SIZE_T FShift = 0;
    bool FKnown = false;
};

// A list view of another process, read through a buffer in that process.
class TRemoteListView {
public:
    explicit TRemoteListView(HWND listView);
    TRemoteListView(const TRemoteListView&) = delete;
    TRemoteListView& operator=(const TRemoteListView&) = delete;

    int Count() const;
    // The row with this many sub-items.
    TListRow Row(int row, int subItems = 2) const;
    std::vector<TListRow> Rows(int subItems = 2) const;
    // The selected row, or -1.
    int Selected() const;
    // The row's bounds in the list view's client pixels.
    RECT ItemRect(int row) const;

private:
    std::string ItemText(int row, int subItem) const;

    HWND FListView;
    TRemoteBuffer FBuffer;
};

// The simple text of a status bar of another process.
std::string StatusBarText(HWND statusBar);

// What the status bar says once the list view beside it has handled the
// mouse at the client point. Only the message goes there: the pointer
// stays where it is, so keep it off the window.
std::string StatusAtListPoint(HWND list, HWND statusBar, int x, int y);
// The client y, from the top, where the status bar's text with the mouse at
// x is one that match accepts; -1 where no visible row gives one. Rows are
// at least this many pixels high.
const int cMinRowHeight = 4;
int FindListY(HWND list, HWND statusBar, int x,
              const std::function<bool(const std::string&)>& match);

} // namespace remote
