// The countdown before a scripted run: what its window lists and shows as
// the programs and the fake clock move on, each way it ends, the close box
// with and without Later, the administrator's message, and what a report
// says after Later.
#include <doctest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_fake.h"
#include "framework/app.h"
#include "idle.h"
#include "platform/text.h"
#include "remote.h"
#include "shell/cmdline.h"
#include "shell/report.h"
#include "ui/countdown.h"

using namespace enginetest;

namespace {

// The ids must stay distinct, as a process, its window and Os.End all go by them. One test also
// uses pidNotes + 1, that is 0x81, for a further program, so leave that value free.
enum : DWORD {
    pidShell = 0x10,
    pidEditor = 0x20,
    pidMail = 0x30,
    pidAgent = 0x40, // no visible window
    pidKeep = 0x50,  // protected by name
    pidAdmin = 0x60, // out of reach
    pidOwn = 0x70,   // Vantrel itself
    pidNotes = 0x80, // starts during the countdown
};

// A desk with the user's programs, and the run's protection.
struct TDesk {
    // Os comes first because Family and Scope are built on a reference to it. Members are
    // destroyed in reverse order, so both scopes end while the fake is still there.
    TEngineFake Os;
    TFamilyScope Family{Os, true};
    TPlatformScope Scope{Os};
    TProtection Protection;

    TDesk() {
        Add(pidShell, "C:\\WINDOWS\\explorer.exe", true, 0x100);
        Add(pidEditor, "C:\\Apps\\editor.exe", true, 0x200);
        Add(pidMail, "C:\\Apps\\mail.exe", true, 0x300);
        Add(pidAgent, "C:\\Apps\\agent.exe", false, 0x400);
        Add(pidKeep, "C:\\Apps\\keep.exe", true, 0x500);
        Add(pidAdmin, "C:\\Apps\\admin.exe", true, 0x600);
        // This has to follow the Add, since Process looks up an entry that must already be in the
        // list.
        Os.Process(pidAdmin)->CanOpen = false;
        Add(pidOwn, "C:\\Tools\\vantrel.exe", true, 0x700);
        // The names are in capitals while the paths above are not. The tests expect both programs
        // to be kept off the list, so the match must not depend on case.
        Protection.Names.Add("EXPLORER.EXE");
        Protection.Names.Add("KEEP.EXE");
        Protection.OwnProcessId = pidOwn;
        Os.Clock = 50000;
    }
    // Gives the program one process entry and one window tied to it by id. The handle is a bare
    // number that no real window stands behind; a program "without a window" here still has one,
    // only with Visible false.
    void Add(DWORD id, const std::string& path, bool visible, ULONG_PTR window) {
        Os.Processes.push_back(TFakeProcess{id, path});
        TFakeWindow w;
        w.Handle = reinterpret_cast<HWND>(window);
        w.ProcessId = id;
        w.Visible = visible;
        Os.Windows.push_back(w);
    }
    // Takes a full listing through the fake system, as the run itself would. It uses up one
    // enumeration call, which the test of a failing listing counts on.
    TProgramInventory Listed() {
        TProgramInventory programs;
        ListPrograms(programs, Protection);
        return programs;
    }
    TCountdownOptions Options(unsigned seconds, bool later = false, std::string message = "") {
        TCountdownOptions options;
        options.Seconds = seconds;
        options.Later = later;
        options.Message = std::move(message);
        return options;
    }
    // Time passes, and the window's timer ticks.
    void Tick(TCountdownForm& form, DWORD milliseconds) {
        // The clock moves before the handler is called, so the form sees the new time on this very
        // tick. Calling the handler directly needs no message loop and makes the steps exact.
        Os.Clock += milliseconds;
        form.Timer1Timer();
    }
};

// Each row becomes its caption and first sub-item, in display order, so a comparison also catches
// rows that are right but out of order.
std::vector<std::string> RowsOf(const TCountdownForm& form) {
    std::vector<std::string> rows;
    for (int i = 0; i < form.ListView1.RowCount(); ++i)
        rows.push_back(form.ListView1.Caption(i) + " | " + form.ListView1.SubItem(i, 0));
    return rows;
}

bool CloseBoxGrayed(const TForm& form) {
    const UINT state =
        ::GetMenuState(::GetSystemMenu(form.Handle(), FALSE), SC_CLOSE, MF_BYCOMMAND);
    // GetMenuState gives -1 when the menu has no such item. That value has every bit set,
    // MF_GRAYED among them, so it is ruled out first; otherwise a missing item would pass for a
    // grayed one.
    return state != static_cast<UINT>(-1) && (state & MF_GRAYED);
}

} // namespace

