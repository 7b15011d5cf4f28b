// The real vantrel.exe, driven from outside: its window and controls, its
// keys and hints, the hand-over of a second start, Exit and the settings
// file it writes. These tests never press the end button.
#include <doctest.h>

#include <windows.h>

#include <string>

#include "process.h"
#include "remote.h"
#include "vantrel_run.h"

namespace {

// True only when all four numbers match exactly. The size is taken from the edges, so a button
// with edges 144, 4, 219, 27 passes as 75 wide and 23 high.
bool Placed(HWND window, int left, int top, int width, int height) {
    RECT r = remote::BoundsInParent(window);
    return r.left == left && r.top == top && r.right - r.left == width &&
           r.bottom - r.top == height;
}

} // namespace

TEST_CASE("the window stands with its controls, captions and positions") {
    TVantrelRun v(NewTempDir("window"));
    v.Start();
    CHECK(remote::WindowText(v.Main) == "Vantrel");
    RECT r;
    ::GetWindowRect(v.Main, &r);
    // This test writes no placement of its own before the start, unlike the one that reads a
    // placement back, which sets other numbers on purpose.
    CHECK(r.left == 10);
    CHECK(r.top == 10);
    CHECK(r.right - r.left == 600);
    CHECK(r.bottom - r.top == 400);
    // Two rows of buttons 23 high, at tops 4 and 28, one pixel apart. Positions are relative to
    // the parent of each button, not to the screen.
    struct {
        const char* Text;
        int Left, Top, Width, Height;
    } buttons[] = {
        {"&Refresh", 144, 4, 75, 23}, {"&Protect", 144, 28, 75, 23}, {"&Help", 224, 4, 75, 23},
        {"&About", 224, 28, 75, 23},  {"E&xit", 304, 28, 75, 23},
        {"Start again...", 304, 4, 90, 23},
    };
    for (const auto& b : buttons) {
        CAPTURE(b.Text);
        HWND button = v.Button(b.Text);
        // Stops the case here, so that Placed is never asked about a null window.
        REQUIRE(button);
        CHECK(Placed(button, b.Left, b.Top, b.Width, b.Height));
    }
    HWND list = v.List();
    REQUIRE(list);
    CHECK(v.Child("msctls_statusbar32"));
    // The end button: the one without a caption at 4,4.
    HWND end = ::GetParent(v.Button("&Help"));
    // Without a caption the end button can't be looked up by text, so the siblings of Help are
    // walked and matched by place. It spans both rows: 4 + 47 and 28 + 23 both give 51.
    bool found = false;
    for (HWND c = ::GetWindow(end, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (Placed(c, 4, 4, 125, 47) && remote::WindowText(c).empty()) found = true;
    CHECK(found);
}

TEST_CASE("with only the old help file beside it, F1 starts the old help viewer") {
    TVantrelRun v(NewTempDir("window"));
    // Its content is the viewer's concern; the key only has to reach it.
    WriteTextFile(v.Dir + "vantrel.HLP", "");
    v.Start();
    HWND list = v.List();
    remote::PostKey(list, VK_F1);
    HWND viewer = nullptr;
    // The viewer is looked up by window class alone, over all top-level windows, and its process
    // id is then read from the window found.
    bool opened = WaitUntil(
        [&] { return (viewer = ::FindWindowA("MS_WINHELP", nullptr)) != nullptr; }, 10000);
    // A CHECK and not a REQUIRE, so that the case goes on to the clean-up below.
    CHECK(opened);
    if (viewer) {
        // Started by the test's key, so the test ends it.
        DWORD pid = 0;
        ::GetWindowThreadProcessId(viewer, &pid);
        // SYNCHRONIZE is asked for besides the right to terminate, because the wait below needs
        // it.
        if (HANDLE p = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            ::TerminateProcess(p, 0);
            ::WaitForSingleObject(p, 5000);
            ::CloseHandle(p);
        }
    }
}

TEST_CASE("hints of the buttons and the bar reach the status bar") {
    TVantrelRun v(NewTempDir("window"));
    v.Start();
    // No row is selected and no run is made here, so the hints of Protect and Start again are
    // expected with "(disabled)" at the end.
    struct {
        const char* Button;
        const char* Hint;
    } cases[] = {
        {"&Help", "Activate the help system"},
        {"E&xit", "Exit the program"},
        {"&Protect", "Toggle the highlighted item's protected state (disabled)"},
        {"&About", "View version and copyright information"},
        {"Start again...", "Start again the programs the last run ended (disabled)"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Button);
        remote::MoveMouse(remote::ScreenCentre(v.Button(c.Button)));
        // Polled, since the other process handles the mouse move in its own time.
        CHECK(WaitUntil([&] { return v.Status() == c.Hint; }, 5000));
    }
    // Between the buttons: one blank.
    HWND bar = ::GetParent(v.Button("&Help"));
    // The end button reaches from 4 to 129 and the next column starts at 144, so x = 136 lies over
    // neither.
    POINT gap{136, 10};
    ::ClientToScreen(bar, &gap);
    remote::MoveMouse(gap);
    CHECK(WaitUntil([&] { return v.Status() == " "; }, 5000));
}

TEST_CASE("a second start hands over to the first and ends with exit code 0") {
    TVantrelRun v(NewTempDir("window"));
    v.Start();
    // doctest runs the whole case once for each subcase, so each one gets a freshly started first
    // copy; the checks after them run both times.
    SUBCASE("the first copy is minimized: it is restored") {
        ::ShowWindow(v.Main, SW_MINIMIZE);
        // The window must really be minimized before the second start, or the later check that it
        // is not could pass without any restoring.
        REQUIRE(WaitUntil([&] { return ::IsIconic(v.Main) != FALSE; }, 5000));
    }
    SUBCASE("the first copy is behind: it comes to the front") {
        ::SetForegroundWindow(::GetDesktopWindow());
    }
    TProcess second(v.Exe, {}, v.Dir);
    CHECK(second.Wait(cStartTime));
    CHECK(second.ExitCode() == 0);
    CHECK(second.Windows().empty());
    CHECK(WaitUntil([&] { return !::IsIconic(v.Main); }, 5000));
    CHECK(WaitUntil([&] { return ::GetForegroundWindow() == v.Main; }, 5000));
    // The hand-over must end the second copy only.
    CHECK(v.Process.Running());
}

TEST_CASE("Exit ends the program with exit code 0 and writes the settings file") {
    TVantrelRun v(NewTempDir("window"));
    v.Start();
    remote::Click(v.Button("E&xit"));
    REQUIRE(v.Exits());
    CHECK(v.Process.ExitCode() == 0);
    std::string ini = ReadTextFile(v.IniName);
    // Sections and keys in the order of the first writes.
    const char* order[] = {"[VantrelForm Settings]", "Left=10", "Top=10", "Right=610",
                           "Bottom=410", "MinX=", "MinY=", "MaxX=", "MaxY=", "ShowCmd=1",
                           "flags=", "[Settings]", "Do not confirm visible applications=0",
                           "[Protects]", "EXPLORER.EXE=T", "SYSTRAY.EXE=T"};
    // Each search begins where the last text was found, so a text that stands too early counts as
    // missing. After a miss the position stays, and the remaining texts are still checked.
    size_t at = 0;
    for (const char* text : order) {
        CAPTURE(text);
        size_t found = ini.find(text, at);
        CHECK(found != std::string::npos);
        if (found != std::string::npos) at = found;
    }
}

TEST_CASE("the placement written at exit is read at the next start") {
    TVantrelRun v(NewTempDir("window"));
    // Written before the start, which is when it is read. The numbers differ from the 10, 10, 610,
    // 410 of a plain start, so a placement that was ignored would show.
    WriteTextFile(v.IniName, "[VantrelForm Settings]\r\nLeft=50\r\nTop=60\r\nRight=550\r\n"
                             "Bottom=420\r\nShowCmd=1\r\n");
    v.Start();
    RECT r;
    ::GetWindowRect(v.Main, &r);
    CHECK(r.left == 50);
    CHECK(r.top == 60);
    CHECK(r.right == 550);
    CHECK(r.bottom == 420);
    ::MoveWindow(v.Main, 70, 80, 500, 300, TRUE);
    remote::Click(v.Button("E&xit"));
    REQUIRE(v.Exits());

    TVantrelRun again(NewTempDir("window"));
    ::CopyFileA(v.IniName.c_str(), again.IniName.c_str(), FALSE);
    // The copy of the settings has to be in place before this start.
    again.Start();
    ::GetWindowRect(again.Main, &r);
    CHECK(r.left == 70);
    CHECK(r.top == 80);
    // Moved to 70, 80 with size 500 by 300, the window has its edges at 570 and 380.
    CHECK(r.right == 570);
    CHECK(r.bottom == 380);
    remote::Click(again.Button("E&xit"));
    CHECK(again.Exits());
}

TEST_CASE("a settings file that cannot be written shows the error box and the program ends") {
    TVantrelRun v(NewTempDir("window"));
    // The file has to exist already, as OPEN_EXISTING below does not create it.
    WriteTextFile(v.IniName, "[Settings]\r\nDo not confirm visible applications=0\r\n");
    v.Start();
    // Read-only alone does not stop root under Wine; an open handle without
    // sharing does.
    ::SetFileAttributesA(v.IniName.c_str(), FILE_ATTRIBUTE_READONLY);
    // Opened only after the start, and with share mode 0: until the handle is closed, other
    // attempts to open the file for reading or writing fail. It is therefore held until the
    // program has ended.
    HANDLE held = ::CreateFileA(v.IniName.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    REQUIRE(held != INVALID_HANDLE_VALUE);
    remote::Click(v.Button("E&xit"));
    HWND box = nullptr;
    // "#32770" is the system's window class for dialogs, message boxes included.
    CHECK(WaitUntil([&] { return (box = remote::FindTopWindow(v.Process.Id(), "#32770")); },
                    10000));
    if (box) {
        CHECK(remote::WindowText(box) == "Vantrel");
        std::string expected = "Unable to write to " + v.IniName + ".";
        char full[MAX_PATH];
        ::GetFullPathNameA(v.IniName.c_str(), MAX_PATH, full, nullptr);
        // The box is expected to name the file by its full path, hence the expansion above.
        HWND text = remote::FindChild(box, "Static", "Unable to write to " + std::string(full) +
                                                         ".");
        CHECK(text);
        // The settings are written after the instance block is let go: a
        // start now is a first copy and stays, rather than handing over to
        // a copy that is ending.
        TProcess next(v.Exe, {}, v.Dir);
        CHECK(next.WaitForWindow(cStartTime));
        // Wait must time out here: still running after a second means this copy did not hand over.
        CHECK_FALSE(next.Wait(1000));
        next.Kill();
        // The box stays open through the whole check of the next copy, so the first is still
        // ending all that time. Only this click lets it finish.
        remote::Click(remote::FindChild(box, "Button"));
    }
    CHECK(v.Exits());
    // Failing to save the settings does not change the exit code.
    CHECK(v.Process.ExitCode() == 0);
    ::CloseHandle(held);
    ::SetFileAttributesA(v.IniName.c_str(), FILE_ATTRIBUTE_NORMAL);
}
