/*
 * Finds, reads and operates windows of another process. Texts and counts come back by plain
 * messages with a time limit, but list view and status bar messages that carry a pointer need
 * memory in the process that owns the window. For those a request is written to a TRemoteBuffer
 * where the message needs one, the message is sent with the address from At, and the answer is
 * read back. The buffer's constructor must first learn the address shift through a list view;
 * until it is known, Read and Write refuse. Clicks and keys are posted, so they return before they
 * are handled.
 */
#include "remote.h"

#include <commctrl.h>

#include <stdexcept>

#include "platform/text.h"

namespace remote {

namespace {

// How long a message to the other program may take before the test gives up.
const UINT cReplyTimeout = 5000;

// The criteria and result of one search, passed through the enumeration's LPARAM. A null owner, an
// empty string or a zero Id sets no condition, and Found stays null when nothing matches.
// ProcessId counts only for top-level windows.
struct TSearch {
    DWORD ProcessId;
    HWND Owner;
    std::string ClassName;
    std::string Text;
    int Id;
    HWND Found;
};

// The class is compared first, so a window of another class is not sent a message for its text,
// which could take up to the time limit.
bool Matches(HWND window, const TSearch& search) {
    if (!search.ClassName.empty() && ClassName(window) != search.ClassName) return false;
    if (!search.Text.empty() && WindowText(window) != search.Text) return false;
    return true;
}

// Works in two ways. Without an owner, class and caption decide, and hidden windows count too.
// With an owner, the window must be owned directly by it, be visible and have the class; the
// caption is not looked at. FALSE ends the enumeration, so the first match wins.
BOOL CALLBACK MatchTop(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<TSearch*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid != search->ProcessId) return TRUE;
    if (search->Owner && ::GetWindow(window, GW_OWNER) != search->Owner) return TRUE;
    if (!search->Owner && !Matches(window, *search)) return TRUE;
    if (search->Owner && !::IsWindowVisible(window)) return TRUE;
    if (search->Owner && !search->ClassName.empty() && ClassName(window) != search->ClassName)
        return TRUE;
    search->Found = window;
    return FALSE;
}

// EnumChildWindows visits descendants at every depth, not just direct children. A nonzero Id
// replaces the test of class and text.
BOOL CALLBACK MatchChild(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<TSearch*>(param);
    bool match = search->Id ? ::GetDlgCtrlID(window) == search->Id : Matches(window, *search);
    if (!match) return TRUE;
    search->Found = window;
    return FALSE;
}

// Builds the LPARAM of a key message: repeat count 1 in the low word, the scan code from bit 16,
// and for a release the two top bits, which say that the key was down and is going up. With scan
// code 1, as Escape usually has, a press gives 0x00010001 and a release 0xC0010001.
LPARAM KeyData(WORD virtualKey, bool up) {
    UINT scan = ::MapVirtualKeyA(virtualKey, 0);
    return 1 | (scan << 16) | (up ? 0xC0000000 : 0);
}

} // namespace

