/*
 * Tests a whole run of the engine that ends programs, against fakes of the system and of the front
 * end that TWorld ties together. Start lists the programs, asks if need be and runs phase 0, the
 * close requests; one Step then forces what is left and the next settles each row's result.
 * Between those calls the tests end processes, hand their ids to others or make calls fail, and
 * hooks such as OnSleep do the same in the middle of a phase. The checks read the rows and the
 * ordered log of system and front end calls.
 */
#include <doctest.h>

#include "engine_fake.h"

using namespace enginetest;

TEST_CASE("each program's outcome is recorded in its status, row caption and image together") {
    enum : DWORD {
        pidPolite = 0x10,   // closes with its process when asked
        pidLingers = 0x20,  // drops its window when asked and runs on without one
        pidStubborn = 0x30, // ignores the request; the forced exit is confirmed
        pidNever = 0x40,    // hidden; never exits, then is gone by phase 2
        pidLocked = 0x50,   // cannot be opened in phase 1; gone by phase 2
        pidLocked2 = 0x60,  // cannot be opened in phase 1; still there
        pidGuard = 0x70,    // protected, ends during phase 0
        pidGuard2 = 0x80,   // protected, stays
        pidSlow = 0x90,     // hidden; still exiting at phase 2
        pidSaves = 0xA0,    // drops its window when asked, then ends before phase 2
    };
    // Both ways of forcing are covered: the log shows "duplicate" on NT and "terminate" on 9x,
    // while the outcomes have to be the same.
    for (bool nt : {true, false}) {
        CAPTURE(nt);
        TWorld world(nt);
        world.Add(pidPolite, "C:\\apps\\polite.exe", {"vis"}, 0x100);
        world.Add(pidLingers, "C:\\apps\\lingers.exe", {"vis"}, 0x200);
        world.Add(pidStubborn, "C:\\apps\\stubborn.exe", {"vis"}, 0x300);
        world.Add(pidNever, "C:\\apps\\never.exe", {"hid"}, 0x400);
        world.Add(pidLocked, "C:\\apps\\locked.exe", {"hid"}, 0x500);
        world.Add(pidLocked2, "C:\\apps\\locked2.exe", {"hid"}, 0x600);
        world.Add(pidGuard, "C:\\apps\\guard.exe", {"vis"}, 0x700);
        world.Add(pidGuard2, "C:\\apps\\guard2.exe", {"vis"}, 0x800);
        world.Add(pidSlow, "C:\\apps\\slow.exe", {"hid"}, 0x900);
        world.Add(pidSaves, "C:\\apps\\saves.exe", {"vis"}, 0xA00);
        // Names are matched whatever their case: "GUARD.EXE" covers guard.exe, and the lower case
        // entry works as well.
        world.Protect({"EXPLORER.EXE", "GUARD.EXE", "guard2.exe"});
        // What a close request does is set per window handle. A window without an entry ignores
        // it, which is what makes the stubborn program stubborn.
        world.Os.OnClose[reinterpret_cast<HWND>(0x100)] = TOnClose::EndProcess;
        world.Os.OnClose[reinterpret_cast<HWND>(0x200)] = TOnClose::DropWindow;
        world.Os.OnClose[reinterpret_cast<HWND>(0xA00)] = TOnClose::DropWindow;
        // With -1 the wait for the exit keeps timing out, so phase 1 cannot confirm the end of
        // these two. They part later, when one is ended before phase 2 and the other is not.
        world.Os.Exits[pidNever].TimeoutsFirst = -1;
        world.Os.Exits[pidSlow].TimeoutsFirst = -1;
        world.Run.SetConfirm(false);

        world.Run.Start();
        // A protected program that ends by itself must show as closed and not keep its protected
        // status.
        world.Os.End(pidGuard);
        // The locked programs refuse to be opened just as phase 1 comes to
        // force them, after it has seen them survive.
        world.Os.OnSleep = [&](DWORD) {
            for (DWORD id : {pidLocked, pidLocked2}) world.Os.Process(id)->CanOpen = false;
        };
        world.Step();
        // Phase 2 sleeps too. Left in place, the hook would lock the second program again after it
        // has been made accessible.
        world.Os.OnSleep = nullptr;
        // Phase 2 can now see that this program still runs. Its row must nevertheless give the
        // refusal met in phase 1 as the reason.
        world.Os.Process(pidLocked2)->CanOpen = true;
        // Between the phases the program that lingers is still running.
        CHECK(world.Front.RowOf(pidLingers).Caption == "Running");
        // These three end after phase 1 and before phase 2. The two that phase 1 tried to force
        // count as terminated; the one that was only asked to close counts as closed.
        world.Os.End(pidNever);
        world.Os.End(pidLocked);
        world.Os.End(pidSaves);
        world.Step();

        struct TOutcome {
            DWORD id;
            int status;
            const char* caption;
            std::string reason;
        };
        // The reason expected in the row names the call that failed and the error it gave.
        const std::string refused = RefusedReason("OpenProcess", ERROR_ACCESS_DENIED);
        const TOutcome outcomes[] = {
            {pidPolite, psClosed, "Closed", ""},
            {pidLingers, psFailed, "Running", cReasonWindowsClosed},
            {pidStubborn, psTerminated, "Terminated", ""},
            // Its forced exit was not seen, but it had gone by phase 2.
            {pidNever, psTerminated, "Terminated", ""},
            {pidLocked, psTerminated, "Terminated", ""},
            {pidLocked2, psFailed, "Running", refused},
            {pidGuard, psClosed, "Closed", ""},
            {pidGuard2, psProtected, "Protected", ""},
            {pidSlow, psFailed, "Running", cReasonStillExiting},
            {pidSaves, psClosed, "Closed", ""},
        };
        for (const TOutcome& o : outcomes) {
            CAPTURE(o.caption);
            CAPTURE(o.id);
            const TFakeFront::TRow& row = world.Front.RowOf(o.id);
            CHECK(row.Record->FStatus == o.status);
            CHECK(row.Record->FReason == o.reason);
            CHECK(row.Caption == o.caption);
            // The image index is the status number itself, so a change to the status values
            // changes the pictures too.
            CHECK(row.Image == o.status);
        }
        // Three of each: polite, guard and saves closed; stubborn, never and locked terminated;
        // lingers, locked2 and slow still running. The tenth program, protected and alive, is in
        // no count.
        CHECK(world.Front.DoneText == "Done: 3 closed, 3 terminated, 3 still running");
        // Only the unprotected programs still listed in phase 1 are forced:
        // a program that runs on without its windows is left to finish.
        const char* forced = nt ? "duplicate %08lX 1F0FFF 0 0" : "terminate %08lX 0";
        // The two locked programs are missing here because the attempt on them ended at the
        // refused open, before either call.
        CHECK(world.Os.Only({"duplicate", "terminate"}) ==
              std::vector<std::string>{Format(forced, DWORD{pidStubborn}),
                                       Format(forced, DWORD{pidNever}),
                                       Format(forced, DWORD{pidSlow})});
        CHECK(world.Os.OpenHandles() == 0);
        CHECK(world.Os.EngineHandles() == 0);
    }
}

