// The three phases of an end run. Each runs to its end on the
// user-interface thread; the front end's call of Step, which a phase asks
// for as its last step, is the only way from one phase to the next.
#include "engine/endseq.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/startagain.h"
#include "inventory/inventory.h"
#include "platform/bitness.h"

namespace {

const char cCaptionClosing[] = "Vantrel - closing programs ...";
const char cCaptionTerminating[] = "Vantrel - terminating programs ...";
const char cCaptionAnalyzing[] = "Vantrel - analyzing results ...";
const char cCaptionDone[] = "Vantrel - done";
const char cCaptionRest[] = "Vantrel";

// Between two phases, as the main window's one-shot timer waits.
constexpr DWORD cStepPause = 500;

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

} // namespace

void TEndRun::Start() {
    FPhase = 0;
    FDone = false;
    RunPhase();
}

void TEndRun::RunToEnd() {
    TPlatform& os = Platform();
    Start();
    while (Running()) {
        const DWORD start = os.GetTickCount();
        for (DWORD waited = 0; waited < cStepPause; waited = os.GetTickCount() - start)
            FFront.Pause(cStepPause - waited);
        Step();
    }
}

void TEndRun::Step() {
    // Phase 0 runs from Start alone: a late tick starts no second run.
    if (FPhase != 0) RunPhase();
}

