#include <doctest.h>

#include "engine_fake.h"
#include "shell/cmdrun.h"

using namespace enginetest;

namespace {

HWND Handle(ULONG_PTR value) { return reinterpret_cast<HWND>(value); }

} // namespace

TEST_CASE("a question is a new, visible, enabled window of the thread, owned by the disabled "
          "window") {
    const HWND window = Handle(0x100);
    const HWND dialog = Handle(0x180);
    struct TCase {
        const char* name;
        std::function<void(TWorld&)> shape;
        bool before;  // the dialog was there before the request
        bool asks;
    };
    auto ownedDialog = [=](TWorld& world, DWORD threadId) {
        world.Os.Window(window)->Enabled = false;
        TFakeWindow question{.Handle = dialog, .ProcessId = 0x10, .ClassName = "#32770",
                             .ThreadId = threadId, .Owner = window};
        world.Os.Windows.push_back(question);
    };
    const TCase cases[] = {
        {"a dialog owned by the disabled window", [&](TWorld& w) { ownedDialog(w, 0); }, false,
         true},
        {"a question of any class", [&](TWorld& w) {
             ownedDialog(w, 0);
             w.Os.Window(dialog)->ClassName = "EditorSaveBox";
         }, false, true},
        {"disabled without a window of its own",
         [&](TWorld& w) { w.Os.Window(window)->Enabled = false; }, false, false},
        {"an owned window of another thread", [&](TWorld& w) { ownedDialog(w, 0x77); }, false,
         false},
        {"an owned window that was there before the request",
         [&](TWorld& w) { ownedDialog(w, 0); }, true, false},
        {"the window still enabled", [&](TWorld& w) {
             ownedDialog(w, 0);
             w.Os.Window(window)->Enabled = true;
         }, false, false},
        {"the dialog hidden", [&](TWorld& w) {
             ownedDialog(w, 0);
             w.Os.Window(dialog)->Visible = false;
         }, false, false},
        {"the dialog disabled", [&](TWorld& w) {
             ownedDialog(w, 0);
             w.Os.Window(dialog)->Enabled = false;
         }, false, false},
        {"a window of the thread owned by another window", [&](TWorld& w) {
             ownedDialog(w, 0);
             w.Os.Window(dialog)->Owner = Handle(0x101);
         }, false, false},
        {"the window destroyed meanwhile", [&](TWorld& w) {
             ownedDialog(w, 0);
             std::erase_if(w.Os.Windows, [&](const TFakeWindow& x) { return x.Handle == window; });
         }, false, false},
        {"a hung window", [&](TWorld& w) {
             ownedDialog(w, 0);
             w.Os.Window(window)->Hung = true;
         }, false, false},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TWorld world;
        world.Add(0x10, "C:\\apps\\editor.exe", {"vis", "vis"}, 0x100);
        std::vector<HWND> before = {window, Handle(0x101)};
        c.shape(world);
        if (c.before) before.push_back(dialog);

        CHECK(TEndSequence::FindQuestion(window, before) == (c.asks ? dialog : nullptr));
    }
}

