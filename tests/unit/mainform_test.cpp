// The main window in the test process: its layout, its actions and the
// status-bar hint rules.
#include <doctest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "framework/app.h"
#include "idle.h"
#include "inventory/inventory.h"
#include "process.h"
#include "settings/settings.h"
#include "ui/mainform.h"

namespace {

// The main window of a test: no settings file before, none left behind.
struct TMainWindow {
    // Form is created in the constructor's body, not in an initialiser, so the old settings file
    // is gone and the error handler replaced before the form starts up.
    std::string IniName = SettingsFileName(Application.ExeName());
    std::unique_ptr<TVantrelForm> Form;
    TMainWindow() {
        DeleteSettingsFile(IniName);
        // What the first listing reports is the program list's business.
        Application.OnShowError = [](const std::string&) {};
        Form = std::make_unique<TVantrelForm>();
        Application.SetMainForm(Form.get());
        PumpAndIdle();
    }
    ~TMainWindow() {
        // The form goes before the delete, so a settings file written during its destruction is
        // removed too.
        Form.reset();
        Application.OnShowError = nullptr;
        DeleteSettingsFile(IniName);
    }
};

RECT Bounds(const TControl& control) { return control.BoundsRect(); }

// RECT's right and bottom lie one past the last pixel, so the differences are the width and
// height: 4, 4, 125, 47 matches a rectangle of 4, 4, 129, 51. Left and top count from the parent,
// or from the screen for the form itself.
bool Placed(const TControl& control, int left, int top, int width, int height) {
    RECT r = Bounds(control);
    return r.left == left && r.top == top && r.right - r.left == width &&
           r.bottom - r.top == height;
}

} // namespace

TEST_CASE("the main window stands at its designed layout") {
    TMainWindow window;
    TVantrelForm& form = *window.Form;
    CHECK(form.Caption() == "Vantrel");
    CHECK(Placed(form, 10, 10, 600, 400));
    MINMAXINFO limits{};
    ::SendMessageA(form.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    CHECK(limits.ptMinTrackSize.x == 440);
    CHECK(limits.ptMinTrackSize.y == 240);

    struct {
        TControl* Control;
        int Left, Top, Width, Height;
        const char* Text;
    } buttons[] = {
        {&form.btnVantrel, 4, 4, 125, 47, ""},       {&form.btnFresh, 144, 4, 75, 23, "&Refresh"},
        {&form.btnProtect, 144, 28, 75, 23, "&Protect"}, {&form.btnHelp, 224, 4, 75, 23, "&Help"},
        {&form.btnAbout, 224, 28, 75, 23, "&About"}, {&form.btnExit, 304, 28, 75, 23, "E&xit"},
        {&form.btnStartAgain, 304, 4, 90, 23, "Start again..."},
    };
    for (const auto& b : buttons) {
        CAPTURE(b.Text);
        CHECK(Placed(*b.Control, b.Left, b.Top, b.Width, b.Height));
        CHECK(b.Control->Text() == b.Text);
        CHECK(b.Control->Parent() == &form.btnPanel);
    }

    // A client rectangle starts at 0, 0, so client.bottom is the height the three controls share.
    // The status bar takes 19 pixels and the panel 52, which leaves the list's bottom at
    // client.bottom - 71.
    RECT client;
    ::GetClientRect(form.Handle(), &client);
    RECT status = Bounds(form.StatusBar1), panel = Bounds(form.btnPanel),
         list = Bounds(form.ListView1);
    CHECK(status.bottom == client.bottom);
    CHECK(status.bottom - status.top == 19);
    CHECK(panel.bottom == status.top);
    CHECK(panel.bottom - panel.top == 52);
    CHECK(list.top == 0);
    CHECK(list.bottom == panel.top);
    CHECK(form.ListView1.ColumnWidth(0) == 96);
    CHECK(form.ListView1.ColumnWidth(1) == 120);

    // The focus starts on Help, then runs through the bar into the list,
    // passing over disabled buttons.
    CHECK(::GetFocus() == form.btnHelp.Handle());
    // The expected tab order after Help, where the walk starts. It follows neither the table above
    // nor the positions on the bar.
    TControl* order[] = {&form.btnVantrel, &form.btnAbout,   &form.btnStartAgain, &form.btnExit,
                         &form.btnProtect, &form.btnFresh, &form.ListView1};
    HWND at = form.btnHelp.Handle();
    for (TControl* next : order) {
        if (!next->Enabled()) continue; // Protect, with no row selected
        // Windows passes over disabled controls here, so the loop has to skip them as well to stay
        // in step. Each search starts from the control really found, not from the expected one.
        at = ::GetNextDlgTabItem(form.Handle(), at, FALSE);
        TControl* found = TControl::FromHandle(at);
        CHECK(found == next);
        if (found != next) MESSAGE("found " << (found ? found->Text() : "?"));
    }
}

// The height of the font the control draws its text in.
LONG FontHeight(const TControl& control) {
    // WM_GETFONT answers null for a control left on the system font. GetObject then fills in
    // nothing, and the zeroed LOGFONT makes the result 0.
    auto font = reinterpret_cast<HFONT>(::SendMessageA(control.Handle(), WM_GETFONT, 0, 0));
    LOGFONTA info{};
    ::GetObjectA(font, sizeof info, &info);
    // Negative for a font asked for by character height, which is why the tests expect -13 at 96
    // DPI and not 13.
    return info.lfHeight;
}

// The width of the control's text in its font.
int TextWidth(const TControl& control) {
    HDC dc = ::GetDC(control.Handle());
    // A DC from GetDC normally holds the system font, so measuring without this would give the
    // wrong width. The old font goes back in before the DC is released.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(
                                         ::SendMessageA(control.Handle(), WM_GETFONT, 0, 0)));
    std::string text = control.Text();
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    SIZE size{};
    ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(control.Handle(), dc);
    return size.cx;
}