TEST_CASE("phase 0 sends the folder messages to Explorer's folder windows and a close request "
          "to each visible, enabled window of a visible program, and nothing else") {
    TWorld world;
    // Windows are numbered upwards from the last argument, so Explorer owns A1 to A5. Of these A1
    // and A3 are visible, enabled folder windows; Progman is no folder window, A4 is hidden and A5
    // disabled.
    world.Add(0x100, "C:\\WINDOWS\\Explorer.exe",
              {"vis:CabinetWClass", "vis:Progman", "vis:ExploreWClass", "hid:CabinetWClass",
               "off:ExploreWClass"},
              0xA1);
    world.Add(0x200, "C:\\apps\\app.exe", {"vis", "hid", "off", "vis"}, 0xB1);
    world.Add(0x300, "C:\\apps\\quiet.exe", {"hid"}, 0xC1);
    world.Add(0x400, "C:\\apps\\guard.exe", {"vis"}, 0xD1);
    // Explorer is on the protected list and its folder windows are closed all the same, whereas
    // the window of guard.exe must get nothing.
    world.Protect({"EXPLORER.EXE", "GUARD.EXE"});
    world.Run.SetConfirm(false);

    world.Run.Start();

    const std::string explorer = "status C:\\WINDOWS\\Explorer.exe";
    const std::string app = "status C:\\apps\\app.exe";
    // The whole order is pinned, not just the set of messages. A row is shown and named in the
    // status line before its window gets a message, and an application's window is raised first,
    // which Explorer's are not.
    CHECK(world.Os.Only({"show", "status", "raise", "send"}) ==
          std::vector<std::string>{"show 0", explorer, "send 000000A1 WM_DESTROY",
                                   "send 000000A1 WM_NCDESTROY", "send 000000A1 WM_CLOSE", "show 0",
                                   explorer, "send 000000A3 WM_DESTROY",
                                   "send 000000A3 WM_NCDESTROY", "send 000000A3 WM_CLOSE",
                                   "raise 000000B1", "show 1", app, "send 000000B1 WM_CLOSE",
                                   "raise 000000B4", "show 1", app, "send 000000B4 WM_CLOSE"});
    // Phase gives the phase that the next step will run, so it is already 1 when phase 0 has
    // finished.
    CHECK(world.Run.Phase() == 1);
}

