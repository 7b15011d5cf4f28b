// The main window as the front end of its end runs: the end button starts a
// run of its own, the one-shot timer paces its phases, and the rows, the
// caption and the status bar show what the run tells.
#include "framework/app.h"
#include "ui/confirmu.h"
#include "ui/mainform.h"

namespace {

// Answers of the confirmation dialog that go on; any other answer (No, or
// the dialog closed) stops the run.
constexpr int cYesDontAsk = IDOK; // "Yes, and don't ask again"
constexpr int cYes = IDYES;

} // namespace

void TVantrelForm::btnVantrelClick() {
    if (EndRunning()) return;
    // A run of its own, so that the last run's result stays whole until this
    // one has listed.
    auto run = std::make_unique<TEndRun>(FEndSide);
    run->SetProtection(Protection());
    // The command line asked already.
    run->SetConfirm(!FNoConfirm && !FScripted);
    run->SetTrayWnd(FTrayWnd);
    run->SetForceProgramsThatAsk(FForce);
    FRun = std::move(run);
    try {
        FRun->Start();
    } catch (...) {
        // The rows may show a listing cut short.
        ListView1.Clear();
        throw;
    }
}

void TVantrelForm::Timer1Timer() {
    Timer1.SetEnabled(false);
    if (FRun) FRun->Step();
}

int TVantrelForm::EndPhase() const {
    return FRun ? FRun->Phase() : 0;
}

bool TVantrelForm::EndRunning() const {
    return FRun && FRun->Running();
}

void TVantrelForm::TEndSide::Listed(const TProgramInventory& programs) {
    FForm.ShowPrograms(programs);
}

bool TVantrelForm::TEndSide::Confirm(const TProgramInventory&) {
    TConfirmForm dialog(&FForm);
    FillConfirm(dialog, FForm.FVisibleApps);
    const int answer = dialog.ShowModal();
    if (answer == cYesDontAsk) FForm.FNoConfirm = true;
    return answer == cYes || answer == cYesDontAsk;
}

namespace {

// A screen shows one frame in this time: painting a shown row more often
// costs milliseconds that nobody can see. A row skipped here is painted
// before any wait on its program (ShowWaiting).
constexpr DWORD cFrameTime = 16;

} // namespace

void TVantrelForm::TEndSide::ShowProgram(int index) {
    // The focus follows at the end of the phase (PaintNow).
    FForm.ListView1.Select(index, false);
    // The selection has invalidated the rows it left and reached, and the
    // captions set since then theirs: painting those is enough for the user
    // to see which program is being handled, and costs a row, not the list.
    if (FPainted && ::GetTickCount() - FLastPaint < cFrameTime) return;
    FForm.ListView1.Update();
    FLastPaint = ::GetTickCount();
    FPainted = true;
}

void TVantrelForm::TEndSide::PaintNow() {
    if (int row = FForm.ListView1.Selected(); row >= 0) FForm.ListView1.Select(row);
    PaintBeforeWait();
}

void TVantrelForm::TEndSide::ShowWaiting(int index, const std::string& text) {
    ShowProgram(index);
    FForm.StatusBar1.SetSimpleText(text);
    PaintBeforeWait();
}

void TVantrelForm::TEndSide::PaintBeforeWait() {
    // Paints only what is invalid: nothing, when ShowProgram has just painted.
    FForm.ListView1.Update();
    FForm.StatusBar1.Update();
    // Drawing calls wait in the thread's batch until something flushes it,
    // and nothing does while the thread is blocked.
    ::GdiFlush();
    FLastPaint = ::GetTickCount();
    FPainted = true;
}

void TVantrelForm::TEndSide::ProgramChanged(int index, const TProcWinObj& program) {
    FForm.ListView1.SetCaption(index, RowCaption(program.FStatus));
    FForm.ListView1.SetImageIndex(index, program.FStatus);
}

void TVantrelForm::TEndSide::RepaintList() {
    FForm.ListView1.Repaint();
}

void TVantrelForm::TEndSide::Pause(DWORD milliseconds) {
    PauseForAnswers(milliseconds);
}

void TVantrelForm::TEndSide::SetCaption(const std::string& caption) {
    FForm.SetCaption(caption);
}

void TVantrelForm::TEndSide::SetStatusText(const std::string& text) {
    FForm.StatusBar1.SetSimpleText(text);
}

void TVantrelForm::TEndSide::SetBusy(bool busy) {
    FForm.btnVantrel.SetEnabled(!busy);
    FForm.btnFresh.SetEnabled(!busy);
    // At once, not at the next idle moment: the run may hold the thread.
    if (busy) FForm.aStartAgain.SetEnabled(false);
    Application.SetCursor(busy ? crHourGlass : crDefault);
}

void TVantrelForm::TEndSide::StepDue() {
    FForm.Timer1.SetEnabled(true);
}

void TVantrelForm::TEndSide::Finished(const std::string& summary) {
    ::BringWindowToTop(FForm.Handle());
    // Only a run that came to its end replaces the list: one stopped at its
    // confirmation leaves the last run's.
    TStartAgain again = FForm.FRun->StartAgain();
    FForm.FStartAgain = std::move(again.Programs);
    FForm.FStartAgainLeftOut = again.LeftOutForRights;
    FForm.FDoneText = summary;
    FForm.StatusBar1.SetSimpleText(summary);
    PaintNow();
}
