// What became of each program of an end run: the settling of outcomes as
// the phases find them, the last look a script's run takes, and the result
// each front end shows.
#include <unordered_set>
#include <utility>

#include "engine/endseq.h"
#include "inventory/inventory.h"

namespace {

// How often the programs are looked at while Settle waits for them.
constexpr DWORD cSettlePoll = 100;

} // namespace

const char cReasonRunStopped[] = "the run stopped before this program was ended";

bool TEndRun::Unsettled(const TProcWinObj& record) {
    return record.FStatus == psHidden || record.FStatus == psVisible;
}

bool TEndRun::LeftForUser(const TProcWinObj& record) {
    return record.FQuestion != nullptr || record.FRefused;
}

int FinalStatus(const TProcWinObj& record, bool stillRuns) {
    if (!TEndRun::Unsettled(record) && record.FStatus != psFailed) return record.FStatus;
    if (stillRuns) return psFailed;
    const bool closed = TEndRun::LeftForUser(record) || record.FReason == cReasonWindowsClosed ||
                        record.FReason == cReasonUnchecked;
    return closed ? psClosed : psTerminated;
}

void TEndRun::Settle(DWORD milliseconds) {
    TPlatform& os = Platform();
    auto waiting = [this](int i) {
        const TProcWinObj* record = FPrograms.Value(i).get();
        return record && FListed[i] != psProtected && record->FStatus == psFailed;
    };
    auto anyRuns = [&] {
        for (int i = 0; i < FPrograms.Count(); ++i)
            if (waiting(i) && StillRuns(*FPrograms.Value(i))) return true;
        return false;
    };
    const DWORD start = os.GetTickCount();
    while (anyRuns() && os.GetTickCount() - start < milliseconds)
        FFront.Pause(cSettlePoll);
    for (int i = 0; i < FPrograms.Count(); ++i)
        if (waiting(i) && !StillRuns(*FPrograms.Value(i)))
            RecordOutcome(*FPrograms.Value(i), FinalStatus(*FPrograms.Value(i), false));
}

TOutcome TEndRun::Outcome(int index) const {
    return EndOutcome(*FPrograms.Value(index), ListedStatus(index));
}

TOutcome EndOutcome(const TProcWinObj& record, int listedStatus) {
    const int status = record.FStatus;
    if (status == psProtected || listedStatus == psProtected)
        return {RowCaption(status), "", false};
    switch (status) {
    case psClosed:
    case psTerminated:
        return {RowCaption(status), "", false};
    case psFailed:
    case psOutOfReach:
    case psRestarted:
        return {RowCaption(status), StatusText(record, 0), true};
    default:
        return {RowCaption(psFailed), cReasonRunStopped, true};
    }
}

bool TEndRun::AnySurvivor() const {
    for (int i = 0; i < FPrograms.Count(); ++i)
        if (FPrograms.Value(i) && Outcome(i).Survived) return true;
    return false;
}

// A program left for the user refused to end when told the session ends,
// or was asked and answered with a question, or was never asked: its dialog
// was open before its turn came.
std::string TEndRun::LeftReason(const TProcWinObj& record) const {
    if (!LeftForUser(record)) return {};
    if (record.FRefused) return cReasonRefused;
    return FWatches.count(&record) || FSessions.count(&record) ? cReasonQuestion
                                                               : cReasonDialogOpen;
}

std::string TEndRun::UnsettledReason(const TProcWinObj& record) const {
    std::string reason = LeftReason(record);
    // Neither forced nor left for its user: it could not be checked.
    return reason.empty() ? cReasonUnchecked : reason;
}

// A process still listed under the same identifier survives; one that
// runs on without a top-level window is no longer listed and so has gone.
// The identifier may since have been handed to a new process (the
// installer the user has just started): only the same executable counts.
bool TEndRun::Survives(const TProcWinObj& record) const {
    const TProgramInventory& survivors = FSurvivors;
    const int index = survivors.IndexOf(HexKey(record.FProcessID));
    if (index < 0) return false;
    const TProcWinObj* survivor = survivors.Value(index).get();
    return survivor && survivor->FExePath == record.FExePath &&
           (!record.FCreated || !survivor->FCreated || survivor->FCreated == record.FCreated);
}

void TEndRun::ListSurvivors(TProgramInventory* windowless) {
    TProgramInventory& survivors = FSurvivors;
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
void TEndRun::SettleMissing(TProcWinObj& record) {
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
void TEndRun::SettleGone(TProcWinObj& record) {
    if (!Unsettled(record) && record.FStatus != psFailed) return;
    if (Survives(record) || StillRuns(record)) return;
    RecordOutcome(record, FinalStatus(record, false));
}

// A program the run has ended whose executable runs again, in a process
// that was not running when the run began, came back: something restarts
// it. Each new process answers for one program.
void TEndRun::FindRestarted(TProgramInventory& programs,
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

void TEndRun::RecordOutcome(TProcWinObj& record, int status, std::string reason) {
    record.SetStatus(status, std::move(reason));
    FFront.ProgramChanged(record.FRow, record);
}
