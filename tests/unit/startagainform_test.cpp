// Starting again what a run ended: the dialog's rows and what its Start
// button starts, and the main window's command that opens it.
#include <doctest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine_fake.h"
#include "framework/app.h"
#include "idle.h"
#include "platform/text.h"
#include "process.h"
#include "settings/settings.h"
#include "ui/mainform.h"
#include "ui/startagain.h"

using namespace enginetest;

namespace {

// The defaults describe a program known by its path alone. Fields not set here keep what
// TStartInfo gives them, and the tests rely on that: a program built here is offered checked until
// a test changes its window or restart flags.
TStartInfo Program(const std::string& path, TStartRead read, const std::string& commandLine = "",
                   const std::string& folder = "", bool elevated = false) {
    TStartInfo info;
    info.Path = path;
    info.Read = read;
    info.CommandLine = commandLine;
    info.Folder = folder;
    info.Rights.Elevated = elevated;
    return info;
}

// A name outside the code page where the family's text crosses in UTF-16.
std::string OwnFolder() {
    // The escape \xC5\x81 is one character in UTF-8, U+0141. It ends before the u, which is no hex
    // digit, so the literal needs no split.
    return WideCalls() ? "C:\\Users\\\xC5\x81ukasz\\Documents" : "C:\\Users\\Lukas\\Documents";
}

// Read in full; unreadable, and elevated; from the 9x family, at a drive's
// root.
std::vector<TStartInfo> ThreePrograms() {
    // The tests address these by row, 0 to 2, and expect results in this order, so a program added
    // or moved here changes their row numbers and path lists.
    return {Program("C:\\Apps\\Editor.exe", srRead, "\"C:\\Apps\\Editor.exe\" /open \"a b.txt\"",
                    OwnFolder()),
            Program("C:\\Tools\\admin.exe", srUnreadable, "", "", true),
            Program("C:\\GAME.EXE", srNoWayOn9x)};
}

// A starter that records what it was given and fails the paths named.
struct TStarterLog {
    // One entry per call, holding the paths in the order given. Its size therefore tells how often
    // a start went through, and an empty log that none did.
    std::vector<std::vector<std::string>> Calls;
    std::set<std::string> Failing;
    // The function returned keeps a pointer to this log, so the log must outlive every form that
    // holds it. The tests declare the log before the form for that reason.
    TStarter Starter() {
        return [this](const std::vector<TStartInfo>& programs) {
            std::vector<std::string> paths;
            std::vector<TStartResult> results;
            for (const TStartInfo& program : programs) {
                paths.push_back(program.Path);
                TStartResult result;
                result.Path = program.Path;
                // Failing is looked up at the time of the call, so a test may change it between
                // two starts and the same starter then answers differently.
                result.Started = !Failing.count(program.Path);
                // The reason ends in a full stop, as a system message does. The main window's test
                // expects it without one inside the brackets of its summary.
                if (!result.Started) result.Reason = "Access is denied.";
                results.push_back(result);
            }
            Calls.push_back(paths);
            return results;
        };
    }
};

// Reduces the programs to strings that compare with ==, so one check covers which programs are in
// a list, how many and in what order.
std::vector<std::string> PathsOf(const std::vector<TStartInfo>& programs) {
    std::vector<std::string> paths;
    for (const TStartInfo& program : programs)
        paths.push_back(program.Path);
    return paths;
}

RECT Bounds(const TControl& control) { return control.BoundsRect(); }

} // namespace

