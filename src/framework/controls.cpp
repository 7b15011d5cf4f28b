/*
 * Wraps windows in control objects and routes their messages. CreateHandle ties a window to its
 * object, in WM_NCCREATE for our own classes or by subclassing a standard control; WindowProc then
 * looks the object up and calls HandleMessage, with DefaultProc for what is left over. Parents
 * pass WM_COMMAND, WM_NOTIFY and the colour messages back to the child that sent them. Children
 * are created in design units that are scaled to the DPI, and Realign fits the aligned ones into
 * the client area.
 */
#include "framework/controls.h"

#include <windowsx.h>
#include <commctrl.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "framework/actions.h"
#include "framework/forms.h"
#include "platform/text.h"

namespace {

// What leads from a window to its control object. Every message to every
// control looks it up, so it is a table in this process rather than a window
// property, which is a call to the window server under Wine. Windows are
// made and used on one thread only.
std::unordered_map<HWND, TControl*>& ControlTable() {
    static std::unordered_map<HWND, TControl*> table;
    return table;
}

// Child ids start above the dialog answers (IDOK..IDNO) so that a key the
// dialog manager turns into WM_COMMAND IDOK never looks like a control.
int NextControlId() {
    static int id = 100;
    return id++;
}

// The NT family's windows are Unicode windows, so that every text they show
// or hold keeps characters outside the code page; the 9x family's are ANSI.
// A subclassed control keeps the kind it was created with.
WNDPROC DefaultWindowProc() {
    return WideCalls() ? WIDE_FN("user32.dll", DefWindowProcW) : ::DefWindowProcA;
}

// Goes through CallWindowProc because a procedure got from SetWindowLong may be a handle standing
// for the real address, which a direct call could not use.
LRESULT CallProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (WideCalls())
        return WIDE_FN("user32.dll", CallWindowProcW)(proc, window, message, wParam, lParam);
    return ::CallWindowProcA(proc, window, message, wParam, lParam);
}

// Returns the procedure that was in place, which CreateHandle keeps as the one to call next and
// Detach puts back.
LONG_PTR SetWindowProc(HWND window, WNDPROC proc) {
    if (WideCalls())
        return WIDE_FN("user32.dll", SetWindowLongW)(window, GWLP_WNDPROC,
                                                     reinterpret_cast<LONG_PTR>(proc));
    return ::SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

TForm* FormOfControl(TControl* control) {
    for (TControl* c = control; c; c = c->Parent())
        if (auto* form = dynamic_cast<TForm*>(c)) return form;
    return nullptr;
}

} // namespace

HFONT FormFont(int dpi, bool bold) {
    // One font per DPI and weight, kept for the run: windows on monitors of
    // different DPI, and a window that moves between them, share them.
    struct TEntry {
        int Dpi;
        bool Bold;
        TGdiObject Font;
    };
    static std::vector<TEntry> fonts;
    for (const TEntry& entry : fonts)
        if (entry.Dpi == dpi && entry.Bold == bold) return static_cast<HFONT>(entry.Font.Get());
    // A negative height asks for the character height, so 13 becomes -26 at 192 DPI. The cache
    // owns the font: callers may select it but must not delete it.
    TGdiObject font(::CreateFontA(-ScaleToDpi(13, dpi), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                                  FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  DEFAULT_PITCH | FF_DONTCARE, "Arial"));
    auto handle = static_cast<HFONT>(font.Get());
    fonts.push_back(TEntry{dpi, bold, std::move(font)});
    return handle;
}

// Works on a local copy because DrawTextEx takes a writable buffer. With DT_CALCRECT nothing is
// drawn and rect receives the size, which is how TLabel::AutoSize measures.
int DrawSystemText(HDC dc, const std::string& text, RECT* rect, UINT format,
                   DRAWTEXTPARAMS* params) {
    if (WideCalls()) {
        std::wstring wide = WideText(text);
        return WIDE_FN("user32.dll", DrawTextExW)(dc, wide.data(), static_cast<int>(wide.size()),
                                                  rect, format, params);
    }
    std::string ansi = AnsiText(text);
    return ::DrawTextExA(dc, ansi.data(), static_cast<int>(ansi.size()), rect, format, params);
}