TEST_CASE("an Explorer of the other bitness gets the close request alone") {
    struct TCase {
        const char* name;
        bool selfWow64;
        bool explorerWow64;
        std::vector<std::string> expected;
    };
    // The two destroy messages are sent only where the engine and Explorer agree on running under
    // WOW64. In the second case one does and the other does not, and WM_CLOSE is left as the only
    // message.
    const TCase cases[] = {
        {"same bitness", true, true,
         {"send 000000A1 WM_DESTROY", "send 000000A1 WM_NCDESTROY", "send 000000A1 WM_CLOSE"}},
        {"other bitness", true, false, {"send 000000A1 WM_CLOSE"}},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TWorld world;
        world.Add(0x100, "C:\\WINDOWS\\Explorer.exe", {"vis:CabinetWClass", "vis:Progman"}, 0xA1);
        world.Os.SelfWow64 = c.selfWow64;
        world.Os.Process(0x100)->Wow64 = c.explorerWow64;
        world.Run.SetConfirm(false);

        world.Run.Start();

        CHECK(world.Os.Only({"send"}) == c.expected);
        // Finding out Explorer's bitness must not leave a process handle behind.
        CHECK(world.Os.OpenHandles() == 0);
    }
}

TEST_CASE("a run with nothing to end still parks, shows every row, sweeps and hands back") {
    TWorld world;
    world.Add(0x100, "C:\\WINDOWS\\EXPLORER.EXE", {"vis:Progman"}, 0xA1);
    world.Add(0x200, "C:\\apps\\guard.exe", {"vis"}, 0xB1);
    world.Protect({"EXPLORER.EXE", "GUARD.EXE"});
    // The tray is 16 wide and 30 high. Phase 1 parks the cursor at its left edge and middle
    // height, 800 and (740 + 770) / 2 = 755; phase 2 moves it on to 808, halfway across.
    world.Os.TrayRect = RECT{800, 740, 816, 770};

    world.Run.Start();
    // Nothing is left to close, so no question appears in the log, yet the run still marks itself
    // busy and asks for its next step.
    CHECK(world.Os.Log == std::vector<std::string>{"listed 2", "busy",
                                                   "caption Vantrel - closing programs ...",
                                                   "step due"});
    CHECK(world.Run.Running());
    CHECK(world.Front.Paints == 1); // each phase ends with what it showed painted

    // Cleared before each step, so that the comparisons below hold the complete log of one phase.
    world.Os.Log.clear();
    world.Step();
    CHECK(world.Os.Log == std::vector<std::string>{
                              "caption Vantrel - terminating programs ...", "repaint",
                              "cursor 800,755", "sleep 100", "show 0", "show 1", "step due"});
    CHECK(world.Run.Phase() == 2);
    CHECK(world.Front.Paints == 2);

    world.Os.Log.clear();
    world.Step();
    // The cursor goes back to 300,200, where it stood before the run, before the final caption and
    // result are shown.
    CHECK(world.Os.Log ==
          std::vector<std::string>{"caption Vantrel - analyzing results ...",
                                   "sleep 2", "cursor 800,755", "sleep 2", "cursor 808,755",
                                   "invalidate 00007770 all 1", "cursor 300,200",
                                   "caption Vantrel - done", "at rest",
                                   "done Done: nothing to end"});
    // Phase 0 by itself does not tell a finished run from one that never began; Done does.
    CHECK(world.Run.Phase() == 0);
    CHECK(world.Run.Done());
    CHECK(world.Front.Paints == 3);
    CHECK_FALSE(world.Run.Running());
    // Phase 1 showed the rows in order and phase 2 shows none, so the last row stays selected.
    CHECK(world.Front.Selected == 1);
}