TEST_CASE("the dialog shows one checked row per program, with how each will start") {
    TStartAgainForm form(nullptr, ThreePrograms());
    CHECK(form.Caption() == "Start again");
    CHECK(form.Label1.Text() == "Vantrel ended these programs. Checked ones start again, each "
                                "with its command line in its working folder.");
    CHECK(form.Label2.Text() == "This list is kept until the next run or until Vantrel exits.");
    CHECK(form.btnStart.Text() == "Start");
    CHECK(form.btnStart.Default());
    CHECK(form.btnStart.Enabled());
    CHECK(form.btnCancel.Text() == "Cancel");
    CHECK(form.btnCancel.Cancel());
    CHECK(form.btnCancel.ModalResult() == IDCANCEL);

    const char* const rows[][3] = {
        {"Editor.exe", "\"C:\\Apps\\Editor.exe\" /open \"a b.txt\"", ""},
        {"admin.exe", "(path alone: its command line could not be read)", "C:\\Tools"},
        {"GAME.EXE", "(path alone: Windows 9x keeps no command line)", "C:\\"},
    };
    // Required, not just checked, because the loop below reads rows 0 to 2 by index.
    REQUIRE(form.ListView1.RowCount() == 3);
    REQUIRE(form.ListView1.HasCheckBoxes());
    for (int row = 0; row < 3; ++row) {
        CAPTURE(row);
        CHECK(form.ListView1.Caption(row) == rows[row][0]);
        CHECK(form.ListView1.SubItem(row, 0) == rows[row][1]);
        CHECK(form.ListView1.SubItem(row, 1) == (row == 0 ? OwnFolder() : rows[row][2]));
        CHECK(form.ListView1.Checked(row));
    }

    // Tab order: the list, Start, Cancel.
    HWND at = form.ListView1.Handle();
    // The walk begins at the list and must be back there after three steps. A further tab stop
    // anywhere in the dialog would take one of the steps and fail a check.
    const TControl* order[] = {&form.btnStart, &form.btnCancel, &form.ListView1};
    for (const TControl* next : order) {
        at = ::GetNextDlgTabItem(form.Handle(), at, FALSE);
        CHECK(at == next->Handle());
    }
}

TEST_CASE("a program that showed no window is offered unchecked, and those left out are told") {
    std::vector<TStartInfo> programs = ThreePrograms();
    programs[1].HadVisibleWindow = false;
    // The last argument is the number of programs left out. It only feeds Label3; the rows still
    // come from the list alone.
    TStartAgainForm form(nullptr, programs, 2);
    CHECK(form.ListView1.Checked(0));
    CHECK_FALSE(form.ListView1.Checked(1));
    CHECK(form.ListView1.Checked(2));
    CHECK(form.btnStart.Enabled());
    CHECK(form.Label3.Text() == "Left out: 2 programs that ran in a sandbox, with fewer rights.");
    CHECK(LeftOutText(1) == "Left out: 1 program that ran in a sandbox, with fewer rights.");

    // With no row checked at the outset, Start must already rest when the dialog is built, not
    // only after a box is changed. Without a count of programs left out, Label3 stays empty.
    for (TStartInfo& program : programs)
        program.HadVisibleWindow = false;
    TStartAgainForm none(nullptr, programs);
    CHECK_FALSE(none.btnStart.Enabled());
    CHECK(none.Label3.Text() == "");
}

TEST_CASE("Start runs the starts off the dialog's thread, which answers meanwhile") {
    TStartAgainForm form(nullptr, ThreePrograms());
    form.Show();
    PumpAndIdle();
    const DWORD dialogThread = ::GetCurrentThreadId();
    // The handles are taken here, on the dialog's thread, so the starter works with plain window
    // handles and does not touch the form's objects from its own thread.
    const HWND dialog = form.Handle(), start = form.btnStart.Handle(),
               cancel = form.btnCancel.Handle();
    // Seen from the starter; no check may run on its thread.
    DWORD starterThread = 0;
    bool answered = false, buttonsResting = false;
    // The lambda writes to this test's locals by reference. That holds because Click does not
    // return before the starter has finished, which the checks right after it also depend on.
    form.Starter = [&](const std::vector<TStartInfo>& programs) {
        starterThread = ::GetCurrentThreadId();
        DWORD_PTR reply = 0;
        // A message sent from another thread is answered only while the dialog's thread handles
        // messages. Were that thread merely waiting for the starter, a plain SendMessage would
        // lock both; the timeout turns this into a failed check.
        answered = ::SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &reply) != 0;
        // Both buttons must rest during the starts, so that neither a second start nor a cancel
        // can come in between.
        buttonsResting = !::IsWindowEnabled(start) && !::IsWindowEnabled(cancel);
        std::vector<TStartResult> results;
        for (const TStartInfo& program : programs)
            results.push_back(TStartResult{program.Path, true, ""});
        return results;
    };
    form.btnStart.Click();
    // Shows that the starter ran at all. Without this, the next check would pass with the initial
    // 0, which is no thread's id.
    CHECK(starterThread != 0);
    CHECK(starterThread != dialogThread);
    CHECK(answered);
    CHECK(buttonsResting);
    CHECK(form.ModalResult() == IDOK);
    CHECK(form.Results().size() == 3);
    CHECK(form.Remaining().empty());
}