// Largest first: the loaders take the first drawing that fits the DPI and can be loaded, so the
// order makes that the most detailed one and leaves 100 percent as the fallback.
const int cPictureScales[4] = {200, 150, 125, 100};

std::string PictureName(const char* name, int percent) {
    return percent == 100 ? std::string(name) : name + std::to_string(percent);
}

// At 144 DPI the scaled 100 is 150, so the 200 percent drawing is passed over and 150 is tried
// first. The 100 percent one fits at any DPI, even below 96.
bool DrawingFits(int percent, int dpi) { return percent <= 100 || ScaleToDpi(100, dpi) >= percent; }

// The caller owns the bitmap. A DIB section keeps the colour table that MakeBackground edits. Null
// when no fitting size can be loaded.
HBITMAP LoadBitmapResource(const char* name, int dpi, HMODULE module) {
    if (!module) module = ::GetModuleHandleA(nullptr);
    for (int percent : cPictureScales) {
        if (!DrawingFits(percent, dpi)) continue;
        if (auto bitmap = static_cast<HBITMAP>(::LoadImageA(
                module, PictureName(name, percent).c_str(), IMAGE_BITMAP, 0, 0,
                LR_CREATEDIBSECTION)))
            return bitmap;
    }
    return nullptr;
}

// Recolours the bitmap in place and returns the same handle; null passes straight through from a
// failed load. It changes table entries, not pixels, so the bottom left pixel's colour turns into
// the background wherever it occurs. A bitmap of more than 8 bits per pixel has no table: count is
// 0 and it stays as it is.
HBITMAP MakeBackground(HBITMAP bitmap, COLORREF background) {
    if (!bitmap) return bitmap;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    BITMAP info{};
    ::GetObjectA(bitmap, sizeof info, &info);
    COLORREF corner = ::GetPixel(dc, 0, info.bmHeight - 1);
    RGBQUAD table[256];
    UINT count = ::GetDIBColorTable(dc, 0, 256, table);
    for (UINT i = 0; i < count; ++i)
        if (RGB(table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue) == corner)
            table[i] = RGBQUAD{GetBValue(background), GetGValue(background),
                               GetRValue(background), 0};
    if (count) ::SetDIBColorTable(dc, 0, count, table);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return bitmap;
}

// --- TControl -----------------------------------------------------------------