TEST_CASE("at another DPI the main window's layout, fonts and columns scale, and come back") {
    TMainWindow window;
    TVantrelForm& form = *window.Form;
    // Back to 96 last: the designed layout again, to the pixel.
    for (int dpi : {120, 144, 192, 96}) {
        CAPTURE(dpi);
        form.ScaleTo(dpi);
        // MulDiv rounds to the nearest pixel: at 120 DPI 75 becomes 93.75 and so 94. The expected
        // values come from the designed ones each time, so rounding errors that pile up from one
        // ScaleTo to the next would show.
        auto scaled = [dpi](int value) { return ::MulDiv(value, dpi, 96); };
        struct {
            TControl* Control;
            int Left, Top, Width, Height;
        } layout[] = {
            {&form.btnVantrel, 4, 4, 125, 47},  {&form.btnFresh, 144, 4, 75, 23},
            {&form.btnProtect, 144, 28, 75, 23}, {&form.btnHelp, 224, 4, 75, 23},
            {&form.btnAbout, 224, 28, 75, 23},  {&form.btnExit, 304, 28, 75, 23},
            {&form.btnStartAgain, 304, 4, 90, 23},
        };
        for (const auto& c : layout) {
            CAPTURE(c.Control->Text());
            CHECK(Placed(*c.Control, scaled(c.Left), scaled(c.Top), scaled(c.Width),
                         scaled(c.Height)));
            CHECK(FontHeight(*c.Control) == -scaled(13));
            // The caption fits inside the button's edges.
            CHECK(TextWidth(*c.Control) + scaled(8) <= c.Control->Width());
        }
        RECT client;
        ::GetClientRect(form.Handle(), &client);
        RECT status = Bounds(form.StatusBar1), panel = Bounds(form.btnPanel),
             list = Bounds(form.ListView1);
        CHECK(status.bottom == client.bottom);
        CHECK(status.bottom - status.top == scaled(19));
        CHECK(panel.bottom == status.top);
        CHECK(panel.bottom - panel.top == scaled(52));
        CHECK(list.bottom == panel.top);
        CHECK(FontHeight(form.ListView1) == -scaled(13));
        CHECK(FontHeight(form.StatusBar1) == -scaled(13));
        CHECK(form.ListView1.ColumnWidth(0) == scaled(96));
        CHECK(form.ListView1.ColumnWidth(1) == scaled(120));
        MINMAXINFO limits{};
        ::SendMessageA(form.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        CHECK(limits.ptMinTrackSize.x == scaled(440));
        CHECK(limits.ptMinTrackSize.y == scaled(240));
        // The widest row of the bar fits the window at its smallest.
        const int frame = form.Width() - client.right;
        // The minimum size counts the window's frame and the button's position does not, so the
        // frame is taken off first. At 96 DPI the button ends at 394, and with the 4-pixel gap the
        // frame may take up to 42 of the 440.
        CHECK(Bounds(form.btnStartAgain).right + scaled(4) <= limits.ptMinTrackSize.x - frame);
    }
}

TEST_CASE("a column the user widened keeps its share across a change of DPI") {
    TMainWindow window;
    TVantrelForm& form = *window.Form;
    ::SendMessageA(form.ListView1.Handle(), LVM_SETCOLUMNWIDTH, 0, 150);
    // Scales the width it finds, 150 to 300; starting from the designed 96 would give 192 and lose
    // the user's change.
    form.ScaleTo(192);
    CHECK(form.ListView1.ColumnWidth(0) == 300);
    form.ScaleTo(96);
    CHECK(form.ListView1.ColumnWidth(0) == 150);
}

TEST_CASE("the main window keeps its own process and the notification area") {
    TMainWindow window;
    CHECK(window.Form->OwnPID() == ::GetCurrentProcessId());
    CHECK(window.Form->Protects().IndexOf("EXPLORER.EXE") >= 0);
}

namespace {

// A desktop whose taskbar and notification area are scripted; every search
// is logged.
class TTrayDesktop : public TFakePlatform {
  public:
    HWND Desktop = reinterpret_cast<HWND>(0x10);
    HWND Taskbar = nullptr;
    HWND Tray = nullptr;
    std::vector<std::string> Searches;
    HWND GetDesktopWindow() override { return Desktop; }
    HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR windowName) override {
        char line[128];
        // Logged as the arguments came, before a null parent is replaced below, so the log can
        // tell a search under the desktop's handle from one with no parent.
        std::snprintf(line, sizeof line, "%p %p %s %s", static_cast<void*>(parent),
                      static_cast<void*>(after), className, windowName ? windowName : "-");
        Searches.push_back(line);
        // As on Windows, no parent means the desktop's children: the
        // top-level windows.
        if (!parent) parent = Desktop;
        if (parent == Desktop && std::string(className) == "Shell_TrayWnd") return Taskbar;
        // With no taskbar the parent arrives as null and has become Desktop by now, so it does not
        // equal the null Taskbar.
        if (parent == Taskbar && std::string(className) == "TrayNotifyWnd") return Tray;
        return nullptr;
    }
};

// Formats with the same %p as the log, because the runtime decides how a pointer, null above all,
// is printed.
std::string Line(ULONG_PTR parent, const char* className) {
    char line[128];
    std::snprintf(line, sizeof line, "%p %p %s -", reinterpret_cast<void*>(parent),
                  static_cast<void*>(nullptr), className);
    return line;
}

} // namespace

