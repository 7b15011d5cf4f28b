#include "framework/forms.h"

#include <windowsx.h>

#include <algorithm>

#include "platform/text.h"

namespace {

// Posted at the first activation, so that OnActivate runs from the message
// loop after the form is made and shown, not inside the activation itself.
const UINT cFirstActivate = WM_APP + 1;

// The first control, in tab order, that can take the focus.
HWND FirstTabStop(const TControl& container) {
    for (TControl* child : container.Controls()) {
        HWND window = child->Handle();
        if (!::IsWindowVisible(window) || !::IsWindowEnabled(window)) continue;
        if (::GetWindowLongA(window, GWL_STYLE) & WS_TABSTOP) return window;
        if (HWND inner = FirstTabStop(*child)) return inner;
    }
    return nullptr;
}

} // namespace

TForm::TForm(std::string name, TFormBorder border, TForm* owner)
    : FName(std::move(name)), FOwner(owner) {
    DWORD style = WS_CLIPCHILDREN;
    DWORD exStyle = WS_EX_CONTROLPARENT;
    if (border == bsSizeable) {
        style |= WS_OVERLAPPEDWINDOW;
    } else {
        style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
        exStyle |= WS_EX_DLGMODALFRAME;
    }
    CreateHandle(nullptr, OwnClass("VantrelForm", CS_DBLCLKS), "", style, exStyle, 0, 0, 200,
                 100, owner ? owner->Handle() : nullptr);
    FDpi = WindowDpi(FHandle);
    Application.AddForm(this);
}

TForm::~TForm() { Application.RemoveForm(this); }