TEST_CASE("the confirmation decides whether the run goes on") {
    struct TCase {
        const char* name;
        bool visibleApp;
        bool confirm;
        bool answer;
        bool asked;
        bool goesOn;
    };
    // A question needs both the setting and a visible program. In the last two cases the answer
    // stands at No, so the run going on proves that the answer was not used.
    const TCase cases[] = {
        {"Yes", true, true, true, true, true},
        {"No, or the dialog closed", true, true, false, true, false},
        {"not asked", true, false, false, false, true},
        {"no visible program", false, true, false, false, true},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TWorld world;
        world.Add(0x100, "C:\\apps\\app.exe", {c.visibleApp ? "vis" : "hid"}, 0xB1);
        world.Run.SetConfirm(c.confirm);
        world.Front.Answer = c.answer;

        world.Run.Start();

        CHECK(world.Front.Asked == (c.asked ? 1 : 0));
        CHECK(world.Run.Phase() == (c.goesOn ? 1 : 0));
        CHECK(world.Front.StepIsDue == c.goesOn);
        CHECK(world.Front.Busy == c.goesOn);
        CHECK(world.Run.Running() == c.goesOn);
        // Listed before the question: the front end shows what it asks about.
        CHECK(world.Front.Rows.size() == 1);
        // The run already counts as running while the question is open, so that a second one can
        // be kept from starting meanwhile.
        if (c.asked) CHECK(world.Front.RunningWhenAsked);
        // Refusing leaves things as they were: no window was raised or sent a message, the front
        // end never became busy, and the run does not count as done.
        if (!c.goesOn) {
            CHECK(world.Front.Caption == "Vantrel");
            CHECK(world.Os.Only({"send", "raise", "busy"}).empty());
            CHECK_FALSE(world.Run.Done());
        }
    }
}

TEST_CASE("an error inside a phase hands the front end back") {
    struct TCase {
        const char* name;
        int ticksBefore; // phases that run before the one that fails
    };
    const TCase cases[] = {
        {"phase 0, in the refresh", 0},
        {"phase 1", 1},
        {"phase 2, with the cursor parked on the tray", 2},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TWorld world;
        world.Add(0x100, "C:\\apps\\app.exe", {"hid"}, 0xB1);
        // Start is the first phase to run, and the loop after it adds the rest. With 2 that is
        // Start and one Step, so the failure comes in phase 2, when the cursor is already parked.
        if (c.ticksBefore > 0) world.Run.Start();
        for (int i = 1; i < c.ticksBefore; ++i)
            world.Step();
        // Each phase takes a new inventory, so this one switch makes whichever phase comes next
        // fail.
        world.Os.PsapiLoads = false; // the next inventory cannot be taken
        world.Os.Log.clear();

        if (c.ticksBefore == 0)
            CHECK_THROWS_AS(world.Run.Start(), TError);
        else
            CHECK_THROWS_AS(world.Step(), TError);

        // The error reaches the caller, but not before the run has reset itself. A step still due
        // or a busy mark left behind would keep the front end locked.
        CHECK(world.Run.Phase() == 0);
        CHECK_FALSE(world.Run.Running());
        CHECK_FALSE(world.Front.StepIsDue);
        CHECK_FALSE(world.Front.Busy);
        // 300,200 is where the fake's cursor starts. In the third case it had been moved, so here
        // it must have been put back.
        CHECK(world.Os.Cursor.x == 300);
        CHECK(world.Os.Cursor.y == 200);
        CHECK(world.Front.Caption == "Vantrel");
        CHECK(world.Front.Status.empty());
    }
}

TEST_CASE("the window closed between phases puts the mouse back; idle, it is left alone") {
    TWorld world;
    world.Add(0x100, "C:\\apps\\app.exe", {"vis"}, 0xB1);
    world.Run.SetConfirm(false);
    world.Run.Start();
    world.Step(); // phase 1 parks the cursor on the tray
    // Without this the checks after Abandon would also pass if the cursor had never been moved.
    REQUIRE(world.Os.Cursor.x != 300);

    world.Run.Abandon();
    CHECK(world.Os.Cursor.x == 300);
    CHECK(world.Os.Cursor.y == 200);
    CHECK_FALSE(world.Run.Running());

    // The second call finds no run in progress. Were the saved position still in force, the mouse
    // would jump back to 300,200 under the user's hand.
    world.Os.Cursor = POINT{5, 6};
    world.Run.Abandon();
    CHECK(world.Os.Cursor.x == 5);
}