TEST_CASE("a program's own command line to be started again with is shown so; one registered not "
          "to start after an update is offered unchecked") {
    constexpr DWORD cRestartNoPatch = 4; // RESTART_NO_PATCH
    std::vector<TStartInfo> programs = {
        Program("C:\\Apps\\Editor.exe", srRead, "\"C:\\Apps\\Editor.exe\" a.txt", "D:\\Docs"),
        Program("C:\\Apps\\Setup.exe", srUnreadable),
    };
    // Row 0 has both a command line that was read and a registered one, and the registered one
    // must be shown. Row 1 could not be read, yet its registered line replaces the text about the
    // path alone.
    programs[0].RegisteredCommandLine = "\"C:\\Apps\\Editor.exe\" /restore 3";
    programs[1].RegisteredCommandLine = "\"C:\\Apps\\Setup.exe\"";
    // The flag is the only thing that unchecks this row; its window field keeps the default.
    programs[1].RestartFlags = cRestartNoPatch;
    TStarterLog log;
    TStartAgainForm form(nullptr, programs);
    form.Starter = log.Starter();

    REQUIRE(form.ListView1.RowCount() == 2);
    CHECK(form.ListView1.SubItem(0, 0) ==
          "\"C:\\Apps\\Editor.exe\" /restore 3 (as it asked to be started again)");
    CHECK(form.ListView1.SubItem(0, 1) == "D:\\Docs");
    CHECK(form.ListView1.SubItem(1, 0) ==
          "\"C:\\Apps\\Setup.exe\" (as it asked to be started again)");
    CHECK(form.ListView1.Checked(0));
    CHECK_FALSE(form.ListView1.Checked(1));
    CHECK(form.btnStart.Enabled());
    form.btnStart.Click();
    REQUIRE(log.Calls.size() == 1);
    CHECK(log.Calls[0] == std::vector<std::string>{"C:\\Apps\\Editor.exe"});
    // The unchecked program was never handed to the starter, so it stays in the list to be started
    // later.
    CHECK(PathsOf(form.Remaining()) == std::vector<std::string>{"C:\\Apps\\Setup.exe"});
}

TEST_CASE("at every DPI the dialog keeps its layout, and a long command line scrolls the list") {
    std::vector<TStartInfo> programs = ThreePrograms();
    // Long enough to exceed the column's cap at each DPI tried, so the cap itself is tested and
    // not just the fitting to the text.
    programs[0].CommandLine += " " + std::string(3000, 'x');
    TStartAgainForm form(nullptr, programs, 12);
    const int listWidth = form.ListView1.Width();
    // The round ends at the 96 it began with, so the width check after the loop shows whether
    // scaling up and back down has shifted anything.
    for (int dpi : {96, 120, 144, 192, 96}) {
        CAPTURE(dpi);
        form.ScaleTo(dpi);
        // MulDiv rounds to the nearest whole pixel: at 120 DPI the width 620 becomes 775, and the
        // height 263 becomes 329 from 328.75.
        auto scaled = [dpi](int value) { return ::MulDiv(value, dpi, 96); };
        RECT client;
        ::GetClientRect(form.Handle(), &client);
        CHECK(client.right == scaled(620));
        CHECK(client.bottom == scaled(263));
        const RECT list = Bounds(form.ListView1), label1 = Bounds(form.Label1),
                   label2 = Bounds(form.Label2), label3 = Bounds(form.Label3),
                   start = Bounds(form.btnStart),
                   cancel = Bounds(form.btnCancel);
        CHECK(list.left == scaled(8));
        CHECK(list.top == scaled(44));
        CHECK(list.right == scaled(612));
        CHECK(list.bottom == scaled(204));
        // Nothing overlaps, and the buttons' texts fit them.
        CHECK(label1.bottom <= list.top);
        CHECK(label2.top >= list.bottom);
        CHECK(label2.bottom <= start.top);
        CHECK(label2.right <= client.right);
        CHECK(label3.top >= label2.bottom);
        CHECK(label3.right <= start.left);
        CHECK(label3.bottom <= client.bottom);
        CHECK(start.right <= cancel.left);
        // One pixel of slack, because a left edge and a width that are rounded separately can add
        // up to one more than the rounded right edge.
        CHECK(cancel.right <= client.right - scaled(8) + 1);
        CHECK(cancel.bottom <= client.bottom);
        // The long line widens its column, within its cap, past the list's
        // own width: the list scrolls sideways.
        CHECK(form.ListView1.ColumnWidth(1) > list.right - list.left);
        CHECK(form.ListView1.ColumnWidth(1) <= scaled(2000) + 1);
    }
    CHECK(form.ListView1.Width() == listWidth);
}