HWND FindTopWindow(DWORD processId, const std::string& className, const std::string& caption) {
    TSearch search{processId, nullptr, className, caption, 0, nullptr};
    ::EnumWindows(MatchTop, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

HWND FindOwnedWindow(DWORD processId, HWND owner, const std::string& className) {
    TSearch search{processId, owner, className, "", 0, nullptr};
    ::EnumWindows(MatchTop, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

HWND FindChild(HWND parent, const std::string& className, const std::string& text) {
    TSearch search{0, nullptr, className, text, 0, nullptr};
    ::EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

HWND FindChildById(HWND parent, int id) {
    TSearch search{0, nullptr, "", "", id, nullptr};
    ::EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

std::string WindowText(HWND window) {
    char text[1024] = "";
    DWORD_PTR copied = 0;
    // The system carries WM_GETTEXT between processes itself, so a local buffer will do here. An
    // unanswered message gives the same empty string as a window without text.
    if (!::SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                               SMTO_ABORTIFHUNG, cReplyTimeout, &copied))
        return "";
    return std::string(text, copied < sizeof text ? copied : 0);
}

std::string ClassName(HWND window) {
    char name[256] = "";
    int length = ::GetClassNameA(window, name, sizeof name);
    return std::string(name, length > 0 ? length : 0);
}

RECT BoundsInParent(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    // The rectangle is mapped as two points, its corners. A top-level window skips this and keeps
    // screen coordinates.
    if (::GetWindowLongA(window, GWL_STYLE) & WS_CHILD)
        ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

POINT ScreenCentre(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Click(HWND button) { ::PostMessageA(button, BM_CLICK, 0, 0); }

void PostKey(HWND window, WORD virtualKey) {
    ::PostMessageA(window, WM_KEYDOWN, virtualKey, KeyData(virtualKey, false));
    ::PostMessageA(window, WM_KEYUP, virtualKey, KeyData(virtualKey, true));
}

void MoveMouse(POINT point) { ::SetCursorPos(point.x, point.y); }

// --- TRemoteBuffer ------------------------------------------------------------

namespace {

// qemu moves the guest up by the kernel's lowest mappable address
// (vm.mmap_min_addr, 4096 here; 65536 on many systems), a whole number of
// pages. The buffer keeps this much room before the part in use, so that a
// probe's write lands inside it whatever the shift.
const SIZE_T cShiftMax = 0x10000;
const SIZE_T cPage = 0x1000;
// Only whether its width is above zero matters. Its size counts the closing zero, so 5 bytes are
// written and later cleared.
const char cProbeText[] = "WWWW";

// Takes any window of the program, such as a status bar, and searches from its top-level window
// down. Testing WS_CHILD stops the climb there, since GetParent would go on from a popup to its
// owner.
HWND ListViewOf(HWND window) {
    if (ClassName(window) == "SysListView32") return window;
    HWND top = window;
    while ((::GetWindowLongA(top, GWL_STYLE) & WS_CHILD) && ::GetParent(top)) top = ::GetParent(top);
    return FindChild(top, "SysListView32");
}

} // namespace

// A failed open or allocation throws, but a failed probe does not: the object then exists with
// FKnown false, and Read and Write return false.
TRemoteBuffer::TRemoteBuffer(HWND window, SIZE_T size) : FSize(size) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    FProcess = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                                 PROCESS_QUERY_INFORMATION,
                             FALSE, pid);
    if (!FProcess) throw std::runtime_error("cannot open the window's process");
    FBase = static_cast<char*>(::VirtualAllocEx(FProcess, nullptr, cShiftMax + size, MEM_COMMIT,
                                                PAGE_READWRITE));
    // The destructor does not run for a constructor that throws, so the handle is closed here.
    if (!FBase) {
        ::CloseHandle(FProcess);
        throw std::runtime_error("cannot allocate in the window's process");
    }
    // With the allocation at 0x500000 this is 0x510000. A shift of 0x1000 makes At(0) 0x50F000,
    // and even the largest shift gives 0x500000, still inside the allocation.
    FAddress = FBase + cShiftMax;
    FKnown = ProbeShift(window);
}

TRemoteBuffer::~TRemoteBuffer() {
    ::VirtualFreeEx(FProcess, FBase, 0, MEM_RELEASE);
    ::CloseHandle(FProcess);
}

// The probe text is written where this process's view puts the part in use.
// The other process, asked for the text's width at each address a shift
// could move it to, finds it at one of them only (the rest of the fresh
// buffer is zeros): the shift. A list view of the window's program answers;
// the message reads the buffer and writes nothing. False where the program
// does not answer (busy, or hung): the buffer then reads nothing.
bool TRemoteBuffer::ProbeShift(HWND window) {
    HWND listView = ListViewOf(window);
    if (!listView ||
        !::WriteProcessMemory(FProcess, FAddress, cProbeText, sizeof cProbeText, nullptr))
        return false;
    // Tries at most 17 addresses, from 0 to 0x10000 in steps of a page. Without a shift the first
    // one answers.
    for (SIZE_T shift = 0; shift <= cShiftMax; shift += cPage) {
        DWORD_PTR width = 0;
        if (!::SendMessageTimeoutA(listView, LVM_GETSTRINGWIDTHA, 0,
                                   reinterpret_cast<LPARAM>(FAddress - shift), SMTO_ABORTIFHUNG,
                                   cReplyTimeout, &width))
            return false;
        if (width > 0) {
            FShift = shift;
            // Clears the probe text, so that the buffer starts out as zeros. If that fails, the
            // shift counts as unknown.
            char zeros[sizeof cProbeText] = {};
            return ::WriteProcessMemory(FProcess, FAddress, zeros, sizeof zeros, nullptr) != 0;
        }
    }
    return false;
}

bool TRemoteBuffer::Read(SIZE_T offset, void* data, SIZE_T size) const {
    // Testing offset first keeps the subtraction from wrapping, and subtracting instead of adding
    // keeps a huge size from doing so. In a buffer of 4096 bytes, offset 256 allows 3840 bytes but
    // not 3841.
    if (!FKnown || offset > FSize || size > FSize - offset) return false;
    return ::ReadProcessMemory(FProcess, FAddress + offset, data, size, nullptr) != 0;
}

bool TRemoteBuffer::Write(SIZE_T offset, const void* data, SIZE_T size) const {
    if (!FKnown || offset > FSize || size > FSize - offset) return false;
    return ::WriteProcessMemory(FProcess, FAddress + offset, data, size, nullptr) != 0;
}

// --- TRemoteListView ----------------------------------------------------------

namespace {

// The item structure at the start of the buffer, its text behind it.
const SIZE_T cBufferSize = 4096;
const SIZE_T cTextOffset = 256;
// 4096 - 256 leaves 3840 bytes, which ItemText uses as 1920 UTF-16 units.
const int cTextMax = static_cast<int>(cBufferSize - cTextOffset);

} // namespace

// Each object allocates and probes anew, so reading many rows through one object saves messages.
TRemoteListView::TRemoteListView(HWND listView)
    : FListView(listView), FBuffer(listView, cBufferSize) {}

// This message carries no pointer, so the count does not depend on the buffer or its shift.
int TRemoteListView::Count() const {
    DWORD_PTR count = 0;
    ::SendMessageTimeoutA(FListView, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, cReplyTimeout,
                          &count);
    return static_cast<int>(count);
}

// Read as UTF-16, whatever the list's program took its text in, so that a
// character outside the code page shows as itself; returned in UTF-8.
std::string TRemoteListView::ItemText(int row, int subItem) const {
    const int chars = cTextMax / 2;
    LVITEMW item{};
    item.iSubItem = subItem;
    // The list view's program follows this pointer, so it must be the address as that process sees
    // it. The row goes in the message's WPARAM, not in the structure.
    item.pszText = reinterpret_cast<wchar_t*>(FBuffer.At(cTextOffset));
    item.cchTextMax = chars;
    if (!FBuffer.Write(0, &item, sizeof item)) return "";
    DWORD_PTR length = 0;
    ::SendMessageTimeoutA(FListView, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(FBuffer.At(0)),
                          SMTO_ABORTIFHUNG, cReplyTimeout, &length);
    std::wstring text(chars, L'\0');
    if (!FBuffer.Read(cTextOffset, text.data(), chars * sizeof(wchar_t))) return "";
    // The buffer is reused, so an older text may remain behind a shorter one: "Off" written over
    // "Running" leaves "Off", a zero and "ing". The cut comes at the reply's length or the first
    // zero, whichever is sooner.
    text.resize(std::min<size_t>(length, text.find(L'\0')));
    return Utf8Text(text);
}

TListRow TRemoteListView::Row(int row, int subItems) const {
    TListRow result;
    // The texts are read before the item below is prepared, because ItemText writes its own
    // request at the same offset 0.
    result.Caption = ItemText(row, 0);
    for (int i = 1; i <= subItems; ++i) result.SubItems.push_back(ItemText(row, i));
    LVITEMA item{};
    item.mask = LVIF_IMAGE | LVIF_STATE;
    item.iItem = row;
    // The list view reports only the state bits named in this mask.
    item.stateMask = LVIS_SELECTED;
    if (!FBuffer.Write(0, &item, sizeof item)) return result;
    DWORD_PTR ok = 0;
    ::SendMessageTimeoutA(FListView, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(FBuffer.At(0)),
                          SMTO_ABORTIFHUNG, cReplyTimeout, &ok);
    // If the item cannot be had, the row keeps its texts with Image -1 and Selected false.
    if (ok && FBuffer.Read(0, &item, sizeof item)) {
        result.Image = item.iImage;
        result.Selected = (item.state & LVIS_SELECTED) != 0;
    }
    return result;
}

std::vector<TListRow> TRemoteListView::Rows(int subItems) const {
    std::vector<TListRow> rows;
    // The count is taken once and every row takes several messages, so the result is no single
    // snapshot of a list that is changing.
    for (int i = 0, n = Count(); i < n; ++i) rows.push_back(Row(i, subItems));
    return rows;
}

int TRemoteListView::Selected() const {
    // Starting the search at -1 includes row 0, so with several rows selected the first is
    // returned.
    DWORD_PTR row = static_cast<DWORD_PTR>(-1);
    ::SendMessageTimeoutA(FListView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                          MAKELPARAM(LVNI_SELECTED, 0), SMTO_ABORTIFHUNG, cReplyTimeout, &row);
    return static_cast<int>(row);
}

RECT TRemoteListView::ItemRect(int row) const {
    // LVM_GETITEMRECT reads the wanted part from the left field and then overwrites the whole
    // rectangle, so the request must be written before each message.
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    if (!FBuffer.Write(0, &r, sizeof r)) return RECT{};
    ::SendMessageTimeoutA(FListView, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(FBuffer.At(0)),
                          SMTO_ABORTIFHUNG, cReplyTimeout, nullptr);
    if (!FBuffer.Read(0, &r, sizeof r)) r = RECT{};
    return r;
}

std::string StatusBarText(HWND statusBar) {
    std::string text;
    try {
        // A new buffer for each call, probed through the list view in the same top-level window.
        // Without such a list view the shift stays unknown and the result is empty.
        TRemoteBuffer buffer(statusBar, cBufferSize);
        DWORD_PTR length = 0;
        // A simple status bar reads its one text back as part 0.
        ::SendMessageTimeoutA(statusBar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(buffer.At(0)),
                              SMTO_ABORTIFHUNG, cReplyTimeout, &length);
        text.resize(cBufferSize);
        if (!buffer.Read(0, text.data(), cBufferSize)) return "";
        // The reply's low word is the text's length; the high word tells how the text is drawn and
        // must not count.
        text.resize(std::min<size_t>(LOWORD(length), text.find('\0')));
    } catch (const std::runtime_error&) {
        return "";
    }
    return text;
}

// The move is sent, not posted, so the list view has normally handled it before the status bar is
// read.
std::string StatusAtListPoint(HWND list, HWND statusBar, int x, int y) {
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutA(list, WM_MOUSEMOVE, 0, MAKELPARAM(x, y), SMTO_ABORTIFHUNG, cReplyTimeout,
                          &ignored);
    return StatusBarText(statusBar);
}

int FindListY(HWND list, HWND statusBar, int x,
              const std::function<bool(const std::string&)>& match) {
    RECT client{};
    ::GetClientRect(list, &client);
    // Steps of one pixel less than the smallest row height cannot jump over a row: y runs 2, 5, 8
    // and so on, and each row of 4 pixels holds at least one of these.
    for (int y = cMinRowHeight / 2; y < client.bottom; y += cMinRowHeight - 1)
        if (match(StatusAtListPoint(list, statusBar, x, y))) return y;
    return -1;
}

} // namespace remote