TControl::~TControl() {
    for (TControl* child : FControls) child->FParent = nullptr;
    if (FParent) {
        auto& siblings = FParent->FControls;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    if (FHandle) {
        HWND window = FHandle;
        // Out of the table first: DestroyWindow sends messages, and they must not reach an object
        // whose derived part is already gone. Child windows still in the table detach on their own
        // WM_NCDESTROY, so their destructors find no handle left to destroy.
        Detach();
        ::DestroyWindow(window);
    }
}

TControl* TControl::FromHandle(HWND window) {
    if (!window) return nullptr;
    auto& table = ControlTable();
    auto found = table.find(window);
    return found == table.end() ? nullptr : found->second;
}

// The one description of our window classes, in either character set.
template <class TWndClass, class TChar>
static void DescribeOwnClass(TWndClass& wc, HINSTANCE instance, UINT style, const TChar* name,
                             WNDPROC proc) {
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hIcon = ::LoadIconA(instance, "MAINICON");
    wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
}

// Registers the class on first use and hands the name back for CreateHandle. GetClassInfo tells
// whether it is registered already, so the style of the first call is the one that counts.
const char* TControl::OwnClass(const char* name, UINT style) {
    HINSTANCE instance = ::GetModuleHandleA(nullptr);
    if (WideCalls()) {
        const std::wstring wideName = WideText(name);
        WNDCLASSW wc{};
        if (!WIDE_FN("user32.dll", GetClassInfoW)(instance, wideName.c_str(), &wc)) {
            DescribeOwnClass(wc, instance, style, wideName.c_str(), WindowProc);
            WIDE_FN("user32.dll", RegisterClassW)(&wc);
        }
        return name;
    }
    WNDCLASSA wc{};
    if (!::GetClassInfoA(instance, name, &wc)) {
        DescribeOwnClass(wc, instance, style, name, WindowProc);
        ::RegisterClassA(&wc);
    }
    return name;
}

// The position and size are design units for a child and are scaled here; a window without a
// parent takes them unchanged and may have an owner instead.
void TControl::CreateHandle(TControl* parent, const char* className, const std::string& text,
                            DWORD style, DWORD exStyle, int left, int top, int width, int height,
                            HWND owner) {
    HWND parentWindow = owner;
    HMENU id = nullptr;
    if (parent) {
        style |= WS_CHILD;
        parentWindow = parent->FHandle;
        id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextControlId()));
    }
    FParent = parent;
    if (parent) {
        // right and bottom hold the width and height here, unscaled, so that DpiChanged and TMemo
        // can place the control afresh from the original numbers.
        FDesign = RECT{left, top, width, height};
        left = Scale(left);
        top = Scale(top);
        width = Scale(width);
        height = Scale(height);
    }
    HWND window =
        WideCalls()
            ? WIDE_FN("user32.dll", CreateWindowExW)(
                  exStyle, WideText(className).c_str(), WideText(text).c_str(), style, left, top,
                  width, height, parentWindow, id, ::GetModuleHandleA(nullptr), this)
            : ::CreateWindowExA(exStyle, className, AnsiText(text).c_str(), style, left, top,
                                width, height, parentWindow, id, ::GetModuleHandleA(nullptr), this);
    if (!window) return;
    // Our own classes entered the table in WM_NCCREATE, during CreateWindowEx. A window not found
    // there belongs to a class with another procedure.
    if (!FromHandle(window)) {
        // A standard control: subclass it so that its messages reach us too.
        FHandle = window;
        ControlTable()[window] = this;
        FDefaultProc = reinterpret_cast<WNDPROC>(SetWindowProc(window, &TControl::WindowProc));
    }
    ::SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont(Dpi())), FALSE);
    // The control is still in the list when TMemo makes its window anew; a second entry would have
    // Realign lay it out twice.
    if (parent && std::find(parent->FControls.begin(), parent->FControls.end(), this) ==
                      parent->FControls.end())
        parent->FControls.push_back(this);
}

// Undoes the table entry, the subclassing and FHandle. A window of our own class has the default
// procedure in FDefaultProc, so nothing was replaced and WindowProc stays; it finds no object from
// then on and gives default handling.
void TControl::Detach() {
    if (!FHandle) return;
    ControlTable().erase(FHandle);
    if (FDefaultProc && FDefaultProc != DefaultWindowProc()) SetWindowProc(FHandle, FDefaultProc);
    FHandle = nullptr;
}

LRESULT CALLBACK TControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        if (auto* control = static_cast<TControl*>(create->lpCreateParams)) {
            control->FHandle = window;
            control->FDefaultProc = DefaultWindowProc();
            ControlTable()[window] = control;
        }
        // A form's caption and frame follow its monitor's DPI too.
        if (!(create->style & WS_CHILD)) EnableNonClientScaling(window);
    }
    TControl* control = FromHandle(window);
    // Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, or after Detach have no
    // object to go to.
    if (!control) return DefaultWindowProc()(window, message, wParam, lParam);
    // The last message of a window. Detach clears FHandle, so the previous procedure is called
    // with the window itself rather than through DefaultProc.
    if (message == WM_NCDESTROY) {
        WNDPROC previous = control->FDefaultProc;
        control->Detach();
        return CallProc(previous, window, message, wParam, lParam);
    }
    LRESULT result = 0;
    bool handled = false;
    // An exception must not pass through Windows' own frames, so Guard shows it here. handled is
    // then still false and the message gets its default processing.
    Application.Guard([&] { handled = control->HandleMessage(message, wParam, lParam, result); });
    return handled ? result : control->DefaultProc(message, wParam, lParam);
}

LRESULT TControl::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallProc(FDefaultProc ? FDefaultProc : DefaultWindowProc(), FHandle, message, wParam,
                    lParam);
}

