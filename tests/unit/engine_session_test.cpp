// Before a program is forced it is told that the session ends, as Windows
// tells it: who is told, what each answer means, the bounds, and the lParam
// of each system.
#include <doctest.h>

#include <set>

#include "engine_fake.h"

using namespace enginetest;

namespace {

// Fake windows get plain numbers as handles. The fake's log prints them as eight hex digits, so
// Handle(0x100) shows up there as 00000100.
HWND Handle(ULONG_PTR value) { return reinterpret_cast<HWND>(value); }

// Expected status of a program that answers FALSE while ForceProgramsThatAsk is off; with the
// option on, the same answer ends in "Has been terminated".
const char cRefused[] = "Left for you - it refused to close when told the session ends";

} // namespace

TEST_CASE("told that the session ends: every program about to be forced, and no other") {
    // A program's first window handle is its process id times sixteen and further windows count up
    // from there, so a logged handle leads back to its program: 00000801 is the second window of
    // process 0x80.
    enum : DWORD {
        pidHidden = 0x10,   // all its windows hidden
        pidStubborn = 0x20, // ignores the close request
        pidPolite = 0x30,   // closes when asked
        pidGuard = 0x40,    // protected
        pidSystem = 0x50,   // part of Windows
        pidAdmin = 0x60,    // out of reach
        pidAsks = 0x70,     // asks when asked to close
        pidDialog = 0x80,   // had a dialog open before the run
        pidLate = 0x90,     // asks from its queue after answering
        pidLingers = 0xA0,  // its windows close, its process runs on
        pidExplorer = 0xB0,
        pidVantrel = 0xC0,  // this program itself
    };
    for (bool force : {false, true}) {
        CAPTURE(force);
        // A new world for each pass, so that nothing logged with force off can count for the pass
        // with force on.
        TWorld world;
        world.Add(pidHidden, "C:\\apps\\hidden.exe", {"hid", "hid"}, 0x100);
        world.Add(pidStubborn, "C:\\apps\\stubborn.exe", {"vis"}, 0x200);
        world.Add(pidPolite, "C:\\apps\\polite.exe", {"vis"}, 0x300);
        world.Add(pidGuard, "C:\\apps\\guard.exe", {"hid"}, 0x400);
        world.Add(pidSystem, "C:\\WINDOWS\\system32\\service.exe", {"hid"}, 0x500);
        world.Add(pidAdmin, "C:\\apps\\admin.exe", {"vis"}, 0x600);
        world.Add(pidAsks, "C:\\apps\\asks.exe", {"vis"}, 0x700);
        world.Add(pidDialog, "C:\\apps\\dialog.exe", {"off", "vis"}, 0x800);
        world.Add(pidLate, "C:\\apps\\late.exe", {"vis"}, 0x900);
        world.Add(pidLingers, "C:\\apps\\lingers.exe", {"vis"}, 0xA00);
        world.Add(pidExplorer, "C:\\WINDOWS\\explorer.exe", {"vis:Progman"}, 0xB00);
        world.Add(pidVantrel, "C:\\apps\\vantrel.exe", {"vis"}, 0xC00);
        TProtection protection;
        // The protected names are bare and in upper case, while the paths above are full and
        // partly lower case. GUARD.EXE has to cover C:\apps\guard.exe, or window 00000400 would
        // turn up among those told.
        for (const char* name : {"EXPLORER.EXE", "GUARD.EXE"}) protection.Names.Add(name);
        protection.OwnProcessId = pidVantrel;
        world.Run.SetProtection(protection);
        world.Os.Process(pidAdmin)->CanOpen = false;
        // Both reactions leave nothing to tell: the process of 0x300 is gone, and 0xA00 was the
        // only window of a process that runs on. Neither handle may appear in the expected set.
        world.Os.OnClose[Handle(0x300)] = TOnClose::EndProcess;
        world.Os.OnClose[Handle(0xA00)] = TOnClose::DropWindow;
        world.Os.CloseScripts[Handle(0x700)] = {0, 100};
        // The dialog is an ordinary second window of the program, owned by the first and in place
        // before Start. It is therefore expected under its own handle, 00000801, and not as a
        // question window made by the fake.
        world.Os.Window(Handle(0x801))->Owner = Handle(0x800);
        world.Os.CloseScripts[Handle(0x900)].AsksAfterAnswer = 100;
        world.Run.SetConfirm(false);
        world.Run.SetForceProgramsThatAsk(force);

        world.Run.Start();
        // The questions scripted at 100 ms are open well before this half second is over, so the
        // first Step already finds them.
        world.Os.Advance(500);
        world.Step();
        world.Step();

        // Only the programs about to be forced, each of their windows,
        // hidden ones too; with ForceProgramsThatAsk those that ask are
        // about to be forced as well, and told with their questions.
        std::set<std::string> expected = {"00000100", "00000101", "00000200"};
        // The fake's question window has the handle of the asking window plus 0x8000: 0x700 asks
        // through 0x8700, 0x900 through 0x8900.
        if (force)
            expected.insert({"00000700", "00008700", "00000800", "00000801", "00000900",
                             "00008900"});
        std::set<std::string> queried;
        // "send " is five characters long and the handle the next eight, so "send 00000100
        // WM_QUERYENDSESSION ..." yields 00000100. The search text keeps the WM_CLOSE sends out.
        for (const std::string& line : world.Os.Only({"send"}))
            if (line.find("WM_QUERYENDSESSION 0 00000001") != std::string::npos)
                queried.insert(line.substr(5, 8));
        // Sets are sorted and free of duplicates, so this compares who was told, but neither in
        // what order nor how often. The later cases check those.
        CHECK(std::vector<std::string>(queried.begin(), queried.end()) ==
              std::vector<std::string>(expected.begin(), expected.end()));
        CHECK(world.Os.CountOf("send-other") == 0);
    }
}

