#include "shell/cmdrun.h"

#include <memory>

#include "engine/endseq.h"
#include "framework/app.h"
#include "inventory/inventory.h"
#include "inventory/protection.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "shell/relaycopy.h"
#include "shell/restartlist.h"
#include "ui/countdown.h"
#include "ui/mainform.h"

namespace {

// A program that has closed its windows may still be saving its work, and
// one made to exit may still be on its way out: the survivors are given
// this long in all to end before they count as still running.
constexpr DWORD cSettleTime = 5000;

// Messages go to standard error (or a console that the report's lines do
// not go to), else to a message box unless no window may show (/quiet, and
// /list, which a script may run where nobody would answer the box).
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
void PumpMessages() {
    bool quit = false;
    while (Application.ProcessMessage(quit))
        if (quit) return;
    Application.Idle();
}

std::string ListReport(TProgramInventory& programs) {
    std::string text = ListHeader();
    for (const auto& entry : programs)
        if (entry.Value) text += ListLine(*entry.Value);
    return text;
}

// The lines of a run's result, as far as it came.
std::string EndReport(TEndRun& run) {
    std::string text = EndHeader();
    TProgramInventory& programs = run.Programs();
    for (int i = 0; i < programs.Count(); ++i)
        if (TProcWinObj* record = programs.Value(i).get())
            text += EndLine(*record, run.ListedStatus(i), run.Outcome(i));
    return text;
}

// The countdown the script asked for, on the desktop the run serves: the
// person at the desk may close the programs, or put the run off. ccFailed
// where an error stopped it; the error is told.
TCountdownChoice Countdown(const TCommandLine& command, const TScriptedRun& run) {
    TCountdownOptions options;
    options.Seconds = command.Countdown;
    options.Later = command.Later;
    options.Message = command.Message;
    TCountdownChoice choice = ccFailed;
    Application.Guard([&] { choice = RunCountdown(options, ScriptProtection(run)); });
    return choice;
}

// The lines of a run the user put off: what runs now, none of it ended.
std::string LaterReport(const TScriptedRun& run) {
    TProgramInventory programs;
    Application.Guard([&] { ListPrograms(programs, ScriptProtection(run)); });
    std::string text = EndHeader();
    for (const auto& entry : programs)
        if (TProcWinObj* record = entry.Value.get())
            text += EndLine(*record, record->FStatus, LaterOutcome(*record));
    return text;
}

// Runs /end in the window, shown, to its end. Closing the window stops the
// run where it is: no message is handled after that, so no further phase
// runs.
void RunInWindow(TVantrelForm& form) {
    form.Show();
    PumpMessages();
    Application.Guard([&] { form.btnVantrelClick(); });
    bool quit = false;
    while (form.EndRunning() && !quit) {
        if (!Application.ProcessMessage(quit) && !quit) {
            Application.Idle();
            if (form.EndRunning()) ::WaitMessage();
        }
    }
    TEndRun* run = form.LastRun();
    if (!quit && run && run->Done()) Application.Guard([&] { run->Settle(cSettleTime); });
}

} // namespace

TProtection ScriptProtection(const TScriptedRun& script) {
    TProtection protection;
    const std::string iniName = SettingsFileName(Application.ExeName());
    ::LoadProtects(iniName, protection.Names);
    for (const std::string& name : script.Protects)
        if (protection.Names.IndexOf(name) < 0) protection.Names.Add(name);
    protection.OwnProcessId = Platform().GetCurrentProcessId();
    protection.EndWindowsPrograms = LoadEndWindowsPrograms(iniName);
    return protection;
}

void RunScripted(TEndRun& run, const TScriptedRun& script) {
    run.SetProtection(ScriptProtection(script));
    // The command line asked already.
    run.SetConfirm(false);
    run.SetTrayWnd(TEndRun::FindTrayWnd());
    run.SetForceProgramsThatAsk(script.Force ||
                                LoadForceProgramsThatAsk(SettingsFileName(Application.ExeName())));
    run.RunToEnd();
    run.Settle(cSettleTime);
}

void TScriptFront::Pause(DWORD milliseconds) {
    PauseForAnswers(milliseconds);
}

int RunExitCode(bool failed, bool survived, bool reportFailed, bool later) {
    const int report = reportFailed ? cExitReportFailed : 0;
    // Survivors cannot be told after an error; a report not written can.
    if (failed) return cExitRunFailed | report;
    // Nothing was ended: the report, written or not, is beside the point.
    if (later) return cExitLater;
    return (survived ? cExitSurvivors : 0) | report;
}

// Writes the lines where the command line asked for them: the report file,
// else standard output. False with the reason when the file cannot be
// written.
bool PutReport(const TCommandLine& command, const std::string& report, std::string& problem) {
    if (!command.HasReport) {
        TConsoleOutput(STD_OUTPUT_HANDLE, true).Write(report);
        return true;
    }
    return WriteReportFile(command.ReportFile, report, problem);
}