void TForm::SetClientSize(int width, int height) {
    FClientSize = SIZE{width, height};
    const int wantWidth = Scale(width), wantHeight = Scale(height);
    // The frame as the window has it now, whatever DPI its caption is drawn
    // at; a second pass settles a frame that changed with the size (a menu
    // bar that wraps, say).
    for (int pass = 0; pass < 2; ++pass) {
        RECT outer, client;
        ::GetWindowRect(FHandle, &outer);
        ::GetClientRect(FHandle, &client);
        if (client.right == wantWidth && client.bottom == wantHeight) return;
        ::SetWindowPos(FHandle, nullptr, 0, 0, outer.right - outer.left + wantWidth - client.right,
                       outer.bottom - outer.top + wantHeight - client.bottom,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

namespace {

// Every control inside the container at the container's new DPI, the
// inner ones first, each container's aligned children placed again.
void ScaleControls(TControl& container, int oldDpi) {
    for (TControl* child : container.Controls()) {
        child->DpiChanged(oldDpi);
        ScaleControls(*child, oldDpi);
    }
    container.Realign();
}

} // namespace

void TForm::Place(const TNotifyEvent& place) {
    struct TPlacing {
        bool& Flag;
        ~TPlacing() { Flag = false; }
    } placing{FPlacing = true};
    place();
}

void TForm::ScaleTo(int dpi) {
    if (dpi <= 0 || dpi == FDpi) return;
    int oldDpi = FDpi;
    FDpi = dpi;
    if (FClientSize.cx || FClientSize.cy) SetClientSize(FClientSize.cx, FClientSize.cy);
    ScaleControls(*this, oldDpi);
    if (OnDpiChanged) OnDpiChanged();
    ::InvalidateRect(FHandle, nullptr, TRUE);
}

void TForm::SetMinSize(int width, int height) { FMinSize = SIZE{width, height}; }

namespace {

// The rectangle a window stands at, or comes back to when it is minimized.
RECT RestoredRect(HWND window) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (::IsIconic(window) && ::GetWindowPlacement(window, &placement))
        return placement.rcNormalPosition;
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

// The near edge of a length centred on [low, high) and kept on
// [areaLow, areaHigh); a length larger than that starts at areaLow. In 64
// bits, so that no rectangle can overflow.
int Centred(LONG low, LONG high, LONG length, LONG areaLow, LONG areaHigh) {
    LONGLONG at = (LONGLONG{low} + high - length) / 2;
    at = std::min<LONGLONG>(at, LONGLONG{areaHigh} - length);
    return static_cast<int>(std::max<LONGLONG>(at, areaLow));
}

} // namespace

void TForm::CenterOnOwner() {
    if (FOwner) ScaleTo(FOwner->Dpi());
    const RECT around = FOwner ? RestoredRect(FOwner->Handle()) : PrimaryWorkArea();
    const RECT area = FOwner ? MonitorNear(around).WorkArea : around;
    const RECT r = BoundsRect();
    const int width = r.right - r.left, height = r.bottom - r.top;
    // The move may reach a monitor of another DPI: the layout just made
    // for it stays.
    Place([&] {
        SetBounds(Centred(around.left, around.right, width, area.left, area.right),
                  Centred(around.top, around.bottom, height, area.top, area.bottom), width,
                  height);
    });
}

void TForm::Show() {
    ::ShowWindow(FHandle, SW_SHOW);
    ::SetForegroundWindow(FHandle);
}

void TForm::UpdateActions() {
    for (TAction* action : FActions) action->Update();
}

int TForm::ShowModal() {
    TForm* main = Application.MainForm();
    HWND owner = main && main != this && ::IsWindowEnabled(main->Handle()) ? main->Handle()
                                                                           : nullptr;
    // Put the owner back on every path, before this form hides, so that
    // the focus returns to it.
    struct TRestore {
        TForm& Form;
        HWND Owner;
        ~TRestore() {
            if (Owner) ::EnableWindow(Owner, TRUE);
            ::ShowWindow(Form.Handle(), SW_HIDE);
            Form.FModal = false;
        }
    } restore{*this, owner};
    if (owner) ::EnableWindow(owner, FALSE);
    FModal = true;
    FModalResult = mrNone;
    Show();
    while (FModalResult == mrNone) {
        bool quit = false;
        if (!Application.ProcessMessage(quit)) {
            Application.Idle();
            if (FModalResult == mrNone) ::WaitMessage();
        }
        if (quit) {
            // Leave the quit for the outer loop.
            ::PostQuitMessage(0);
            FModalResult = mrCancel;
        }
    }
    return FModalResult;
}

bool TForm::PreTranslate(MSG& msg) {
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
        if (ExecuteShortCut(ShortCutOf(msg.wParam))) return true;
        if (msg.message == WM_KEYDOWN && DialogKey(msg.wParam)) return true;
    }
    if (WideCalls()) return WIDE_FN("user32.dll", IsDialogMessageW)(FHandle, &msg) != FALSE;
    return ::IsDialogMessageA(FHandle, &msg) != FALSE;
}

bool TForm::ExecuteShortCut(WORD shortCut) {
    for (TAction* action : FActions)
        if (action->ShortCut() && action->ShortCut() == shortCut) {
            bool ran = false;
            Application.Guard([&] { ran = action->Execute(); });
            return ran;
        }
    return false;
}

// Enter presses the focused button, else the default button; Esc presses
// the cancel button.
bool TForm::DialogKey(WPARAM key) {
    if (key != VK_RETURN && key != VK_ESCAPE) return false;
    TButton* button = nullptr;
    if (key == VK_RETURN) button = dynamic_cast<TButton*>(FromHandle(::GetFocus()));
    if (!button) button = FindButton(key == VK_RETURN, *this);
    if (!button || !button->Enabled()) return false;
    Application.Guard([&] { button->Click(); });
    return true;
}

TButton* TForm::FindButton(bool wantDefault, TControl& within) const {
    for (TControl* child : within.Controls()) {
        if (auto* button = dynamic_cast<TButton*>(child))
            if (wantDefault ? button->Default() : button->Cancel()) return button;
        if (TButton* inner = FindButton(wantDefault, *child)) return inner;
    }
    return nullptr;
}

void TForm::ContextMenu(HWND window, LPARAM position) {
    TControl* control = FromHandle(window);
    while (control && !control->PopupMenu()) control = control->Parent();
    if (!control) return;
    POINT point{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    if (position == -1) {
        // From the keyboard: open at the control's top-left corner.
        point = POINT{4, 4};
        ::ClientToScreen(control->Handle(), &point);
    }
    control->PopupMenu()->Popup(FHandle, point.x, point.y);
}

void TForm::MenuHint(UINT id) {
    for (TPopupMenu* menu : FMenus)
        if (TMenuItem* item = menu->FindItem(id)) {
            Application.SetHint(item->Action().Hint());
            return;
        }
    Application.SetHint("");
}

bool TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_CLOSE:
        if (OnClose) OnClose();
        if (FModal) {
            if (FModalResult == mrNone) FModalResult = mrCancel;
        } else if (Application.MainForm() == this) {
            Application.Terminate();
        } else {
            ::ShowWindow(FHandle, SW_HIDE);
        }
        return true;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = ::GetFocus();
            if (focus && ::IsChild(FHandle, focus)) FFocus = focus;
        } else {
            HWND focus = FFocus && ::IsWindow(FFocus) && ::IsChild(FHandle, FFocus)
                             ? FFocus
                             : FirstTabStop(*this);
            if (focus && !HIWORD(wParam)) ::SetFocus(focus);
            if (!FActivated) {
                FActivated = true;
                ::PostMessageA(FHandle, cFirstActivate, 0, 0);
            }
        }
        return true;
    case cFirstActivate:
        if (OnActivate) OnActivate();
        return true;
    case WM_TIMER:
        for (TTimer* timer : FTimers)
            if (timer->Id() == wParam) {
                if (timer->Enabled() && timer->OnTimer) timer->OnTimer();
                return true;
            }
        break;
    case WM_GETMINMAXINFO:
        if (FMinSize.cx || FMinSize.cy) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize = POINT{Scale(FMinSize.cx), Scale(FMinSize.cy)};
            return true;
        }
        break;
    case cWmDpiChanged: {
        // Moved to a monitor of another DPI (or its DPI changed): laid out
        // anew, then at the size the system suggests for that DPI.
        ScaleTo(LOWORD(wParam));
        if (FPlacing) return true;
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(FHandle, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }
    case WM_SETCURSOR:
        if (Application.Cursor() != crDefault && LOWORD(lParam) == HTCLIENT) {
            ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
            result = TRUE;
            return true;
        }
        break;
    case WM_CONTEXTMENU:
        ContextMenu(reinterpret_cast<HWND>(wParam), lParam);
        return true;
    case WM_MENUSELECT:
        if (HIWORD(wParam) == 0xFFFF && !lParam)
            Application.SetHint(""); // the menu closed
        else if (!(HIWORD(wParam) & MF_POPUP))
            MenuHint(LOWORD(wParam));
        return true;
    }
    return TControl::HandleMessage(message, wParam, lParam, result);
}
