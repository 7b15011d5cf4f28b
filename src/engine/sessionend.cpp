// Telling the programs about to be forced that the session ends, as Windows
// itself tells every program before it closes it: when the user signs out
// or shuts down, and when its restart machinery closes programs for an
// installer. Programs built for it save their work and quit on their own;
// one that refuses has something to finish, and is left for its user.
#include "engine/endseq.h"

#include <algorithm>
#include <unordered_map>

#include "inventory/inventory.h"

namespace {

// What the system's restart machinery tells a program it closes so that
// its files can be replaced (Vista and later). Not every SDK's headers
// define it (Wine's do not).
constexpr LPARAM cEndSessionCloseApp = 0x00000001;
// The user signs out: the session ends, the machine goes on.
constexpr LPARAM cEndSessionLogoff = static_cast<LPARAM>(0x80000000);

// How long a program's windows together may take to answer one of the two
// messages: the system's own time before it counts a program as not
// responding when the session ends.
constexpr DWORD cSessionTimeout = 5000;

// The messages awaited, by request number. An answer that comes after its
// wait has ended (the user answered a question since) finds none.
std::unordered_map<ULONG_PTR, TSessionEnd*> gAwaited;
ULONG_PTR gLastRequest = 0;

// Called on this thread while the wait takes its messages; it only finds
// and writes, so nothing can be thrown across the system's frame.
void CALLBACK SessionAnswered(HWND, UINT, ULONG_PTR request, LRESULT result) {
    const auto found = gAwaited.find(request);
    if (found == gAwaited.end()) return;
    found->second->Answered = true;
    found->second->Result = result;
}

void Forget(TSessionEnd& session) {
    if (session.Request) gAwaited.erase(session.Request);
    session.Request = 0;
    session.Answered = false;
}

void MarkTold(TSessionEnd& session) {
    session.State = TSessionEnd::seTold;
    session.Watch.Answered = true;
    session.Watch.AnsweredAt = Platform().GetTickCount();
}

} // namespace

LPARAM SessionEndFlags() {
    // Before Vista the flag means nothing, and a program that finds no flag
    // it knows takes the message for the machine shutting down, which some
    // answer with what they do only then. The end of the user's session is
    // the nearest meaning those systems know: save, quit, and the machine
    // goes on.
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (IsWinNT && Platform().GetVersionExA(&info) && info.dwMajorVersion >= 6)
        return cEndSessionCloseApp;
    return cEndSessionLogoff;
}

bool TEndRun::Told(const TProcWinObj& record) const {
    const auto found = FSessions.find(&record);
    return found != FSessions.end() && found->second.State == TSessionEnd::seTold;
}

void TEndRun::TellSessionEnds(std::vector<TOpenedProgram>& opened) {
    TPlatform& os = Platform();
    FSessionFlags = SessionEndFlags();
    std::vector<TSessionEnd*> sessions;
    // Whatever comes after the wait, an error included, is answered to no
    // one: the sessions may be gone by then.
    struct TForgetAll {
        std::vector<TSessionEnd*>& Sessions;
        ~TForgetAll() {
            for (TSessionEnd* session : Sessions)
                Forget(*session);
        }
    } forgetAll{sessions};
    for (TOpenedProgram& program : opened) {
        TProcWinObj& record = *program.Record;
        // One that has ended since it was opened has nothing more to hear.
        if (os.WaitForSingleObject(program.Process.Get(), 0) == WAIT_OBJECT_0) continue;
        // Its windows now, hidden ones too: they are the ones told, and a
        // window that is not among them is new.
        const std::vector<HWND> windows = ProcessWindows(record.FProcessID);
        // One that has asked since its close request is left with its
        // question: nothing more is sent to it.
        const auto close = FWatches.find(&record);
        if (!FForceProgramsThatAsk && close != FWatches.end() &&
            (record.FQuestion = FindQuestion(close->second, close->second.TimedOut, windows)))
            continue;
        TSessionEnd& session = FSessions[&record];
        session.Record = &record;
        session.Watch.Begin(record.FProcessID, windows);
        sessions.push_back(&session);
    }
    const DWORD start = os.GetTickCount();
    for (TSessionEnd* session : sessions) {
        session->StageAt = session->LookedAt = start;
        SendSessionMessage(*session);
    }
    int shown = -1;
    for (;;) {
        const TSessionEnd* first = nullptr;
        DWORD pause = cQuestionSlice;
        for (TSessionEnd* session : sessions) {
            AdvanceSession(*session);
            if (!session->InProgress()) continue;
            if (!first) first = session;
            const DWORD spent = os.GetTickCount() - session->StageAt;
            pause = std::min(pause, spent < cSessionTimeout ? cSessionTimeout - spent : 1);
        }
        if (!first) break;
        // The wait may last seconds: show whom it is for.
        if (first->Record->FRow != shown) {
            shown = first->Record->FRow;
            FFront.ShowWaiting(shown, first->Record->FExePath);
        }
        FFront.Pause(std::max<DWORD>(pause, 1));
    }
}