TEST_CASE("what each answer means: agreed and ended, agreed and stayed, refused, asked, silent, "
          "hung") {
    struct TCase {
        const char* name;
        TSessionScript script;
        bool hung;
        bool force;
        const char* caption;
        std::string status; // the long status text
        bool forced;
        bool toldEnd;       // got WM_ENDSESSION
        // In milliseconds of the fake clock, for the first Step alone.
        DWORD phase1;       // how long phase 1 took
    };
    const std::string question = "Termination may have failed - waiting for you to answer its question";
    // Script fields left out keep their defaults: a bare {} agrees at once and then stays. The
    // last column shows two bounds, 5000 for the answers and 2000 of grace after agreeing. A
    // WM_ENDSESSION that never returns uses up both, 7000, while a program that quits after 1500
    // ends the wait right there. A question opened at 600 ends it at 750.
    const TCase cases[] = {
        {"agrees, saves and quits at once", {.EndsAfter = 0}, false, false, "Closed",
         "Has been closed politely", false, true, 0},
        {"agrees, quits 1.5 s later", {.EndsAfter = 1500}, false, false, "Closed",
         "Has been closed politely", false, true, 1500},
        {"agrees, saves 3 s inside WM_ENDSESSION, then quits",
         {.EndAnswerAfter = 3000, .EndsAfter = 3000}, false, false, "Closed",
         "Has been closed politely", false, true, 3000},
        {"agrees and stays: forced after the grace", {}, false, false, "Terminated",
         "Has been terminated", true, true, 2000},
        {"agrees, then quits its message loop and lives on", {.WindowsGo = true}, false, false,
         "Terminated", "Has been terminated", true, true, 2000},
        {"agrees, but its WM_ENDSESSION never returns", {.EndAnswerAfter = cNever}, false, false,
         "Terminated", "Has been terminated", true, true, 5000 + 2000},
        {"refuses", {.Agrees = FALSE}, false, false, "Running", cRefused, false, false, 0},
        {"refuses, ForceProgramsThatAsk", {.Agrees = FALSE}, false, true, "Terminated",
         "Has been terminated", true, false, 0},
        {"asks while asked", {.AsksAfter = 600}, false, false, "Running", question, false, false,
         750},
        {"asks while asked, ForceProgramsThatAsk: no answer within the bound",
         {.AsksAfter = 600}, false, true, "Terminated", "Has been terminated", true, false, 5000},
        {"answers nothing within the bound", {.AnswerAfter = cNever}, false, false, "Terminated",
         "Has been terminated", true, false, 5000},
        {"hung: not asked, no wait", {}, true, false, "Terminated", "Has been terminated", true,
         false, 0},
    };
    // Every script runs on both families with the same expected results; only the log lines to
    // look for depend on the family.
    for (bool nt : {true, false})
        for (const TCase& c : cases) {
            CAPTURE(nt);
            CAPTURE(std::string(c.name));
            TWorld world(nt);
            world.Add(0x10, "C:\\apps\\tray.exe", {"hid"}, 0x100);
            world.Os.SessionScripts[Handle(0x100)] = c.script;
            // Hung is a property of the window and not of its script, so the last row can combine
            // it with a script that would have agreed.
            world.Os.Window(Handle(0x100))->Hung = c.hung;
            world.Run.SetConfirm(false);
            world.Run.SetForceProgramsThatAsk(c.force);

            world.Run.Start();
            world.Os.Advance(500);
            // Read after the half second has passed and just before Step, so that the difference
            // holds nothing but the time Step itself spends waiting.
            const DWORD phase1 = world.Os.Clock;
            world.Step();
            CHECK(world.Os.Clock - phase1 == c.phase1);
            world.Step();

            const TFakeFront::TRow& row = world.Front.RowOf(0x10);
            CHECK(row.Caption == c.caption);
            CHECK(StatusText(*row.Record, 0) == c.status);
            // Forcing is logged as "duplicate" or as "terminate". Adding the two counts lets one
            // check serve whichever way was taken.
            CHECK((world.Os.CountOf("duplicate") + world.Os.CountOf("terminate") > 0) == c.forced);
            const std::vector<std::string> told = TellsSessionEnds(0x100, nt);
            // told[0] is the query and told[1] the WM_ENDSESSION that follows consent. A program
            // that refuses, asks or stays silent gets exactly one query and no end; a hung one
            // gets neither.
            CHECK(world.Os.CountOf(told[0].c_str()) == (c.hung ? 0 : 1));
            CHECK(world.Os.CountOf(told[1].c_str()) == (c.toldEnd ? 1 : 0));
            if (std::string(c.caption) == "Running") {
                CHECK(world.Front.DoneText == "Done: 1 still running");
                CHECK(world.Run.AnySurvivor());
            }
            // Holds for every outcome, also where the program is left running: the run must have
            // closed each process handle it opened.
            CHECK(world.Os.OpenHandles() == 0);
        }
}