TEST_CASE("a process id handed to a new program between phases: the old one closed, the new "
          "one untouched") {
    enum : DWORD { pidReused = 0x10, pidSame = 0x20 };
    for (bool nt : {true, false}) {
        CAPTURE(nt);
        TWorld world(nt);
        // Both ignore the close request.
        world.Add(pidReused, "C:\\apps\\editor.exe", {"vis"}, 0x100);
        // The counterpart: same behaviour, but the id still belongs to the program listed, so this
        // one has to be forced.
        world.Add(pidSame, "C:\\apps\\stubborn.exe", {"vis"}, 0x200);
        world.Run.SetConfirm(false);

        world.Run.Start();
        // The editor ends after all, and the installer gets its id.
        world.Os.End(pidReused);
        world.Add(pidReused, "C:\\setup\\install.exe", {"vis"}, 0x300);
        world.Step();
        world.Step();

        // The row stands for the editor, not for whatever holds the id now. The editor is gone and
        // was not forced, hence closed.
        CHECK(world.Front.RowOf(pidReused).Caption == "Closed");
        CHECK(world.Front.RowOf(pidSame).Caption == "Terminated");
        const char* forced = nt ? "duplicate %08lX 1F0FFF 0 0" : "terminate %08lX 0";
        CHECK(world.Os.Only({"duplicate", "terminate"}) ==
              std::vector<std::string>{Format(forced, DWORD{pidSame})});
        // The installer must have survived both later phases.
        CHECK(world.Os.Process(pidReused) != nullptr);
    }
}

TEST_CASE("phase 1 forces only what is still the program listed: an id handed on before the "
          "forcing starts, or a program gone with an earlier one, is left alone") {
    enum : DWORD { pidFirst = 0x10, pidSecond = 0x20 };
    for (bool handedOn : {true, false})
        for (bool nt : {true, false}) {
            CAPTURE(handedOn);
            CAPTURE(nt);
            TWorld world(nt);
            world.Add(pidFirst, "C:\\apps\\first.exe", {"hid"}, 0x100);
            world.Add(pidSecond, "C:\\apps\\second.exe", {"hid"}, 0x200);
            if (handedOn) {
                // While the cursor is parked, after the listing, the second
                // program ends and the installer gets its id.
                world.Os.OnSleep = [&world](DWORD) {
                    // The hook runs at each sleep, in phase 2 as well. Checking the path makes the
                    // exchange happen once; after it the id belongs to the installer and the hook
                    // returns.
                    const TFakeProcess* second = world.Os.Process(pidSecond);
                    if (!second || second->ExePath != "C:\\apps\\second.exe") return;
                    world.Os.End(pidSecond);
                    world.Add(pidSecond, "C:\\setup\\install.exe", {"vis"}, 0x300);
                };
            } else {
                // The first program's exit takes the second along.
                world.Os.OnWait = [&world](DWORD id) {
                    if (id == pidFirst) world.Os.End(pidSecond);
                };
            }

            world.Run.Start();
            world.Step();

            const char* forced = nt ? "duplicate %08lX 1F0FFF 0 0" : "terminate %08lX 0";
            // Just the first program is forced, so the engine has to look again at each one
            // immediately before forcing it and cannot rely on the list made at the start of the
            // phase.
            CHECK(world.Os.Only({"duplicate", "terminate"}) ==
                  std::vector<std::string>{Format(forced, DWORD{pidFirst})});
            CHECK(world.Os.OpenHandles() == 0);
            world.Step();
            CHECK(world.Front.RowOf(pidFirst).Caption == "Terminated");
            // A program whose id another holds now has ended without help.
            CHECK(world.Front.RowOf(pidSecond).Caption == (handedOn ? "Closed" : "Terminated"));
            CHECK(world.Front.RowOf(pidSecond).Record->FReason.empty());
            const TFakeProcess* installer = world.Os.Process(pidSecond);
            // The installer must be there exactly when the id was handed on. In the other case
            // nothing holds the id and the left side is false too.
            CHECK((installer && installer->ExePath == "C:\\setup\\install.exe") == handedOn);
        }
}