TEST_CASE("Start starts the checked programs in order; those not started stay") {
    struct {
        const char* Name;
        // Row numbers in the order of ThreePrograms(), while Failing names paths, as the starter
        // sees no rows.
        std::vector<int> Unchecked;
        std::set<std::string> Failing;
        // Started is what the starter is handed, including programs that then fail. Remaining is
        // the unchecked and the failed together, in list order. In the last case row 0 is
        // unchecked, so the starter gets admin.exe and GAME.EXE; admin.exe fails, which leaves
        // Editor.exe and admin.exe.
        std::vector<std::string> Started, Remaining;
    } cases[] = {
        {"all checked, all start",
         {},
         {},
         {"C:\\Apps\\Editor.exe", "C:\\Tools\\admin.exe", "C:\\GAME.EXE"},
         {}},
        {"one unchecked",
         {1},
         {},
         {"C:\\Apps\\Editor.exe", "C:\\GAME.EXE"},
         {"C:\\Tools\\admin.exe"}},
        {"one fails",
         {},
         {"C:\\GAME.EXE"},
         {"C:\\Apps\\Editor.exe", "C:\\Tools\\admin.exe", "C:\\GAME.EXE"},
         {"C:\\GAME.EXE"}},
        {"one unchecked, another fails",
         {0},
         {"C:\\Tools\\admin.exe"},
         {"C:\\Tools\\admin.exe", "C:\\GAME.EXE"},
         {"C:\\Apps\\Editor.exe", "C:\\Tools\\admin.exe"}},
    };
    for (const auto& c : cases) {
        CAPTURE(std::string(c.Name));
        TStarterLog log;
        log.Failing = c.Failing;
        TStartAgainForm form(nullptr, ThreePrograms());
        form.Starter = log.Starter();
        for (int row : c.Unchecked)
            form.ListView1.SetChecked(row, false);
        CHECK(form.btnStart.Enabled());
        form.btnStart.Click();
        // The dialog closes with IDOK even when a program failed. The caller learns of failures
        // from Results(), which has one entry per program handed over, and from Remaining().
        CHECK(form.ModalResult() == IDOK);
        REQUIRE(log.Calls.size() == 1);
        CHECK(log.Calls[0] == c.Started);
        CHECK(form.Results().size() == c.Started.size());
        CHECK(PathsOf(form.Remaining()) == c.Remaining);
    }
}

TEST_CASE("Space clears the focused row's box, and with none checked Start does nothing") {
    TStarterLog log;
    TStartAgainForm form(nullptr, ThreePrograms());
    form.Starter = log.Starter();
    form.Show();
    // The first row is the focused one when the list gets the focus, so the key must change row 0
    // and no other.
    form.ListView1.SetFocus();
    PumpAndIdle();
    // As the user's key arrives: down, the character, up.
    ::PostMessageA(form.ListView1.Handle(), WM_KEYDOWN, VK_SPACE, 0x00390001);
    ::PostMessageA(form.ListView1.Handle(), WM_CHAR, ' ', 0x00390001);
    ::PostMessageA(form.ListView1.Handle(), WM_KEYUP, VK_SPACE, 0xC0390001);
    PumpAndIdle();
    CHECK_FALSE(form.ListView1.Checked(0));
    CHECK(form.ListView1.Checked(1));
    CHECK(form.btnStart.Enabled());

    // Row 0 is already clear. Clearing row 1 leaves row 2 checked and Start enabled; clearing row
    // 2 as well leaves none, and Start must rest at once, with no idle pass between.
    form.ListView1.SetChecked(1, false);
    CHECK(form.btnStart.Enabled());
    form.ListView1.SetChecked(2, false);
    CHECK_FALSE(form.btnStart.Enabled());
    // Calls the handler directly, past the disabled button, to show that it also refuses by itself
    // when nothing is checked: no call, no modal result, and the whole list remaining.
    form.btnStartClick();
    CHECK(log.Calls.empty());
    CHECK(form.ModalResult() == mrNone);
    CHECK(PathsOf(form.Remaining()) == PathsOf(ThreePrograms()));
    form.ListView1.SetChecked(2, true);
    CHECK(form.btnStart.Enabled());
}

