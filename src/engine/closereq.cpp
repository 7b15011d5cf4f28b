// A close request to one window and its wait. The request goes out without
// blocking, so that the wait can look at the program meanwhile: one that
// answers with a question ("Save changes?") holds unsaved work, and is left
// for the user instead of being waited for and then forced.
#include "engine/endseq.h"

#include <algorithm>
#include <string_view>

namespace {

// The longest a program may take to answer a close request, as the bounded
// sends of the rest of the sequence allow.
constexpr DWORD cCloseTimeout = 30000;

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

// A window the user can answer: shown, taking input, and its thread reading
// messages. Cloaked or on another desktop, it is still there to be answered.
bool Answerable(HWND window) {
    TPlatform& os = Platform();
    return os.IsWindowVisible(window) && os.IsWindowEnabled(window) && !os.IsHungAppWindow(window);
}

// A dialog by its looks: the system's dialog class (every MessageBox), or
// the modal dialog frame with a caption that toolkits give their own
// boxes. A splash or a tooltip has neither.
bool LooksLikeDialog(HWND window) {
    TPlatform& os = Platform();
    char name[8] = {};
    if (os.GetClassNameA(window, name, sizeof name) == 6 && std::string_view(name) == "#32770")
        return true;
    const DWORD style = static_cast<DWORD>(os.GetWindowLongA(window, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(os.GetWindowLongA(window, GWL_EXSTYLE));
    return (exStyle & WS_EX_DLGMODALFRAME) && (style & WS_CAPTION) == WS_CAPTION;
}

} // namespace

std::vector<HWND> ProcessWindows(DWORD processId) {
    TCollect collect{processId, {}};
    if (processId) Platform().EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&collect));
    return std::move(collect.Windows);
}

bool TCloseWatch::Spent() const {
    return Requested && Platform().GetTickCount() - FirstRequestAt >= cCloseTimeout;
}

void TCloseWatch::Begin(DWORD processId) {
    if (!ProcessId) Begin(processId, ProcessWindows(processId));
}

void TCloseWatch::Begin(DWORD processId, const std::vector<HWND>& windows) {
    if (ProcessId) return;
    ProcessId = processId;
    for (HWND window : windows)
        Before.push_back(TEarlier{window, Platform().IsWindowEnabled(window) != FALSE});
}

HWND TEndRun::FindQuestion(const TCloseWatch& watch, bool outstanding) {
    return FindQuestion(watch, outstanding, ProcessWindows(watch.ProcessId));
}

HWND TEndRun::FindQuestion(const TCloseWatch& watch, bool outstanding,
                           const std::vector<HWND>& windows) {
    TPlatform& os = Platform();
    // Once answered, a modal question of the program's own disables a
    // window that was there; a box shown from a toolkit's queue with no
    // owner disables nothing, but is a dialog.
    const bool disabled =
        !outstanding && std::any_of(watch.Before.begin(), watch.Before.end(), [&](auto& w) {
            return w.Enabled && os.IsWindow(w.Window) && !os.IsWindowEnabled(w.Window);
        });
    for (HWND candidate : windows) {
        const bool earlier = std::any_of(watch.Before.begin(), watch.Before.end(),
                                         [&](auto& w) { return w.Window == candidate; });
        if (earlier || !Answerable(candidate)) continue;
        if (outstanding || disabled || LooksLikeDialog(candidate)) return candidate;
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

    // The program's requests share the bound from its first: one with many
    // windows that each answer just inside it holds the run no longer.
    if (!watch.Requested) {
        watch.Requested = true;
        watch.FirstRequestAt = os.GetTickCount();
    }
    if (watch.Spent()) return nullptr;
    gAwaited = ++gLastRequest;
    gAnswered = false;
    HWND question = nullptr;
    if (os.SendMessageCallbackA(window, WM_CLOSE, 0, 0, CloseAnswered, gAwaited)) {
        bool gone = false;
        // A window of this thread answers before the send returns.
        while (!gAnswered) {
            const DWORD waited = os.GetTickCount() - watch.FirstRequestAt;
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
    const auto close = FWatches.find(&record);
    const auto session = FSessions.find(&record);
    if (FForceProgramsThatAsk || (close == FWatches.end() && session == FSessions.end()))
        return false;
    // A request still unanswered is outstanding: any new window is taken for
    // a question, the side on which nothing is lost. Against the windows
    // before the close request, a question since; against those before the
    // session's messages, one opened while the query was outstanding.
    const std::vector<HWND> windows = ProcessWindows(record.FProcessID);
    HWND question = nullptr;
    if (close != FWatches.end())
        question = FindQuestion(close->second, close->second.TimedOut, windows);
    if (!question && session != FSessions.end())
        question = FindQuestion(session->second.Watch, session->second.Watch.TimedOut, windows);
    record.FQuestion = question;
    return question != nullptr;
}
