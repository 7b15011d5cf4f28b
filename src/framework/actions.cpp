/*
 * An action keeps one command's caption, state and handlers, and its setters pass changes to its
 * clients; a menu item is a client that mirrors them into a Win32 menu. A popup updates its
 * actions, shows the menu and executes the one picked. Clients are held as bare pointers, so an
 * action must outlive its menu items.
 */
#include "framework/actions.h"

#include <algorithm>

// Notifies no client, so a menu item that already exists would keep its old caption.
void TAction::Setup(std::string category, std::string caption, std::string hint,
                    WORD shortCut) {
    FCategory = std::move(category);
    FCaption = std::move(caption);
    FHint = std::move(hint);
    FShortCut = shortCut;
}

void TAction::SetCaption(std::string caption) {
    FCaption = std::move(caption);
    Changed(true);
}

void TAction::SetEnabled(bool enabled) {
    if (enabled == FEnabled) return;
    FEnabled = enabled;
    Changed(false);
}

void TAction::SetChecked(bool checked) {
    if (checked == FChecked) return;
    FChecked = checked;
    Changed(false);
}

// Updating first makes the check use the current state. True means enabled, even with no handler
// set.
bool TAction::Execute() {
    Update();
    if (!FEnabled) return false;
    if (OnExecute) OnExecute();
    return true;
}

void TAction::Update() {
    if (OnUpdate) OnUpdate();
}

void TAction::AddClient(TActionClient* client) { FClients.push_back(client); }

void TAction::RemoveClient(TActionClient* client) {
    FClients.erase(std::remove(FClients.begin(), FClients.end(), client), FClients.end());
}

// A client must not add or remove clients from ActionChanged: that would invalidate this loop's
// iterators.
void TAction::Changed(bool caption) {
    for (TActionClient* client : FClients) client->ActionChanged(caption);
}

WORD ShortCutOf(WPARAM virtualKey) {
    WORD shortCut = static_cast<WORD>(virtualKey & 0xFF);
    // A negative state means the key is down: Ctrl+S gives 0x53 | scCtrl.
    if (::GetKeyState(VK_SHIFT) < 0) shortCut |= scShift;
    if (::GetKeyState(VK_CONTROL) < 0) shortCut |= scCtrl;
    if (::GetKeyState(VK_MENU) < 0) shortCut |= scAlt;
    return shortCut;
}

// --- TMenuItem ----------------------------------------------------------------

TMenuItem::TMenuItem(TPopupMenu& menu, UINT id, TAction& action)
    : FMenu(menu), FId(id), FAction(action) {
    ::AppendMenuA(FMenu.Handle(), MF_STRING, FId, FAction.Caption().c_str());
    FAction.AddClient(this);
    ActionChanged(false);
}

TMenuItem::~TMenuItem() { FAction.RemoveClient(this); }

void TMenuItem::ActionChanged(bool caption) {
    HMENU menu = FMenu.Handle();
    if (caption) {
        // ModifyMenu replaces the item's state as well, so the default mark is put back here, and
        // the grey and check marks below.
        UINT defaultId = ::GetMenuDefaultItem(menu, FALSE, 0);
        ::ModifyMenuA(menu, FId, MF_BYCOMMAND | MF_STRING, FId, FAction.Caption().c_str());
        if (defaultId == FId) ::SetMenuDefaultItem(menu, FId, FALSE);
    }
    ::EnableMenuItem(menu, FId, MF_BYCOMMAND | (FAction.Enabled() ? MF_ENABLED : MF_GRAYED));
    ::CheckMenuItem(menu, FId, MF_BYCOMMAND | (FAction.Checked() ? MF_CHECKED : MF_UNCHECKED));
}

// --- TPopupMenu ---------------------------------------------------------------

TPopupMenu::TPopupMenu() : FMenu(::CreatePopupMenu()) {}

TPopupMenu::~TPopupMenu() {
    FItems.clear();
    ::DestroyMenu(FMenu);
}

TMenuItem& TPopupMenu::Add(TAction& action, bool isDefault) {
    // Ids above the controls' range keep menu commands apart from them.
    static UINT nextId = 0x7000;
    // The counter is shared by all popups, so 0x7000 goes to the first item made and no two menus
    // repeat an id.
    FItems.push_back(std::make_unique<TMenuItem>(*this, nextId++, action));
    TMenuItem& item = *FItems.back();
    if (isDefault) ::SetMenuDefaultItem(FMenu, item.Id(), FALSE);
    return item;
}

TMenuItem* TPopupMenu::FindItem(UINT id) const {
    for (const auto& item : FItems)
        if (item->Id() == id) return item.get();
    return nullptr;
}

void TPopupMenu::Popup(HWND owner, int x, int y) {
    for (const auto& item : FItems) item->Action().Update();
    // TPM_RETURNCMD returns the chosen id, or 0 when the menu is dismissed, which matches no item.
    UINT id = ::TrackPopupMenu(FMenu, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, x, y, 0,
                               owner, nullptr);
    if (TMenuItem* item = FindItem(id)) item->Action().Execute();
}
