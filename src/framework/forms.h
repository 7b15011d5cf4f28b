// Forms: top-level windows laid out in pixels at 96 DPI on the button face,
// in Arial -13, and scaled to the DPI of their monitor; with the shortcuts
// of their actions, keyboard navigation, timers, popup menus and modal
// showing.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "framework/actions.h"
#include "framework/components.h"
#include "framework/controls.h"

enum TFormBorder {
    bsSizeable, // a main window: caption, system menu, minimize and maximize
    bsDialog,   // a fixed-size dialog frame with a close box only
};

class TForm : public TControl {
public:
    // Makes the window, hidden. Name is the component name (the settings
    // file keys a form's placement by it).
    TForm(std::string name, TFormBorder border, TForm* owner = nullptr);
    ~TForm() override;

    const std::string& Name() const { return FName; }
    std::string Caption() const { return Text(); }
    void SetCaption(const std::string& caption) { SetText(caption); }
    // Sizes at 96 DPI, kept at every DPI the form moves to.
    void SetClientSize(int width, int height);
    void SetMinSize(int width, int height);

    int Dpi() const override { return FDpi; }
    // Lays the form and all its controls out at the DPI: what a move to a
    // monitor of that DPI does before the form takes the size the system
    // suggests. OnDpiChanged then lets the form reload what it chose by DPI.
    void ScaleTo(int dpi);
    TNotifyEvent OnDpiChanged;
    // Runs place, which sets the window's rectangle for the monitor it goes
    // to (SetWindowPlacement): a change of DPI on the way lays the form out
    // anew but keeps that rectangle instead of the one the system suggests.
    void Place(const TNotifyEvent& place);
    // Lays the form out at its owner's DPI, the DPI of the monitor the owner
    // stands on, and centres it on the owner, kept on that monitor's work
    // area. A form without an owner is centred on the primary monitor's.
    void CenterOnOwner();
    void Show();
    void Close() { ::PostMessageA(FHandle, WM_CLOSE, 0, 0); }

    // The actions whose shortcuts work anywhere in the form and which are
    // updated whenever the application falls idle.
    void AddAction(TAction& action) { FActions.push_back(&action); }
    const std::vector<TAction*>& Actions() const { return FActions; }
    void UpdateActions();
    void AddTimer(TTimer& timer) { FTimers.push_back(&timer); }
    void AddPopupMenu(TPopupMenu& menu) { FMenus.push_back(&menu); }

    // Shows the form modally over the main form; returns the modal result.
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result) { FModalResult = result; }

    // Keys the form takes before the focused control: the actions'
    // shortcuts, Enter and Esc, Tab. True when the key was used.
    bool PreTranslate(MSG& msg);

    TNotifyEvent OnActivate; // once, when the form is first activated
    TNotifyEvent OnClose;    // when the user or Close asks it to close

protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    bool ExecuteShortCut(WORD shortCut);
    bool DialogKey(WPARAM key);
    void ContextMenu(HWND window, LPARAM position);
    void MenuHint(UINT id);
    TButton* FindButton(bool wantDefault, TControl& within) const;

    std::string FName;
    TForm* FOwner;
    std::vector<TAction*> FActions;
    std::vector<TTimer*> FTimers;
    std::vector<TPopupMenu*> FMenus;
    HWND FFocus = nullptr;
    int FDpi = cDesignDpi;
    bool FPlacing = false;
    SIZE FClientSize{0, 0}; // at 96 DPI; none for a form sized by its bounds
    SIZE FMinSize{0, 0};
    bool FActivated = false;
    bool FModal = false;
    int FModalResult = mrNone;
};
