// What the engine's tests script: a process world (the shared fake
// platform) that also answers forced exits, window messages, the cursor and
// the notification area, and a front end that records what the run shows
// it. Platform and front end write to one log, so a test sees the order.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/endseq.h"
#include "fake_platform.h"
#include "framework/error.h"
#include "inventory/inventory.h"

namespace doctest {
// Logs print line by line when a comparison fails.
template <> struct StringMaker<std::vector<std::string>> {
    static String convert(const std::vector<std::string>& lines) {
        std::string text = "{";
        for (const std::string& line : lines)
            text += "\n    \"" + line + "\"";
        return (text + "\n}").c_str();
    }
};
} // namespace doctest

namespace enginetest {

inline std::string Hex(const void* handle) {
    return HexKey(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(handle)));
}

inline std::string MessageName(UINT message) {
    switch (message) {
    case WM_CLOSE:
        return "WM_CLOSE";
    case WM_DESTROY:
        return "WM_DESTROY";
    case WM_NCDESTROY:
        return "WM_NCDESTROY";
    case WM_QUERYENDSESSION:
        return "WM_QUERYENDSESSION";
    case WM_ENDSESSION:
        return "WM_ENDSESSION";
    default:
        return std::to_string(message);
    }
}

// What the fake logs as a window is told that the session ends: the query,
// then, where every window of its program agreed, the end, each with the
// lParam of Windows 7 (ENDSESSION_CLOSEAPP) or of Windows 98
// (ENDSESSION_LOGOFF).
inline std::vector<std::string> TellsSessionEnds(ULONG_PTR window, bool nt = true) {
    const char* flags = nt ? "00000001" : "80000000";
    const auto key = static_cast<unsigned long>(window);
    return {Format("send %08lX WM_QUERYENDSESSION 0 %s", key, flags),
            Format("send %08lX WM_ENDSESSION 1 %s", key, flags)};
}

// The lines of several logs, one after the other.
inline std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// How a process meets a forced exit.
struct TExitScript {
    int TimeoutsFirst = 0; // waits that time out before the exit; -1: it never exits
    bool WaitFails = false;
    bool DuplicateFails = false;
    bool ThreadFails = false;
    bool TerminateFails = false;
    // The remote thread ends at once, but the process lives on.
    bool ThreadEndsAlone = false;
};

// What a window does with a close request at once.
enum class TOnClose { Ignore, DropWindow, EndProcess, Hide };

constexpr DWORD cNever = INFINITE;

// When the close request's handler returns (its answer reaches the sender
// at the sender's next pause), or shows a question first, which holds the
// handler until the user answers.
struct TCloseScript {
    DWORD AnswerAfter = 0; // ms; cNever: not within the test
    DWORD AsksAfter = cNever;
    // A question shown from the program's own queue after the handler has
    // returned, as toolkits do: ms after the answer; cNever: none.
    DWORD AsksAfterAnswer = cNever;
};

// What a window does when told that the session ends. Without a script it
// answers as DefWindowProc does: TRUE at once, and nothing more.
struct TSessionScript {
    DWORD AnswerAfter = 0; // WM_QUERYENDSESSION, ms; cNever: not within the test
    BOOL Agrees = TRUE;
    // A question shown from inside WM_QUERYENDSESSION, which holds the
    // answer until the user answers.
    DWORD AsksAfter = cNever;
    DWORD EndAnswerAfter = 0; // WM_ENDSESSION, ms; cNever: not within the test
    // The process ends this long after WM_ENDSESSION arrives; cNever: it
    // does not.
    DWORD EndsAfter = cNever;
    // On WM_ENDSESSION its windows go (it posts itself WM_QUIT), and the
    // process runs on.
    bool WindowsGo = false;
};