TEST_CASE("a question asked while the session's query is outstanding is brought to the front; "
          "the program is asked nothing more") {
    TWorld world;
    world.Add(0x10, "C:\\apps\\notes.exe", {"hid", "hid"}, 0x100);
    world.Os.SessionScripts[Handle(0x100)] = {.AsksAfter = 300};
    world.Run.SetConfirm(false);
    world.Run.Start();
    world.Step();
    world.Step();

    const TProcWinObj& record = *world.Front.RowOf(0x10).Record;
    // The question belongs to the first window, so its handle is 0x8100, the one the foreground
    // entry below names.
    CHECK(record.FQuestion == TEngineFake::QuestionOf(Handle(0x100)));
    CHECK(record.FReason == cReasonQuestion);
    // The program has two hidden windows. The question comes up at 300 ms, while the first is
    // still being asked, so 0x101 must not be queried at all.
    CHECK(world.Os.Only({"send"}) ==
          std::vector<std::string>{"send 00000100 WM_QUERYENDSESSION 0 00000001"});
    // Exactly once, although two Steps have run: a later Step must not pull the question to the
    // front again.
    CHECK(world.Os.CountOf("foreground 00008100") == 1);
    // The user answers, and it ends: it closed by itself.
    world.Os.AnswerQuestion(Handle(0x100));
    // The test ends the process here, not the run, so the row has to read "Closed" and not
    // "Terminated".
    world.Os.End(0x10);
    world.Run.Settle(5000);
    CHECK(world.Front.RowOf(0x10).Caption == "Closed");
}

TEST_CASE("a program's windows are told in turn, and where one refuses none is told the end") {
    TWorld world;
    // Only the middle window is visible, so it alone gets WM_CLOSE, while the session's query goes
    // to hidden windows as well.
    world.Add(0x10, "C:\\apps\\chat.exe", {"hid", "vis", "hid"}, 0x100);
    world.Os.OnClose[Handle(0x101)] = TOnClose::Ignore;
    // 0x101 answers FALSE after 400 ms. That ends the round: 0x102 is not asked any more, and
    // 0x100, which had agreed, gets no WM_ENDSESSION.
    world.Os.SessionScripts[Handle(0x101)] = {.AnswerAfter = 400, .Agrees = FALSE};
    world.Run.SetConfirm(false);
    world.Run.Start();
    world.Step();
    world.Step();

    CHECK(world.Os.Only({"send"}) ==
          std::vector<std::string>{"send 00000101 WM_CLOSE",
                                   "send 00000100 WM_QUERYENDSESSION 0 00000001",
                                   "send 00000101 WM_QUERYENDSESSION 0 00000001"});
    const TFakeFront::TRow& row = world.Front.RowOf(0x10);
    CHECK(row.Caption == "Running");
    CHECK(row.Record->FReason == cReasonRefused);
    CHECK(row.Record->FRefused);
    // A refusal is final without force: the process is not opened to be terminated, and, unlike
    // with a question, no window is brought to the front.
    CHECK(world.Os.CountOf("duplicate") == 0);
    CHECK(world.Os.CountOf("foreground") == 0);
}