TEST_CASE("protection changed between phases holds for the phases still to come") {
    enum : DWORD { pidNowProtected = 0x10, pidNowUnprotected = 0x20 };
    TWorld world;
    world.Add(pidNowProtected, "C:\\apps\\keep.exe", {"vis"}, 0x100);
    world.Add(pidNowUnprotected, "C:\\apps\\drop.exe", {"vis"}, 0x200);
    // The starting point is the reverse of the end: drop.exe is protected and keep.exe is not, so
    // phase 0 asks keep.exe alone to close.
    world.Protect({"EXPLORER.EXE", "DROP.EXE"});
    world.Run.SetConfirm(false);

    world.Run.Start();
    // What the Protect command does to a row's record while the timer runs.
    world.Front.RowOf(pidNowProtected).Record->FStatus = psProtected;
    world.Front.RowOf(pidNowUnprotected).Record->FStatus = psVisible;
    world.Step();
    world.Step();

    CHECK(world.Front.RowOf(pidNowProtected).Record->FStatus == psProtected);
    // Having ignored the close request, this program would have been forced in phase 1 but for its
    // new protection.
    CHECK(world.Os.Process(pidNowProtected) != nullptr);
    // Asked to close in phase 0 only if it was unprotected then; told that
    // the session ends before it is forced all the same.
    CHECK(world.Os.Only({"send"}) ==
          Lines({{"send 00000100 WM_CLOSE"}, TellsSessionEnds(0x200)}));
    CHECK(world.Os.Only({"duplicate"}) ==
          std::vector<std::string>{Format("duplicate %08lX 1F0FFF 0 0", DWORD{pidNowUnprotected})});
    CHECK(world.Front.RowOf(pidNowUnprotected).Caption == "Terminated");
}

TEST_CASE("a program the run ended whose executable runs again in a new process came back") {
    enum : DWORD {
        pidChild = 0x10,    // closes when asked; its watchdog starts it again
        pidOther = 0x20,    // closes when asked; a copy without a window ran before the run
        pidEarlier = 0x30,  // that copy
        pidForced = 0x40,   // forced; comes back without a window
        pidReused = 0x50,   // closes when asked; its id then goes to another program
        pidAgain = 0x60,    // the child's new process
        pidNew = 0x70,      // an unrelated program started during the run
        pidForcedAgain = 0x80,
    };
    for (bool nt : {true, false}) {
        CAPTURE(nt);
        TWorld world(nt);
        world.Add(pidChild, "C:\\apps\\child.exe", {"vis"}, 0x100);
        world.Add(pidOther, "C:\\apps\\other.exe", {"vis"}, 0x200);
        // It has no window, so it gets no row and is missing from the totals. It still matters: it
        // runs the same file as pidOther and could be mistaken for its comeback.
        world.Add(pidEarlier, "C:\\apps\\other.exe", {}, 0x300);
        world.Add(pidForced, "C:\\apps\\forced.exe", {"hid"}, 0x400);
        world.Add(pidReused, "C:\\apps\\reused.exe", {"vis"}, 0x500);
        // These three end during phase 0, which frees their ids before the new processes are
        // added.
        for (ULONG_PTR w : {0x100, 0x200, 0x500})
            world.Os.OnClose[reinterpret_cast<HWND>(w)] = TOnClose::EndProcess;
        world.Run.SetConfirm(false);

        world.Run.Start();
        world.Add(pidAgain, "C:\\apps\\child.exe", {"vis"}, 0x600);
        world.Add(pidNew, "C:\\apps\\new.exe", {"vis"}, 0x700);
        // The same id but another file, so it must not count as the old program running again.
        world.Add(pidReused, "C:\\apps\\install.exe", {"vis"}, 0x800);
        world.Step();
        // Added after phase 1, since forced.exe is alive until that phase ends it.
        world.Add(pidForcedAgain, "C:\\apps\\forced.exe", {}, 0x900);
        world.Step();

        const TFakeFront::TRow& child = world.Front.RowOf(pidChild);
        CHECK(child.Record->FStatus == psRestarted);
        CHECK(child.Caption == "Restarted");
        CHECK(child.Image == psRestarted);
        // The row keeps the old id, and the status text names the new process, 0x60, which it
        // prints in decimal as 96.
        CHECK(StatusText(*child.Record, 0) ==
              Format("Restarted - process %lu runs the same program again", DWORD{pidAgain}));
        // This comeback has no window, so it can only be found among the running processes, not
        // among the programs with windows.
        CHECK(world.Front.RowOf(pidForced).Record->FReason == RestartedReason(pidForcedAgain));
        // A copy that ran before the run, and an id reused by another
        // program, are no comeback.
        CHECK(world.Front.RowOf(pidOther).Caption == "Closed");
        CHECK(world.Front.RowOf(pidReused).Caption == "Closed");
        CHECK(world.Front.DoneText == "Done: 2 closed, 2 restarted");
        // The new processes are left alone.
        for (DWORD id : {pidAgain, pidNew, pidForcedAgain, pidReused})
            CHECK(world.Os.Process(id) != nullptr);
        const char* forced = nt ? "duplicate %08lX 1F0FFF 0 0" : "terminate %08lX 0";
        CHECK(world.Os.Only({"duplicate", "terminate"}) ==
              std::vector<std::string>{Format(forced, DWORD{pidForced})});
    }
}