// Windows addresses a child's notifications to the parent, and this sends them back to the child.
// True means the message is done and result is the answer; false leads on to the default
// procedure, which WM_MOUSEMOVE and WM_SIZE still get after their work here. A null brush from
// CtlColor also leaves the colours to the default.
bool TControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_COMMAND:
        if (TControl* child = FromHandle(reinterpret_cast<HWND>(lParam))) {
            if (child != this) child->Command(HIWORD(wParam));
            return true;
        }
        break;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (TControl* child = FromHandle(header->hwndFrom); child && child != this) {
            result = child->Notify(header);
            return true;
        }
        break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        if (TControl* child = FromHandle(reinterpret_cast<HWND>(lParam)); child && child != this)
            if (HBRUSH brush = child->CtlColor(reinterpret_cast<HDC>(wParam))) {
                result = reinterpret_cast<LRESULT>(brush);
                return true;
            }
        break;
    case WM_MOUSEMOVE:
        if (OnMouseMove) OnMouseMove(static_cast<UINT>(wParam), GET_X_LPARAM(lParam),
                                     GET_Y_LPARAM(lParam));
        break;
    case WM_SIZE:
        Realign();
        break;
    }
    return false;
}

HBRUSH TControl::CtlColor(HDC dc) {
    (void)dc;
    return nullptr;
}

// Places a child from its design numbers rather than its present size, so moving between monitors
// many times adds up no rounding. A window without a parent gets the font alone.
void TControl::DpiChanged(int oldDpi) {
    (void)oldDpi;
    if (FParent)
        ::MoveWindow(FHandle, Scale(FDesign.left), Scale(FDesign.top), Scale(FDesign.right),
                     Scale(FDesign.bottom), TRUE);
    ::SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont(Dpi())), TRUE);
}

