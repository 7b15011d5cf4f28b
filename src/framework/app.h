// The application object: title, executable name, help file, the message
// loop with its idle-time work (action updates, hint tracking), the
// application-wide cursor shape and the standard error box.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TForm;

using TNotifyEvent = std::function<void()>;

// Application-wide cursor shapes, by their class-library values.
enum TCursor : int {
    crDefault = 0,
    crHourGlass = -11,
};

// The text of the standard error box: the message with a full stop added,
// unless it is empty or already ends in one.
std::string ErrorBoxText(const std::string& message);

// A message box, its texts in the family's form (UTF-16 on the NT family).
int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags);

// The path with its extension replaced: the extension runs from the last "."
// after the last "\" or ":"; a path without one gets the new one appended.
std::string ChangeFileExt(std::string_view path, std::string_view extension);

class TApplication {
public:
    // Registers the window classes and the common controls.
    void Initialize();

    const std::string& Title() const { return FTitle; }
    void SetTitle(std::string title) { FTitle = std::move(title); }
    // Full path of the running executable.
    std::string ExeName() const;
    // The old-style help file (.HLP). Its compiled HTML sibling (.chm),
    // where present, is the one shown.
    const std::string& HelpFile() const { return FHelpFile; }
    void SetHelpFile(std::string path) { FHelpFile = std::move(path); }
    // The help file's contents page for the owner window: the .chm beside
    // the help file through the HTML Help viewer, else the .HLP through
    // the old viewer. Raises TError naming the missing file when neither is
    // there.
    void HelpContents(HWND owner);
    // Closes any HTML Help window, which must go before the viewer does.
    void CloseHelp();

    // The form whose closing ends the program.
    TForm* MainForm() const { return FMainForm; }
    void SetMainForm(TForm* form) { FMainForm = form; }

    // Shows the main form and runs the message loop until Terminate.
    void Run();
    void Terminate() { ::PostQuitMessage(0); }
    // Handles one queued message; false when the queue was empty.
    // Sets quit when the message was WM_QUIT (and leaves it for the caller).
    bool ProcessMessage(bool& quit);
    // The work done whenever the queue runs empty.
    void Idle();
    // Runs work on a thread of its own and handles this thread's messages
    // until it is done, so that the windows paint and answer meanwhile: for
    // work that may wait on the outside world (a file on a share that does
    // not answer). A quit that comes meanwhile is left for the outer loop.
    // Work must touch no window; what it throws is thrown here.
    void RunAside(const std::function<void()>& work);

    // The shape every window of the program shows while it is not crDefault.
    int Cursor() const { return FCursor; }
    void SetCursor(int cursor);

    // The hint of the control under the mouse (or of a highlighted menu
    // item); OnHint runs whenever it changes.
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& hint);
    TNotifyEvent OnHint;

    // Shows the exception being handled in the standard error box. Call
    // only from inside a catch block.
    void HandleException();
    // Where the box goes: a test replaces it so that no box ever pops up.
    std::function<void(const std::string& text)> OnShowError;
    // Runs f, showing what it throws; for every Windows callback boundary.
    template <class F> void Guard(F&& f) noexcept {
        try {
            f();
        } catch (...) {
            HandleException();
        }
    }

    // Forms announce themselves so that idle work and keys reach them.
    void AddForm(TForm* form);
    void RemoveForm(TForm* form);
    TForm* FormOf(HWND window) const;

private:
    void ShowError(const std::string& message);
    void TrackHint();

    std::string FTitle;
    std::string FHelpFile;
    TForm* FMainForm = nullptr;
    int FCursor = crDefault;
    std::string FHint;
    std::vector<TForm*> FForms;
};

extern TApplication Application;

// The hourglass for the life of the scope, for work that keeps the user
// waiting; the default shape comes back on every path.
class TBusyCursor {
public:
    TBusyCursor() { Application.SetCursor(crHourGlass); }
    ~TBusyCursor() { Application.SetCursor(crDefault); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};