void TEndRun::RunPhase() {
    FInStep = true;
    try {
        switch (FPhase) {
        case 0:
            Phase0();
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

void TEndRun::Phase0() {
    POINT cursor;
    if (Platform().GetCursorPos(&cursor)) FCursorPos = cursor;
    FSurvivors.Clear();
    FWatches.clear();
    FSessions.clear();
    FListed.clear();
    try {
        ListPrograms(FPrograms, FProtection);
    } catch (...) {
        // A listing cut short is no result.
        FPrograms.Clear();
        throw;
    }
    RecordListed();
    FFront.Listed(FPrograms);
    if (FConfirm && AnyVisible() && !FFront.Confirm(FPrograms)) return;
    ClosePhase();
}

void TEndRun::RecordListed() {
    for (int i = 0; i < FPrograms.Count(); ++i) {
        TProcWinObj* record = FPrograms.Value(i).get();
        if (record) record->FRow = i;
        FListed.push_back(record ? record->FStatus : psHidden);
    }
}

bool TEndRun::AnyVisible() const {
    for (const auto& entry : FPrograms)
        if (entry.Value && entry.Value->FStatus == psVisible) return true;
    return false;
}

void TEndRun::ClosePhase() {
    // What ran when the run began: a process started later that runs a
    // program the run has ended is that program come back.
    std::vector<DWORD> running;
    FStartListed = RunningProcessIds(running);
    FStartIds = std::unordered_set<DWORD>(running.begin(), running.end());
    FFront.SetBusy(true);
    FFront.SetCaption(cCaptionClosing);
    ReadStartInfos();

    for (int i = 0; i < FPrograms.Count(); ++i) {
        TProcWinObj* record = FPrograms.Value(i).get();
        if (!record) continue;
        if (record->NameIs(cExplorerName)) CloseFolderWindows(i, *record);
        if (record->FStatus == psVisible) CloseVisibleWindows(i, *record);
    }
    FFront.PaintNow();

    ++FPhase;
    FFront.StepDue();
}

void TEndRun::ReadStartInfos() {
    // Who started whom, from one look at the system's process list.
    const std::unordered_map<DWORD, DWORD> parents = ParentProcessIds();
    for (auto& entry : FPrograms) {
        TProcWinObj* record = entry.Value.get();
        if (!record || (record->FStatus != psVisible && record->FStatus != psHidden)) continue;
        record->FStart = ReadStartInfo(record->FProcessID, record->FExePath);
        const auto parent = parents.find(record->FProcessID);
        if (parent != parents.end()) record->FStart.ParentId = parent->second;
        ReadRestartRegistration(record->FProcessID, record->FStart);
    }
}

namespace {

bool Ended(const TProcWinObj& record) {
    return record.FStatus == psClosed || record.FStatus == psTerminated ||
           record.FStatus == psRestarted;
}

// Whether the program was started by another program the run ended, as
// the run tells a process from a later one with the same identifier: by
// its creation time, which the parent's cannot be later than.
bool StartedByEnded(const TProcWinObj& record,
                    const std::unordered_map<DWORD, const TProcWinObj*>& ended) {
    const auto found = ended.find(record.FStart.ParentId);
    if (!record.FStart.ParentId || found == ended.end() || found->second == &record) return false;
    const TProcWinObj& parent = *found->second;
    return !parent.FCreated || !record.FCreated || parent.FCreated <= record.FCreated;
}

} // namespace

TStartAgain TEndRun::StartAgain() const {
    std::unordered_map<DWORD, const TProcWinObj*> ended;
    for (const auto& entry : FPrograms)
        if (entry.Value && Ended(*entry.Value))
            ended.emplace(entry.Value->FProcessID, entry.Value.get());
    const bool systemElevates = SystemElevates();
    const TRights self = OwnRights();
    TStartAgain result;
    for (int i = 0; i < FPrograms.Count(); ++i) {
        const TProcWinObj* record = FPrograms.Value(i).get();
        // Only a full path can be started again as the same program: the 9x
        // family may list a bare file name.
        if (!record || record->FStart.Read == srNotRead || !IsFullPath(record->FStart.Path))
            continue;
        if (record->FStatus != psClosed && record->FStatus != psTerminated) continue;
        // A helper process comes back with the program that started it.
        if (StartedByEnded(*record, ended)) continue;
        if (ChooseStartRoute(systemElevates, self, record->FStart.Rights) == srtLeftOut) {
            ++result.LeftOutForRights;
            continue;
        }
        TStartInfo program = record->FStart;
        program.HadVisibleWindow = ListedStatus(i) == psVisible;
        result.Programs.push_back(std::move(program));
    }
    return result;
}

// Explorer itself is always protected and stays; of its windows only the
// folder windows are closed, each told first that it is being destroyed.
// An Explorer of the other bitness gets the standard close request alone:
// a window that has freed its data on WM_NCDESTROY and then gets WM_CLOSE
// can take the whole shell down.
void TEndRun::CloseFolderWindows(int index, const TProcWinObj& record) {
    const bool destroyFirst = IsExplorerOfOwnBitness(record);
    for (const auto& window : record.FWindows) {
        HWND w = window.Value;
        if (!CanBeClosed(w) || !IsFolderWindow(w)) continue;
        FFront.ShowWaiting(index, record.FExePath);
        if (destroyFirst) {
            SendBounded(w, WM_DESTROY);
            SendBounded(w, WM_NCDESTROY);
        }
        SendBounded(w, WM_CLOSE);
    }
}

void TEndRun::CloseVisibleWindows(int index, TProcWinObj& record) {
    // A dialog already open (a question from an earlier run, the program's
    // Options) is left for the user too: a close request to the dialog
    // itself would cancel it, and the program would then be forced.
    if (!FForceProgramsThatAsk && (record.FQuestion = FindOpenDialog(record))) return;
    TCloseWatch& watch = FWatches[&record];
    for (const auto& window : record.FWindows) {
        HWND w = window.Value;
        if (!CanBeClosed(w)) continue;
        // Its windows share one bound: a program whose windows each answer
        // just inside it is not waited for once per window.
        if (watch.Spent()) return;
        // On top, so that a question the program asks before closing is seen.
        RaiseWithoutWaiting(w);
        // The program may take its time to answer, up to 30 s when it is
        // slow to save; show which one is waited for.
        FFront.ShowWaiting(index, record.FExePath);
        // A program that asks is left for the user: a second request would
        // pile a second question onto the first.
        if ((record.FQuestion = RequestClose(w, watch))) return;
        // A handler that has not returned may still be saving, or about to
        // ask: another request to the same program would run inside it.
        if (watch.TimedOut) return;
    }
}

void TEndRun::TerminatePhase() {
    TPlatform& os = Platform();
    FFront.SetCaption(cCaptionTerminating);
    ListSurvivors();

    TProgramInventory& programs = FPrograms;
    for (auto& entry : programs)
        if (entry.Value) SettleMissing(*entry.Value);
    FFront.RepaintList();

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
    // Each is told the session ends, as Windows itself tells it, before any
    // is forced; those that agreed are given their grace to end.
    TellSessionEnds(opened);
    AwaitSessionGraces(opened);
    auto next = opened.begin();
    for (int i = 0; i < programs.Count(); ++i) {
        TProcWinObj* record = programs.Value(i).get();
        if (next == opened.end() || next->Record != record) {
            FFront.ShowProgram(i);
            continue;
        }
        TKernelHandle process = std::move(next->Process);
        ++next;
        // Closed in its grace, or left for the user: it refused, or asked
        // when it was told.
        if (!Unsettled(*record) || LeftForUser(*record)) {
            FFront.ShowProgram(i);
            continue;
        }
        // The grace, then the exit, are awaited for up to 2 s and 5.5 s.
        FFront.ShowWaiting(i, record->FExePath);
        // One told that the session ends has had its grace, which came
        // after the close request's.
        const bool graced = !Told(*record) && AwaitGrace(*record, process.Get());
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
    FFront.PaintNow();

    ++FPhase;
    FFront.StepDue();
}

// Every program to be forced is opened before any is forced. The handles
// pin the identifiers, so one look (a whole process snapshot on the 9x
// family) tells which processes are still the programs listed: an
// identifier that a program gave up after the listing may have passed to a
// process started since, such as the installer the user has just run.
std::vector<TOpenedProgram> TEndRun::OpenProgramsToForce() {
    TPlatform& os = Platform();
    std::vector<TOpenedProgram> opened;
    for (auto& entry : FPrograms) {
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

void TEndRun::AnalysePhase() {
    FFront.SetCaption(cCaptionAnalyzing);
    TProgramInventory windowless;
    ListSurvivors(&windowless);

    TProgramInventory& programs = FPrograms;
    for (auto& entry : programs)
        if (entry.Value) SettleGone(*entry.Value);
    for (auto& entry : programs)
        if (entry.Value && Unsettled(*entry.Value))
            RecordOutcome(*entry.Value, psFailed, UnsettledReason(*entry.Value));
    // A process is new only against a list of what ran before, and only a
    // list of what runs now can show it.
    if (FStartListed && FSurvivorsListed) FindRestarted(programs, {&FSurvivors, &windowless});

    SweepTray();
    Platform().SetCursorPos(FCursorPos.x, FCursorPos.y);
    FFront.SetCaption(cCaptionDone);
    FFront.SetBusy(false);
    FPhase = 0;
    FDone = true;
    FFront.Finished(SummaryText(programs));
    // After the front end has come to the top, so that the question is on
    // top of it.
    ShowOpenQuestion();
}

HWND TEndRun::FindTrayWnd() {
    TPlatform& os = Platform();
    // Without a taskbar the second search runs among the top-level windows
    // and normally finds nothing.
    HWND taskbar = os.FindWindowExA(os.GetDesktopWindow(), nullptr, "Shell_TrayWnd", nullptr);
    return os.FindWindowExA(taskbar, nullptr, "TrayNotifyWnd", nullptr);
}

void TEndRun::ShowOpenQuestion() {
    TPlatform& os = Platform();
    for (auto& entry : FPrograms) {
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

void TEndRun::HandBack() {
    FFront.SetBusy(false);
    Platform().SetCursorPos(FCursorPos.x, FCursorPos.y);
    FFront.SetCaption(cCaptionRest);
    FFront.SetStatusText("");
    FPhase = 0;
}

void TEndRun::Abandon() {
    // The cursor may be parked on the notification area for phase 1.
    if (FPhase != 0) Platform().SetCursorPos(FCursorPos.x, FCursorPos.y);
    FPhase = 0;
}
