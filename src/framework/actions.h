// Commands shared by buttons, menu items and shortcuts, and the popup menu
// that shows them.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/controls.h"

// Shortcut values: the virtual key with these bits for the modifiers.
enum : WORD { scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000 };

class TAction {
public:
    TAction() = default;
    TAction(const TAction&) = delete;
    TAction& operator=(const TAction&) = delete;

    void Setup(std::string category, std::string caption, std::string hint, WORD shortCut = 0);

    const std::string& Category() const { return FCategory; }
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string caption);
    const std::string& Hint() const { return FHint; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    bool Checked() const { return FChecked; }
    void SetChecked(bool checked);
    WORD ShortCut() const { return FShortCut; }

    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;

    // Runs OnUpdate, then OnExecute if the action is enabled; true when it ran.
    bool Execute();
    // Runs OnUpdate, if there is one.
    void Update();

    void AddClient(TActionClient* client);
    void RemoveClient(TActionClient* client);

private:
    void Changed(bool caption);

    std::string FCategory;
    std::string FCaption;
    std::string FHint;
    bool FEnabled = true;
    bool FChecked = false;
    WORD FShortCut = 0;
    std::vector<TActionClient*> FClients;
};

// The shortcut value of a key message, with the modifier keys held now.
WORD ShortCutOf(WPARAM virtualKey);

class TPopupMenu;

// One item of a popup menu, showing its action.
class TMenuItem : public TActionClient {
public:
    TMenuItem(TPopupMenu& menu, UINT id, TAction& action);
    ~TMenuItem();
    TMenuItem(const TMenuItem&) = delete;
    TMenuItem& operator=(const TMenuItem&) = delete;

    UINT Id() const { return FId; }
    TAction& Action() const { return FAction; }
    void ActionChanged(bool caption) override;

private:
    TPopupMenu& FMenu;
    UINT FId;
    TAction& FAction;
};

class TPopupMenu {
public:
    TPopupMenu();
    ~TPopupMenu();
    TPopupMenu(const TPopupMenu&) = delete;
    TPopupMenu& operator=(const TPopupMenu&) = delete;

    // Appends an item for the action; the default item is drawn bold.
    TMenuItem& Add(TAction& action, bool isDefault = false);
    HMENU Handle() const { return FMenu; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TMenuItem& Item(int index) const { return *FItems[index]; }
    TMenuItem* FindItem(UINT id) const;
    // Shows the menu at the screen point for the owner window and runs the
    // chosen item's action.
    void Popup(HWND owner, int x, int y);

private:
    HMENU FMenu;
    std::vector<std::unique_ptr<TMenuItem>> FItems;
};
