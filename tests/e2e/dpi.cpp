// The real vantrel.exe at the display's DPI, which Wine takes from the
// prefix's LogPixels when a program starts: every control where the layout
// puts it at that DPI, every text fitting its control, the list's rows as
// high as their text, the window on its screen; and at 96 DPI the windows
// drawn exactly as the pictures in tests/fixtures/screens96.
#include <doctest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "process.h"
#include "remote.h"
#include "vantrel_run.h"

namespace {

const char cDesktopKey[] = "Control Panel\\Desktop";
const char cLogPixels[] = "LogPixels";

// Sets the DPI that programs started from now on in this prefix get (Wine 8
// reads HKCU's value first, at each process start), and puts back what was
// there when it goes.
class TLogPixels {
public:
    explicit TLogPixels(int dpi) {
        REQUIRE(::RegCreateKeyExA(HKEY_CURRENT_USER, cDesktopKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &FKey, nullptr) == ERROR_SUCCESS);
        DWORD size = sizeof FOld;
        FHadOld = ::RegQueryValueExA(FKey, cLogPixels, nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(&FOld), &size) == ERROR_SUCCESS;
        DWORD value = static_cast<DWORD>(dpi);
        REQUIRE(::RegSetValueExA(FKey, cLogPixels, 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                ERROR_SUCCESS);
    }
    ~TLogPixels() {
        if (FHadOld)
            ::RegSetValueExA(FKey, cLogPixels, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&FOld),
                             sizeof FOld);
        else
            ::RegDeleteValueA(FKey, cLogPixels);
        ::RegCloseKey(FKey);
    }
    TLogPixels(const TLogPixels&) = delete;
    TLogPixels& operator=(const TLogPixels&) = delete;

private:
    HKEY FKey = nullptr;
    DWORD FOld = 0;
    bool FHadOld = false;
};

int Scaled(int value, int dpi) { return ::MulDiv(value, dpi, 96); }

// The size a text takes in the forms' font at the DPI, measured here.
SIZE TextSize(const std::string& text, int dpi, bool bold = false, int wrapWidth = 0) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    HFONT font = ::CreateFontA(-Scaled(13, dpi), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                               FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, "Arial");
    HGDIOBJ old = ::SelectObject(dc, font);
    RECT r{0, 0, wrapWidth, 0};
    ::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
                DT_CALCRECT | (wrapWidth ? DT_WORDBREAK : DT_SINGLELINE));
    ::SelectObject(dc, old);
    ::DeleteObject(font);
    ::DeleteDC(dc);
    return SIZE{r.right, r.bottom};
}