TEST_CASE("the notification area is the taskbar's TrayNotifyWnd, or none without either") {
    TTrayDesktop desktop;
    SUBCASE("with a taskbar") {
        desktop.Taskbar = reinterpret_cast<HWND>(0x20);
        desktop.Tray = reinterpret_cast<HWND>(0x30);
    }
    SUBCASE("without a taskbar") {
        // The second search then runs among the top-level windows, where
        // no TrayNotifyWnd is.
    }
    // Held in an optional so that the scope can end in the middle of the test. The inventory is
    // set up again after each change of platform, once the scope has begun and once it has ended.
    std::optional<TPlatformScope> scope(desktop);
    InitInventoryPlatform();
    {
        TMainWindow window;
        CHECK(window.Form->TrayWnd() == (desktop.Taskbar ? desktop.Tray : nullptr));
    }
    scope.reset();
    InitInventoryPlatform();
    // Comparing the whole log also shows that the form makes no further searches. The second line
    // has parent 0x20 with a taskbar and null without one.
    CHECK(desktop.Searches == std::vector<std::string>{
                                  Line(0x10, "Shell_TrayWnd"),
                                  Line(reinterpret_cast<ULONG_PTR>(desktop.Taskbar),
                                       "TrayNotifyWnd")});
}

TEST_CASE("F1 and F5 reach their actions, also from the list") {
    TMainWindow window;
    TVantrelForm& form = *window.Form;
    int helps = 0, refreshes = 0;
    form.aHelp.OnExecute = [&] { ++helps; };
    form.aFresh.OnExecute = [&] { ++refreshes; };
    form.ListView1.SetFocus();
    ::PostMessageA(form.ListView1.Handle(), WM_KEYDOWN, VK_F1, 1);
    ::PostMessageA(form.ListView1.Handle(), WM_KEYDOWN, VK_F5, 1);
    // The keys are posted, not sent: a shortcut is recognised in the message loop, and a sent
    // message would go past it straight to the list.
    PumpAndIdle();
    CHECK(helps == 1);
    CHECK(refreshes == 1);
}