class TEngineFake : public TFakePlatform {
public:
    std::vector<std::string> Log;
    std::map<DWORD, TExitScript> Exits;
    std::map<HWND, TOnClose> OnClose;
    std::map<HWND, TCloseScript> CloseScripts;
    std::map<HWND, TSessionScript> SessionScripts;
    DWORD Clock = 0; // GetTickCount
    HWND TrayWnd = reinterpret_cast<HWND>(0x7770);
    RECT TrayRect{};
    bool TrayFound = true;
    POINT Cursor{300, 200};
    // Called as a wait on the process with that identifier begins.
    std::function<void(DWORD id)> OnWait;
    // Called as a pause (Sleep) begins.
    std::function<void(DWORD milliseconds)> OnSleep;
    // Called as a window is told that the session ends.
    std::function<void(HWND window, UINT message)> OnTell;
    // Handles of threads and duplicates still open.
    int EngineHandles() const { return static_cast<int>(FOwners.size()); }

    // The process ends: it and its windows leave the world.
    void End(DWORD id) {
        std::erase_if(Processes, [id](const TFakeProcess& p) { return p.Id == id; });
        std::erase_if(Windows, [id](const TFakeWindow& w) { return w.ProcessId == id; });
    }

    HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD id) override {
        HANDLE process = TFakePlatform::OpenProcess(access, inherit, id);
        if (process) FProcesses[process] = id;
        return process;
    }
    BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                         DWORD access, BOOL inherit, DWORD options) override {
        DWORD id = OwnerOf(source);
        Log.push_back(Format("duplicate %08lX %lX %d %lu", id, access, inherit, options));
        HANDLE self = GetCurrentProcess();
        if (sourceProcess != self || targetProcess != self || !id || Exits[id].DuplicateFails)
            return Fail(ERROR_ACCESS_DENIED);
        *target = NewEngineHandle(id);
        return TRUE;
    }
    HANDLE CreateRemoteThread(HANDLE process, SECURITY_ATTRIBUTES* security, SIZE_T stackSize,
                              LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                              DWORD* threadId) override {
        bool onDuplicate = FOwners.count(process) != 0;
        bool exits =
            reinterpret_cast<void*>(start) ==
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("Kernel32"), "ExitProcess"));
        Log.push_back(Format("thread %s %s %08lX %lu %lu", onDuplicate ? "dup" : "other",
                             exits ? "ExitProcess" : "elsewhere",
                             static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(param)),
                             static_cast<DWORD>(stackSize), flags));
        if (!onDuplicate || security || Exits[FOwners[process]].ThreadFails) {
            Fail(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (threadId) *threadId = 99;
        HANDLE thread = NewEngineHandle(FOwners[process]);
        FThreads.insert(thread);
        return thread;
    }
    BOOL TerminateProcess(HANDLE process, UINT exitCode) override {
        DWORD id = OwnerOf(process);
        Log.push_back(Format("terminate %08lX %u", id, exitCode));
        return id && !Exits[id].TerminateFails ? TRUE : Fail(ERROR_ACCESS_DENIED);
    }
    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override {
        bool onThread = FThreads.count(handle) != 0;
        DWORD id = OwnerOf(handle);
        // A look without waiting tells whether the process has gone and
        // moves nothing on.
        if (!milliseconds && !onThread) {
            Log.push_back(Format("poll %08lX", id));
            return id && Process(id) ? WAIT_TIMEOUT : WAIT_OBJECT_0;
        }
        Log.push_back(Format(onThread ? "wait thread %lu" : "wait %lu", milliseconds));
        if (OnWait) OnWait(id);
        if (!id || Exits[id].WaitFails) {
            Fail(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        TExitScript& script = Exits[id];
        if (script.ThreadEndsAlone) return onThread ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        if (script.TimeoutsFirst < 0) return WAIT_TIMEOUT;
        if (script.TimeoutsFirst > 0) {
            --script.TimeoutsFirst;
            return WAIT_TIMEOUT;
        }
        End(id);
        return WAIT_OBJECT_0;
    }
    BOOL CloseHandle(HANDLE handle) override {
        FThreads.erase(handle);
        if (FOwners.erase(handle)) return TRUE;
        FProcesses.erase(handle);
        return TFakePlatform::CloseHandle(handle);
    }

    int GetClassNameA(HWND window, LPSTR name, int count) override {
        const TFakeWindow* w = Window(window);
        if (!w || count <= 0) return 0;
        int length = std::min(static_cast<int>(w->ClassName.size()), count - 1);
        w->ClassName.copy(name, static_cast<size_t>(length));
        name[length] = '\0';
        return length;
    }
    BOOL SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags) override {
        bool asked = after == HWND_TOP && !x && !y && !cx && !cy &&
                     flags == (SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
        Log.push_back((asked ? "raise " : "raise-other ") + Hex(window));
        return TRUE;
    }
    LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                UINT timeout, PDWORD_PTR) override {
        bool bounded = !wParam && !lParam && flags == SMTO_ABORTIFHUNG && timeout == 30000;
        Log.push_back((bounded ? "send " : "send-other ") + Hex(window) + " " +
                      MessageName(message));
        const TFakeWindow* w = Window(window);
        if (!w || message != WM_CLOSE) return TRUE;
        DWORD id = w->ProcessId;
        switch (OnClose[window]) {
        case TOnClose::Ignore:
            break;
        case TOnClose::DropWindow:
            std::erase_if(Windows, [window](const TFakeWindow& x) { return x.Handle == window; });
            break;
        case TOnClose::EndProcess:
            End(id);
            break;
        case TOnClose::Hide:
            Window(window)->Visible = false;
            break;
        }
        return TRUE;
    }

    BOOL SendMessageCallbackA(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              SENDASYNCPROC callback, ULONG_PTR data) override {
        if (message == WM_QUERYENDSESSION || message == WM_ENDSESSION)
            return TellSession(window, message, wParam, lParam, callback, data);
        Log.push_back((!wParam && !lParam ? "send " : "send-other ") + Hex(window) + " " +
                      MessageName(message));
        const TFakeWindow* w = Window(window);
        if (!w) return FALSE;
        const TCloseScript script = CloseScripts[window];
        TRequest request{window, message, callback, data, cNever, cNever, script.AsksAfterAnswer};
        if (script.AsksAfter != cNever) request.AsksAt = Clock + script.AsksAfter;
        else if (script.AnswerAfter != cNever) request.AnswerAt = Clock + script.AnswerAfter;
        if (message == WM_CLOSE) {
            switch (OnClose[window]) {
            case TOnClose::Ignore:
                break;
            case TOnClose::DropWindow:
                std::erase_if(Windows,
                              [window](const TFakeWindow& x) { return x.Handle == window; });
                break;
            case TOnClose::EndProcess:
                End(w->ProcessId);
                break;
            case TOnClose::Hide:
                Window(window)->Visible = false;
                break;
            }
        }
        // An answer at once comes before the send returns, as it does from
        // a window of the sender's own thread.
        if (request.AnswerAt == Clock)
            Answer(request);
        else
            FRequests.push_back(request);
        return TRUE;
    }
    // Logged as "send HEXKEY WM_QUERYENDSESSION WPARAM LPARAM", LPARAM in
    // hexadecimal digits.
    BOOL TellSession(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                     SENDASYNCPROC callback, ULONG_PTR data) {
        Log.push_back(Format("send %s %s %lu %08lX", Hex(window).c_str(),
                             MessageName(message).c_str(), static_cast<unsigned long>(wParam),
                             static_cast<unsigned long>(lParam)));
        if (OnTell) OnTell(window, message);
        const TFakeWindow* w = Window(window);
        if (!w) return FALSE;
        const DWORD id = w->ProcessId;
        const TSessionScript script = SessionScripts[window];
        TRequest request{window, message, callback, data, cNever, cNever, cNever};
        if (message == WM_QUERYENDSESSION) {
            request.Result = script.Agrees;
            if (script.AsksAfter != cNever) request.AsksAt = Clock + script.AsksAfter;
            else if (script.AnswerAfter != cNever) request.AnswerAt = Clock + script.AnswerAfter;
        } else {
            if (script.EndAnswerAfter != cNever) request.AnswerAt = Clock + script.EndAnswerAfter;
            if (script.WindowsGo)
                std::erase_if(Windows, [id](const TFakeWindow& x) { return x.ProcessId == id; });
            if (script.EndsAfter == 0)
                End(id);
            else if (script.EndsAfter != cNever)
                At(Clock + script.EndsAfter, [this, id] { End(id); });
        }
        if (request.AnswerAt == Clock)
            Answer(request);
        else
            FRequests.push_back(request);
        return TRUE;
    }
    DWORD GetTickCount() override { return Clock; }
    // A front end's pause: time passes, and what is due happens.
    DWORD MsgWaitForMultipleObjects(DWORD, const HANDLE*, BOOL, DWORD milliseconds,
                                    DWORD) override {
        Advance(milliseconds);
        return WAIT_TIMEOUT;
    }
    // The question a window's program shows for a close request: a dialog of
    // the same thread, owned by it, with a handle of its own.
    static HWND QuestionOf(HWND window) {
        return reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(window) + 0x8000);
    }
    // The user answers the window's question: the question goes, the window
    // is enabled again, and the close request's handler returns now.
    void AnswerQuestion(HWND window) {
        std::erase_if(Windows, [&](const TFakeWindow& x) { return x.Handle == QuestionOf(window); });
        if (TFakeWindow* w = Window(window)) w->Enabled = true;
        for (TRequest& r : FRequests)
            if (r.Window == window) r.AnswerAt = Clock;
    }
    // The program shows the question a window's close request leads to: a
    // dialog owned by the window, which it disables.
    void ShowQuestion(HWND window) {
        TFakeWindow* w = Window(window);
        if (!w) return;
        TFakeWindow question = *w;
        question.Handle = QuestionOf(window);
        question.Owner = window;
        question.ClassName = "#32770";
        question.Enabled = true;
        question.Visible = true;
        w->Enabled = false;
        Windows.push_back(question);
    }
    // Something a program does once the clock has reached the time.
    void At(DWORD time, std::function<void()> action) {
        FEvents.push_back(TEvent{time, std::move(action)});
    }
    // Time passes up to the next answer or the end of the time; what is due
    // by then happens. Answers reach their callbacks, as a peek delivers them.
    void Advance(DWORD milliseconds) {
        DWORD until = Clock + milliseconds;
        for (const TRequest& r : FRequests)
            if (r.AnswerAt != cNever && r.AnswerAt < until) until = std::max(r.AnswerAt, Clock);
        Clock = until;
        for (TRequest& r : FRequests) {
            if (r.AsksAt <= Clock) {
                r.AsksAt = cNever;
                ShowQuestion(r.Window);
            }
        }
        std::vector<TEvent> events;
        std::erase_if(FEvents, [&](const TEvent& e) {
            if (e.Time > Clock) return false;
            events.push_back(e);
            return true;
        });
        for (const TEvent& e : events) e.Action();
        std::vector<TRequest> due;
        std::erase_if(FRequests, [&](const TRequest& r) {
            if (r.AnswerAt > Clock) return false;
            due.push_back(r);
            return true;
        });
        for (const TRequest& r : due) Answer(r);
    }
    BOOL SetForegroundWindow(HWND window) override {
        Log.push_back("foreground " + Hex(window));
        return TRUE;
    }

    BOOL GetCursorPos(POINT* point) override {
        *point = Cursor;
        return TRUE;
    }
    BOOL SetCursorPos(int x, int y) override {
        Cursor = POINT{x, y};
        Log.push_back(Format("cursor %d,%d", x, y));
        return TRUE;
    }
    void Sleep(DWORD milliseconds) override {
        Log.push_back(Format("sleep %lu", milliseconds));
        if (OnSleep) OnSleep(milliseconds);
    }
    BOOL GetWindowRect(HWND window, RECT* rect) override {
        if (!TrayFound || window != TrayWnd) return FALSE;
        *rect = TrayRect;
        return TRUE;
    }
    BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) override {
        Log.push_back(
            Format("invalidate %s %s %d", Hex(window).c_str(), rect ? "part" : "all", erase));
        return TRUE;
    }

    // The log entries that start with one of the prefixes, in order.
    std::vector<std::string> Only(std::initializer_list<const char*> prefixes) const {
        std::vector<std::string> kept;
        for (const std::string& line : Log)
            for (const char* prefix : prefixes)
                if (line.rfind(prefix, 0) == 0) {
                    kept.push_back(line);
                    break;
                }
        return kept;
    }
    int CountOf(const char* prefix) const { return static_cast<int>(Only({prefix}).size()); }