BOOL CALLBACK CollectChild(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    ::EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

SIZE ClientSize(HWND window) {
    RECT r{};
    ::GetClientRect(window, &r);
    return SIZE{r.right, r.bottom};
}

// Every button caption and label text of the window fits its control at
// the DPI; a label sized to its text is as high as the font's line.
void CheckTextsFit(HWND window, int dpi) {
    for (HWND child : Children(window)) {
        std::string text = remote::WindowText(child), kind = remote::ClassName(child);
        if (text.empty() || (kind != "Button" && kind != "Static")) continue;
        CAPTURE(text);
        SIZE client = ClientSize(child);
        if (kind == "Button") {
            SIZE need = TextSize(text, dpi);
            // Room for the button's edge and focus rectangle.
            CHECK(need.cx + 8 <= client.cx);
            CHECK(need.cy + 4 <= client.cy);
        } else {
            bool wraps = !(::GetWindowLongA(child, GWL_STYLE) & SS_LEFTNOWORDWRAP);
            bool bold = text == "Proceed anyway?";
            SIZE need = TextSize(text, dpi, bold, wraps ? client.cx : 0);
            CHECK(need.cx <= client.cx);
            CHECK(need.cy <= client.cy);
            if (!wraps) CHECK(client.cy == need.cy);
        }
    }
}

bool Placed(HWND window, int left, int top, int width, int height) {
    RECT r = remote::BoundsInParent(window);
    return r.left == left && r.top == top && r.right - r.left == width &&
           r.bottom - r.top == height;
}

// --- Pictures -------------------------------------------------------------------

// 24-bit pixels, rows top down, each row padded to 4 bytes as in a BMP.
struct TPicture {
    int Width = 0, Height = 0;
    std::vector<BYTE> Bits;
    int Stride() const { return (Width * 3 + 3) & ~3; }
};

// What the screen shows of the window's client area.
TPicture Capture(HWND window) {
    RECT r{};
    ::GetClientRect(window, &r);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    TPicture picture;
    picture.Width = r.right;
    picture.Height = r.bottom;
    picture.Bits.resize(static_cast<size_t>(picture.Stride()) * picture.Height);
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, picture.Width, picture.Height);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    ::BitBlt(dc, 0, 0, picture.Width, picture.Height, screen, origin.x, origin.y, SRCCOPY);
    ::SelectObject(dc, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.Width;
    info.bmiHeader.biHeight = -picture.Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    ::GetDIBits(dc, bitmap, 0, picture.Height, picture.Bits.data(), &info, DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    return picture;
}

// Paints a part of the picture black: what differs from run to run.
void Blank(TPicture& picture, RECT part) {
    for (int y = std::max<LONG>(part.top, 0); y < std::min<LONG>(part.bottom, picture.Height); ++y)
        for (int x = std::max<LONG>(part.left, 0); x < std::min<LONG>(part.right, picture.Width);
             ++x)
            for (int i = 0; i < 3; ++i) picture.Bits[y * picture.Stride() + x * 3 + i] = 0;
}

void WriteBmp(const std::string& path, const TPicture& picture) {
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = picture.Width;
    header.biHeight = -picture.Height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(picture.Bits.size());
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(picture.Bits.data()), picture.Bits.size());
    WriteTextFile(path, bytes);
}

// A picture this test wrote; empty when the file is missing or not one.
TPicture ReadBmp(const std::string& path) {
    std::string bytes = ReadTextFile(path);
    TPicture picture;
    const size_t offset = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    if (bytes.size() < offset) return picture;
    BITMAPINFOHEADER header;
    memcpy(&header, bytes.data() + sizeof(BITMAPFILEHEADER), sizeof header);
    if (header.biBitCount != 24 || header.biWidth <= 0 || header.biHeight >= 0) return picture;
    TPicture read;
    read.Width = header.biWidth;
    read.Height = -header.biHeight;
    if (bytes.size() != offset + static_cast<size_t>(read.Stride()) * read.Height) return picture;
    read.Bits.assign(bytes.begin() + offset, bytes.end());
    return read;
}

// The window's picture is the one taken of the build before the windows
// scaled themselves. Each capture is kept in build/captures for a look.
void CheckSameAsBefore(const std::string& name, const TPicture& picture) {
    CAPTURE(name);
    ::CreateDirectoryA((BuildDir() + "captures").c_str(), nullptr);
    WriteBmp(BuildDir() + "captures\\" + name + (Family9x() ? "-9x" : "-nt") + ".bmp", picture);
    TPicture before = ReadBmp(BuildDir() + "fixtures\\screens96\\" + name + ".bmp");
    if (before.Width == 0) FAIL_CHECK("no picture of before");
    CHECK(before.Width == picture.Width);
    CHECK(before.Height == picture.Height);
    CHECK(before.Bits == picture.Bits);
}

// The list's rows are the programs that happen to run: the picture keeps
// its frame and header and leaves out the rows.
void BlankRows(TPicture& picture, HWND main, HWND list) {
    RECT rows{};
    ::GetClientRect(list, &rows);
    if (HWND header = remote::FindChild(list, "SysHeader32")) {
        RECT h{};
        ::GetWindowRect(header, &h);
        rows.top = h.bottom - h.top;
    }
    ::MapWindowPoints(list, main, reinterpret_cast<POINT*>(&rows), 2);
    Blank(picture, rows);
}

// Waits for a modal window of the run owned by its main window.
HWND WaitForDialog(const TVantrelRun& v) {
    HWND dialog = nullptr;
    REQUIRE(WaitUntil([&] { return (dialog = remote::FindOwnedWindow(v.Process.Id(), v.Main)) !=
                                   nullptr; },
                      cStartTime));
    // Drawn before it is looked at.
    ::Sleep(500);
    return dialog;
}

void CloseDialog(HWND dialog) {
    remote::PostKey(dialog, VK_ESCAPE);
    REQUIRE(WaitUntil([&] { return !::IsWindowVisible(dialog); }, cStartTime));
}

HWND EndButton(const TVantrelRun& v) {
    HWND bar = ::GetParent(v.Button("&Help"));
    for (HWND c = ::GetWindow(bar, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (remote::ClassName(c) == "Button" && remote::WindowText(c).empty()) return c;
    return nullptr;
}

} // namespace

TEST_CASE("at 96, 120, 144 and 192 DPI the windows scale, and at 96 they are as before") {
    for (int dpi : {96, 120, 144, 192}) {
        CAPTURE(dpi);
        TLogPixels logPixels(dpi);
        TVantrelRun v(NewTempDir("dpi"));
        // Wine's own programs protected: the confirmation lists only the target.
        for (const std::string& name : RunningWindowOwners({"VISIBLE.EXE"}))
            ::WritePrivateProfileStringA("Protects", name.c_str(), "T", v.IniName.c_str());
        TProcess target = StartHelper(v.Dir, "visible");
        v.Start(2);
        // Off the window, so that no hint changes the status bar.
        remote::MoveMouse(POINT{::GetSystemMetrics(SM_CXSCREEN) - 1,
                                ::GetSystemMetrics(SM_CYSCREEN) - 1});

        // The window: its designed bounds at the DPI, kept on the screen.
        RECT window{};
        ::GetWindowRect(v.Main, &window);
        int screenWidth = ::GetSystemMetrics(SM_CXSCREEN),
            screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
        CHECK(window.left >= 0);
        CHECK(window.top >= 0);
        CHECK(window.right <= screenWidth);
        CHECK(window.bottom <= screenHeight);
        CHECK(window.right - window.left == std::min(Scaled(600, dpi), screenWidth));
        CHECK(window.bottom - window.top == std::min(Scaled(400, dpi), screenHeight));

        struct {
            const char* Text;
            int Left, Top, Width, Height;
        } buttons[] = {
            {"&Refresh", 144, 4, 75, 23}, {"&Protect", 144, 28, 75, 23},
            {"&Help", 224, 4, 75, 23},    {"&About", 224, 28, 75, 23},
            {"E&xit", 304, 28, 75, 23},   {"Start again...", 304, 4, 90, 23},
        };
        for (const auto& b : buttons) {
            CAPTURE(b.Text);
            CHECK(Placed(v.Button(b.Text), Scaled(b.Left, dpi), Scaled(b.Top, dpi),
                         Scaled(b.Width, dpi), Scaled(b.Height, dpi)));
        }
        HWND end = EndButton(v);
        REQUIRE(end);
        CHECK(Placed(end, Scaled(4, dpi), Scaled(4, dpi), Scaled(125, dpi), Scaled(47, dpi)));
        CheckTextsFit(v.Main, dpi);

        // The list: its columns at the DPI, header and rows as high as the
        // text, the longest status caption fits its column beside its image.
        HWND list = v.List();
        CHECK(::SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0) == Scaled(96, dpi));
        CHECK(::SendMessageA(list, LVM_GETCOLUMNWIDTH, 1, 0) == Scaled(120, dpi));
        SIZE line = TextSize("Protected", dpi);
        HWND header = remote::FindChild(list, "SysHeader32");
        REQUIRE(header);
        CHECK(ClientSize(header).cy >= line.cy);
        RECT row = remote::TRemoteListView(list).ItemRect(0);
        CHECK(row.bottom - row.top >= line.cy);
        CHECK(line.cx + Scaled(16, dpi) + 8 <= Scaled(96, dpi));
        HWND status = v.Child("msctls_statusbar32");
        CHECK(ClientSize(status).cy >= line.cy);
        CHECK(ClientSize(status).cy == Scaled(19, dpi));

        TPicture mainPicture;
        if (dpi == 96) {
            mainPicture = Capture(v.Main);
            BlankRows(mainPicture, v.Main, list);
        }

        remote::Click(v.Button("&About"));
        HWND about = WaitForDialog(v);
        CHECK(ClientSize(about).cx == Scaled(390, dpi));
        CHECK(ClientSize(about).cy == Scaled(144, dpi));
        CheckTextsFit(about, dpi);
        TPicture aboutPicture;
        if (dpi == 96) aboutPicture = Capture(about);
        CloseDialog(about);

        remote::Click(end);
        HWND confirm = WaitForDialog(v);
        CHECK(ClientSize(confirm).cx == Scaled(477, dpi));
        CHECK(ClientSize(confirm).cy == Scaled(273, dpi));
        CheckTextsFit(confirm, dpi);
        TPicture confirmPicture;
        if (dpi == 96) confirmPicture = Capture(confirm);
        // Esc answers No: nothing is closed.
        CloseDialog(confirm);
        CHECK(target.Running());

        if (dpi == 96) {
            CheckSameAsBefore("main", mainPicture);
            CheckSameAsBefore("about", aboutPicture);
            CheckSameAsBefore("confirm", confirmPicture);
        }
        remote::Click(v.Button("E&xit"));
        CHECK(v.Exits());
    }
}
