#include "ui/startagain.h"

#include "common/allfuncs.h"
#include "framework/app.h"
#include "framework/error.h"
#include "ui/mainform.h"

const char cUnreadCommandLine[] = "(path alone: its command line could not be read)";
const char cNoCommandLineOn9x[] = "(path alone: Windows 9x keeps no command line)";

namespace {

const char cCaption[] = "Start again";
const char cExplanation[] = "Vantrel ended these programs. Checked ones start again, each with "
                            "its command line in its working folder.";
const char cKeptUntil[] = "This list is kept until the next run or until Vantrel exits.";
const char cRegisteredMark[] = " (as it asked to be started again)";

// The widest a column grows to show a long command line or folder, in
// 96-DPI pixels: beyond the list's width it scrolls sideways, and a command
// line of thousands of characters still makes no column wider than this.
constexpr int cWidestColumn = 2000;

} // namespace

TStartRow StartRowOf(const TStartInfo& program) {
    TStartRow row;
    row.Program = std::string(FileNamePart(program.Path));
    // As StartCommandLine decides: the command line it registered, else a
    // command line read, else the path alone.
    if (!program.RegisteredCommandLine.empty())
        row.CommandLine = program.RegisteredCommandLine + cRegisteredMark;
    else if (program.Read == srRead && !program.CommandLine.empty())
        row.CommandLine = program.CommandLine;
    else
        row.CommandLine = program.Read == srNoWayOn9x ? cNoCommandLineOn9x : cUnreadCommandLine;
    row.Folder = StartFolder(program);
    return row;
}

std::string LeftOutText(int leftOutForRights) {
    if (leftOutForRights <= 0) return "";
    if (leftOutForRights == 1)
        return "Left out: 1 program that ran in a sandbox, with fewer rights.";
    return Format("Left out: %d programs that ran in a sandbox, with fewer rights.",
                  leftOutForRights);
}

TStartAgainForm::TStartAgainForm(TForm* owner, std::vector<TStartInfo> programs,
                                 int leftOutForRights)
    : TForm("StartAgainForm", bsDialog, owner), Starter(StartPrograms),
      FPrograms(std::move(programs)), FRemaining(FPrograms) {
    SetCaption(cCaption);
    SetClientSize(620, 263);
    Label1.Create(*this, 8, 8, cExplanation, true, 604);
    // Made in tab order: the list first, so that Space checks and clears
    // the row with the focus, and Enter presses Start from there.
    ListView1.Create(*this, 8, 44, 604, 160);
    ListView1.ShowCheckBoxes();
    // The three fill the list's client width; a longer text widens its own.
    ListView1.AddColumn("Program", 120);
    ListView1.AddColumn("Command line", 290);
    ListView1.AddColumn("Starts in", 190);
    Label2.Create(*this, 8, 212, cKeptUntil);
    Label3.Create(*this, 8, 235, LeftOutText(leftOutForRights));
    btnStart.Create(*this, 456, 230, 75, 25, "Start");
    btnStart.SetDefault(true);
    btnStart.OnClick = [this] { btnStartClick(); };
    btnCancel.Create(*this, 537, 230, 75, 25, "Cancel");
    btnCancel.SetModalResult(mrCancel);
    btnCancel.SetCancel(true);

    for (const TStartInfo& program : FPrograms) {
        const TStartRow texts = StartRowOf(program);
        const int row = ListView1.AddRow(texts.Program);
        ListView1.SetSubItem(row, 0, texts.CommandLine);
        ListView1.SetSubItem(row, 1, texts.Folder);
        ListView1.SetChecked(row, program.HadVisibleWindow && !NoStartAfterUpdate(program));
    }
    for (int column = 0; column < 3; ++column)
        ListView1.FitColumnToText(column, cWidestColumn);
    if (!FPrograms.empty()) ListView1.Select(0);
    // Set after the rows are checked.
    ListView1.OnCheckChange = [this] { ListView1CheckChange(); };
    ListView1CheckChange();
    CenterOnOwner();
}

void TStartAgainForm::ListView1CheckChange() {
    bool any = false;
    for (int row = 0; row < ListView1.RowCount() && !any; ++row)
        any = ListView1.Checked(row);
    btnStart.SetEnabled(any);
}

void TStartAgainForm::btnStartClick() {
    if (FStarting) return;
    std::vector<TStartInfo> checked;
    std::vector<bool> isChecked(FPrograms.size());
    for (size_t i = 0; i < FPrograms.size(); ++i) {
        isChecked[i] = ListView1.Checked(static_cast<int>(i));
        if (isChecked[i]) checked.push_back(FPrograms[i]);
    }
    if (checked.empty()) return;
    FStarting = true;
    TControl* const controls[] = {&ListView1, &btnStart, &btnCancel};
    for (TControl* control : controls)
        control->SetEnabled(false);
    std::vector<TStartResult> results;
    const TStarter starter = Starter;
    Application.RunAside([&] { results = starter(checked); });
    for (TControl* control : controls)
        control->SetEnabled(true);
    FStarting = false;
    FResults = std::move(results);
    // A program stays unless a result says it started.
    FRemaining.clear();
    size_t result = 0;
    for (size_t i = 0; i < FPrograms.size(); ++i) {
        bool started = false;
        if (isChecked[i]) {
            started = result < FResults.size() && FResults[result].Started;
            ++result;
        }
        if (!started) FRemaining.push_back(FPrograms[i]);
    }
    // Also after a close asked for meanwhile: what started is told.
    SetModalResult(mrOk);
}

void TVantrelForm::aStartAgainUpdate() {
    aStartAgain.SetEnabled(!FStartAgain.empty() && !EndRunning());
}

void TVantrelForm::aStartAgainExecute() {
    if (EndRunning() || FStartAgain.empty()) return;
    TStartAgainForm dialog(this, FStartAgain, FStartAgainLeftOut);
    dialog.Starter = StartAgainStarter;
    if (dialog.ShowModal() != mrOk) return;
    FStartAgain = dialog.Remaining();
    // Kept as the run's summary is, so that moving the mouse leaves it.
    FDoneText = StartedText(dialog.Results());
    StatusBar1.SetSimpleText(FDoneText);
}