TEST_CASE("a program out of reach is never asked, forced or settled") {
    enum : DWORD { pidAdmin = 0x10, pidPlain = 0x20 };
    TWorld world;
    world.Add(pidAdmin, "C:\\apps\\admin.exe", {"vis"}, 0x100);
    world.Add(pidPlain, "C:\\apps\\plain.exe", {"vis"}, 0x200);
    // Closed to Vantrel before the run starts, so it is recognised when the programs are listed.
    // In the next test access is lost only after that, and the outcome differs.
    world.Os.Process(pidAdmin)->CanOpen = false;
    world.Os.OnClose[reinterpret_cast<HWND>(0x200)] = TOnClose::EndProcess;

    // The confirmation is left on here so that the log shows how many programs it counts.
    world.Run.Start();
    // Only the program in reach is in the confirmation.
    CHECK(world.Os.Only({"ask"}) == std::vector<std::string>{"ask 1"});
    world.Step();
    world.Step();

    const TFakeFront::TRow& admin = world.Front.RowOf(pidAdmin);
    CHECK(admin.Record->FStatus == psOutOfReach);
    CHECK(admin.Caption == "Out of reach");
    CHECK(admin.Image == psOutOfReach);
    CHECK(StatusText(*admin.Record, 0) == "Out of reach - runs with more rights than Vantrel. "
                                          "Start Vantrel as administrator to end it.");
    // Neither message nor force goes to the program out of reach, and the other closes on request,
    // so one line is all there is.
    CHECK(world.Os.Only({"send", "duplicate", "terminate"}) ==
          std::vector<std::string>{"send 00000200 WM_CLOSE"});
    CHECK(world.Front.DoneText == "Done: 1 closed, 1 out of reach");
    CHECK(world.Os.OpenHandles() == 0);
}

TEST_CASE("a program that can no longer be opened after its close request survives, refused") {
    TWorld world;
    world.Add(0x10, "C:\\apps\\elevates.exe", {"vis"}, 0x100);
    world.Run.SetConfirm(false);
    world.Run.Start();
    // It restarts itself elevated under the same id, as far as Vantrel sees.
    world.Os.Process(0x10)->CanOpen = false;
    world.Step();
    world.Step();
    const TFakeFront::TRow& row = world.Front.RowOf(0x10);
    CHECK(row.Caption == "Running");
    CHECK(StatusText(*row.Record, 0) ==
          "Termination may have failed - " + RefusedReason("OpenProcess", ERROR_ACCESS_DENIED));
    CHECK(world.Front.DoneText == "Done: 1 still running");
}

