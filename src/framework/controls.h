// The controls the windows are made of, each a thin wrapper of one window:
// panel, push button, bitmap button, label, memo, image and status bar.
// A control is declared as a member of its form and made with Create, in
// the order that gives the tab order.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/dpi.h"
#include "platform/handles.h"

class TAction;
class TPopupMenu;

enum TAlign { alNone, alBottom, alClient };

// Modal results, by the values of the Windows dialog answers.
enum : int { mrNone = 0, mrOk = IDOK, mrCancel = IDCANCEL, mrYes = IDYES, mrNo = IDNO };

using TMouseMoveEvent = std::function<void(UINT keys, int x, int y)>;
// A typed character as the window received it: a whole UTF-16 unit on the
// NT family's Unicode windows, a byte of the code page on the 9x family's.
// A handler that sets it to 0 swallows it.
using TKeyPressEvent = std::function<void(unsigned& key)>;

// Arial at height -13 in the ANSI character set, the font of every form,
// at the DPI: 96 DPI gives exactly -13.
HFONT FormFont(int dpi, bool bold = false);

// What every control shares: its window, its place in its parent's client
// area, its hint, its parent and the children it holds.
class TControl {
public:
    TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    virtual ~TControl();

    HWND Handle() const { return FHandle; }
    TControl* Parent() const { return FParent; }
    const std::vector<TControl*>& Controls() const { return FControls; }
    static TControl* FromHandle(HWND window);

    // The DPI the control is laid out at: its form's.
    virtual int Dpi() const { return FParent ? FParent->Dpi() : cDesignDpi; }
    // A pixel count of the 96-DPI layout at the control's DPI.
    int Scale(int value) const { return ScaleToDpi(value, Dpi()); }
    // Lays the control out again at its form's DPI, which was oldDpi: its
    // designed place and size, its font, what it draws.
    virtual void DpiChanged(int oldDpi);

    // Place and size in the parent's client pixels (outer size for a form).
    RECT BoundsRect() const;
    int Left() const { return BoundsRect().left; }
    int Top() const { return BoundsRect().top; }
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);

    std::string Text() const;
    void SetText(const std::string& text);
    bool Enabled() const { return ::IsWindowEnabled(FHandle) != FALSE; }
    void SetEnabled(bool enabled) { ::EnableWindow(FHandle, enabled); }
    bool Visible() const { return ::IsWindowVisible(FHandle) != FALSE; }
    void SetFocus() { ::SetFocus(FHandle); }
    // Invalidates and paints at once, before the caller goes on working.
    void Repaint();
    // Paints at once what is already invalid (a changed row, say), and
    // nothing else.
    void Update();

    const std::string& Hint() const { return FHint; }
    void SetHint(std::string hint) { FHint = std::move(hint); }
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* menu) { FPopupMenu = menu; }

    TMouseMoveEvent OnMouseMove;

    // Lays out the aligned children: bottom-aligned ones stack upwards in
    // the order they were made, a client-aligned one takes the rest.
    void Realign();

    // What a parent hands to the child that a notification is about.
    virtual void Command(WORD code) { (void)code; }
    virtual LRESULT Notify(NMHDR* header) {
        (void)header;
        return 0;
    }
    virtual HBRUSH CtlColor(HDC dc);

protected:
    // Makes the window: a child of parent (or, with no parent, a top-level
    // window owned by owner). A standard control class is subclassed. A
    // child's place and size are given at 96 DPI and scaled to its form's.
    void CreateHandle(TControl* parent, const char* className, const std::string& text,
                      DWORD style, DWORD exStyle, int left, int top, int width, int height,
                      HWND owner = nullptr);
    // Registers one of the framework's own window classes.
    static const char* OwnClass(const char* name, UINT style = 0);

    // The control's own messages; true when handled, with the result.
    virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Lets go of the window without destroying it.
    void Detach();

    HWND FHandle = nullptr;
    TControl* FParent = nullptr;
    std::vector<TControl*> FControls;
    RECT FDesign{}; // a child's place and size at 96 DPI: left, top, width, height

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    WNDPROC FDefaultProc = nullptr;
    TAlign FAlign = alNone;
    std::string FHint;
    TPopupMenu* FPopupMenu = nullptr;
};

// Something that shows an action's state: a button or a menu item.
class TActionClient {
public:
    virtual void ActionChanged(bool caption) = 0;

protected:
    ~TActionClient() = default;
};

// A container with an optional raised edge.
class TPanel : public TControl {
public:
    void Create(TControl& parent, int left, int top, int width, int height, bool raised = false);

protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    bool FRaised = false;
};