namespace {

// The modal dialog to answer: a visible window of this thread with the
// caption and a button of that text, which is pressed. ShowModal holds the
// caller, so a timer does it; should the dialog never come, whatever is
// active is closed after a while, so the test fails instead of hanging.
struct TAnswer {
    std::string Caption, Button;
    DWORD Since = 0;
    bool Pressed = false;
};
// A timer procedure receives no pointer of the caller's, so the answer travels in a global. Only
// one dialog can be awaited at a time.
TAnswer gAnswer;

// Looks at direct children only and wants the entire text to match, so a caption with an ampersand
// or one longer than the buffer is not found.
HWND FindButton(HWND dialog, const std::string& text) {
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        char found[64] = "";
        ::GetWindowTextA(child, found, sizeof found);
        if (text == found) return child;
    }
    return nullptr;
}

// TRUE goes on to the next window, FALSE ends the search once a button is pressed. The click is
// posted, not sent, so the dialog's own loop handles it after this callback has returned. A dialog
// whose button is not there yet is tried again at the next tick.
BOOL CALLBACK PressIfAsked(HWND window, LPARAM) {
    char caption[64] = "";
    ::GetWindowTextA(window, caption, sizeof caption);
    if (!::IsWindowVisible(window) || gAnswer.Caption != caption) return TRUE;
    HWND button = FindButton(window, gAnswer.Button);
    if (!button) return TRUE;
    ::PostMessageA(button, BM_CLICK, 0, 0);
    gAnswer.Pressed = true;
    return FALSE;
}

void CALLBACK AnswerTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    if (!gAnswer.Pressed)
        ::EnumThreadWindows(::GetCurrentThreadId(), PressIfAsked, 0);
    // Once pressed, later ticks do nothing. The unsigned subtraction stays right when the tick
    // count wraps. After 20 seconds Pressed is still false, so Answering reports the failure.
    if (gAnswer.Pressed || ::GetTickCount() - gAnswer.Since < 20000) return;
    ::KillTimer(nullptr, timer);
    ::PostMessageA(::GetActiveWindow(), WM_CLOSE, 0, 0);
}

// Runs the command, pressing the button in the dialog it opens; whether
// it was pressed.
template <class TCommand>
bool Answering(const std::string& caption, const std::string& button, TCommand command) {
    // A fresh answer clears Pressed from the dialog before; left set, it would keep the timer from
    // pressing anything.
    gAnswer = TAnswer{caption, button, ::GetTickCount()};
    // With no window the system picks the timer's id, which is needed to kill it. Its ticks arrive
    // through whatever message loop runs on this thread, the modal dialog's included.
    UINT_PTR timer = ::SetTimer(nullptr, 0, 50, AnswerTimer);
    command();
    ::KillTimer(nullptr, timer);
    return gAnswer.Pressed;
}

// The main window of a test, which asks before it closes programs; the
// window and its settings file go at the end of the scope.
struct TAskingWindow {
    const std::string IniName = SettingsFileName(Application.ExeName());
    std::unique_ptr<TVantrelForm> Form;
    TAskingWindow() {
        // A settings file left from an earlier run would change how the window starts, so it goes
        // before the form is created.
        DeleteSettingsFile(IniName);
        // An error box would hold the test with nobody to close it; this makes it a failure that
        // shows the text.
        Application.OnShowError = [](const std::string& text) { FAIL("error box: " << text); };
        Form = std::make_unique<TVantrelForm>();
        Application.SetMainForm(Form.get());
        PumpAndIdle();
    }
    ~TAskingWindow() {
        // The form goes first: it must be gone before the application's hint and error handler are
        // reset, and a settings file it might write while closing is then deleted with the rest.
        Form.reset();
        Application.SetHint("");
        Application.OnShowError = nullptr;
        DeleteSettingsFile(IniName);
    }
    TAskingWindow(const TAskingWindow&) = delete;
    TAskingWindow& operator=(const TAskingWindow&) = delete;
};

} // namespace