TEST_CASE("hints reach the status bar by the three rules") {
    TMainWindow window;
    TVantrelForm& form = *window.Form;
    PumpAndIdle();
    REQUIRE_FALSE(form.btnProtect.Enabled()); // no row is selected

    SUBCASE("the application's hint is the bar's text") {
        Application.SetHint("Refresh the list of programs ");
        CHECK(form.StatusBar1.SimpleText() == "Refresh the list of programs ");
    }
    SUBCASE("over a disabled button the bar shows its hint marked disabled") {
        RECT protect = Bounds(form.btnProtect);
        // Windows gives a disabled child's mouse messages to its parent, so it is the panel that
        // has to find the button under the pointer. The coordinates are the panel's, as those of
        // Bounds are.
        form.btnPanelMouseMove(form.btnPanel, 0, protect.left + 5, protect.top + 5);
        CHECK(form.btnPanel.Hint() == "Toggle the highlighted item's protected state (disabled)");
        // x = 135 falls in the gap between btnVantrel, which ends at 129, and btnFresh, which
        // starts at 144. The old hint gives way to a single blank, not to an empty string.
        form.btnPanelMouseMove(form.btnPanel, 0, 135, 2);
        CHECK(form.btnPanel.Hint() == " ");
    }
    SUBCASE("the control under the mouse gives the hint, or its parent") {
        // The pointer goes back to the screen's corner afterwards: a later
        // test's window at the same place would take this hint for its own.
        struct TParkAfter {
            ~TParkAfter() { ::SetCursorPos(0, 0); }
        } park;
        // The order matters for the list: its empty hint follows a non-empty one, so the bar has
        // to be cleared and cannot pass by having been empty.
        struct {
            TControl* Control;
            const char* Hint;
        } cases[] = {
            {&form.btnHelp, "Activate the help system"},
            {&form.btnVantrel, "Terminate all except protected programs"},
            {&form.ListView1, ""},
            {&form.btnProtect, "Toggle the highlighted item's protected state (disabled)"},
            {&form.btnExit, "Exit the program"},
        };
        for (const auto& c : cases) {
            CAPTURE(c.Hint);
            RECT r;
            ::GetWindowRect(c.Control->Handle(), &r);
            ::SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            // The pointer's move reaches the window as a message some time later, so the text is
            // polled, with the messages pumped at each try.
            CHECK(WaitUntil(
                [&] {
                    PumpAndIdle();
                    return form.StatusBar1.SimpleText() == c.Hint;
                },
                3000));
        }
    }
}
