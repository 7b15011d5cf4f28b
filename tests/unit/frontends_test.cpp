// One run, two front ends: the same situations run through the main window
// and through the command line without a window, and both show the same
// outcome and reason for every program.
#include <doctest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine_fake.h"
#include "framework/app.h"
#include "process.h"
#include "settings/settings.h"
#include "shell/cmdrun.h"
#include "ui/mainform.h"

using namespace enginetest;

namespace {

HWND Handle(ULONG_PTR value) {
    return reinterpret_cast<HWND>(value);
}

// What one program came to, as a front end shows it.
struct TShown {
    DWORD Id;
    std::string Outcome;
    std::string Reason; // empty for a program that ended or is protected
};

enum : DWORD {
    pidPolite = 0x10,   // closes with its process when asked
    pidStubborn = 0x20, // ignores the request, and is forced
    pidHidden = 0x30,   // no visible window, so forced at once
    pidAsks = 0x40,     // answers the request with a question
    pidLingers = 0x50,  // drops its window when asked and runs on without one
    pidRestarts = 0x60, // closes when asked, and comes back as a new process
    pidAgain = 0x61,
    pidAdmin = 0x70, // cannot be opened: out of reach
    pidKeep = 0x80,  // protected by the settings file
};

// The situations, in a fresh world each time.
struct TSituations {
    explicit TSituations(bool nt) : Family(Os, nt) {
        Os.TrayRect = RECT{800, 740, 824, 770};
        Add(pidPolite, "C:\\apps\\polite.exe", true, 0x100);
        Add(pidStubborn, "C:\\apps\\stubborn.exe", true, 0x200);
        Add(pidHidden, "C:\\apps\\hidden.exe", false, 0x300);
        Add(pidAsks, "C:\\apps\\asks.exe", true, 0x400);
        Add(pidLingers, "C:\\apps\\lingers.exe", true, 0x500);
        Add(pidRestarts, "C:\\apps\\restarts.exe", true, 0x600);
        Add(pidAdmin, "C:\\apps\\admin.exe", true, 0x700);
        Add(pidKeep, "C:\\apps\\keep.exe", true, 0x800);
        Os.OnClose[Handle(0x100)] = TOnClose::EndProcess;
        Os.CloseScripts[Handle(0x400)] = {0, 50};
        Os.OnClose[Handle(0x500)] = TOnClose::DropWindow;
        Os.OnClose[Handle(0x600)] = TOnClose::EndProcess;
        Os.Process(pidAdmin)->CanOpen = false;
        // Its watchdog starts it again while phase 1 parks the cursor.
        Os.OnSleep = [this](DWORD) {
            if (!Os.Process(pidAgain)) Add(pidAgain, "C:\\apps\\restarts.exe", true, 0x610);
        };
        DeleteSettingsFile(IniName);
        WriteTextFile(IniName, "[Settings]\r\nDo not confirm visible applications=1\r\n"
                               "[Protects]\r\nkeep.exe=T\r\n");
    }
    ~TSituations() { DeleteSettingsFile(IniName); }
    TSituations(const TSituations&) = delete;
    TSituations& operator=(const TSituations&) = delete;

    void Add(DWORD id, const std::string& path, bool visible, ULONG_PTR window) {
        Os.Processes.push_back(TFakeProcess{id, path});
        TFakeWindow w;
        w.Handle = Handle(window);
        w.ProcessId = id;
        w.Visible = visible;
        Os.Windows.push_back(w);
    }

    TEngineFake Os;
    TFamilyScope Family;
    TPlatformScope Scope{Os};
    const std::string IniName = SettingsFileName(Application.ExeName());
};

// The end button of the main window, and the rows and status texts after.
std::vector<TShown> ThroughWindow(bool nt) {
    TSituations world(nt);
    Application.OnShowError = [](const std::string& text) { FAIL("error box: " << text); };
    std::vector<TShown> shown;
    {
        TVantrelForm form;
        Application.SetMainForm(&form);
        form.btnVantrel.Click();
        while (form.EndRunning())
            form.Timer1Timer();
        TEndRun* run = form.LastRun();
        REQUIRE(run);
        for (int row = 0; row < form.ListView1.RowCount(); ++row) {
            const TProcWinObj& record = *form.RowRecord(row);
            // The reason the status bar shows, for the programs the run
            // says survived.
            shown.push_back(TShown{record.FProcessID, form.ListView1.Caption(row),
                                   run->Outcome(row).Survived ? StatusText(record, form.OwnPID())
                                                              : ""});
        }
        Application.SetMainForm(nullptr);
    }
    Application.OnShowError = nullptr;
    return shown;
}

// /end /quiet: the run without a window, and the report's fields.
std::vector<TShown> ThroughCommandLine(bool nt) {
    TSituations world(nt);
    TScriptedRun script;
    script.Hidden = true;
    TScriptFront front;
    TEndRun run(front);
    RunScripted(run, script);
    std::vector<TShown> shown;
    for (int i = 0; i < run.Programs().Count(); ++i) {
        const TOutcome outcome = run.Outcome(i);
        shown.push_back(TShown{run.Programs().Value(i)->FProcessID, outcome.Text, outcome.Reason});
    }
    return shown;
}

} // namespace

TEST_CASE("the window and the command line show the same outcome and reason for every program") {
    struct TExpected {
        DWORD Id;
        const char* Outcome;
        std::string Reason;
    };
    const std::string failed = "Termination may have failed - ";
    for (bool nt : {true, false}) {
        CAPTURE(nt);
        const TExpected expected[] = {
            {pidPolite, "Closed", ""},
            {pidStubborn, "Terminated", ""},
            {pidHidden, "Terminated", ""},
            {pidAsks, "Running", failed + cReasonQuestion},
            {pidLingers, "Running", failed + cReasonWindowsClosed},
            {pidRestarts, "Restarted",
             Format("Restarted - process %lu runs the same program again", DWORD{pidAgain})},
            // The 9x family lists no program as out of reach: its end fails.
            nt ? TExpected{pidAdmin, "Out of reach",
                           std::string("Out of reach - ") + cReasonMoreRights}
               : TExpected{pidAdmin, "Running",
                           failed + RefusedReason("OpenProcess", ERROR_ACCESS_DENIED)},
            {pidKeep, "Protected", ""},
        };
        const std::vector<TShown> window = ThroughWindow(nt);
        const std::vector<TShown> script = ThroughCommandLine(nt);
        REQUIRE(window.size() == std::size(expected));
        REQUIRE(script.size() == std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            CAPTURE(expected[i].Id);
            CHECK(window[i].Id == expected[i].Id);
            CHECK(script[i].Id == expected[i].Id);
            CHECK(window[i].Outcome == expected[i].Outcome);
            CHECK(script[i].Outcome == window[i].Outcome);
            CHECK(script[i].Reason == window[i].Reason);
            CHECK(window[i].Reason == expected[i].Reason);
        }
    }
}