TEST_CASE("the wait on a close request ends with the answer, the window's end, a question "
          "within a slice, or 30 s") {
    const HWND window = Handle(0x100);
    struct TCase {
        const char* name;
        TCloseScript script;
        TOnClose onClose;
        bool force;
        DWORD endsAt;
        bool asks;
    };
    const TCase cases[] = {
        {"an answer at once", {}, TOnClose::Ignore, false, 0, false},
        {"slow, saving for 5 s", {5000}, TOnClose::Ignore, false, 5000, false},
        {"slow past the bound", {cNever}, TOnClose::Ignore, false, 30000, false},
        {"the process ends without answering", {cNever}, TOnClose::EndProcess, false, 250, false},
        {"a question after 1.1 s", {0, 1100}, TOnClose::Ignore, false, 1250, true},
        {"a question at once", {0, 0}, TOnClose::Ignore, false, 250, true},
        {"a question, forced: the bound", {0, 1100}, TOnClose::Ignore, true, 30000, false},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TWorld world;
        world.Add(0x10, "C:\\apps\\editor.exe", {"vis"}, 0x100);
        world.Os.CloseScripts[window] = c.script;
        world.Os.OnClose[window] = c.onClose;
        world.Sequence.SetForceProgramsThatAsk(c.force);

        HWND question = world.Sequence.RequestClose(window);

        CHECK(question == (c.asks ? TEngineFake::QuestionOf(window) : nullptr));
        CHECK(world.Os.Clock == c.endsAt);
        CHECK(world.View.LongestPause <= 250);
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

    CHECK(world.Sequence.RequestClose(Handle(0x100)) == nullptr);
    CHECK(world.View.Pauses == 0);
    CHECK(world.Sequence.RequestClose(Handle(0x200)) == TEngineFake::QuestionOf(Handle(0x200)));
    // The user answers the editor while the saver is still saving.
    world.View.OnPause = [&](DWORD milliseconds) {
        if (world.Os.Clock == 1000) world.Os.AnswerQuestion(Handle(0x200));
        world.Os.Advance(milliseconds);
    };
    const DWORD start = world.Os.Clock;
    CHECK(world.Sequence.RequestClose(Handle(0x300)) == nullptr);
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
        world.View.FNoConfirm = true;

        world.Sequence.Start();
        CHECK(world.Os.Clock < 2000); // not 60 s: nobody waits for the answers
        world.Sequence.TimerTick();
        world.Os.AnswerQuestion(Handle(0x400));
        world.Os.End(pidAnswered);
        world.Sequence.TimerTick();

        struct TOutcome {
            DWORD id;
            int status;
            const char* caption;
        };
        const TOutcome outcomes[] = {
            {pidPolite, psClosed, "Closed"},
            {pidEditor, psFailed, "Running"},
            {pidStubborn, psTerminated, "Terminated"},
            {pidAnswered, psClosed, "Closed"},
        };
        for (const TOutcome& o : outcomes) {
            CAPTURE(o.caption);
            const TFakeView::TRow& row = world.View.RowOf(o.id);
            CHECK(row.Record->FStatus == o.status);
            CHECK(row.Caption == o.caption);
        }
        const TProcWinObj& editor = *world.View.RowOf(pidEditor).Record;
        CHECK(editor.FQuestion == TEngineFake::QuestionOf(Handle(0x200)));
        CHECK(StatusText(editor, 0) ==
              "Termination may have failed - waiting for you to answer its question");
        CHECK(SummaryText(world.View.FPrograms) == "Done: 2 closed, 1 terminated, 1 still running");
        // One request to the editor, none to its second window.
        CHECK(world.Os.Only({"send"}) ==
              std::vector<std::string>{"send 00000100 WM_CLOSE", "send 00000200 WM_CLOSE",
                                       "send 00000300 WM_CLOSE", "send 00000400 WM_CLOSE"});
        const char* forced = nt ? "duplicate %08lX 1F0FFF 0 0" : "terminate %08lX 0";
        CHECK(world.Os.Only({"duplicate", "terminate"}) ==
              std::vector<std::string>{Format(forced, DWORD{pidStubborn})});
        // The question is still there, and comes to the front after the window.
        CHECK(world.Os.Window(TEngineFake::QuestionOf(Handle(0x200))) != nullptr);
        CHECK(world.Os.Only({"top", "raise 00008200", "foreground", "caption Vantrel - done"}) ==
              std::vector<std::string>{"top", "raise 00008200", "foreground 00008200",
                                       "caption Vantrel - done"});

        // A second run while the question is still open: the question is
        // listed as one of the editor's windows, and neither it (a close
        // request would cancel it) nor the editor is asked or forced.
        world.Os.Log.clear();
        world.Sequence.Start();
        world.Sequence.TimerTick();
        world.Sequence.TimerTick();
        CHECK(world.Os.Only({"send"}).empty());
        CHECK(world.Os.Only({"duplicate", "terminate"}).empty());
        CHECK(world.Os.Window(TEngineFake::QuestionOf(Handle(0x200))) != nullptr);
        CHECK(world.View.RowOf(pidEditor).Record->FQuestion ==
              TEngineFake::QuestionOf(Handle(0x200)));
        CHECK(world.View.RowOf(pidEditor).Caption == "Running");
    }
}

TEST_CASE("with ForceProgramsThatAsk a program that asks is waited for and forced") {
    TWorld world;
    world.Add(0x20, "C:\\apps\\editor.exe", {"vis", "vis"}, 0x200);
    world.Os.CloseScripts[Handle(0x200)] = {0, 600};
    world.View.FNoConfirm = true;
    world.Sequence.SetForceProgramsThatAsk(true);

    world.Sequence.Start();
    // The first window is waited for to the bound; the second, still
    // enabled, is asked too.
    CHECK(world.Os.Clock == 30000);
    world.Sequence.TimerTick();
    world.Sequence.TimerTick();

    CHECK(world.View.RowOf(0x20).Caption == "Terminated");
    CHECK(world.Os.CountOf("send") == 2);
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
        world.View.FNoConfirm = true;
        auto answer = [&world] {
            world.Os.AnswerQuestion(Handle(0x400));
            world.Os.End(pidAnswered);
        };

        world.Sequence.Start();
        const int listed = world.View.RowOf(pidAnswered).Record->FStatus;
        world.Sequence.TimerTick();
        if (beforeAnalysis) answer();
        world.Sequence.TimerTick();
        if (!beforeAnalysis) answer();

        const TProcWinObj& record = *world.View.RowOf(pidAnswered).Record;
        const bool runs = StillRuns(record);
        CHECK_FALSE(runs);
        CHECK(RowCaption(FinalStatus(record, runs)) == std::string("Closed"));
        if (beforeAnalysis) CHECK(world.View.RowOf(pidAnswered).Caption == "Closed");
        const TOutcome outcome = EndOutcome(record, listed, runs);
        CHECK(outcome.Text == "Closed");
        CHECK_FALSE(outcome.Survived);
        CHECK(world.Os.Only({"duplicate", "terminate"}).empty());
    }
}
