// A run from the command line: /list, or /end in the main window made for
// that one run or, with /quiet, without any window; its report, and its
// exit code. It neither hands over to a running copy nor publishes itself to
// one: it runs beside any other copy, which it protects by name.
#pragma once

#include <string>
#include <vector>

#include "engine/endseq.h"
#include "shell/cmdline.h"
#include "shell/report.h"
#include "ui/mainform.h"

// Runs the command and gives the process's exit code.
int RunCommandLine(const TCommandLine& command);

// The exit code of a run: an error stands for whatever survived; a failed
// report adds its bit to either; a run the user put off (Later) ended
// nothing, and says only that.
int RunExitCode(bool failed, bool survived, bool reportFailed, bool later = false);

// Writes the lines where the command line asked for them: the report file,
// else standard output. False with the reason when the file cannot be
// written.
bool PutReport(const TCommandLine& command, const std::string& report, std::string& problem);
// Tells the errors: on standard error only when the lines may have gone to
// the console, so that they never mix with the lines.
void TellErrors(const TCommandLine& command, bool quiet, const std::vector<std::string>& errors);

// The protection of a run from the command line: the settings file's names
// and the script's, and Vantrel's own process.
TProtection ScriptProtection(const TScriptedRun& script);

// Runs /end without a window to its end, as the script asks, and gives the
// programs whose end failed their moment to end. Errors propagate.
void RunScripted(TEndRun& run, const TScriptedRun& script);

// The command line's front end of a run without a window: it shows
// nothing, asks nothing, and its pauses take only what other programs send.
class TScriptFront final : public TEndFront {
  public:
    void Listed(const TProgramInventory&) override {}
    bool Confirm(const TProgramInventory&) override { return true; }
    void SetBusy(bool) override {}
    void SetCaption(const std::string&) override {}
    void SetStatusText(const std::string&) override {}
    void ShowProgram(int) override {}
    void ShowWaiting(int, const std::string&) override {}
    void ProgramChanged(int, const TProcWinObj&) override {}
    void RepaintList() override {}
    void PaintNow() override {}
    void Pause(DWORD milliseconds) override;
    void StepDue() override {}
    void Finished(const std::string&) override {}
};