// In the parent's client coordinates for a child, in screen coordinates for a window without a
// parent.
RECT TControl::BoundsRect() const {
    RECT r{};
    ::GetWindowRect(FHandle, &r);
    if (FParent) ::MapWindowPoints(nullptr, FParent->FHandle, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int TControl::Width() const {
    RECT r = BoundsRect();
    return r.right - r.left;
}

int TControl::Height() const {
    RECT r = BoundsRect();
    return r.bottom - r.top;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    ::MoveWindow(FHandle, left, top, width, height, TRUE);
}

void TControl::SetAlign(TAlign align) {
    FAlign = align;
    if (FParent) FParent->Realign();
}

// Bottom children go first, in list order, and the alClient ones get what is left. With a client
// height of 400 and two bars of 20, the first bar's top is 380, the second's 360, and the client
// child is 360 high. A changed size reaches the child as WM_SIZE, which realigns its own children.
void TControl::Realign() {
    RECT free{};
    ::GetClientRect(FHandle, &free);
    for (TControl* child : FControls)
        if (child->FAlign == alBottom) {
            int height = child->Height();
            free.bottom -= height;
            ::MoveWindow(child->FHandle, free.left, free.bottom, free.right - free.left, height,
                         TRUE);
        }
    for (TControl* child : FControls)
        if (child->FAlign == alClient)
            ::MoveWindow(child->FHandle, free.left, free.top, free.right - free.left,
                         std::max<LONG>(0, free.bottom - free.top), TRUE);
}

// The buffer has one place more than the length for the terminator. The count GetWindowText
// returns sets the size of the result, so a failed read gives an empty string.
std::string TControl::Text() const {
    if (WideCalls()) {
        int length = WIDE_FN("user32.dll", GetWindowTextLengthW)(FHandle);
        std::wstring text(length + 1, L'\0');
        length = WIDE_FN("user32.dll", GetWindowTextW)(FHandle, text.data(), length + 1);
        return Utf8Text(text.data(), length > 0 ? length : 0);
    }
    int length = ::GetWindowTextLengthA(FHandle);
    std::string text(length + 1, '\0');
    length = ::GetWindowTextA(FHandle, text.data(), length + 1);
    text.resize(length > 0 ? length : 0);
    return TextFromAnsi(text);
}

void TControl::SetText(const std::string& text) {
    if (WideCalls())
        WIDE_FN("user32.dll", SetWindowTextW)(FHandle, WideText(text).c_str());
    else
        ::SetWindowTextA(FHandle, AnsiText(text).c_str());
}

void TControl::Repaint() {
    ::RedrawWindow(FHandle, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void TControl::Update() {
    ::RedrawWindow(FHandle, nullptr, nullptr, RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// --- TPanel -------------------------------------------------------------------

void TPanel::Create(TControl& parent, int left, int top, int width, int height, bool raised) {
    FRaised = raised;
    // WS_EX_CONTROLPARENT lets the Tab key go into the panel's children.
    CreateHandle(&parent, OwnClass("VantrelPanel"), "", WS_VISIBLE | WS_CLIPSIBLINGS,
                 WS_EX_CONTROLPARENT, left, top, width, height);
}

bool TPanel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // A raised panel draws its own edge and reports the message done; BeginPaint has already
    // validated the window.
    if (message == WM_PAINT && FRaised) {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(FHandle, &paint);
        RECT r;
        ::GetClientRect(FHandle, &r);
        ::DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
        ::EndPaint(FHandle, &paint);
        return true;
    }
    return TControl::HandleMessage(message, wParam, lParam, result);
}

// --- TButton ------------------------------------------------------------------

TButton::~TButton() {
    // The action keeps a pointer to this button, which must not outlast it.
    if (FAction) FAction->RemoveClient(this);
}

void TButton::Create(TControl& parent, int left, int top, int width, int height,
                     const std::string& caption) {
    CreateButton(parent, left, top, width, height, caption, BS_PUSHBUTTON);
}

void TButton::CreateButton(TControl& parent, int left, int top, int width, int height,
                           const std::string& caption, DWORD style) {
    CreateHandle(&parent, "BUTTON", caption, style | WS_VISIBLE | WS_TABSTOP, 0, left, top, width,
                 height);
}

// Null takes the action away and leaves the caption, hint and enabled state as they are. The old
// action is released first, so it no longer changes this button.
void TButton::SetAction(TAction* action) {
    if (FAction) FAction->RemoveClient(this);
    FAction = action;
    if (FAction) {
        FAction->AddClient(this);
        ActionChanged(true);
    }
}

void TButton::ActionChanged(bool caption) {
    if (caption) SetText(FAction->Caption());
    SetHint(FAction->Hint());
    if (Enabled() != FAction->Enabled()) SetEnabled(FAction->Enabled());
}

void TButton::SetDefault(bool isDefault) {
    FDefault = isDefault;
    ::SendMessageA(FHandle, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

// Sets the form's modal result first, so the handler runs with it in place. OnClick, where set,
// replaces the action rather than adding to it.
void TButton::Click() {
    if (FModalResult != mrNone)
        if (TForm* form = FormOfControl(this)) form->SetModalResult(FModalResult);
    if (OnClick)
        OnClick();
    else if (FAction)
        FAction->Execute();
}

void TButton::Command(WORD code) {
    if (code == BN_CLICKED) Click();
}

// --- TBitBtn ------------------------------------------------------------------

void TBitBtn::Create(TControl& parent, int left, int top, int width, int height,
                     const char* glyphResource) {
    CreateButton(parent, left, top, width, height, "", BS_PUSHBUTTON | BS_BITMAP);
    FGlyphResource = glyphResource;
    LoadGlyph();
}

void TBitBtn::DpiChanged(int oldDpi) {
    TButton::DpiChanged(oldDpi);
    LoadGlyph();
}

void TBitBtn::LoadGlyph() {
    TGdiObject glyph(MakeBackground(LoadBitmapResource(FGlyphResource, Dpi()),
                                    ::GetSysColor(COLOR_BTNFACE)));
    // With no drawing to be had, the old glyph stays on the button.
    if (!glyph) return;
    ::SendMessageA(FHandle, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(glyph.Get()));
    // The button no longer shows the old glyph, so it may go.
    FGlyph = std::move(glyph);
}

// --- TLabel -------------------------------------------------------------------

void TLabel::Create(TControl& parent, int left, int top, const std::string& caption,
                    bool wordWrap, int width, bool bold) {
    FWordWrap = wordWrap;
    FBold = bold;
    // The width of 1 and the height of 16 are provisional until AutoSize measures the text. A
    // wrapped label needs a real width, because AutoSize keeps it and finds the height alone.
    CreateHandle(&parent, "STATIC", caption,
                 WS_VISIBLE | (wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP), 0, left, top,
                 width ? width : 1, 16);
    if (bold)
        ::SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont(Dpi(), true)), FALSE);
    AutoSize();
}

// The base class sets the scaled width and the normal font. The bold font and the measuring must
// follow, since wrapped text is measured against that width.
void TLabel::DpiChanged(int oldDpi) {
    TControl::DpiChanged(oldDpi);
    if (FBold)
        ::SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FormFont(Dpi(), true)), TRUE);
    AutoSize();
}

void TLabel::SetCaption(const std::string& caption) {
    SetText(caption);
    AutoSize();
}

// The style decides how the control draws an ampersand and FNoPrefix how AutoSize measures it;
// they change together or the size would not match the text.
void TLabel::SetShowAccelChar(bool show) {
    FNoPrefix = !show;
    LONG style = ::GetWindowLongA(FHandle, GWL_STYLE);
    ::SetWindowLongA(FHandle, GWL_STYLE, show ? style & ~SS_NOPREFIX : style | SS_NOPREFIX);
    ::InvalidateRect(FHandle, nullptr, TRUE);
    AutoSize();
}

// Selects the font by hand, as a DC from GetDC does not carry the control's font. A single line
// gives its width in r.right; wrapped text keeps the present width and r.bottom grows with the
// lines.
void TLabel::AutoSize() {
    std::string text = Text();
    HDC dc = ::GetDC(FHandle);
    HGDIOBJ old = ::SelectObject(dc, FormFont(Dpi(), FBold));
    RECT r{0, 0, FWordWrap ? Width() : 0, 0};
    DrawSystemText(dc, text, &r,
                   DT_CALCRECT | DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : DT_SINGLELINE) |
                       (FNoPrefix ? DT_NOPREFIX : 0));
    ::SelectObject(dc, old);
    ::ReleaseDC(FHandle, dc);
    ::SetWindowPos(FHandle, nullptr, 0, 0, FWordWrap ? Width() : r.right, r.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TLabel::SetFontColor(COLORREF color) {
    FColor = color;
    ::InvalidateRect(FHandle, nullptr, TRUE);
}

// CLR_INVALID in FColor stands for the system's text colour. The brush belongs to the system and
// must not be deleted.
HBRUSH TLabel::CtlColor(HDC dc) {
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, FColor == CLR_INVALID ? ::GetSysColor(COLOR_WINDOWTEXT) : FColor);
    return ::GetSysColorBrush(COLOR_BTNFACE);
}

// --- TMemo --------------------------------------------------------------------

void TMemo::Create(TControl& parent, int left, int top, int width, int height) {
    CreateHandle(&parent, "EDIT", "",
                 WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                     (FScrollBar ? WS_VSCROLL : 0),
                 0, left, top, width, height);
}

// An edit control takes its scroll bar at creation, so the window is made anew. The text and the
// place among the siblings are read first, as they go with the old window. Without a window just
// the flag is stored, for Create to use.
void TMemo::SetVerticalScrollBar(bool on) {
    if (on == FScrollBar) return;
    FScrollBar = on;
    if (!FHandle || !FParent) return;
    std::string text = Text();
    RECT design = FDesign;
    HWND previous = ::GetWindow(FHandle, GW_HWNDPREV);
    HWND old = FHandle;
    Detach();
    ::DestroyWindow(old);
    // FDesign is unscaled and Create scales it once; the pixels of BoundsRect would be scaled a
    // second time.
    Create(*FParent, design.left, design.top, design.right, design.bottom);
    SetText(text);
    // Back to its place in the tab order.
    ::SetWindowPos(FHandle, previous ? previous : HWND_TOP, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// A read-only edit control asks with WM_CTLCOLORSTATIC, which the parent passes on to here. The
// text background and the brush share one colour, or the lines would stand out from the rest.
HBRUSH TMemo::CtlColor(HDC dc) {
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    return ::GetSysColorBrush(COLOR_BTNFACE);
}

// --- TImage -------------------------------------------------------------------

void TImage::Create(TControl& parent, int left, int top, int width, int height) {
    CreateHandle(&parent, OwnClass("VantrelImage"), "", WS_VISIBLE, 0, left, top, width, height);
}

// Takes ownership of the bitmap and recolours its background. Null is refused with false and the
// present picture stays.
bool TImage::SetBitmap(HBITMAP bitmap) {
    if (!bitmap) return false;
    FBitmap.Reset(MakeBackground(bitmap, ::GetSysColor(COLOR_BTNFACE)));
    FIcon = nullptr;
    ::InvalidateRect(FHandle, nullptr, TRUE);
    return true;
}

// The icon is borrowed: nothing here destroys it, and it has to stay valid while it is shown.
void TImage::SetIcon(HICON icon) {
    FBitmap.Reset();
    FIcon = icon;
    ::InvalidateRect(FHandle, nullptr, TRUE);
}

bool TImage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message != WM_PAINT) return TControl::HandleMessage(message, wParam, lParam, result);
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(FHandle, &paint);
    Paint(dc);
    ::EndPaint(FHandle, &paint);
    return true;
}

// A bitmap is drawn unscaled from the top left corner, an icon in the middle: in a client width of
// 48 an icon 32 wide starts at 8.
void TImage::Paint(HDC dc) {
    RECT client;
    ::GetClientRect(FHandle, &client);
    if (FBitmap) {
        BITMAP info{};
        ::GetObjectA(FBitmap.Get(), sizeof info, &info);
        HDC source = ::CreateCompatibleDC(dc);
        HGDIOBJ old = ::SelectObject(source, FBitmap.Get());
        ::BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
        ::SelectObject(source, old);
        ::DeleteDC(source);
    } else if (FIcon) {
        int cx = ::GetSystemMetrics(SM_CXICON), cy = ::GetSystemMetrics(SM_CYICON);
        ::DrawIcon(dc, (client.right - cx) / 2, (client.bottom - cy) / 2, FIcon);
    }
}

// --- TStatusBar ---------------------------------------------------------------

void TStatusBar::Create(TControl& parent, int height) {
    // Placed by its parent's alignment, not by itself.
    CreateHandle(&parent, STATUSCLASSNAMEA, "",
                 WS_VISIBLE | SBARS_SIZEGRIP | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER,
                 0, 0, 0, 100, height);
    ::SendMessageA(FHandle, SB_SIMPLE, TRUE, 0);
    // Makes the parent lay itself out at once, which gives the bar its real width in place of the
    // 100 it was created with.
    SetAlign(alBottom);
}

// The simple text is set as part SB_SIMPLEID but read back as part 0.
std::string TStatusBar::SimpleText() const {
    if (WideCalls()) {
        // The low word is the length, the high word the way the part is drawn. The text comes with
        // a terminator, hence the extra place.
        int length = LOWORD(::SendMessageA(FHandle, SB_GETTEXTLENGTHW, 0, 0));
        std::wstring text(length + 1, L'\0');
        ::SendMessageA(FHandle, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data()));
        return Utf8Text(text.data(), length);
    }
    int length = LOWORD(::SendMessageA(FHandle, SB_GETTEXTLENGTHA, 0, 0));
    std::string text(length + 1, '\0');
    ::SendMessageA(FHandle, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return TextFromAnsi(text);
}

// SendMessageA serves both kinds of text: the message number, not the function, tells the bar how
// to read the pointer.
void TStatusBar::SetSimpleText(const std::string& text) {
    ::SendMessageA(FHandle, WideCalls() ? SB_SETTEXTW : SB_SETTEXTA, SB_SIMPLEID,
                   reinterpret_cast<LPARAM>(TSystemText(text).Pointer()));
}