private:
    DWORD OwnerOf(HANDLE handle) const {
        if (auto it = FOwners.find(handle); it != FOwners.end()) return it->second;
        if (auto it = FProcesses.find(handle); it != FProcesses.end()) return it->second;
        return 0;
    }
    HANDLE NewEngineHandle(DWORD id) {
        auto handle = reinterpret_cast<HANDLE>(FNextEngineHandle);
        FNextEngineHandle += 4;
        FOwners[handle] = id;
        return handle;
    }

    struct TRequest {
        HWND Window;
        UINT Message;
        SENDASYNCPROC Callback;
        ULONG_PTR Data;
        DWORD AnswerAt, AsksAt; // clock times; cNever: not scheduled
        DWORD AsksAfterAnswer;
        LRESULT Result = 0;
    };
    std::vector<TRequest> FRequests; // close requests not answered yet
    struct TEvent {
        DWORD Time;
        std::function<void()> Action;
    };
    std::vector<TEvent> FEvents;

    void Answer(const TRequest& r) {
        if (r.AsksAfterAnswer != cNever)
            At(Clock + r.AsksAfterAnswer, [this, w = r.Window] { ShowQuestion(w); });
        r.Callback(r.Window, r.Message, r.Data, r.Result);
    }

    std::map<HANDLE, DWORD> FProcesses; // process handles from OpenProcess
    std::map<HANDLE, DWORD> FOwners;    // duplicates and threads, by their process
    std::set<HANDLE> FThreads;          // of those, the threads
    ULONG_PTR FNextEngineHandle = 0x9000;
};