// A push button: OnClick, or its action, runs when it is pressed. A button
// with a modal result also closes its modal form with that result.
class TButton : public TControl, public TActionClient {
public:
    ~TButton() override;
    void Create(TControl& parent, int left, int top, int width, int height,
                const std::string& caption = "");
    // Takes caption, hint and enabled state from the action; a caption set
    // afterwards stays until the action's own caption changes.
    void SetAction(TAction* action);
    TAction* Action() const { return FAction; }
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result) { FModalResult = result; }
    // Enter presses the default button, Esc the cancel button.
    void SetDefault(bool isDefault);
    bool Default() const { return FDefault; }
    void SetCancel(bool cancel) { FCancel = cancel; }
    bool Cancel() const { return FCancel; }
    // Runs what pressing the button runs.
    void Click();

    TNotifyEvent OnClick;

    void Command(WORD code) override;
    void ActionChanged(bool caption) override;

protected:
    void CreateButton(TControl& parent, int left, int top, int width, int height,
                      const std::string& caption, DWORD style);

private:
    TAction* FAction = nullptr;
    int FModalResult = mrNone;
    bool FDefault = false;
    bool FCancel = false;
};

// A push button whose face is a bitmap resource instead of a caption.
class TBitBtn : public TButton {
public:
    void Create(TControl& parent, int left, int top, int width, int height,
                const char* glyphResource);
    void DpiChanged(int oldDpi) override;

private:
    void LoadGlyph();

    const char* FGlyphResource = nullptr;
    TGdiObject FGlyph;
};

// Static text: sizes itself to its text unless it wraps, in which case it
// keeps its width and takes the height the text needs.
class TLabel : public TControl {
public:
    void Create(TControl& parent, int left, int top, const std::string& caption,
                bool wordWrap = false, int width = 0, bool bold = false);
    void SetCaption(const std::string& caption);
    // Whether "&" marks the next character as an access key (the default),
    // or stands as it is: for text the program did not write itself.
    void SetShowAccelChar(bool show);
    void SetFontColor(COLORREF color);
    COLORREF FontColor() const { return FColor; }

    HBRUSH CtlColor(HDC dc) override;
    void DpiChanged(int oldDpi) override;

private:
    void AutoSize();

    bool FWordWrap = false;
    bool FBold = false;
    bool FNoPrefix = false;
    COLORREF FColor = CLR_INVALID; // CLR_INVALID: the window-text colour
};

// Read-only, borderless, word-wrapping multi-line text on the button face.
class TMemo : public TControl {
public:
    void Create(TControl& parent, int left, int top, int width, int height);
    // The scroll bar style is fixed at creation, so the window is made again.
    void SetVerticalScrollBar(bool on);
    bool VerticalScrollBar() const { return FScrollBar; }

    HBRUSH CtlColor(HDC dc) override;

private:
    bool FScrollBar = false;
};

// A picture: a bitmap drawn with its bottom-left colour transparent, or an
// icon centred.
class TImage : public TControl {
public:
    void Create(TControl& parent, int left, int top, int width, int height);
    // Takes over the bitmap; false (and no change) when it is null.
    bool SetBitmap(HBITMAP bitmap);
    void SetIcon(HICON icon);
    HBITMAP Bitmap() const { return static_cast<HBITMAP>(FBitmap.Get()); }
    HICON Icon() const { return FIcon; }

protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void Paint(HDC dc);

    TGdiObject FBitmap;
    HICON FIcon = nullptr; // shared icon, not ours to destroy
};

// A status bar showing one simple text.
class TStatusBar : public TControl {
public:
    void Create(TControl& parent, int height);
    std::string SimpleText() const;
    void SetSimpleText(const std::string& text);
};

// Replaces each entry of a palette bitmap's colour table that matches the
// colour of its bottom-left pixel with the given colour, so that the
// bitmap looks transparent on that background. Returns the bitmap.
HBITMAP MakeBackground(HBITMAP bitmap, COLORREF background);
// DrawTextEx with the family's text form (UTF-16 on the NT family).
int DrawSystemText(HDC dc, const std::string& text, RECT* rect, UINT format,
                   DRAWTEXTPARAMS* params = nullptr);
// Loads a bitmap resource of the module (null: the program) as a DIB
// section, drawn for the DPI: the largest drawing that is not larger than
// the DPI asks for (NAME150 at 144 DPI, NAME at 96), so that a picture is
// never stretched. Null if missing.
HBITMAP LoadBitmapResource(const char* name, int dpi = cDesignDpi, HMODULE module = nullptr);
// The scale, in percent of 96 DPI, of each drawing of a picture in the
// resources, the largest first: NAME200, NAME150, NAME125, then NAME.
extern const int cPictureScales[4];
// The resource name of a picture's drawing at the scale.
std::string PictureName(const char* name, int percent);
// Whether the drawing at the scale is no larger than the DPI asks for; the
// one at 100 percent always serves.
bool DrawingFits(int percent, int dpi);
