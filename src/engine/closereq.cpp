// A close request to one window and its wait. The request goes out without
// blocking, so that the wait can look at the program meanwhile: one that
// answers with a question ("Save changes?") holds unsaved work, and is left
// for the user instead of being waited for and then forced.
#include "engine/endseq.h"

#include <algorithm>

namespace {

// The longest a program may take to answer a close request, as the bounded
// sends of the rest of the sequence allow.
constexpr DWORD cCloseTimeout = 30000;
// How often a program that has not answered yet, or is in its grace, is
// looked at for a question.
constexpr DWORD cQuestionSlice = 250;
// How long after its answer a program that still shows a window may open
// its question before it is forced. Toolkits with a queue of their own
// answer the close request at once and ask from that queue a moment later:
// at once, after a repaint, after the document is looked over. The late
// askers seen took up to 1.5 s; a question later than this is not waited
// for.
constexpr DWORD cQuestionGrace = 2000;

// The request being awaited, and whether its answer has come. The answer to
// an earlier request (a question the user has answered since) comes late,
// through the same callback, and must not count for this one.
ULONG_PTR gLastRequest = 0;
ULONG_PTR gAwaited = 0;
bool gAnswered = false;

// Called on this thread while the wait takes its messages.
void CALLBACK CloseAnswered(HWND, UINT, ULONG_PTR request, LRESULT) {
    if (request == gAwaited) gAnswered = true;
}

struct TCollect {
    DWORD ProcessId;
    std::vector<HWND> Windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    auto& collect = *reinterpret_cast<TCollect*>(param);
    try {
        DWORD processId = 0;
        Platform().GetWindowThreadProcessId(window, &processId);
        if (processId == collect.ProcessId) collect.Windows.push_back(window);
        return TRUE;
    } catch (...) {
        // A list cut short can only make a window that was there before
        // look new: at worst a program is left for the user, never forced.
        return FALSE;
    }
}

// The process's top-level windows, of every thread, owned ones included: a
// question may come from any of them, and be owned by any window or none.
std::vector<HWND> ProcessWindows(DWORD processId) {
    TCollect collect{processId, {}};
    if (processId) Platform().EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&collect));
    return std::move(collect.Windows);
}

// A window the user can answer: shown, taking input, and its thread reading
// messages. Cloaked or on another desktop, it is still there to be answered.
bool Answerable(HWND window) {
    TPlatform& os = Platform();
    return os.IsWindowVisible(window) && os.IsWindowEnabled(window) && !os.IsHungAppWindow(window);
}

} // namespace

void TCloseWatch::Begin(DWORD processId) {
    if (ProcessId) return;
    ProcessId = processId;
    for (HWND window : ProcessWindows(processId))
        Before.push_back(TEarlier{window, Platform().IsWindowEnabled(window) != FALSE});
}

HWND TEndRun::FindQuestion(const TCloseWatch& watch, bool outstanding) {
    TPlatform& os = Platform();
    // Once answered, a question disables a window that was there: for a
    // program that is not asking this is the whole cost.
    if (!outstanding && std::none_of(watch.Before.begin(), watch.Before.end(), [&](auto& w) {
            return w.Enabled && os.IsWindow(w.Window) && !os.IsWindowEnabled(w.Window);
        }))
        return nullptr;
    for (HWND candidate : ProcessWindows(watch.ProcessId)) {
        const bool earlier = std::any_of(watch.Before.begin(), watch.Before.end(),
                                         [&](auto& w) { return w.Window == candidate; });
        if (!earlier && Answerable(candidate)) return candidate;
    }
    return nullptr;
}

HWND TEndRun::FindOpenDialog(const TProcWinObj& record) {
    TPlatform& os = Platform();
    for (const auto& entry : record.FWindows) {
        HWND window = entry.Value;
        HWND owner = os.GetWindow(window, GW_OWNER);
        if (!owner || !os.IsWindow(window) || os.IsWindowEnabled(owner)) continue;
        DWORD ownerProcess = 0;
        os.GetWindowThreadProcessId(owner, &ownerProcess);
        if (ownerProcess == record.FProcessID && Answerable(window)) return window;
    }
    return nullptr;
}

HWND TEndRun::RequestClose(HWND window, TCloseWatch& watch) {
    TPlatform& os = Platform();
    // What SMTO_ABORTIFHUNG does: a window that has stopped reading messages
    // is not asked, and costs no wait.
    if (os.IsHungAppWindow(window)) return nullptr;
    const bool look = !FForceProgramsThatAsk;
    // A question is a window that comes after the program's first request.
    DWORD processId = 0;
    os.GetWindowThreadProcessId(window, &processId);
    if (look) watch.Begin(processId);

    gAwaited = ++gLastRequest;
    gAnswered = false;
    HWND question = nullptr;
    if (os.SendMessageCallbackA(window, WM_CLOSE, 0, 0, CloseAnswered, gAwaited)) {
        const DWORD start = os.GetTickCount();
        bool gone = false;
        // A window of this thread answers before the send returns.
        while (!gAnswered) {
            const DWORD waited = os.GetTickCount() - start;
            if (waited >= cCloseTimeout) break;
            FFront.Pause(std::min(cQuestionSlice, cCloseTimeout - waited));
            // A window that has gone answers nothing more; its thread may
            // have ended without replying.
            if (gAnswered || (gone = !os.IsWindow(window))) break;
            // Nothing needs to be disabled yet: a box shown with no owner
            // from inside the handler disables no window.
            if (look && (question = FindQuestion(watch, true))) break;
        }
        if (gAnswered || gone) {
            watch.Answered = true;
            watch.AnsweredAt = os.GetTickCount();
        } else if (!question) {
            watch.TimedOut = true;
        }
    }
    gAwaited = 0;
    return question;
}

bool TEndRun::AwaitGrace(const TProcWinObj& record, HANDLE process) {
    TPlatform& os = Platform();
    const auto found = FWatches.find(&record);
    if (FForceProgramsThatAsk || found == FWatches.end() || !found->second.Answered) return false;
    const TCloseWatch& watch = found->second;
    // One that shows nothing any more is on its way out, not asking.
    const std::vector<HWND> windows = ProcessWindows(watch.ProcessId);
    if (std::none_of(windows.begin(), windows.end(), [&](HWND w) { return os.IsWindowVisible(w); }))
        return false;
    // The grace times of all programs run side by side from their answers:
    // the pause before this phase, and the exits of the programs before
    // this one, count towards it.
    for (;;) {
        const DWORD waited = os.GetTickCount() - watch.AnsweredAt;
        if (waited >= cQuestionGrace) break;
        FFront.Pause(std::min(cQuestionSlice, cQuestionGrace - waited));
        if (os.WaitForSingleObject(process, 0) == WAIT_OBJECT_0 || FindQuestion(watch, false))
            break;
    }
    return true;
}

bool TEndRun::AsksNow(TProcWinObj& record) {
    const auto found = FWatches.find(&record);
    if (FForceProgramsThatAsk || found == FWatches.end()) return false;
    // A request still unanswered is outstanding: any new window is taken for
    // a question, the side on which nothing is lost.
    const TCloseWatch& watch = found->second;
    record.FQuestion = FindQuestion(watch, watch.TimedOut);
    return record.FQuestion != nullptr;
}