TEST_CASE("a copy started again under the same id and path is a new program: never forced, the "
          "program listed closed") {
    enum : DWORD { pidWatched = 0x10 };
    // Restarted at once when it closes, and given the same id: before phase
    // 1 lists the survivors, or while it parks, after that listing.
    for (bool beforeListing : {true, false}) {
        CAPTURE(beforeListing);
        TWorld world;
        world.Add(pidWatched, "C:\\apps\\watched.exe", {"vis"}, 0x100);
        // The process outlives its close request here, so the exchange below decides when the
        // first copy ends.
        world.Os.OnClose[reinterpret_cast<HWND>(0x100)] = TOnClose::Hide;
        world.Run.SetConfirm(false);
        // Ends the first copy and starts the second in one go, so the id is never free between
        // calls. Path and id are the same for both; the creation time, 1 and then 2, is all that
        // tells them apart. It also makes later calls do nothing, which matters because the sleep
        // hook can fire repeatedly.
        auto restart = [&world] {
            if (world.Os.Process(pidWatched)->Created != 1) return;
            world.Os.End(pidWatched);
            world.Add(pidWatched, "C:\\apps\\watched.exe", {"vis"}, 0x200);
            world.Os.Process(pidWatched)->Created = 2;
        };

        world.Run.Start();
        if (beforeListing)
            restart();
        else
            world.Os.OnSleep = [&](DWORD) { restart(); };
        world.Step();
        world.Step();

        // If the id and path were enough for a match, the new copy would be forced here and the
        // row would read "Terminated".
        CHECK(world.Os.Only({"duplicate", "terminate"}).empty());
        CHECK(world.Front.RowOf(pidWatched).Caption == "Closed");
        CHECK(world.Front.DoneText == "Done: 1 closed");
        CHECK(world.Os.Process(pidWatched) != nullptr);
        CHECK(world.Os.OpenHandles() == 0);
    }
}

TEST_CASE("9x: a failed process snapshot is unknown, never an end") {
    enum : DWORD { pidStubborn = 0x10, pidLingers = 0x20, pidOther = 0x30, pidEarlier = 0x40 };
    const std::string unchecked =
        "Termination may have failed - Vantrel could not check whether it still runs";
    // Doctest runs the test once for each subcase, so each has a world of its own.
    SUBCASE("from phase 1 on: nothing is forced, and what runs says why") {
        TWorld world(false);
        world.Add(pidStubborn, "C:\\apps\\stubborn.exe", {"vis"}, 0x100);
        world.Run.SetConfirm(false);
        world.Run.Start();
        // Switched off after phase 0, so the listing is sound but neither later phase can find out
        // which processes run. Unable to tell whether the id is still the same program's, the
        // engine must not force it.
        world.Os.HasToolHelp = false;
        world.Step();
        world.Step();
        CHECK(world.Os.Only({"terminate"}).empty());
        const TFakeFront::TRow& row = world.Front.RowOf(pidStubborn);
        CHECK(row.Caption == "Running");
        CHECK(StatusText(*row.Record, 0) == unchecked);
        CHECK(world.Front.DoneText == "Done: 1 still running");
    }
    SUBCASE("in phase 2: a program that lost its windows still runs") {
        TWorld world(false);
        world.Add(pidLingers, "C:\\apps\\lingers.exe", {"vis"}, 0x200);
        world.Os.OnClose[reinterpret_cast<HWND>(0x200)] = TOnClose::DropWindow;
        world.Run.SetConfirm(false);
        world.Run.Start();
        world.Step();
        // Phase 1 could still take its snapshot and saw the program running without windows. The
        // failure in phase 2 must neither turn that into an end nor replace the reason already
        // recorded.
        world.Os.HasToolHelp = false;
        world.Step();
        const TFakeFront::TRow& row = world.Front.RowOf(pidLingers);
        CHECK(row.Caption == "Running");
        CHECK(row.Record->FReason == cReasonWindowsClosed);
    }
    SUBCASE("at the start: no process counts as new, so none as a comeback") {
        TWorld world(false);
        world.Add(pidOther, "C:\\apps\\other.exe", {"vis"}, 0x300);
        world.Add(pidEarlier, "C:\\apps\\other.exe", {}, 0x400);
        world.Os.OnClose[reinterpret_cast<HWND>(0x300)] = TOnClose::EndProcess;
        world.Run.SetConfirm(false);
        // Fails the snapshot inside Start but after the listing, the one that notes which
        // processes ran before the run.
        world.Front.AfterListed = [&world] { world.Os.HasToolHelp = false; };
        world.Run.Start();
        // Working again, the snapshot in phase 2 finds the earlier copy of other.exe. With no
        // record from the start to compare with, it could pass for a new process, and the row
        // would wrongly read "Restarted".
        world.Os.HasToolHelp = true;
        world.Step();
        world.Step();
        CHECK(world.Front.RowOf(pidOther).Caption == "Closed");
    }
}