TEST_CASE("told that the session ends, a program with many windows, or one that makes a window for "
          "every message, is bounded per program") {
    SUBCASE("300 windows, each slow to answer: 5 s for all of them") {
        TWorld world;
        world.Os.Processes.push_back(TFakeProcess{0x10, "C:\\apps\\many.exe"});
        // Asked one after the other, 300 windows at 100 ms each would take 30 s. The bound belongs
        // to the program and not to the window, so only 5000 / 100 = 50 get their turn.
        for (ULONG_PTR i = 0; i < 300; ++i) {
            world.Os.Windows.push_back(TFakeWindow{.Handle = Handle(0x1000 + i), .ProcessId = 0x10,
                                                   .Visible = false});
            world.Os.SessionScripts[Handle(0x1000 + i)] = {.AnswerAfter = 100};
        }
        world.Run.SetConfirm(false);
        world.Run.Start();
        const DWORD phase1 = world.Os.Clock;
        world.Step();
        CHECK(world.Os.Clock - phase1 == 5000);
        // Fifty answered within the bound; the program counts as not
        // answering, and is forced without its end being told.
        CHECK(world.Os.CountOf("send 0000") == 50);
        CHECK(world.Os.CountOf("send 00001000 WM_ENDSESSION") == 0);
        CHECK(world.Os.CountOf("duplicate") == 1);
    }
    SUBCASE("a new window for every message: only the windows there at first are told") {
        TWorld world;
        world.Add(0x10, "C:\\apps\\spawns.exe", {"hid"}, 0x100);
        ULONG_PTR next = 0x200;
        // The callback runs for each message told and takes next by reference, so the new handles
        // are 0x200, 0x201 and so on. If the list of windows were read again while telling, it
        // would never come to an end.
        world.Os.OnTell = [&](HWND, UINT) {
            world.Os.Windows.push_back(TFakeWindow{.Handle = Handle(next++), .ProcessId = 0x10,
                                                   .Visible = false});
        };
        world.Run.SetConfirm(false);
        world.Run.Start();
        world.Step();
        world.Step();
        // Just the query and the end, both to 0x100; a handle from 0x200 up here would mean that a
        // newcomer was told.
        CHECK(world.Os.Only({"send"}) == TellsSessionEnds(0x100));
        CHECK(world.Front.RowOf(0x10).Caption == "Terminated");
    }
}

TEST_CASE("the lParam: ENDSESSION_CLOSEAPP from Windows Vista on; the end of the user's session "
          "before, and on the 9x family") {
    struct TCase {
        bool nt;
        DWORD major;
        LPARAM flags;
    };
    // ENDSESSION_CLOSEAPP is 1 and ENDSESSION_LOGOFF the high bit. The cast is needed because
    // 0x80000000 is unsigned and does not fit a signed 32-bit LPARAM, which braces would reject as
    // narrowing.
    const TCase cases[] = {
        {true, 4, static_cast<LPARAM>(0x80000000)}, // NT 4
        {true, 5, static_cast<LPARAM>(0x80000000)}, // 2000, XP
        {true, 6, 1},                               // Vista, 7
        {true, 10, 1},
        {false, 4, static_cast<LPARAM>(0x80000000)}, // 95, 98, Me
    };
    for (const TCase& c : cases) {
        CAPTURE(c.nt);
        CAPTURE(c.major);
        TWorld world(c.nt);
        // SessionEndFlags takes no argument, so the version has to be set in the world before the
        // call.
        world.Os.MajorVersion = c.major;
        CHECK(SessionEndFlags() == c.flags);
    }
}

TEST_CASE("a program that agrees and then opens windows without end is forced after its grace") {
    TWorld world;
    world.Add(0x10, "C:\\apps\\busy.exe", {"hid"}, 0x100);
    world.Run.SetConfirm(false);
    world.Run.Start();
    // From the moment it is told, a new window every 100 ms: no dialogs,
    // nothing disabled.
    for (DWORD t = 0; t <= 10000; t += 100)
        world.Os.At(t, [&world, t] {
            // t is captured by value because the loop has moved on by the time this runs. The
            // handles go from 0x1000 to 0x3710, 101 windows in all.
            world.Os.Windows.push_back(TFakeWindow{.Handle = Handle(0x1000 + t), .ProcessId = 0x10,
                                                   .ClassName = "BusyPopup",
                                                   .Style = static_cast<LONG>(WS_POPUP)});
        });
    const DWORD phase1 = world.Os.Clock;
    world.Step();
    // The windows are scheduled up to 10000, far beyond the grace, so a stream of new ones must
    // not prolong the wait.
    CHECK(world.Os.Clock - phase1 == 2000);
    world.Step();
    CHECK(world.Front.RowOf(0x10).Caption == "Terminated");
    CHECK(world.Os.Only({"send"}) == TellsSessionEnds(0x100));
}
