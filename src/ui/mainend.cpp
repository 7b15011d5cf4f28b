// The end sequence's side of the main window: the end button and the timer
// hand over to the engine, and the engine sees the window through TEndSide.
#include "framework/app.h"
#include "ui/confirmu.h"
#include "ui/mainform.h"

void TVantrelForm::btnVantrelClick() {
    FEndSeq.Start();
}

void TVantrelForm::Timer1Timer() {
    FEndSeq.TimerTick();
}

int TVantrelForm::EndPhase() const {
    return FEndSeq.Phase();
}

bool TVantrelForm::EndRunning() const {
    return FEndSeq.Running();
}

void TVantrelForm::TEndSide::RefreshList() {
    FForm.RefreshList();
}

int TVantrelForm::TEndSide::AskConfirm(const TStringList& visibleApps) {
    // The command line asked already.
    if (FForm.FScripted) return cfYes;
    TConfirmForm dialog(&FForm);
    FillConfirm(dialog, visibleApps);
    return dialog.ShowModal();
}

int TVantrelForm::TEndSide::RowCount() {
    return FForm.ListView1.RowCount();
}

TProcWinObj* TVantrelForm::TEndSide::RowRecord(int row) {
    return static_cast<TProcWinObj*>(FForm.ListView1.Data(row));
}

namespace {

// A screen shows one frame in this time: painting a shown row more often
// costs milliseconds that nobody can see. A row skipped here is painted
// before any wait on its program (PaintBeforeWait).
constexpr DWORD cFrameTime = 16;

} // namespace

void TVantrelForm::TEndSide::ShowRow(int row) {
    // The focus follows at the end of the phase (PaintNow).
    FForm.ListView1.Select(row, false);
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

void TVantrelForm::TEndSide::PaintBeforeWait() {
    // Paints only what is invalid: nothing, when ShowRow has just painted.
    FForm.ListView1.Update();
    FForm.StatusBar1.Update();
    // Drawing calls wait in the thread's batch until something flushes it,
    // and nothing does while the thread is blocked.
    ::GdiFlush();
    FLastPaint = ::GetTickCount();
    FPainted = true;
}

void TVantrelForm::TEndSide::SetRowState(int row, const std::string& caption, int image) {
    FForm.ListView1.SetCaption(row, caption);
    FForm.ListView1.SetImageIndex(row, image);
}

void TVantrelForm::TEndSide::RepaintList() {
    FForm.ListView1.Repaint();
}

void TVantrelForm::TEndSide::Pause(DWORD milliseconds) {
    // Wakes for a message sent to this thread (the answer to a close request
    // comes as one) or a window of ours to paint.
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_SENDMESSAGE | QS_PAINT);
    // Any peek takes the sent messages and calls the answers' callbacks; of
    // the queue it takes only the paints, so clicks and keys wait.
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) ::DispatchMessageA(&msg);
}

void TVantrelForm::TEndSide::SetCaption(const std::string& caption) {
    FForm.SetCaption(caption);
}

void TVantrelForm::TEndSide::SetStatusText(const std::string& text) {
    FForm.StatusBar1.SetSimpleText(text);
}

void TVantrelForm::TEndSide::SetDoneText(const std::string& text) {
    FForm.FDoneText = text;
    FForm.StatusBar1.SetSimpleText(text);
}

void TVantrelForm::TEndSide::EnableButtons(bool enabled) {
    FForm.btnVantrel.SetEnabled(enabled);
    FForm.btnFresh.SetEnabled(enabled);
}

void TVantrelForm::TEndSide::SetHourGlass(bool on) {
    Application.SetCursor(on ? crHourGlass : crDefault);
}

void TVantrelForm::TEndSide::EnableTimer(bool enabled) {
    FForm.Timer1.SetEnabled(enabled);
}

void TVantrelForm::TEndSide::BringToTop() {
    ::BringWindowToTop(FForm.Handle());
}
