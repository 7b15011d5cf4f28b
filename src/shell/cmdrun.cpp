#include "shell/cmdrun.h"

#include <memory>

#include "framework/app.h"
#include "inventory/inventory.h"
#include "ui/mainform.h"

namespace {

// A program that has closed its windows may still be saving its work, and
// one made to exit may still be on its way out: the survivors are given
// this long in all to end before they count as still running.
constexpr DWORD cSettleTime = 5000;
constexpr DWORD cSettlePoll = 100;

const char cRunStopped[] = "the run stopped before this program was ended";

// Messages go to the console where there is one, else to a message box
// unless no window may show (/quiet, and /list, which a script may run
// where nobody would answer the box).
class TMessages {
  public:
    TMessages(TConsoleOutput& console, bool quiet) : FConsole(console), FQuiet(quiet) {}
    void Tell(std::string text, UINT icon) {
        if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
        if (FConsole.Present())
            FConsole.Write(text);
        else if (!FQuiet)
            ShowMessageBox(nullptr, text, cAppTitle, MB_OK | icon);
    }

  private:
    TConsoleOutput& FConsole;
    bool FQuiet;
};

// Handles what is queued, then the idle work, as the message loop does.
bool PumpMessages() {
    bool quit = false;
    while (Application.ProcessMessage(quit))
        if (quit) return true;
    Application.Idle();
    return false;
}

bool Protected(const TProcWinObj& record, int listedStatus) {
    return record.FStatus == psProtected || listedStatus == psProtected;
}

// Gives the survivors of the sequence a moment to end.
void AwaitSurvivors(const TProgramInventory& programs, const std::vector<int>& listed) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        bool waiting = false;
        for (int i = 0; i < programs.Count() && !waiting; ++i) {
            const TProcWinObj* record = programs.Value(i).get();
            waiting = record && !Protected(*record, listed[i]) && record->FStatus == psFailed &&
                      StillRuns(*record);
        }
        if (!waiting || ::GetTickCount() - start >= cSettleTime) return;
        PumpMessages();
        ::Sleep(cSettlePoll);
    }
}

std::string ListReport(TVantrelForm& form) {
    std::string text = ListHeader();
    for (const auto& entry : form.Programs())
        if (entry.Value) text += ListLine(*entry.Value);
    return text;
}

// Runs the end sequence to its end; the report, and whether a program
// survived.
std::string EndReport(TVantrelForm& form, bool shown, bool& survived) {
    if (shown) {
        form.Show();
        PumpMessages();
    }
    Application.Guard([&] { form.btnVantrelClick(); });
    // Phase 0 has listed the programs and changed no status yet.
    const TProgramInventory& programs = form.Programs();
    std::vector<int> listed;
    for (const auto& entry : programs)
        listed.push_back(entry.Value ? entry.Value->FStatus : psHidden);

    // Closing the window stops the run where it is: no message is handled
    // after that, so no further phase runs.
    bool quit = false;
    while (form.EndRunning() && !quit) {
        if (!Application.ProcessMessage(quit) && !quit) {
            Application.Idle();
            if (form.EndRunning()) ::WaitMessage();
        }
    }
    if (!quit) AwaitSurvivors(programs, listed);

    std::string text = EndHeader();
    survived = false;
    for (int i = 0; i < programs.Count(); ++i) {
        TProcWinObj* record = programs.Value(i).get();
        if (!record) continue;
        const bool runs = record->FStatus == psFailed && StillRuns(*record);
        const TOutcome outcome = EndOutcome(*record, listed[i], runs);
        survived = survived || outcome.Survived;
        text += EndLine(*record, listed[i], outcome);
    }
    return text;
}

} // namespace

TOutcome EndOutcome(const TProcWinObj& record, int listedStatus, bool stillRuns) {
    if (Protected(record, listedStatus)) return {RowCaption(record.FStatus), "", false};
    switch (record.FStatus) {
    case psClosed:
    case psTerminated:
        return {RowCaption(record.FStatus), "", false};
    case psFailed:
        if (stillRuns) return {RowCaption(psFailed), StatusText(record, 0), true};
        // Gone since: on its own after its windows closed, else made to.
        return {RowCaption(record.FReason == cReasonWindowsClosed ? psClosed : psTerminated), "",
                false};
    case psOutOfReach:
    case psRestarted:
        return {RowCaption(record.FStatus), StatusText(record, 0), true};
    default:
        return {RowCaption(psFailed), cRunStopped, true};
    }
}

int RunCommandLine(const TCommandLine& command) {
    TConsoleOutput console;
    TMessages messages(console, command.Quiet || command.Mode == rmList);
    switch (command.Mode) {
    case rmInvalid:
        messages.Tell(command.Problem + "\r\n\r\n" + UsageText(), MB_ICONERROR);
        return cExitBadSwitch;
    case rmUsage:
        messages.Tell(UsageText(), MB_ICONINFORMATION);
        return cExitEnded;
    default:
        break;
    }

    Application.Initialize();
    Application.SetTitle(cAppTitle);
    std::vector<std::string> errors;
    Application.OnShowError = [&](const std::string& text) { errors.push_back(text); };

    TScriptedRun run;
    run.Hidden = command.Mode == rmList || command.Quiet;
    run.Force = command.Force;
    run.Protects = command.Protects;
    // Other copies of Vantrel run for the user or for another script.
    run.Protects.push_back(ProtectName(Application.ExeName()));

    std::string report;
    bool survived = false;
    {
        TVantrelForm form(run);
        VantrelForm = &form;
        Application.SetMainForm(&form);
        if (command.Mode == rmList) {
            Application.Guard([&] { form.RefreshList(); });
            report = ListReport(form);
        } else {
            report = EndReport(form, !run.Hidden, survived);
        }
        Application.CloseHelp();
        VantrelForm = nullptr;
    }

    int exitCode = survived ? cExitSurvivors : cExitEnded;
    std::string problem;
    if (!command.HasReport)
        console.Write(report);
    else if (!WriteReportFile(command.ReportFile, report, problem))
        errors.push_back(problem);
    if (!problem.empty()) exitCode = cExitReportFailed;
    for (const std::string& error : errors)
        messages.Tell(error, MB_ICONERROR);
    return exitCode;
}