void TEndRun::SendSessionMessage(TSessionEnd& session) {
    TPlatform& os = Platform();
    const bool asking = session.State == TSessionEnd::seAsking;
    const std::vector<TCloseWatch::TEarlier>& windows = session.Watch.Before;
    for (; session.Next < windows.size(); ++session.Next) {
        const HWND window = windows[session.Next].Window;
        if (!os.IsWindow(window)) continue;
        // The bound is the program's, whatever number of windows it has.
        if (os.GetTickCount() - session.StageAt >= cSessionTimeout) {
            if (!asking) break;
            session.State = TSessionEnd::seNoAnswer;
            session.Watch.TimedOut = true;
            return;
        }
        // What SMTO_ABORTIFHUNG does: a window that has stopped reading
        // messages is not asked, and its program is not answering. One
        // whose program has agreed already is passed over.
        if (os.IsHungAppWindow(window)) {
            if (!asking) continue;
            session.State = TSessionEnd::seNoAnswer;
            return;
        }
        const ULONG_PTR request = ++gLastRequest;
        gAwaited[request] = &session;
        session.Request = request;
        if (os.SendMessageCallbackA(window, asking ? WM_QUERYENDSESSION : WM_ENDSESSION,
                                    asking ? 0 : TRUE, FSessionFlags, SessionAnswered, request))
            return;
        Forget(session);
        // Gone meanwhile, it has nothing more to hear; otherwise the system
        // would not let the program be told.
        if (!os.IsWindow(window) || !asking) continue;
        session.State = TSessionEnd::seNoAnswer;
        return;
    }
    if (asking) {
        // Every window agreed: now each is told, in the same order.
        session.State = TSessionEnd::seEnding;
        session.Next = 0;
        session.StageAt = os.GetTickCount();
        SendSessionMessage(session);
        return;
    }
    MarkTold(session);
}

void TEndRun::AdvanceSession(TSessionEnd& session) {
    TPlatform& os = Platform();
    while (session.InProgress()) {
        const HWND window = session.Watch.Before[session.Next].Window;
        const bool asking = session.State == TSessionEnd::seAsking;
        if (session.Answered) {
            const bool agreed = session.Result != FALSE;
            Forget(session);
            // A window destroyed before it answered is answered for with 0:
            // it objects to nothing.
            if (asking && !agreed && os.IsWindow(window)) {
                session.State = TSessionEnd::seRefused;
                // Forcing it is the user's choice; otherwise it has work to
                // finish, and is left for the user as one that asks.
                if (!FForceProgramsThatAsk) session.Record->FRefused = true;
                return;
            }
            ++session.Next;
            SendSessionMessage(session);
            continue;
        }
        // A window that has gone answers nothing more; its thread may have
        // ended without replying.
        if (!os.IsWindow(window)) {
            Forget(session);
            ++session.Next;
            SendSessionMessage(session);
            continue;
        }
        const DWORD now = os.GetTickCount();
        if (now - session.StageAt >= cSessionTimeout) {
            Forget(session);
            if (asking) {
                // Its handler may still run, about to ask: the last look
                // before it is forced takes any new window for a question.
                session.State = TSessionEnd::seNoAnswer;
                session.Watch.TimedOut = true;
            } else {
                // Agreed, and still busy with the news: it has its grace
                // from now.
                MarkTold(session);
            }
            return;
        }
        // Many programs ask "Save changes?" right there, holding their
        // answer until the user has answered: a box owned by nothing,
        // disabling nothing, counts.
        if (asking && !FForceProgramsThatAsk && now - session.LookedAt >= cQuestionSlice) {
            session.LookedAt = now;
            if (HWND question = FindQuestion(session.Watch, true)) {
                Forget(session);
                session.State = TSessionEnd::seAsks;
                session.Record->FQuestion = question;
            }
        }
        return;
    }
}

void TEndRun::AwaitSessionGraces(const std::vector<TOpenedProgram>& opened) {
    TPlatform& os = Platform();
    auto ended = [&](const TOpenedProgram& program) {
        return os.WaitForSingleObject(program.Process.Get(), 0) == WAIT_OBJECT_0;
    };
    int shown = -1;
    for (;;) {
        const DWORD now = os.GetTickCount();
        const TProcWinObj* first = nullptr;
        DWORD left = 0;
        for (const TOpenedProgram& program : opened) {
            if (!Told(*program.Record)) continue;
            const DWORD since = now - FSessions.at(program.Record).Watch.AnsweredAt;
            if (since >= cQuestionGrace || ended(program)) continue;
            if (!first) first = program.Record;
            left = std::max(left, cQuestionGrace - since);
        }
        if (!first) break;
        if (first->FRow != shown) {
            shown = first->FRow;
            FFront.ShowWaiting(shown, first->FExePath);
        }
        FFront.Pause(std::min(left, cQuestionSlice));
    }
    // Nothing has been forced yet: whatever has ended did so by itself.
    for (const TOpenedProgram& program : opened)
        if (Unsettled(*program.Record) && !LeftForUser(*program.Record) && ended(program))
            RecordOutcome(*program.Record, psClosed);
}