TEST_CASE("the countdown lists the visible programs the run would close, the windowless ones in "
          "one line, and the time") {
    TDesk desk;
    TCountdownForm form(desk.Options(300, true), desk.Protection, desk.Listed());
    CHECK(form.Caption() == "Vantrel");
    CHECK(form.lblMessage.Text() == cDefaultCountdownMessage);
    CHECK(form.lblList.Text() == "Programs that will be closed:");
    // Neither Explorer, a protected program, one out of reach, nor Vantrel;
    // descriptions that cannot be read give the file name.
    CHECK(RowsOf(form) == std::vector<std::string>{"Editor | editor.exe", "Mail | mail.exe"});
    // Only the agent is counted: the other programs left off the list all have visible windows.
    CHECK(form.lblWindowless.Text() == "and 1 program without a window");
    CHECK(form.lblTime.Text() == "Time left: 5:00");
    CHECK(form.btnCloseNow.Text() == "Close programs now");
    CHECK(form.btnCloseNow.Default());
    CHECK(form.btnLater.Text() == "Later");
    CHECK(form.btnLater.Cancel());
    CHECK((::GetWindowLongA(form.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
    // The list, then the buttons: the labels come before the controls they
    // name, which is where a screen reader takes a list's name from.
    CHECK(::GetWindow(form.lblList.Handle(), GW_HWNDNEXT) == form.ListView1.Handle());
    // The time stands beside the buttons: its top lies above the lower edge of Close programs now.
    CHECK(form.lblTime.Top() < form.btnCloseNow.Top() + form.btnCloseNow.Height());
    CHECK(form.btnCloseNow.Left() + form.btnCloseNow.Width() < form.btnLater.Left());
    CHECK(form.Choice() == ccWaiting);

    // A second windowless program turns the line to the plural. The tick is a whole second because
    // the form does not list the programs again sooner.
    desk.Add(pidNotes + 1, "C:\\Apps\\sync.exe", false, 0x900);
    desk.Tick(form, 1000);
    CHECK(form.lblWindowless.Text() == "and 2 programs without a window");
    desk.Os.End(pidAgent);
    desk.Os.End(pidNotes + 1);
    desk.Tick(form, 1000);
    // With none left the line is emptied, not shown as "0 programs".
    CHECK(form.lblWindowless.Text().empty());
}

TEST_CASE("the list follows what runs once a second: a program that closes leaves it, one that "
          "starts joins it") {
    TDesk desk;
    TCountdownForm form(desk.Options(300), desk.Protection, desk.Listed());
    // Selects Editor, the row that stays throughout, so the last checks can tell whether removing
    // Mail and adding Notes disturbed the selection.
    form.ListView1.Select(0);
    desk.Os.End(pidMail);
    desk.Tick(form, 250);
    CHECK(form.ListView1.RowCount() == 2); // not listed again yet
    // 250 + 750 makes the full second, and now the ended program leaves the list.
    desk.Tick(form, 750);
    CHECK(RowsOf(form) == std::vector<std::string>{"Editor | editor.exe"});
    desk.Add(pidNotes, "C:\\Apps\\notes.exe", true, 0x800);
    desk.Tick(form, 1000);
    CHECK(RowsOf(form) == std::vector<std::string>{"Editor | editor.exe", "Notes | notes.exe"});
    // A row that did not change keeps the user's selection.
    CHECK(form.ListView1.Selected() == 0);
    CHECK(form.Choice() == ccWaiting);
}

TEST_CASE("the time left runs on the tick count, as m:ss, and its text changes once a second at "
          "most") {
    // The seconds are padded to two digits and the minutes never turn into hours: 86400 / 60 gives
    // 1440:00.
    struct {
        unsigned Seconds;
        const char* Text;
    } texts[] = {{0, "0:00"},   {5, "0:05"},   {59, "0:59"},      {60, "1:00"},
                 {299, "4:59"}, {300, "5:00"}, {86400, "1440:00"}};
    for (const auto& t : texts) {
        CAPTURE(t.Seconds);
        CHECK(TimeLeftText(t.Seconds) == t.Text);
    }

    TDesk desk;
    // A second before the tick count wraps around.
    desk.Os.Clock = 0xFFFFFFFFu - 999;
    // The clock starts at 0xFFFFFC18, so four ticks of 250 bring it round to 0. The form must take
    // the elapsed time as an unsigned difference; comparing the clock with a stored end time would
    // go wrong here.
    TCountdownForm form(desk.Options(5), desk.Protection, desk.Listed());
    // Both lists start with the text shown at opening, at time 0, so that an entry of one matches
    // the same entry of the other.
    std::vector<std::string> shown{form.lblTime.Text()};
    std::vector<DWORD> changedAt{0};
    // Stops at 4750 ms, one tick short of the end. The time left is rounded up: at 250 ms the 4.75
    // seconds left still read 0:05, and at 4750 ms the last quarter still reads 0:01. So 0:00
    // appears only once the time is up.
    for (DWORD t = 250; t < 5000; t += 250) {
        desk.Tick(form, 250);
        if (form.lblTime.Text() != shown.back()) {
            shown.push_back(form.lblTime.Text());
            changedAt.push_back(t);
        }
    }
    CHECK(shown == std::vector<std::string>{"Time left: 0:05", "Time left: 0:04", "Time left: 0:03",
                                            "Time left: 0:02", "Time left: 0:01"});
    CHECK(changedAt == std::vector<DWORD>{0, 1000, 2000, 3000, 4000});
    CHECK(form.Choice() == ccWaiting);
    desk.Tick(form, 250);
    CHECK(form.Choice() == ccTimeUp);
    CHECK(form.lblTime.Text() == "Time left: 0:00");
    // The timer is off, so no tick comes after the end, and the modal result is set, which is what
    // lets a modal loop return.
    CHECK_FALSE(form.Timer1.Enabled());
    CHECK(form.ModalResult() != mrNone);
}

TEST_CASE("each way the countdown ends: the list emptied, Enter, Esc, a button, the close box") {
    // doctest runs the whole test case again for each subcase, so each one starts with a fresh
    // desk and all its programs running.
    TDesk desk;
    SUBCASE("the user closes every program on the list: at once, whatever time is left") {
        TCountdownForm form(desk.Options(300), desk.Protection, desk.Listed());
        desk.Os.End(pidEditor);
        desk.Os.End(pidMail);
        desk.Tick(form, 1000);
        // The windowless agent is left for the run.
        CHECK(form.Choice() == ccAllClosed);
        CHECK(RunGoesOn(form.Choice()));
    }
    SUBCASE("Enter presses Close programs now, from the list") {
        TCountdownForm form(desk.Options(300, true), desk.Protection, desk.Listed());
        // The key is only posted, and nothing happens until PumpAndIdle handles the messages. It
        // goes to the list and not to the button, so the form has to pass Enter on to its default
        // button.
        remote::PostKey(form.ListView1.Handle(), VK_RETURN);
        PumpAndIdle();
        CHECK(form.Choice() == ccCloseNow);
        CHECK(RunGoesOn(form.Choice()));
    }
    SUBCASE("Esc presses Later") {
        TCountdownForm form(desk.Options(300, true), desk.Protection, desk.Listed());
        remote::PostKey(form.ListView1.Handle(), VK_ESCAPE);
        PumpAndIdle();
        CHECK(form.Choice() == ccLater);
        CHECK_FALSE(RunGoesOn(form.Choice()));
    }
    SUBCASE("the buttons") {
        TCountdownForm form(desk.Options(300, true), desk.Protection, desk.Listed());
        form.btnLater.Click();
        CHECK(form.Choice() == ccLater);
        // The first choice stands.
        form.btnCloseNow.Click();
        // The full 300 seconds pass as well, so neither another button nor the end of the time can
        // replace a choice already made.
        desk.Tick(form, 300000);
        CHECK(form.Choice() == ccLater);
    }
    SUBCASE("the close box means Later where it is offered") {
        TCountdownForm form(desk.Options(300, true), desk.Protection, desk.Listed());
        CHECK_FALSE(CloseBoxGrayed(form));
        ::SendMessageA(form.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        CHECK(form.Choice() == ccLater);
    }
    SUBCASE("without Later the close box and Esc do nothing, and the box shows it") {
        TCountdownForm form(desk.Options(300), desk.Protection, desk.Listed());
        // The button is not merely hidden: its window was never created, so Esc has nothing to
        // press.
        CHECK(form.btnLater.Handle() == nullptr);
        CHECK(CloseBoxGrayed(form));
        // The form is shown so that its still being visible below means something. WM_CLOSE is
        // then sent straight to it, since graying the box does not stop that message.
        form.Show();
        ::SendMessageA(form.Handle(), WM_CLOSE, 0, 0);
        remote::PostKey(form.ListView1.Handle(), VK_ESCAPE);
        PumpAndIdle();
        CHECK(form.Choice() == ccWaiting);
        CHECK(form.ModalResult() == mrNone);
        CHECK(form.Visible());
        // The ignored attempts must not have stopped the countdown either.
        desk.Tick(form, 1000);
        CHECK(form.lblTime.Text() == "Time left: 4:59");
    }
}

TEST_CASE("programs that cannot be listed again stop the countdown, and nothing goes on") {
    TDesk desk;
    TCountdownForm form(desk.Options(300), desk.Protection, desk.Listed());
    desk.Os.FailingEnumCall = 2; // the first listing's call is done
    // The exception passes through the tick to the caller, yet the form is already in its final
    // state by then: the choice is ccFailed and the timer is off, so no later tick tries again.
    CHECK_THROWS_AS(desk.Tick(form, 1000), TNoProcessList);
    CHECK(form.Choice() == ccFailed);
    CHECK_FALSE(RunGoesOn(form.Choice()));
    CHECK_FALSE(form.Timer1.Enabled());
}

namespace {

// Runs RunCountdown while a thread timer plays the user and the clock:
// each round of it moves the fake clock on and, once the window shows,
// does what the test asks of it.
struct TDriver {
    // Must be set before Drive is called; both the timer and the call to RunCountdown go through
    // it.
    TDesk* Desk = nullptr;
    // Fake milliseconds added per round of the timer. With 0 the clock stands still, so the time
    // cannot run out.
    DWORD Step = 1000;
    // Shown stays true once set, so Topmost is read and OnShown called only in the first round
    // that finds the window.
    bool Shown = false, Topmost = false;
    std::function<void(HWND window)> OnShown;
};
// A timer callback gets no pointer of the caller's, so it finds the driver here. It is set only
// while Drive runs.
TDriver* gDriver = nullptr;

HWND CountdownWindow() {
    HWND window = ::FindWindowA("VantrelForm", "Vantrel");
    DWORD pid = 0;
    if (window) ::GetWindowThreadProcessId(window, &pid);
    // Another process may have a window of the same class and title, so the owner must be this
    // process. With no window found pid stays 0, which matches no running test.
    return pid == ::GetCurrentProcessId() && ::IsWindowVisible(window) ? window : nullptr;
}

void CALLBACK DriveCountdown(HWND, UINT, UINT_PTR, DWORD) {
    gDriver->Desk->Os.Clock += gDriver->Step;
    if (HWND window = CountdownWindow(); window && !gDriver->Shown) {
        gDriver->Shown = true;
        gDriver->Topmost = (::GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        if (gDriver->OnShown) gDriver->OnShown(window);
    }
}

// The timer belongs to the thread, not to a window, so its callback runs from within
// RunCountdown's own message loop. With no window the system picks the timer's id, and KillTimer
// needs that returned value.
TCountdownChoice Drive(TDriver& driver, const TCountdownOptions& options) {
    gDriver = &driver;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, DriveCountdown);
    const TCountdownChoice choice = RunCountdown(options, driver.Desk->Protection);
    ::KillTimer(nullptr, timer);
    gDriver = nullptr;
    return choice;
}

} // namespace

TEST_CASE("RunCountdown: no window without a visible program to close; else the window until the "
          "time is up or the user chooses") {
    TDesk desk;
    TDriver driver;
    driver.Desk = &desk;
    SUBCASE("only a windowless program to end: the run goes on at once") {
        // Only the agent is left for the run to end, and it has no visible window.
        desk.Os.End(pidEditor);
        desk.Os.End(pidMail);
        // Should a window show, the user would let it go on.
        driver.OnShown = [](HWND window) { ::PostMessageA(window, WM_KEYDOWN, VK_RETURN, 1); };
        CHECK(Drive(driver, desk.Options(300)) == ccNoneToClose);
        CHECK_FALSE(driver.Shown);
    }
    SUBCASE("the time runs out on the window, shown above the others") {
        // 20 seconds at 1000 fake milliseconds a round take about 20 rounds of 20 ms, so the test
        // waits well under a second.
        CHECK(Drive(driver, desk.Options(20, true)) == ccTimeUp);
        CHECK(driver.Shown);
        CHECK(driver.Topmost);
        CHECK(CountdownWindow() == nullptr);
    }
    SUBCASE("Later, by the close box") {
        // With the clock stopped, only the close box can end the countdown. Its message is posted,
        // so the timer callback returns before the window closes.
        driver.Step = 0;
        driver.OnShown = [](HWND window) { ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); };
        CHECK(Drive(driver, desk.Options(300, true)) == ccLater);
    }
}

TEST_CASE("the administrator's message is shown as text, in at most five lines, cut with an "
          "ellipsis") {
    // 400 times five characters, 2000 in all, with a blank at every fifth.
    const std::string words = [] {
        std::string text;
        for (int i = 0; i < 400; ++i)
            text += "word ";
        return text;
    }();
    // Each control character becomes one blank, neither merged nor trimmed: the tab gives one, CR
    // LF two. Markup and format signs stay as given. Some literals are split because a "d" right
    // after a hex escape would be read as part of it. The 5000 x's have no blank to cut at, so
    // they are cut at the limit itself. The cut of the words expects a blank as the last character
    // within the limit, so the limit must stay a multiple of 5.
    struct {
        std::string Given, Shown;
    } cases[] = {
        {"", cDefaultCountdownMessage},
        {"Save & close <b>now</b> %s %n \\n {0}", "Save & close <b>now</b> %s %n \\n {0}"},
        {"a\tb\r\nc\x7F"
         "d\x01",
         "a b  c d "},
        {"a\xC2\x85z\xC2\xA0", "a z\xC2\xA0"}, // a C1 control; no-break space stays
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x92\xBE",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x92\xBE"},
        {std::string(5000, 'x'), std::string(cMaxMessageLength, 'x') + "..."},
        // Cut at the last blank.
        {words, words.substr(0, cMaxMessageLength - 1) + "..."},
    };
    for (const auto& c : cases) {
        // Shortened so that a failure does not print thousands of characters.
        CAPTURE(c.Given.substr(0, 40));
        CHECK(CountdownMessage(c.Given) == c.Shown);
    }
    // A character of several bytes counts once, and is never cut through.
    std::string accents;
    for (int i = 0; i < 1500; ++i)
        accents += "\xC3\xA9";
    // Each character takes two bytes, so the limit in characters is twice as many bytes.
    CHECK(CountdownMessage(accents) == accents.substr(0, 2 * cMaxMessageLength) + "...");

    TDesk desk;
    TCountdownForm plain(desk.Options(60, false, "Save & close"), desk.Protection, desk.Listed());
    CHECK(plain.lblMessage.Text() == "Save & close");
    // Without SS_NOPREFIX the label would take the "&" for a shortcut mark and underline the next
    // character instead of showing it.
    CHECK((::GetWindowLongA(plain.lblMessage.Handle(), GWL_STYLE) & SS_NOPREFIX) != 0);
    CHECK(plain.lblMessage.Height() <= plain.Scale(16));
    // Any script's text, where the family's windows take Unicode.
    const std::string foreign = "Zapisz prac\xC4\x99 \xE6\x9D\xB1\xE4\xBA\xAC";
    TCountdownForm script(desk.Options(60, false, foreign), desk.Protection, desk.Listed());
    if (WideCalls()) CHECK(script.lblMessage.Text() == foreign);

    TCountdownForm longer(desk.Options(60, false, words), desk.Protection, desk.Listed());
    const std::string shown = longer.lblMessage.Text();
    CHECK(shown.size() < 1000);
    // Seven characters are the four of a whole word and the three dots: the cut to five lines does
    // not split a word either.
    CHECK(shown.substr(shown.size() - 7) == "word...");
    CHECK(longer.lblMessage.Height() <= longer.Scale(5 * 16));
    CHECK(longer.lblMessage.Top() + longer.lblMessage.Height() <= longer.lblList.Top());
    // Laid out again at twice the DPI, the message still ends above the list.
    longer.ScaleTo(2 * longer.Dpi());
    RECT client;
    ::GetClientRect(longer.Handle(), &client);
    // The client width follows the DPI, so the message is wrapped and cut for the new width, and
    // the checks after it concern that second layout.
    CHECK(client.right == longer.Scale(477));
    CHECK(longer.lblMessage.Top() + longer.lblMessage.Height() <= longer.lblList.Top());
    CHECK(longer.lblMessage.Text().substr(longer.lblMessage.Text().size() - 3) == "...");
}

TEST_CASE("after Later a report says every program the run would have ended still runs, and why") {
    struct {
        int Status;
        const char* Reason;
        const char* Outcome;
        std::string Told;
    } cases[] = {
        {psVisible, "", "Running", cReasonLater},
        {psHidden, "", "Running", cReasonLater},
        {psProtected, "", "Protected", ""},
        {psOutOfReach, cReasonMoreRights, "Out of reach",
         std::string("Out of reach - ") + cReasonMoreRights},
    };
    // Visible and hidden programs give the same outcome, as Later spares both. A protected one
    // carries no reason, since the run would not have ended it anyway; for one out of reach the
    // reason repeats the outcome before its cause.
    for (const auto& c : cases) {
        CAPTURE(c.Status);
        TProcWinObj record(9, "C:\\Apps\\editor.exe");
        record.SetStatus(c.Status, c.Reason);
        CHECK(LaterOutcome(record).Text == c.Outcome);
        CHECK(LaterOutcome(record).Reason == c.Told);
    }
    TProcWinObj record(9, "C:\\Apps\\editor.exe");
    record.FStatus = psVisible;
    record.FDescription = "Editor of texts";
    // The line is tab-separated: status, id, name, description, path, outcome and reason, closed
    // by CR LF. A change in the order or number of fields shows up here.
    CHECK(EndLine(record, psVisible, LaterOutcome(record)) ==
          "Running\t9\tEditor\tEditor of texts\tC:\\Apps\\editor.exe\tRunning\tthe user chose "
          "Later\r\n");
    CHECK(cExitLater == 1602);
}
