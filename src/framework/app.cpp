#include "framework/app.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>

#include "framework/comctl.h"
#include "framework/controls.h"
#include "framework/error.h"
#include "framework/forms.h"
#include "platform/platform.h"
#include "platform/text.h"

TApplication Application;

namespace {

const char cHelpViewerMissing[] = "Unable to show %s: the HTML Help viewer (hhctrl.ocx) is missing";
const char cHelpFileMissing[] = "Help file not found: %s";

// HtmlHelp's commands; htmlhelp.h is not in every mingw-w64.
const UINT cHhDisplayToc = 0x0001;
const UINT cHhCloseAll = 0x0012;
// HtmlHelpA or HtmlHelpW, whichever the family takes text in.
using THtmlHelpA = HWND(WINAPI*)(HWND caller, const void* file, UINT command, DWORD_PTR data);

// Bound by name on first use and kept: the viewer's windows live in this
// process and run its code until they close. Systems before the HTML Help
// viewer have no hhctrl.ocx.
THtmlHelpA HtmlHelpFunction(bool load) {
    static THtmlHelpA function = nullptr;
    static bool tried = false;
    if (!tried && load) {
        tried = true;
        if (HMODULE module = LoadSystemLibrary("hhctrl.ocx"))
            function = reinterpret_cast<THtmlHelpA>(
                reinterpret_cast<void*>(::GetProcAddress(module, WideCalls() ? "HtmlHelpW"
                                                                             : "HtmlHelpA")));
    }
    return function;
}

bool FileExists(const std::string& path) {
    DWORD attributes = WideCalls()
                           ? WIDE_FN("kernel32.dll", GetFileAttributesW)(WideText(path).c_str())
                           : ::GetFileAttributesA(AnsiText(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

std::string ChangeFileExt(std::string_view path, std::string_view extension) {
    size_t dot = path.find_last_of(".\\:");
    size_t end = (dot != std::string_view::npos && path[dot] == '.') ? dot : path.size();
    std::string result(path.substr(0, end));
    result += extension;
    return result;
}

std::string ErrorBoxText(const std::string& message) {
    if (message.empty() || message.back() == '.') return message;
    return message + ".";
}

int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
    if (WideCalls())
        return WIDE_FN("user32.dll", MessageBoxW)(owner, WideText(text).c_str(),
                                                  WideText(caption).c_str(), flags);
    return ::MessageBoxA(owner, AnsiText(text).c_str(), AnsiText(caption).c_str(), flags);
}

void TApplication::Initialize() {
    // The list view and the status bar live in comctl32. The Ex form is
    // missing from the first comctl32 of the 9x family.
    InitCommonControlsBound();
}

std::string TApplication::ExeName() const {
    if (WideCalls()) {
        wchar_t path[MAX_PATH];
        DWORD length = WIDE_FN("kernel32.dll", GetModuleFileNameW)(nullptr, path, MAX_PATH);
        return Utf8Text(path, length);
    }
    char path[MAX_PATH];
    DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return TextFromAnsi(std::string_view(path, length));
}

void TApplication::HelpContents(HWND owner) {
    std::string chm = ChangeFileExt(FHelpFile, ".chm");
    bool haveHlp = !FHelpFile.empty() && FileExists(FHelpFile);
    if (FileExists(chm)) {
        if (THtmlHelpA htmlHelp = HtmlHelpFunction(true)) {
            htmlHelp(owner, TSystemText(chm).Pointer(), cHhDisplayToc, 0);
            return;
        }
        if (!haveHlp) throw TError(Format(cHelpViewerMissing, chm.c_str()));
    }
    if (!haveHlp) throw TError(Format(cHelpFileMissing, chm.c_str()));
    ::WinHelpA(owner, AnsiText(FHelpFile).c_str(), HELP_FINDER, 0);
}

void TApplication::CloseHelp() {
    if (THtmlHelpA htmlHelp = HtmlHelpFunction(false)) htmlHelp(nullptr, nullptr, cHhCloseAll, 0);
}

void TApplication::Run() {
    if (FMainForm && !FMainForm->Visible()) FMainForm->Show();
    for (;;) {
        bool quit = false;
        if (!ProcessMessage(quit)) {
            Idle();
            ::WaitMessage();
        }
        if (quit) {
            CloseHelp();
            return;
        }
    }
}

bool TApplication::ProcessMessage(bool& quit) {
    MSG msg;
    // The NT family's windows are Unicode windows: taken and handed on in
    // UTF-16, a typed character outside the code page arrives as typed.
    const bool wide = WideCalls();
    if (!(wide ? WIDE_FN("user32.dll", PeekMessageW)(&msg, nullptr, 0, 0, PM_REMOVE)
               : ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)))
        return false;
    if (msg.message == WM_QUIT) {
        quit = true;
        return true;
    }
    TForm* form = FormOf(msg.hwnd);
    if (form && form->PreTranslate(msg)) return true;
    ::TranslateMessage(&msg);
    if (wide)
        WIDE_FN("user32.dll", DispatchMessageW)(&msg);
    else
        ::DispatchMessageA(&msg);
    return true;
}

namespace {

struct TAside {
    const std::function<void()>& Work;
    std::exception_ptr Error;
};

DWORD WINAPI RunAsideThread(LPVOID param) {
    auto& aside = *static_cast<TAside*>(param);
    try {
        aside.Work();
    } catch (...) {
        aside.Error = std::current_exception();
    }
    return 0;
}

} // namespace

void TApplication::RunAside(const std::function<void()>& work) {
    TAside aside{work, nullptr};
    DWORD id = 0;
    HANDLE thread = ::CreateThread(nullptr, 0, RunAsideThread, &aside, 0, &id);
    if (!thread) {
        work(); // no thread to be had: here, as before
        return;
    }
    bool quit = false;
    for (;;) {
        const DWORD woken = ::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) break;
        if (woken == WAIT_FAILED) {
            ::WaitForSingleObject(thread, INFINITE);
            break;
        }
        while (ProcessMessage(quit)) {
        }
    }
    ::CloseHandle(thread);
    if (quit) ::PostQuitMessage(0);
    if (aside.Error) std::rethrow_exception(aside.Error);
}

void TApplication::Idle() {
    Guard([&] {
        for (TForm* form : std::vector<TForm*>(FForms))
            if (form->Visible()) form->UpdateActions();
        TrackHint();
    });
}

void TApplication::TrackHint() {
    POINT point;
    ::GetCursorPos(&point);
    HWND window = ::WindowFromPoint(point);
    DWORD pid = 0;
    if (window) ::GetWindowThreadProcessId(window, &pid);
    TControl* control = nullptr;
    // Only this program's windows have hints; an unwrapped child (the list
    // view's header) counts as its parent.
    for (HWND w = pid == ::GetCurrentProcessId() ? window : nullptr; w && !control;
         w = ::GetParent(w))
        control = TControl::FromHandle(w);
    // A control without a hint shows its parent's; a form ends the search.
    std::string hint;
    for (TControl* c = control; c; c = c->Parent()) {
        if (!c->Hint().empty()) {
            hint = c->Hint();
            break;
        }
        if (dynamic_cast<TForm*>(c)) break;
    }
    SetHint(hint);
}

void TApplication::SetHint(const std::string& hint) {
    if (hint == FHint) return;
    FHint = hint;
    if (OnHint) OnHint();
}

void TApplication::SetCursor(int cursor) {
    FCursor = cursor;
    // Change it at once; WM_SETCURSOR keeps it afterwards.
    ::SetCursor(::LoadCursorA(nullptr, cursor == crHourGlass ? IDC_WAIT : IDC_ARROW));
}

void TApplication::HandleException() {
    try {
        throw;
    } catch (const TError& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("Unexpected error");
    }
}

void TApplication::ShowError(const std::string& message) {
    std::string text = ErrorBoxText(message);
    if (OnShowError) {
        OnShowError(text);
        return;
    }
    HWND owner = ::GetActiveWindow();
    ShowMessageBox(owner, text, FTitle, MB_OK | MB_ICONERROR);
}

void TApplication::AddForm(TForm* form) { FForms.push_back(form); }

void TApplication::RemoveForm(TForm* form) {
    FForms.erase(std::remove(FForms.begin(), FForms.end(), form), FForms.end());
    if (FMainForm == form) FMainForm = nullptr;
}

TForm* TApplication::FormOf(HWND window) const {
    if (!window) return nullptr;
    // GetAncestor is missing from the oldest systems of both families.
    HWND root = window;
    while (::GetWindowLongA(root, GWL_STYLE) & WS_CHILD) root = ::GetParent(root);
    for (TForm* form : FForms)
        if (form->Handle() == root) return form;
    return nullptr;
}