TEST_CASE("Start again... opens only after a finished run, and the list follows the runs") {
    TEngineFake os;
    TFamilyScope family(os, true);
    TPlatformScope scope(os);
    os.Processes.push_back(TFakeProcess{0x30, "C:\\apps\\stubborn.exe"});
    // The second value is the owning process's id, 0x30, which ties this window to the process
    // above.
    os.Windows.push_back(TFakeWindow{reinterpret_cast<HWND>(0x300), 0x30});
    TStarterLog log;
    // This concerns starting only: the program is ended by the run as usual, and then fails when
    // it is to be started again.
    log.Failing = {"C:\\apps\\stubborn.exe"};

    TAskingWindow window;
    TVantrelForm& form = *window.Form;
    form.StartAgainStarter = log.Starter();
    CHECK(form.btnStartAgain.Text() == "Start again...");
    CHECK(form.btnStartAgain.Hint() == "Start again the programs the last run ended");
    CHECK(form.mnuStartAgain->Action().Caption() == "Start again...");
    CHECK(form.aStartAgain.ShortCut() == (scCtrl | 'R'));
    // Before any run: nothing to start.
    PumpAndIdle();
    CHECK_FALSE(form.btnStartAgain.Enabled());

    // A run, confirmed; while it is under way the command rests.
    REQUIRE(Answering("Vantrel", "Yes", [&] { form.btnVantrel.Click(); }));
    // The click only begins the run; the timer's handler carries it on, so the test can look at
    // the state in between.
    REQUIRE(form.EndRunning());
    PumpAndIdle();
    CHECK_FALSE(form.btnStartAgain.Enabled());
    // Execute must refuse by itself while the run is under way, as the shortcut and the menu do
    // not go through the button.
    CHECK_FALSE(form.aStartAgain.Execute());
    // The fake clock moves two seconds and the timer's handler is called by hand, so the run
    // finishes without real waiting.
    os.Clock += 2000;
    form.Timer1Timer();
    form.Timer1Timer();
    REQUIRE_FALSE(form.EndRunning());
    PumpAndIdle();
    CHECK(form.btnStartAgain.Enabled());
    CHECK(PathsOf(form.StartAgainList()) == std::vector<std::string>{"C:\\apps\\stubborn.exe"});
    // Kept to show that a cancelled dialog leaves the last run's summary in place.
    const std::string summary = form.StatusBar1.SimpleText();

    // Ctrl+R opens the dialog; Cancel starts nothing and says nothing.
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    // The high bit marks a key as held. A posted key message does not change the keyboard state,
    // so Ctrl has to be set for this thread or the R would arrive alone.
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    ::PostMessageA(form.ListView1.Handle(), WM_KEYDOWN, 'R', 1);
    // The command here is only the pump: the posted key has to open the dialog through the
    // shortcut.
    CHECK(Answering("Start again", "Cancel", [] { PumpAndIdle(); }));
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
    CHECK(log.Calls.empty());
    CHECK(form.StatusBar1.SimpleText() == summary);

    // A program that cannot start stays, to be tried again.
    CHECK(Answering("Start again", "Start", [&] { form.aStartAgain.Execute(); }));
    // One call in total, so the cancelled dialog before it made none.
    CHECK(log.Calls.size() == 1);
    CHECK(form.StatusBar1.SimpleText() ==
          "Started 0 of 1 program. Not started: stubborn.exe (Access is denied).");
    CHECK(form.StartAgainList().size() == 1);
    PumpAndIdle();
    CHECK(form.btnStartAgain.Enabled());

    // A run stopped at its confirmation keeps the list.
    os.Processes.push_back(TFakeProcess{0x40, "C:\\apps\\visible.exe"});
    os.Windows.push_back(TFakeWindow{reinterpret_cast<HWND>(0x400), 0x40});
    REQUIRE(Answering("Vantrel", "No", [&] { form.btnVantrel.Click(); }));
    CHECK_FALSE(form.EndRunning());
    // The new program was never ended, so it must not appear, and the answer No must not have
    // cleared what the earlier run left.
    CHECK(PathsOf(form.StartAgainList()) == std::vector<std::string>{"C:\\apps\\stubborn.exe"});

    // Once everything has started the command rests, and what started
    // stays in the status bar when the hint goes.
    log.Failing.clear();
    // The same starter now succeeds, because it reads Failing when called and the set has just
    // been emptied.
    CHECK(Answering("Start again", "Start", [&] { form.aStartAgain.Execute(); }));
    CHECK(form.StatusBar1.SimpleText() == "Started 1 program.");
    CHECK(form.DoneText() == "Started 1 program.");
    // A hint takes over the status bar, and clearing it must bring back the text of DoneText(),
    // not an older summary.
    Application.SetHint("a hint");
    Application.SetHint("");
    CHECK(form.StatusBar1.SimpleText() == "Started 1 program.");
    CHECK(form.StartAgainList().empty());
    PumpAndIdle();
    CHECK_FALSE(form.btnStartAgain.Enabled());
}
