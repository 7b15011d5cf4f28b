/*
 * Plays scenarios in which programs answer, ignore or question a close request, and checks who is
 * closed, left alone or forced. Time is the fake's clock, and work scheduled with At takes place
 * as it advances. The early cases call single searches and the wait itself; the later ones drive a
 * whole run, where Start sends the close requests and the two Steps after it carry out the
 * session-end messages, graces, forced exits and final report. Whatever a user or program does
 * during a run has to be placed between those calls or scheduled beforehand.
 */
#include <doctest.h>

#include "engine_fake.h"
#include "shell/cmdrun.h"

using namespace enginetest;

namespace {

HWND Handle(ULONG_PTR value) { return reinterpret_cast<HWND>(value); }

} // namespace

TEST_CASE("a question is a new, visible, enabled window of the process that reads messages; once "
          "answered, a dialog, or any while an earlier window is disabled") {
    const HWND asked = Handle(0x100);
    const HWND hiddenMain = Handle(0x101);
    const HWND dialog = Handle(0x180);
    struct TCase {
        const char* name;
        std::function<void(TWorld&)> shape;
        bool asksOutstanding; // while the close request is outstanding
        bool asksAnswered;    // after the handler returned
    };
    // The program opens a window, owned by owner (or none), on that thread
    // (0: the asked window's), and disables what it names.
    auto open = [=](TWorld& world, HWND owner, DWORD threadId, HWND disables) {
        if (disables) world.Os.Window(disables)->Enabled = false;
        world.Os.Windows.push_back(TFakeWindow{.Handle = dialog, .ProcessId = 0x10,
                                               .ClassName = "#32770", .ThreadId = threadId,
                                               .Owner = owner});
    };
    // Must follow open, whose window it looks up and dereferences. It replaces the system's dialog
    // class #32770, so that only the styles can still mark the window as a dialog.
    auto restyle = [=](TWorld& world, const char* className, LONG style, LONG exStyle) {
        TFakeWindow& w = *world.Os.Window(dialog);
        w.ClassName = className;
        w.Style = style;
        w.ExStyle = exStyle;
    };
    // The first flag needs just a new window that takes input. The second needs more: the dialog
    // class, a caption together with a dialog frame, or an earlier window that has been disabled
    // since. EditorSaveBox has lost the dialog class but still counts after the answer, because
    // 0x100 was disabled when it opened; the splash disables nothing and so counts only while the
    // request is outstanding.
    const TCase cases[] = {
        {"owned by the asked window, which it disables",
         [&](TWorld& w) { open(w, asked, 0, asked); }, true, true},
        {"of any class", [&](TWorld& w) {
             open(w, asked, 0, asked);
             w.Os.Window(dialog)->ClassName = "EditorSaveBox";
         }, true, true},
        // A box shown from a toolkit's own queue, after the answer.
        {"a box owned by nothing, disabling nothing", [&](TWorld& w) {
             open(w, nullptr, 0, nullptr);
         }, true, true},
        {"a toolkit's box: a dialog frame and a caption, disabling nothing", [&](TWorld& w) {
             open(w, nullptr, 0, nullptr);
             restyle(w, "Qt5QWindowIcon", WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME);
         }, true, true},
        // Not dialogs: asking only while the request is outstanding.
        {"a splash, disabling nothing", [&](TWorld& w) {
             open(w, nullptr, 0, nullptr);
             restyle(w, "SplashWnd", WS_POPUP, 0);
         }, true, false},
        {"a tooltip-like popup, disabling nothing", [&](TWorld& w) {
             open(w, nullptr, 0, nullptr);
             restyle(w, "tooltips_class32", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
         }, true, false},
        {"a new main window: a caption, no dialog frame", [&](TWorld& w) {
             open(w, nullptr, 0, nullptr);
             restyle(w, "EditorMain", WS_OVERLAPPEDWINDOW, 0);
         }, true, false},
        {"a dialog frame without a caption", [&](TWorld& w) {
             open(w, nullptr, 0, nullptr);
             // WS_BORDER is one of the two bits that make up WS_CAPTION, so the caption test has
             // to ask for both; testing for either bit would take this panel for a dialog.
             restyle(w, "EditorPanel", WS_POPUP | WS_BORDER, WS_EX_DLGMODALFRAME);
         }, true, false},
        {"owned by the hidden main window, which it disables",
         [&](TWorld& w) { open(w, hiddenMain, 0, hiddenMain); }, true, true},
        {"of another thread, owned by nothing, the asked window disabled",
         [&](TWorld& w) { open(w, nullptr, 0x77, asked); }, true, true},
        {"cloaked, or on another desktop", [&](TWorld& w) {
             open(w, asked, 0, asked);
             // Cloaking leaves the visible style set, so the window still counts: a question the
             // user cannot see at the moment blocks its program all the same.
             w.Os.Window(dialog)->Cloaked = true;
         }, true, true},
        {"hidden", [&](TWorld& w) {
             open(w, asked, 0, asked);
             w.Os.Window(dialog)->Visible = false;
         }, false, false},
        {"disabled", [&](TWorld& w) {
             open(w, asked, 0, asked);
             w.Os.Window(dialog)->Enabled = false;
         }, false, false},
        {"its thread hung", [&](TWorld& w) {
             open(w, asked, 0, asked);
             w.Os.Window(dialog)->Hung = true;
         }, false, false},
        {"of another process", [&](TWorld& w) {
             open(w, asked, 0, asked);
             // The asked window stays disabled here, as in the case after this one: that alone
             // makes no question without a new window of the same process to go with it.
             w.Os.Window(dialog)->ProcessId = 0x20;
         }, false, false},
        {"disabled window, nothing new", [&](TWorld& w) { w.Os.Window(asked)->Enabled = false; },
         false, false},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TWorld world;
        // The third window is disabled from the start. As the splash still counts for nothing once
        // the request is answered, only a window disabled after Begin may serve as evidence of a
        // dialog.
        world.Add(0x10, "C:\\apps\\editor.exe", {"vis", "hid", "off"}, 0x100);
        world.Add(0x20, "C:\\apps\\other.exe", {"vis"}, 0x200);
        TCloseWatch watch;
        // Begin has to run before shape: it fixes which windows were there already, and a window
        // opened earlier can no longer become a question.
        watch.Begin(0x10);
        c.shape(world);

        CHECK(TEndRun::FindQuestion(watch, true) == (c.asksOutstanding ? dialog : nullptr));
        CHECK(TEndRun::FindQuestion(watch, false) == (c.asksAnswered ? dialog : nullptr));
    }

    SUBCASE("a window that was there before the request is no question") {
        TWorld world;
        world.Add(0x10, "C:\\apps\\editor.exe", {"vis"}, 0x100);
        // The same dialog that counts in the first case above, opened before Begin instead of
        // after it.
        open(world, asked, 0, asked);
        TCloseWatch watch;
        watch.Begin(0x10);
        CHECK(TEndRun::FindQuestion(watch, true) == nullptr);
        CHECK(TEndRun::FindQuestion(watch, false) == nullptr);
    }
}

TEST_CASE("a dialog open before the run is one owned by a disabled window of the program") {
    struct TCase {
        const char* name;
        std::function<void(TWorld&)> shape;
        bool open;
    };
    auto dialog = [](TWorld& world, HWND owner, DWORD processOfOwner) {
        // An owner that exists is disabled and processOfOwner is not used; an owner that does not,
        // such as 0x900, is added further down as a disabled window of processOfOwner.
        if (TFakeWindow* w = world.Os.Window(owner)) w->Enabled = false;
        world.Os.Windows.push_back(TFakeWindow{.Handle = Handle(0x180), .ProcessId = 0x10,
                                               .ThreadId = 0x77, .Owner = owner});
        if (!world.Os.Window(owner))
            world.Os.Windows.push_back(
                TFakeWindow{.Handle = owner, .ProcessId = processOfOwner, .Enabled = false});
    };
    const TCase cases[] = {
        {"Options, owned by the main window", [&](TWorld& w) { dialog(w, Handle(0x100), 0); },
         true},
        {"a tool window whose owner takes input", [&](TWorld& w) {
             dialog(w, Handle(0x100), 0);
             // Being owned is not enough: an owner that takes input shows that the window is not
             // modal, so it does not count as an open dialog.
             w.Os.Window(Handle(0x100))->Enabled = true;
         }, false},
        {"owned by a disabled window of another program",
         [&](TWorld& w) { dialog(w, Handle(0x900), 0x20); }, false},
        {"its thread hung", [&](TWorld& w) {
             dialog(w, Handle(0x100), 0);
             w.Os.Window(Handle(0x180))->Hung = true;
         }, false},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TWorld world;
        world.Add(0x10, "C:\\apps\\editor.exe", {"vis"}, 0x100);
        c.shape(world);
        TProgramInventory programs;
        // There is no close request here and so no watch to compare with; the search starts from
        // the record, which must be built after shape to know about the dialog.
        BuildInventory(programs);
        const TProcWinObj& record = *programs.Value(0);
        CHECK(TEndRun::FindOpenDialog(record) == (c.open ? Handle(0x180) : nullptr));
    }
}

TEST_CASE("the wait on a close request ends with the answer, the window's end, a question "
          "within a slice, or 30 s") {
    const HWND window = Handle(0x100);
    const HWND unowned = Handle(0x1F0);
    enum TEnd { Answered, Asks, TimedOut };
    struct TCase {
        const char* name;
        TCloseScript script;
        TOnClose onClose;
        DWORD unownedAt; // a box owned by nothing opens then, disabling nothing
        bool force;
        DWORD endsAt;
        TEnd end;
        HWND question;
    };
    // The fake derives a question's handle from the window asked, for example 00008200 for
    // 00000200, so a test can name it before it exists.
    const HWND owned = TEngineFake::QuestionOf(window);
    // In a script the first number is the delay of the answer and the second the time at which the
    // program asks instead. Questions and process ends are noticed at the end of a 250 ms slice,
    // so 1100 becomes 1250, 600 becomes 750 and an instant question 250. With force set, the same
    // question at 1100 does not end the wait, which runs to 30000.
    const TCase cases[] = {
        {"an answer at once", {}, TOnClose::Ignore, cNever, false, 0, Answered, nullptr},
        {"slow, saving for 5 s", {5000}, TOnClose::Ignore, cNever, false, 5000, Answered, nullptr},
        {"slow past the bound", {cNever}, TOnClose::Ignore, cNever, false, 30000, TimedOut,
         nullptr},
        {"the process ends without answering", {cNever}, TOnClose::EndProcess, cNever, false, 250,
         Answered, nullptr},
        {"a question after 1.1 s", {0, 1100}, TOnClose::Ignore, cNever, false, 1250, Asks, owned},
        {"a question at once", {0, 0}, TOnClose::Ignore, cNever, false, 250, Asks, owned},
        {"a box owned by nothing after 600 ms", {cNever}, TOnClose::Ignore, 600, false, 750, Asks,
         unowned},
        {"a question, forced: the bound", {0, 1100}, TOnClose::Ignore, cNever, true, 30000,
         TimedOut, nullptr},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TWorld world;
        world.Add(0x10, "C:\\apps\\editor.exe", {"vis"}, 0x100);
        world.Os.CloseScripts[window] = c.script;
        world.Os.OnClose[window] = c.onClose;
        // The box has to be scheduled before RequestClose, because the clock moves only inside
        // that call.
        if (c.unownedAt != cNever)
            world.Os.At(c.unownedAt, [&] {
                world.Os.Windows.push_back(TFakeWindow{.Handle = unowned, .ProcessId = 0x10});
            });
        world.Run.SetForceProgramsThatAsk(c.force);

        TCloseWatch watch;
        HWND question = world.Run.RequestClose(window, watch);

        // A null result does not say how the wait ended; the two flags of the watch do. When the
        // program asks, both stay false and only the returned window tells.
        CHECK(question == c.question);
        CHECK(world.Os.Clock == c.endsAt);
        CHECK(watch.Answered == (c.end == Answered));
        CHECK(watch.TimedOut == (c.end == TimedOut));
        if (c.end == Answered) CHECK(watch.AnsweredAt == c.endsAt);
        // One pause of 30 s would satisfy the clock checks of the long waits as well, so the
        // length of a single pause is bounded separately.
        CHECK(world.Front.LongestPause <= 250);
        CHECK(world.Os.Only({"send"}) == std::vector<std::string>{"send 00000100 WM_CLOSE"});
    }
}

TEST_CASE("a hung window is not asked; an answer to an earlier request does not end a wait") {
    TWorld world;
    world.Add(0x10, "C:\\apps\\hung.exe", {"vis"}, 0x100);
    world.Add(0x20, "C:\\apps\\editor.exe", {"vis"}, 0x200);
    world.Add(0x30, "C:\\apps\\saver.exe", {"vis"}, 0x300);
    world.Os.Window(Handle(0x100))->Hung = true;
    world.Os.CloseScripts[Handle(0x200)] = {0, 0};
    world.Os.CloseScripts[Handle(0x300)] = {3000};

    TCloseWatch hung, editor, saver;
    CHECK(world.Run.RequestClose(Handle(0x100), hung) == nullptr);
    // A hung window costs neither a message nor a pause, and Answered stays false, so it cannot be
    // mistaken for one that handled its request.
    CHECK(world.Front.Pauses == 0);
    CHECK_FALSE(hung.Answered);
    CHECK(world.Run.RequestClose(Handle(0x200), editor) ==
          TEngineFake::QuestionOf(Handle(0x200)));
    // The user answers the editor while the saver is still saving.
    world.Front.OnPause = [&](DWORD milliseconds) {
        // The editor's question was noticed at 250 ms, so slices fall on 500, 750 and then exactly
        // 1000. The answer arrives 750 ms into the saver's wait, which must still last its own
        // 3000 ms, until 3250.
        if (world.Os.Clock == 1000) world.Os.AnswerQuestion(Handle(0x200));
        world.Os.Advance(milliseconds);
    };
    const DWORD start = world.Os.Clock;
    CHECK(world.Run.RequestClose(Handle(0x300), saver) == nullptr);
    CHECK(world.Os.Clock - start == 3000);
    CHECK(world.Os.Only({"send"}) ==
          std::vector<std::string>{"send 00000200 WM_CLOSE", "send 00000300 WM_CLOSE"});
}

TEST_CASE("a program that asks is asked once, never forced, and left with its question open") {
    enum : DWORD {
        pidPolite = 0x10,   // closes with its process when asked
        pidEditor = 0x20,   // asks about its first window, has a second
        pidStubborn = 0x30, // ignores the request
        pidAnswered = 0x40, // asks; the user answers and it ends between the phases
    };
    for (bool nt : {true, false}) {
        CAPTURE(nt);
        TWorld world(nt);
        world.Add(pidPolite, "C:\\apps\\polite.exe", {"vis"}, 0x100);
        world.Add(pidEditor, "C:\\apps\\editor.exe", {"vis", "vis"}, 0x200);
        world.Add(pidStubborn, "C:\\apps\\stubborn.exe", {"vis"}, 0x300);
        world.Add(pidAnswered, "C:\\apps\\answered.exe", {"vis"}, 0x400);
        world.Os.OnClose[Handle(0x100)] = TOnClose::EndProcess;
        world.Os.CloseScripts[Handle(0x200)] = {0, 600};
        world.Os.CloseScripts[Handle(0x400)] = {0, 50};
        world.Run.SetConfirm(false);

        world.Run.Start();
        // The two questions come after 600 and 50 ms and are noticed 750 and 250 ms into their
        // requests; the other two programs hold up the run for no scripted time.
        CHECK(world.Os.Clock < 2000); // not 60 s: nobody waits for the answers
        world.Step();
        // Both acts belong between the Steps: the first Step still sees an open question and
        // leaves the program alone, and the second finds the process gone and reports Closed.
        world.Os.AnswerQuestion(Handle(0x400));
        world.Os.End(pidAnswered);
        world.Step();

        struct TOutcome {
            DWORD id;
            int status;
            const char* caption;
        };
        // The editor was never forced, yet its status is psFailed: that status also covers a
        // program left running with its question, and the question recorded with it supplies the
        // rest of the text.
        const TOutcome outcomes[] = {
            {pidPolite, psClosed, "Closed"},
            {pidEditor, psFailed, "Running"},
            {pidStubborn, psTerminated, "Terminated"},
            {pidAnswered, psClosed, "Closed"},
        };
        for (const TOutcome& o : outcomes) {
            CAPTURE(o.caption);
            const TFakeFront::TRow& row = world.Front.RowOf(o.id);
            CHECK(row.Record->FStatus == o.status);
            CHECK(row.Caption == o.caption);
        }
        const TProcWinObj& editor = *world.Front.RowOf(pidEditor).Record;
        CHECK(editor.FQuestion == TEngineFake::QuestionOf(Handle(0x200)));
        CHECK(StatusText(editor, 0) ==
              "Termination may have failed - waiting for you to answer its question");
        CHECK(SummaryText(world.Run.Programs()) == "Done: 2 closed, 1 terminated, 1 still running");
        // One request to the editor, none to its second window; the
        // stubborn one is told that the session ends before it is forced,
        // those left with their question are not.
        CHECK(world.Os.Only({"send"}) ==
              Lines({{"send 00000100 WM_CLOSE", "send 00000200 WM_CLOSE",
                      "send 00000300 WM_CLOSE", "send 00000400 WM_CLOSE"},
                     TellsSessionEnds(0x300, nt)}));
        const char* forced = nt ? "duplicate %08lX 1F0FFF 0 0" : "terminate %08lX 0";
        CHECK(world.Os.Only({"duplicate", "terminate"}) ==
              std::vector<std::string>{Format(forced, DWORD{pidStubborn})});
        // The question is still there, and comes to the front after the window.
        CHECK(world.Os.Window(TEngineFake::QuestionOf(Handle(0x200))) != nullptr);
        // Only picks entries but keeps the order of the log: done is named first in the filter,
        // yet the caption is expected before it. The question is raised only after the summary has
        // been given.
        CHECK(world.Os.Only({"done", "raise 00008200", "foreground", "caption Vantrel - done"}) ==
              std::vector<std::string>{"caption Vantrel - done",
                                       "done Done: 2 closed, 1 terminated, 1 still running",
                                       "raise 00008200", "foreground 00008200"});

        // A second run while the question is still open: the question is
        // listed as one of the editor's windows, and neither it (a close
        // request would cancel it) nor the editor is asked or forced.
        world.Os.Log.clear();
        // The other three programs have ended by now, so empty send and force lists speak for the
        // editor and its question alone.
        world.Run.Start();
        world.Step();
        world.Step();
        CHECK(world.Os.Only({"send"}).empty());
        CHECK(world.Os.Only({"duplicate", "terminate"}).empty());
        CHECK(world.Os.Window(TEngineFake::QuestionOf(Handle(0x200))) != nullptr);
        CHECK(world.Front.RowOf(pidEditor).Record->FQuestion ==
              TEngineFake::QuestionOf(Handle(0x200)));
        CHECK(world.Front.RowOf(pidEditor).Caption == "Running");
    }
}

TEST_CASE("a program that answers and then asks within its grace is left; later, or with only a "
          "popup, it is forced") {
    enum : DWORD { pidPolite = 0x10, pidLate = 0x20, pidStubborn = 0x30 };
    const HWND late = Handle(0x200);
    struct TCase {
        const char* name;
        DWORD asksAfterAnswer; // cNever: it opens a popup instead, disabling nothing
        bool force;
        bool left;
    };
    // The answer comes at 0, the session's end is told at 500 and the 2 s after that run out at
    // 2500. A question at 300 or 1900 falls inside and the program is left; one at 3000 comes too
    // late to save it.
    const TCase cases[] = {
        {"at once, from its queue", 0, false, true},
        {"after 300 ms", 300, false, true},
        {"after 1,900 ms", 1900, false, true},
        // Its grace after the session's end, told at 500 ms, is over.
        {"after 3,000 ms: not waited for", 3000, false, false},
        {"a popup after 300 ms", cNever, false, false},
        {"at once, ForceProgramsThatAsk", 0, true, false},
    };
    for (bool nt : {true, false})
        for (const TCase& c : cases) {
            CAPTURE(nt);
            CAPTURE(c.name);
            TWorld world(nt);
            world.Add(pidPolite, "C:\\apps\\polite.exe", {"vis"}, 0x100);
            world.Add(pidLate, "C:\\apps\\late.exe", {"vis"}, 0x200);
            world.Add(pidStubborn, "C:\\apps\\stubborn.exe", {"vis"}, 0x300);
            world.Os.OnClose[Handle(0x100)] = TOnClose::EndProcess;
            world.Os.CloseScripts[late].AsksAfterAnswer = c.asksAfterAnswer;
            if (c.asksAfterAnswer == cNever)
                world.Os.At(300, [&] {
                    // It opens after the answer, has no owner and disables nothing, so it lacks
                    // what would make it a question by then, and the program is forced in spite of
                    // it.
                    world.Os.Windows.push_back(TFakeWindow{.Handle = Handle(0x2F0),
                                                           .ProcessId = pidLate});
                });
            world.Run.SetConfirm(false);
            world.Run.SetForceProgramsThatAsk(c.force);

            world.Run.Start();
            // Without this half second the answer and the session's message would fall on the same
            // moment, and the two graces that start from them could not be told apart.
            world.Os.Advance(500); // the timer
            world.Step();
            // Both answered at once and were told that the session ends as
            // phase 1 began: neither is forced before 2 s after that, and
            // the two graces run side by side (with ForceProgramsThatAsk
            // too: a program told may end by itself).
            CHECK(world.Os.Clock == 2500u);
            world.Step();

            const TProcWinObj& record = *world.Front.RowOf(pidLate).Record;
            CHECK(world.Front.RowOf(pidLate).Caption == (c.left ? "Running" : "Terminated"));
            CHECK(world.Front.RowOf(pidPolite).Caption == "Closed");
            CHECK(world.Front.RowOf(pidStubborn).Caption == "Terminated");
            // A question open by then leaves it with its question, told
            // nothing more.
            const bool told = c.force || c.asksAfterAnswer > 500;
            CHECK(world.Os.CountOf("send 00000200 WM_QUERYENDSESSION") == (told ? 1 : 0));
            CHECK(world.Os.CountOf("send 00000300 WM_QUERYENDSESSION") == 1);
            if (c.left) {
                CHECK(record.FQuestion == TEngineFake::QuestionOf(late));
                CHECK(StatusText(record, 0) ==
                      "Termination may have failed - waiting for you to answer its question");
                CHECK(world.Front.DoneText == "Done: 1 closed, 1 terminated, 1 still running");
                CHECK(world.Os.CountOf(("foreground " + Hex(TEngineFake::QuestionOf(late))).c_str()) ==
                      1);
            }
        }
}

TEST_CASE("50 programs are told side by side that the session ends: one bounded wait for their "
          "answers, one grace for all") {
    // Visible ones answer their close request 20 ms after it; the timer
    // takes 500 ms; a forced exit takes no time.
    constexpr int cCount = 50;
    struct TCase {
        const char* name;
        bool hidden;
        TSessionScript script;
        bool force;
        DWORD phase1;
        const char* done;
    };
    // Graces and answer waits run at the same time for all 50, so the figures are those of one
    // program: 2000 for the grace alone, 1000 + 2000 for a late answer, and 5000 where the answer
    // never comes, by which time the 2 s have passed as well. One after the other, the graces of
    // the first case alone would take 100 s. Programs that end by themselves cut the wait to 0 or
    // 1500.
    const TCase cases[] = {
        {"stubborn, agreeing at once", false, {}, false, 2000, "Done: 50 terminated"},
        {"stubborn, agreeing at once, ForceProgramsThatAsk", false, {}, true, 2000,
         "Done: 50 terminated"},
        {"stubborn, each agreeing after 1 s", false, {.AnswerAfter = 1000}, false, 3000,
         "Done: 50 terminated"},
        {"hidden, saving and quitting when told", true, {.EndsAfter = 0}, false, 0,
         "Done: 50 closed"},
        {"hidden, quitting 1.5 s after they are told", true, {.EndsAfter = 1500}, false, 1500,
         "Done: 50 closed"},
        {"hidden, answering nothing: the bound, once", true, {.AnswerAfter = cNever}, false, 5000,
         "Done: 50 terminated"},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TWorld world;
        for (int i = 1; i <= cCount; ++i) {
            const ULONG_PTR window = 0x100 * i;
            world.Add(0x10 * i, Format("C:\\apps\\target%d.exe", i), {c.hidden ? "hid" : "vis"},
                      window);
            world.Os.CloseScripts[Handle(window)] = {20};
            world.Os.SessionScripts[Handle(window)] = c.script;
        }
        world.Run.SetConfirm(false);
        world.Run.SetForceProgramsThatAsk(c.force);
        std::map<DWORD, DWORD> toldAt, forcedAt;
        // emplace keeps the first wait for each process, which marks the moment of its forced
        // exit; later slices do not overwrite it.
        world.Os.OnWait = [&](DWORD id) { forcedAt.emplace(id, world.Os.Clock); };

        world.Run.Start();
        world.Os.Advance(500);
        // Taken after the half second of the timer, so phase1 measures the first Step alone.
        const DWORD phase1Start = world.Os.Clock;
        world.Step();
        CHECK(world.Os.Clock - phase1Start == c.phase1);
        world.Step();

        CHECK(world.Front.DoneText == c.done);
        CHECK(world.Os.CountOf("send 00000100 WM_QUERYENDSESSION") == 1);
        // None forced sooner than 2 s after it was told (at the start of
        // phase 1, or a second later).
        const DWORD told = phase1Start + c.script.AnswerAfter;
        // Only programs that answer and then stay have a grace to check: without an answer told
        // has no meaning, and those that quit on their own are not forced.
        if (c.script.AnswerAfter != cNever && c.script.EndsAfter == cNever)
            for (const auto& [id, at] : forcedAt) {
                CAPTURE(id);
                CHECK(at >= told + 2000);
            }
        CHECK(world.Os.OpenHandles() == 0);
    }
}

TEST_CASE("the last look before each forced exit finds a question that came while others were "
          "forced") {
    enum : DWORD { pidSaving = 0x10, pidSlow = 0x20, pidLate = 0x30 };
    TWorld world;
    // Its handler does not return within the bound; a window of any kind
    // that it opens then is taken for a question.
    world.Add(pidSaving, "C:\\apps\\saving.exe", {"vis", "vis"}, 0x100);
    world.Os.CloseScripts[Handle(0x100)] = {cNever};
    // Takes 3 s to exit once forced.
    world.Add(pidSlow, "C:\\apps\\slow.exe", {"vis"}, 0x200);
    // pidLate answers as Start ends and asks 3 s after that. The graces run out 2.5 s after Start,
    // and six timed-out waits of 500 ms hold the engine until at least 5.5 s, so the question is
    // there when the turn of pidLate comes.
    world.Os.Exits[pidSlow].TimeoutsFirst = 6;
    // This callback moves the clock while the engine waits for an exit, so that events scheduled
    // for that time can happen during a forced exit.
    world.Os.OnWait = [&](DWORD) { world.Os.Advance(500); };
    // Asks 3 s after its answer: past its graces, but before its turn.
    world.Add(pidLate, "C:\\apps\\late.exe", {"vis"}, 0x300);
    world.Os.CloseScripts[Handle(0x300)].AsksAfterAnswer = 3000;
    world.Run.SetConfirm(false);

    world.Run.Start();
    // Counted from the end of Start, which spent the whole 30 s bound on pidSaving. The window
    // opens during the Advance below, while that first WM_CLOSE is still outstanding, so it needs
    // neither a dialog's class nor a disabled owner.
    world.Os.At(world.Os.Clock + 100, [&] {
        world.Os.Windows.push_back(TFakeWindow{.Handle = Handle(0x1F0), .ProcessId = pidSaving});
    });
    world.Os.Advance(500);
    world.Step();
    world.Step();

    CHECK(world.Front.RowOf(pidSaving).Record->FQuestion == Handle(0x1F0));
    CHECK(world.Front.RowOf(pidSlow).Caption == "Terminated");
    CHECK(world.Front.RowOf(pidLate).Record->FQuestion == TEngineFake::QuestionOf(Handle(0x300)));
    for (DWORD id : {pidSaving, pidLate}) {
        CHECK(world.Front.RowOf(id).Caption == "Running");
        CHECK(world.Front.RowOf(id).Record->FReason == cReasonQuestion);
    }
    // One request to the program whose handler did not return, and nothing
    // more once it asked; the other two are told that the session ends,
    // side by side.
    CHECK(world.Os.Only({"send"}) ==
          std::vector<std::string>{"send 00000100 WM_CLOSE", "send 00000200 WM_CLOSE",
                                   "send 00000300 WM_CLOSE",
                                   "send 00000200 WM_QUERYENDSESSION 0 00000001",
                                   "send 00000300 WM_QUERYENDSESSION 0 00000001",
                                   "send 00000200 WM_ENDSESSION 1 00000001",
                                   "send 00000300 WM_ENDSESSION 1 00000001"});
    // A single entry is the whole list: pidLate was spared at the last look although its graces
    // had already run out.
    CHECK(world.Os.Only({"duplicate"}) ==
          std::vector<std::string>{Format("duplicate %08lX 1F0FFF 0 0", DWORD{pidSlow})});
}

TEST_CASE("no second close request to a program after a time-out; it is forced as before") {
    TWorld world;
    world.Add(0x20, "C:\\apps\\busy.exe", {"vis", "vis"}, 0x200);
    world.Os.CloseScripts[Handle(0x200)] = {cNever};
    world.Run.SetConfirm(false);

    world.Run.Start();
    // The whole bound went to the first window; the second was not asked, since the program may
    // still be busy with the first request.
    CHECK(world.Os.Clock == 30000);
    world.Step();
    world.Step();

    // Each of its windows is told that the session ends, in turn.
    CHECK(world.Os.Only({"send"}) ==
          std::vector<std::string>{"send 00000200 WM_CLOSE",
                                   "send 00000200 WM_QUERYENDSESSION 0 00000001",
                                   "send 00000201 WM_QUERYENDSESSION 0 00000001",
                                   "send 00000200 WM_ENDSESSION 1 00000001",
                                   "send 00000201 WM_ENDSESSION 1 00000001"});
    // A time-out is not a question: with no new window opened, nothing holds back the forced exit.
    CHECK(world.Front.RowOf(0x20).Caption == "Terminated");
}

TEST_CASE("a program's close requests share one bound of 30 s, however many windows answer just "
          "inside it") {
    TWorld world;
    world.Add(0x20, "C:\\apps\\slow.exe", {"vis", "vis", "vis", "vis"}, 0x200);
    // Each answer is within 30 s by itself, but four of them at 29 s would add up to 116 s. The
    // second request starts at 29000 and gets only the last 1000 ms of the bound.
    for (ULONG_PTR w = 0x200; w < 0x204; ++w) world.Os.CloseScripts[Handle(w)] = {29000};
    world.Add(0x30, "C:\\apps\\next.exe", {"vis"}, 0x300);
    world.Run.SetConfirm(false);

    world.Run.Start();
    // The first answers at 29 s, the second is asked and not answered by 30
    // s; the others get nothing, and the next program is asked then.
    CHECK(world.Os.Only({"send"}) ==
          std::vector<std::string>{"send 00000200 WM_CLOSE", "send 00000201 WM_CLOSE",
                                   "send 00000300 WM_CLOSE"});
    CHECK(world.Os.Clock == 30000);
    world.Step();
    world.Step();
    CHECK(world.Front.RowOf(0x20).Caption == "Terminated");
}

TEST_CASE("a program with a dialog open before the run is left alone and says so") {
    for (bool force : {false, true}) {
        CAPTURE(force);
        TWorld world;
        world.Add(0x20, "C:\\apps\\editor.exe", {"off", "vis"}, 0x200);
        // A disabled window that owns a visible one of the same program is the shape of an open
        // dialog, and it has to be in place before Start.
        world.Os.Window(Handle(0x201))->Owner = Handle(0x200);
        world.Run.SetConfirm(false);
        world.Run.SetForceProgramsThatAsk(force);

        world.Run.Start();
        world.Step();
        world.Step();

        const TFakeFront::TRow& row = world.Front.RowOf(0x20);
        // With force an open dialog is no reason to spare the program, so the checks below, which
        // describe one left alone, do not apply.
        if (force) {
            CHECK(row.Caption == "Terminated");
            continue;
        }
        CHECK(world.Os.CountOf("send") == 0);
        CHECK(world.Os.CountOf("duplicate") == 0);
        CHECK(row.Caption == "Running");
        CHECK(StatusText(*row.Record, 0) ==
              "Left for you - it had a dialog open when the run began");
        CHECK(world.Front.DoneText == "Done: 1 still running");
        CHECK(world.Os.CountOf("foreground 00000201") == 1);
    }
}

TEST_CASE("with ForceProgramsThatAsk a program that asks is waited for and forced") {
    TWorld world;
    world.Add(0x20, "C:\\apps\\editor.exe", {"vis", "vis"}, 0x200);
    world.Os.CloseScripts[Handle(0x200)] = {0, 600};
    world.Run.SetConfirm(false);
    world.Run.SetForceProgramsThatAsk(true);

    world.Run.Start();
    // The first window is waited for to the bound; its handler may still
    // run, so the second is not asked.
    CHECK(world.Os.Clock == 30000);
    world.Step();
    world.Step();

    CHECK(world.Front.RowOf(0x20).Caption == "Terminated");
    // Told that the session ends all the same, its question among its
    // windows, before it is forced.
    CHECK(world.Os.Only({"send"}) ==
          std::vector<std::string>{"send 00000200 WM_CLOSE",
                                   "send 00000200 WM_QUERYENDSESSION 0 00000001",
                                   "send 00000201 WM_QUERYENDSESSION 0 00000001",
                                   "send 00008200 WM_QUERYENDSESSION 0 00000001",
                                   "send 00000200 WM_ENDSESSION 1 00000001",
                                   "send 00000201 WM_ENDSESSION 1 00000001",
                                   "send 00008200 WM_ENDSESSION 1 00000001"});
    // Nothing is left for the user to answer, so no window may be brought to the front.
    CHECK(world.Os.CountOf("foreground") == 0);
}

TEST_CASE("a program whose user answers its question during the last wait is Closed in the window "
          "and in the report alike") {
    enum : DWORD { pidAnswered = 0x40 };
    // Answered between phases 1 and 2 (the window's last wait), or after
    // phase 2 (the command line's wait for the survivors).
    for (bool beforeAnalysis : {true, false}) {
        CAPTURE(beforeAnalysis);
        TWorld world;
        world.Add(pidAnswered, "C:\\apps\\answered.exe", {"vis"}, 0x400);
        world.Os.CloseScripts[Handle(0x400)] = {0, 50};
        world.Run.SetConfirm(false);
        auto answer = [&world] {
            world.Os.AnswerQuestion(Handle(0x400));
            world.Os.End(pidAnswered);
        };

        world.Run.Start();
        world.Step();
        if (beforeAnalysis) answer();
        world.Step();
        if (!beforeAnalysis) {
            CHECK(world.Front.RowOf(pidAnswered).Caption == "Running");
            // The user answers a moment into the command line's wait.
            const DWORD before = world.Os.Clock;
            // The answer must be scheduled before Settle is called and takes effect 300 ms into
            // it. The row read Running until then, and the check after this block reads it again,
            // so Settle has to update the window's row as well as the outcome.
            world.Os.At(before + 300, answer);
            world.Run.Settle(5000);
            // Not the whole 5 s: the wait ends with the program.
            CHECK(world.Os.Clock - before < 1000);
        }

        CHECK(world.Front.RowOf(pidAnswered).Caption == "Closed");
        const TOutcome outcome = world.Run.Outcome(0);
        CHECK(outcome.Text == "Closed");
        CHECK_FALSE(outcome.Survived);
        CHECK_FALSE(world.Run.AnySurvivor());
        // Closed must come from the program's own end: no forced exit may have happened in either
        // order.
        CHECK(world.Os.Only({"duplicate", "terminate"}).empty());
    }
}