// A front end that records what the run shows it; every call is logged.
class TFakeFront : public TEndFront {
public:
    struct TRow {
        TProcWinObj* Record;
        std::string Caption;
        int Image;
    };

    explicit TFakeFront(std::vector<std::string>& log) : FLog(log) {}

    bool Answer = true;
    int Asked = 0;
    const TEndRun* Run = nullptr;
    bool RunningWhenAsked = false;

    std::vector<TRow> Rows;
    int Selected = -1;
    bool Busy = false;
    bool StepIsDue = false;
    std::string Caption = "Vantrel";
    std::string Status;
    std::string DoneText;
    int Paints = 0; // PaintNow, ShowWaiting and Finished calls, kept out of the log
    int Pauses = 0; // likewise Pause calls, and the longest one
    DWORD LongestPause = 0;
    std::function<void(DWORD milliseconds)> OnPause;
    // Called once the run has listed its programs.
    std::function<void()> AfterListed;

    // The row of the program with that identifier.
    const TRow& RowOf(DWORD id) const {
        for (const TRow& row : Rows)
            if (row.Record->FProcessID == id) return row;
        throw TError(Format("no row for %lX", id));
    }

    void Listed(const TProgramInventory& programs) override {
        FLog.push_back("listed " + std::to_string(programs.Count()));
        Rows.clear();
        for (const auto& entry : programs)
            Rows.push_back(
                TRow{entry.Value.get(), RowCaption(entry.Value->FStatus), entry.Value->FStatus});
        if (AfterListed) AfterListed();
    }
    bool Confirm(const TProgramInventory& programs) override {
        int visible = 0;
        for (const auto& entry : programs) visible += entry.Value->FStatus == psVisible;
        FLog.push_back("ask " + std::to_string(visible));
        ++Asked;
        RunningWhenAsked = Run && Run->Running();
        return Answer;
    }
    void SetBusy(bool busy) override {
        Busy = busy;
        FLog.push_back(busy ? "busy" : "at rest");
    }
    void SetCaption(const std::string& caption) override {
        Caption = caption;
        FLog.push_back("caption " + caption);
    }
    void SetStatusText(const std::string& text) override {
        Status = text;
        FLog.push_back("status " + text);
    }
    void ShowProgram(int index) override {
        Selected = index;
        FLog.push_back("show " + std::to_string(index));
    }
    void ShowWaiting(int index, const std::string& text) override {
        ShowProgram(index);
        SetStatusText(text);
        ++Paints;
    }
    void ProgramChanged(int index, const TProcWinObj& program) override {
        Rows[index].Caption = RowCaption(program.FStatus);
        Rows[index].Image = program.FStatus;
        FLog.push_back("row " + std::to_string(index) + " " + Rows[index].Caption);
    }
    void RepaintList() override { FLog.push_back("repaint"); }
    void PaintNow() override { ++Paints; }
    void Pause(DWORD milliseconds) override {
        ++Pauses;
        LongestPause = std::max(LongestPause, milliseconds);
        if (OnPause) OnPause(milliseconds);
    }
    void StepDue() override {
        StepIsDue = true;
        FLog.push_back("step due");
    }
    void Finished(const std::string& summary) override {
        Status = DoneText = summary;
        ++Paints;
        FLog.push_back("done " + summary);
    }

private:
    std::vector<std::string>& FLog;
};

