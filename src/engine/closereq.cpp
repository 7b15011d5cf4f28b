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
// How often a program that has not answered yet is looked at for a question.
constexpr DWORD cQuestionSlice = 250;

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

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    try {
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
        return TRUE;
    } catch (...) {
        // A list cut short can only make a window that was there before
        // look new: at worst a program is left for the user, never forced.
        return FALSE;
    }
}

// The thread's top-level windows, owned ones included.
std::vector<HWND> ThreadWindows(DWORD threadId) {
    std::vector<HWND> windows;
    if (threadId)
        Platform().EnumThreadWindows(threadId, CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

} // namespace

HWND TEndSequence::FindQuestion(HWND window, const std::vector<HWND>& before) {
    TPlatform& os = Platform();
    // A question disables the window it belongs to: for a program that asks
    // nothing this first test is the whole cost.
    if (!os.IsWindow(window) || os.IsWindowEnabled(window)) return nullptr;
    // A thread that reads no messages can take no answer.
    if (os.IsHungAppWindow(window)) return nullptr;
    for (HWND candidate : ThreadWindows(os.GetWindowThreadProcessId(window, nullptr))) {
        if (std::find(before.begin(), before.end(), candidate) != before.end()) continue;
        if (os.GetWindow(candidate, GW_OWNER) == window && os.IsWindowVisible(candidate) &&
            os.IsWindowEnabled(candidate))
            return candidate;
    }
    return nullptr;
}

HWND TEndSequence::RequestClose(HWND window) {
    TPlatform& os = Platform();
    // What SMTO_ABORTIFHUNG does: a window that has stopped reading messages
    // is not asked, and costs no wait.
    if (os.IsHungAppWindow(window)) return nullptr;
    const bool watch = !FForceProgramsThatAsk;
    // A question is a window that comes after the request.
    std::vector<HWND> before;
    if (watch) before = ThreadWindows(os.GetWindowThreadProcessId(window, nullptr));

    gAwaited = ++gLastRequest;
    gAnswered = false;
    HWND question = nullptr;
    if (os.SendMessageCallbackA(window, WM_CLOSE, 0, 0, CloseAnswered, gAwaited)) {
        const DWORD start = os.GetTickCount();
        // A window of this thread answers before the send returns.
        while (!gAnswered) {
            const DWORD waited = os.GetTickCount() - start;
            if (waited >= cCloseTimeout) break;
            FView.Pause(std::min(cQuestionSlice, cCloseTimeout - waited));
            // A window that has gone answers nothing more; its thread may
            // have ended without replying.
            if (gAnswered || !os.IsWindow(window)) break;
            if (watch && (question = FindQuestion(window, before))) break;
        }
    }
    gAwaited = 0;
    return question;
}
