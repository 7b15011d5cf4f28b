// The three phases of the end sequence. Each runs to its end on the
// user-interface thread; the one-shot timer, enabled as a phase's last
// step, is the only way from one phase to the next.
#include "engine/endseq.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "inventory/inventory.h"
#include "platform/bitness.h"

namespace {

const char cCaptionClosing[] = "Vantrel - closing programs ...";
const char cCaptionTerminating[] = "Vantrel - terminating programs ...";
const char cCaptionAnalyzing[] = "Vantrel - analyzing results ...";
const char cCaptionDone[] = "Vantrel - done";
const char cCaptionRest[] = "Vantrel";

// A window whose thread has stopped reading messages makes the send return
// at once; any other window gets 30 s to answer.
constexpr UINT cMessageTimeout = 30000;
// Parks the cursor on the notification area before the first exit is
// awaited.
constexpr DWORD cParkPause = 100;

void SendBounded(HWND window, UINT message) {
    DWORD_PTR reply = 0;
    Platform().SendMessageTimeoutA(window, message, 0, 0, SMTO_ABORTIFHUNG, cMessageTimeout,
                                   &reply);
}

bool CanBeClosed(HWND window) {
    TPlatform& os = Platform();
    return os.IsWindow(window) && os.IsWindowVisible(window) && os.IsWindowEnabled(window);
}

// Raises the window without waiting for its program: BringWindowToTop
// waits for the window's thread, forever when that thread hangs.
void RaiseWithoutWaiting(HWND window) {
    Platform().SetWindowPos(window, HWND_TOP, 0, 0, 0, 0,
                            SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
}

// An Explorer that can no longer be opened counts as the other bitness: the
// standard close request is safe for both.
bool IsExplorerOfOwnBitness(const TProcWinObj& record) {
    TKernelHandle process(Platform().OpenProcess(cProcessAllAccess, FALSE, record.FProcessID));
    return process && IsOwnBitness(process.Get());
}

bool Unsettled(const TProcWinObj& record) {
    return record.FStatus == psHidden || record.FStatus == psVisible;
}

// A program that answered its close request with a question: neither asked
// again nor forced.
bool LeftForUser(const TProcWinObj& record) {
    return record.FQuestion != nullptr;
}

} // namespace

int FinalStatus(const TProcWinObj& record, bool stillRuns) {
    if (!Unsettled(record) && record.FStatus != psFailed) return record.FStatus;
    if (stillRuns) return psFailed;
    const bool closed = LeftForUser(record) || record.FReason == cReasonWindowsClosed ||
                        record.FReason == cReasonUnchecked;
    return closed ? psClosed : psTerminated;
}

void TEndSequence::Start() {
    FPhase = 0;
    EndStep();
}

void TEndSequence::TimerTick() {
    FView.EnableTimer(false);
    EndStep();
}

void TEndSequence::EndStep() {
    FInStep = true;
    try {
        switch (FPhase) {
        case 0:
            ClosePhase();
            break;
        case 1:
            TerminatePhase();
            break;
        case 2:
            AnalysePhase();
            break;
        default:
            break;
        }
    } catch (...) {
        FInStep = false;
        HandBack();
        throw;
    }
    FInStep = false;
}

void TEndSequence::ClosePhase() {
    POINT cursor;
    if (Platform().GetCursorPos(&cursor)) FCursorPos = cursor;
    FView.RefreshList();

    TStringList& visibleApps = FView.VisibleApps();
    bool& noConfirm = FView.NoConfirm();
    if (!visibleApps.Empty() && !noConfirm) {
        const int answer = FView.AskConfirm(visibleApps);
        if (answer == cfYesDontAsk)
            noConfirm = true;
        else if (answer != cfYes)
            return;
    }

    FView.Survivors().Clear();
    FWatches.clear();
    // What ran when the run began: a process started later that runs a
    // program the run has ended is that program come back.
    std::vector<DWORD> running;
    FStartListed = RunningProcessIds(running);
    FStartIds = std::unordered_set<DWORD>(running.begin(), running.end());
    FView.EnableButtons(false);
    FView.SetHourGlass(true);
    FView.SetCaption(cCaptionClosing);

    const int rowCount = FView.RowCount();
    for (int row = 0; row < rowCount; ++row) {
        TProcWinObj* record = FView.RowRecord(row);
        if (!record) continue;
        if (record->NameIs(cExplorerName)) CloseFolderWindows(row, *record);
        if (record->FStatus == psVisible) CloseVisibleWindows(row, *record);
    }
    FView.PaintNow();

    ++FPhase;
    FView.EnableTimer(true);
}

// Explorer itself is always protected and stays; of its windows only the
// folder windows are closed, each told first that it is being destroyed.
// An Explorer of the other bitness gets the standard close request alone:
// a window that has freed its data on WM_NCDESTROY and then gets WM_CLOSE
// can take the whole shell down.
void TEndSequence::CloseFolderWindows(int row, const TProcWinObj& record) {
    const bool destroyFirst = IsExplorerOfOwnBitness(record);
    for (const auto& window : record.FWindows) {
        HWND w = window.Value;
        if (!CanBeClosed(w) || !IsFolderWindow(w)) continue;
        FView.ShowRow(row);
        FView.SetStatusText(record.FExePath);
        FView.PaintBeforeWait();
        if (destroyFirst) {
            SendBounded(w, WM_DESTROY);
            SendBounded(w, WM_NCDESTROY);
        }
        SendBounded(w, WM_CLOSE);
    }
}

void TEndSequence::CloseVisibleWindows(int row, TProcWinObj& record) {
    // A dialog already open (a question from an earlier run, the program's
    // Options) is left for the user too: a close request to the dialog
    // itself would cancel it, and the program would then be forced.
    if (!FForceProgramsThatAsk && (record.FQuestion = FindOpenDialog(record))) return;
    TCloseWatch& watch = FWatches[&record];
    for (const auto& window : record.FWindows) {
        HWND w = window.Value;
        if (!CanBeClosed(w)) continue;
        FView.ShowRow(row);
        // On top, so that a question the program asks before closing is seen.
        RaiseWithoutWaiting(w);
        FView.SetStatusText(record.FExePath);
        // The program may take its time to answer, up to 30 s when it is
        // slow to save; show which one is waited for.
        FView.PaintBeforeWait();
        // A program that asks is left for the user: a second request would
        // pile a second question onto the first.
        if ((record.FQuestion = RequestClose(w, watch))) return;
        // A handler that has not returned may still be saving, or about to
        // ask: another request to the same program would run inside it.
        if (watch.TimedOut) return;
    }
}

void TEndSequence::TerminatePhase() {
    TPlatform& os = Platform();
    FView.SetCaption(cCaptionTerminating);
    ListSurvivors();

    TProgramInventory& programs = FView.Programs();
    for (auto& entry : programs)
        if (entry.Value) SettleMissing(*entry.Value);
    FView.RepaintList();

    FTrayRect = RECT{};
    RECT tray;
    if (os.GetWindowRect(FTrayWnd, &tray)) FTrayRect = tray;
    os.SetCursorPos(FTrayRect.left, TrayMiddle());
    os.Sleep(cParkPause);

    std::vector<TOpenedProgram> opened = OpenProgramsToForce();
    // A process that is not the program listed is a new one: never forced,
    // and the program listed has ended. One that cannot be checked is not
    // forced either, and counts as running.
    for (const TSetAside& other : KeepSamePrograms(opened)) {
        if (other.State == rsEnded)
            RecordOutcome(*other.Record, psClosed);
        else
            RecordOutcome(*other.Record, psFailed, cReasonUnchecked);
    }
    auto next = opened.begin();
    for (int i = 0; i < programs.Count(); ++i) {
        FView.ShowRow(i);
        TProcWinObj* record = programs.Value(i).get();
        if (next == opened.end() || next->Record != record) continue;
        TKernelHandle process = std::move(next->Process);
        ++next;
        FView.SetStatusText(record->FExePath);
        // The grace, then the exit, are awaited for up to 2 s and 5.5 s.
        FView.PaintBeforeWait();
        const bool graced = AwaitGrace(*record, process.Get());
        if (os.WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0) {
            // It closed after its answer, untouched; one that an earlier
            // exit took along is settled by phase 2.
            if (graced) RecordOutcome(*record, psClosed);
            continue;
        }
        if (AsksNow(*record)) continue;
        std::string reason;
        const bool exited = ForceExit(std::move(process), &reason);
        RecordOutcome(*record, exited ? psTerminated : psFailed, std::move(reason));
    }
    FView.PaintNow();

    ++FPhase;
    FView.EnableTimer(true);
}

// Every program to be forced is opened before any is forced. The handles
// pin the identifiers, so one look (a whole process snapshot on the 9x
// family) tells which processes are still the programs listed: an
// identifier that a program gave up after the listing may have passed to a
// process started since, such as the installer the user has just run.
std::vector<TOpenedProgram> TEndSequence::OpenProgramsToForce() {
    TPlatform& os = Platform();
    std::vector<TOpenedProgram> opened;
    for (auto& entry : FView.Programs()) {
        TProcWinObj* record = entry.Value.get();
        // A program left for the user is not forced.
        if (!record || !Unsettled(*record) || LeftForUser(*record)) continue;
        TKernelHandle process(os.OpenProcess(cProcessAllAccess, FALSE, record->FProcessID));
        if (process) {
            opened.push_back(TOpenedProgram{std::move(process), record});
            continue;
        }
        // A process that has gone since is settled by phase 2.
        const DWORD error = os.GetLastError();
        if (error != ERROR_INVALID_PARAMETER)
            RecordOutcome(*record, psFailed, RefusedReason("OpenProcess", error));
    }
    return opened;
}

void TEndSequence::AnalysePhase() {
    FView.SetCaption(cCaptionAnalyzing);
    TProgramInventory windowless;
    ListSurvivors(&windowless);

    TProgramInventory& programs = FView.Programs();
    for (auto& entry : programs)
        if (entry.Value) SettleGone(*entry.Value);
    for (auto& entry : programs)
        if (entry.Value && Unsettled(*entry.Value))
            RecordOutcome(*entry.Value, psFailed, UnsettledReason(*entry.Value));
    // A process is new only against a list of what ran before, and only a
    // list of what runs now can show it.
    if (FStartListed && FSurvivorsListed)
        FindRestarted(programs, {&FView.Survivors(), &windowless});

    SweepTray();
    Platform().SetCursorPos(FCursorPos.x, FCursorPos.y);
    FView.BringToTop();
    ShowOpenQuestion();
    FView.SetCaption(cCaptionDone);
    FView.SetHourGlass(false);
    FView.EnableButtons(true);
    FPhase = 0;
    FView.SetDoneText(SummaryText(programs));
    FView.PaintNow();
}

// A program left for the user was asked and answered with a question, or
// was never asked: its dialog was open before its turn came.
std::string TEndSequence::LeftReason(const TProcWinObj& record) const {
    if (!LeftForUser(record)) return {};
    return FWatches.count(&record) ? cReasonQuestion : cReasonDialogOpen;
}

std::string TEndSequence::UnsettledReason(const TProcWinObj& record) const {
    std::string reason = LeftReason(record);
    // Neither forced nor left for its user: it could not be checked.
    return reason.empty() ? cReasonUnchecked : reason;
}

void TEndSequence::ShowOpenQuestion() {
    TPlatform& os = Platform();
    for (auto& entry : FView.Programs()) {
        const TProcWinObj* record = entry.Value.get();
        if (!record || !LeftForUser(*record) || record->FStatus != psFailed) continue;
        HWND question = record->FQuestion;
        if (!os.IsWindow(question) || !os.IsWindowVisible(question)) continue;
        RaiseWithoutWaiting(question);
        // Activation reaches another program's thread as a message, which
        // this call does not wait for.
        os.SetForegroundWindow(question);
        return;
    }
}

void TEndSequence::HandBack() {
    FView.EnableTimer(false);
    FView.SetHourGlass(false);
    Platform().SetCursorPos(FCursorPos.x, FCursorPos.y);
    FView.EnableButtons(true);
    FView.SetCaption(cCaptionRest);
    FView.SetStatusText("");
    FPhase = 0;
}

void TEndSequence::Abandon() {
    // The cursor may be parked on the notification area for phase 1.
    if (FPhase != 0) Platform().SetCursorPos(FCursorPos.x, FCursorPos.y);
    FPhase = 0;
}

// A process still listed under the same identifier survives; one that
// runs on without a top-level window is no longer listed and so has gone.
// The identifier may since have been handed to a new process (the
// installer the user has just started): only the same executable counts.
bool TEndSequence::Survives(const TProcWinObj& record) const {
    const TProgramInventory& survivors = FView.Survivors();
    const int index = survivors.IndexOf(HexKey(record.FProcessID));
    if (index < 0) return false;
    const TProcWinObj* survivor = survivors.Value(index).get();
    return survivor && survivor->FExePath == record.FExePath &&
           (!record.FCreated || !survivor->FCreated || survivor->FCreated == record.FCreated);
}

void TEndSequence::ListSurvivors(TProgramInventory* windowless) {
    TProgramInventory& survivors = FView.Survivors();
    try {
        BuildInventory(survivors, windowless);
        FSurvivorsListed = true;
    } catch (const TNoProcessList&) {
        // Each program is then looked at on its own (RunState), and what
        // the system cannot tell counts as running. Any other error stops
        // the run.
        survivors.Clear();
        if (windowless) windowless->Clear();
        FSurvivorsListed = false;
    }
}

// Phase 1, for a program missing from the inventory taken again: gone only
// when its process has ended. One that runs on without a window may be
// saving its work: it is not forced, and phase 2 looks at it again.
void TEndSequence::SettleMissing(TProcWinObj& record) {
    if (record.FStatus == psOutOfReach || Survives(record)) return;
    switch (RunState(record)) {
    case rsEnded:
        RecordOutcome(record, psClosed);
        break;
    case rsRuns:
        if (Unsettled(record)) RecordOutcome(record, psFailed, cReasonWindowsClosed);
        break;
    case rsUnknown:
        // Not forced: it cannot be told from a process started since.
        if (Unsettled(record)) RecordOutcome(record, psFailed, cReasonUnchecked);
        break;
    }
}

// Phase 2, for a program without an outcome or with a failed one: a
// program whose process has ended by now is no survivor. One that lost its
// windows and then ended closed, as did one left for the user (the answer
// closed it); any other was ended by the run.
void TEndSequence::SettleGone(TProcWinObj& record) {
    if (!Unsettled(record) && record.FStatus != psFailed) return;
    if (Survives(record) || StillRuns(record)) return;
    RecordOutcome(record, FinalStatus(record, false));
}

// A program the run has ended whose executable runs again, in a process
// that was not running when the run began, came back: something restarts
// it. Each new process answers for one program.
void TEndSequence::FindRestarted(TProgramInventory& programs,
                                 std::initializer_list<const TProgramInventory*> now) {
    std::unordered_set<DWORD> claimed;
    auto newProcessOf = [&](const std::string& path) -> DWORD {
        for (const TProgramInventory* inventory : now)
            for (const auto& entry : *inventory) {
                const TProcWinObj* process = entry.Value.get();
                if (process && process->FExePath == path &&
                    !FStartIds.count(process->FProcessID) &&
                    claimed.insert(process->FProcessID).second)
                    return process->FProcessID;
            }
        return 0;
    };
    for (auto& entry : programs) {
        TProcWinObj* record = entry.Value.get();
        if (!record || record->FExePath.empty() ||
            (record->FStatus != psClosed && record->FStatus != psTerminated))
            continue;
        if (DWORD newId = newProcessOf(record->FExePath))
            RecordOutcome(*record, psRestarted, RestartedReason(newId));
    }
}

void TEndSequence::RecordOutcome(TProcWinObj& record, int status, std::string reason) {
    record.SetStatus(status, std::move(reason));
    FView.SetRowState(record.FRow, RowCaption(status), status);
}