// Runs a test as the given family: the inventory takes its path from the
// fake's platform id, and the real detection is put back afterwards.
class TFamilyScope {
public:
    TFamilyScope(TFakePlatform& os, bool nt) {
        os.PlatformId = nt ? VER_PLATFORM_WIN32_NT : VER_PLATFORM_WIN32_WINDOWS;
        TPlatformScope scope(os);
        InitInventoryPlatform();
    }
    ~TFamilyScope() { InitInventoryPlatform(); }
    TFamilyScope(const TFamilyScope&) = delete;
    TFamilyScope& operator=(const TFamilyScope&) = delete;
};

// A scripted world with the run under test; the family scope is undone
// after the platform scope, so the real detection runs last.
struct TWorld {
    explicit TWorld(bool nt = true) : Family(Os, nt) {
        // Windows 7, or Windows 98.
        Os.MajorVersion = nt ? 6 : 4;
        Os.TrayRect = RECT{800, 740, 824, 770};
        Front.Run = &Run;
        Front.OnPause = [this](DWORD milliseconds) { Os.Advance(milliseconds); };
        Run.SetTrayWnd(Os.TrayWnd);
        Protect({"EXPLORER.EXE"});
    }

    // The names protected when the run lists.
    void Protect(std::initializer_list<const char*> names) {
        TProtection protection;
        for (const char* name : names) protection.Names.Add(name);
        Run.SetProtection(protection);
    }
    // The next phase, as the front end's timer would run it.
    void Step() {
        Front.StepIsDue = false;
        Run.Step();
    }

    // A program with its windows: each "vis", "hid" or "off" (visible but
    // disabled), with a class name after a colon where it matters.
    void Add(DWORD id, const std::string& path, std::initializer_list<const char*> windows,
             ULONG_PTR firstWindow) {
        Os.Processes.push_back(TFakeProcess{id, path});
        ULONG_PTR handle = firstWindow;
        for (std::string shape : windows) {
            TFakeWindow w;
            w.Handle = reinterpret_cast<HWND>(handle++);
            w.ProcessId = id;
            w.Visible = shape.rfind("hid", 0) != 0;
            w.Enabled = shape.rfind("off", 0) != 0;
            if (auto colon = shape.find(':'); colon != std::string::npos)
                w.ClassName = shape.substr(colon + 1);
            Os.Windows.push_back(w);
        }
    }

    TEngineFake Os;
    TFamilyScope Family;
    TFakeFront Front{Os.Log};
    TEndRun Run{Front};
    TPlatformScope Scope{Os};
};

} // namespace enginetest