// Tells the errors: on standard error only when the lines may have gone to
// the console, so that they never mix with the lines.
void TellErrors(const TCommandLine& command, bool quiet, const std::vector<std::string>& errors) {
    TConsoleOutput errorOutput(STD_ERROR_HANDLE, command.HasReport);
    TMessages messages(errorOutput, quiet);
    for (const std::string& error : errors)
        messages.Tell(error, MB_ICONERROR);
}

namespace {

// /restart:FILE starts the programs the file lists and ends none. A copy
// started by a relay is given its lines by the relay instead.
int RunRestart(const TCommandLine& command, bool quiet) {
    std::vector<std::string> errors;
    std::string bytes, problem, report;
    bool listRead = true;
    if (command.Relayed) {
        if (!AwaitRelayGo(command, nullptr, &bytes)) return cExitRunFailed;
    } else if (!(listRead = ReadRestartListFile(command.RestartFile, bytes, problem))) {
        errors.push_back(problem);
    }
    // A list that cannot be read starts nothing, and its report says so by
    // its header alone: an older report must not stand for this run.
    const bool allStarted =
        RestartFromList(listRead ? ParseRestartList(bytes) : std::vector<TRestartLine>(), report);
    if (command.Relayed) return AnswerRelay(RunExitCode(false, !allStarted, false), report, "", {});
    const bool reportFailed = !PutReport(command, report, problem);
    if (reportFailed) errors.push_back(problem);
    TellErrors(command, quiet, errors);
    return RunExitCode(!listRead, !allStarted, reportFailed);
}

} // namespace

int RunCommandLine(const TCommandLine& command) {
    // After a countdown the run is as silent as with /quiet.
    const bool quiet = command.Quiet || command.Mode == rmList || command.Countdown > 0;
    switch (command.Mode) {
    case rmInvalid: {
        TConsoleOutput errorOutput(STD_ERROR_HANDLE, true);
        TMessages(errorOutput, quiet)
            .Tell(command.Problem + "\r\n\r\n" + UsageText(), MB_ICONERROR);
        return cExitBadSwitch;
    }
    case rmUsage: {
        // Asked for: the answer is the output.
        TConsoleOutput output(STD_OUTPUT_HANDLE, true);
        TMessages(output, quiet).Tell(UsageText(), MB_ICONINFORMATION);
        return cExitEnded;
    }
    case rmRestart:
        return RunRestart(command, quiet);
    default:
        break;
    }

    Application.Initialize();
    Application.SetTitle(cAppTitle);
    std::vector<std::string> errors;
    Application.OnShowError = [&](const std::string& text) { errors.push_back(text); };

    TScriptedRun run;
    run.Hidden = command.Mode == rmList || command.Quiet || command.Countdown > 0;
    run.Force = command.Force;
    run.Protects = command.Protects;
    // Other copies of Vantrel run for the user or for another script.
    run.Protects.push_back(ProtectName(Application.ExeName()));

    std::string report;
    bool survived = false;
    std::vector<TStartInfo> ended;
    // A copy on a user's desktop begins only once every copy of the relay
    // is ready; its countdown, if any, after that.
    if (command.Relayed) {
        const TProtection protection = ScriptProtection(run);
        if (!AwaitRelayGo(command, command.Mode == rmEnd ? &protection : nullptr))
            return cExitRunFailed;
    }
    const TCountdownChoice choice = command.Countdown ? Countdown(command, run) : ccNoneToClose;
    const bool later = choice == ccLater;
    if (!RunGoesOn(choice)) {
        report = later ? LaterReport(run) : EndHeader();
    } else if (run.Hidden) {
        // No window: the run, or the listing, has only the command line to
        // show it.
        if (command.Mode == rmList) {
            TProgramInventory programs;
            Application.Guard([&] { ListPrograms(programs, ScriptProtection(run)); });
            report = ListReport(programs);
        } else {
            TScriptFront front;
            TEndRun endRun(front);
            Application.Guard([&] { RunScripted(endRun, run); });
            report = EndReport(endRun);
            survived = endRun.AnySurvivor();
            ended = endRun.StartAgainList();
        }
    } else {
        TVantrelForm form(run);
        VantrelForm = &form;
        Application.SetMainForm(&form);
        RunInWindow(form);
        if (TEndRun* endRun = form.LastRun()) {
            report = EndReport(*endRun);
            survived = endRun->AnySurvivor();
            ended = endRun->StartAgainList();
        } else {
            report = EndHeader();
        }
        Application.CloseHelp();
        VantrelForm = nullptr;
    }

    // The report is written even after an error: its lines tell what was
    // done before it, and the exit code tells that the run failed; so is
    // the restart list, with what was ended before it.
    const bool failed = !errors.empty();
    if (command.Relayed)
        return AnswerRelay(RunExitCode(failed, survived, false, later), report,
                           RestartListText(ended),
                           errors);
    std::string problem;
    bool reportFailed = !PutReport(command, report, problem);
    if (reportFailed) errors.push_back(problem);
    if (command.HasRestartList &&
        !WriteReportFile(command.RestartListFile, RestartListText(ended), problem,
                         "the restart list")) {
        reportFailed = true;
        errors.push_back(problem);
    }
    TellErrors(command, quiet, errors);
    return RunExitCode(failed, survived, reportFailed, later);
}
