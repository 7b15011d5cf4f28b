// The confirmation dialog: its layout, the texts FillConfirm fits to the
// list, and the answers it gives to the user's keys and buttons.
#include <doctest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/aboutbox.h"
#include "ui/confirmu.h"
#include "ui/startagain.h"

namespace {

TStringList ListOf(std::initializer_list<std::string> texts) {
    TStringList list;
    for (const std::string& text : texts)
        list.Add(text);
    return list;
}

RECT ClientBounds(const TControl& control) {
    return control.BoundsRect();
}

bool Placed(const TControl& control, int left, int top, int width, int height) {
    RECT r = ClientBounds(control);
    return r.left == left && r.top == top && r.right - r.left == width &&
           r.bottom - r.top == height;
}

// What the user does once the dialog is up; run from a timer, since
// ShowModal does not return until the dialog is answered.
std::function<void()> gUserAction;
TConfirmForm* gDialog = nullptr;
DWORD gShownAt = 0;

// With a window manager the dialog is activated a moment after it shows, and
// keys sent before that reach nobody: the user acts once the dialog has the
// focus. Should it never get it, the dialog is closed after a while, so the
// test fails on the answer instead of waiting forever.
constexpr DWORD cFocusWait = 10000;
constexpr DWORD cGiveUp = 20000;

void CALLBACK RunUserAction(HWND, UINT, UINT_PTR timer, DWORD) {
    const DWORD waited = ::GetTickCount() - gShownAt;
    const bool focused = ::GetFocus() && ::IsChild(gDialog->Handle(), ::GetFocus());
    if (gUserAction && (focused || waited >= cFocusWait)) {
        auto action = std::move(gUserAction);
        gUserAction = nullptr;
        action();
        return;
    }
    if (!gUserAction && waited >= cGiveUp) {
        ::KillTimer(nullptr, timer);
        gDialog->SetModalResult(-1);
    }
}

int ShowAndDo(TConfirmForm& form, std::function<void()> action) {
    gUserAction = std::move(action);
    gDialog = &form;
    gShownAt = ::GetTickCount();
    UINT_PTR timer = ::SetTimer(nullptr, 0, 100, RunUserAction);
    int result = form.ShowModal();
    ::KillTimer(nullptr, timer);
    gUserAction = nullptr;
    return result;
}

void PostKey(HWND window, WPARAM key) {
    ::PostMessageA(window, WM_KEYDOWN, key, 1);
    ::PostMessageA(window, WM_KEYUP, key, 0xC0000001);
}

} // namespace

TEST_CASE("the confirmation dialog stands at its designed layout") {
    TConfirmForm form(nullptr);
    CHECK(form.Caption() == "Vantrel");
    RECT client;
    ::GetClientRect(form.Handle(), &client);
    CHECK(client.right == 477);
    CHECK(client.bottom == 273);
    // With no owner: centred on the primary monitor's work area, the whole
    // screen under Wine.
    RECT outer = form.BoundsRect();
    CHECK(outer.left == (::GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
    CHECK(outer.top == (::GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);
    // A dialog frame with a close box and nothing else.
    LONG style = ::GetWindowLongA(form.Handle(), GWL_STYLE);
    CHECK((style & WS_SYSMENU) != 0);
    CHECK((style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0);

    CHECK(Placed(form.Memo1, 32, 32, 433, 97));
    CHECK((::GetWindowLongA(form.Memo1.Handle(), GWL_STYLE) & (WS_BORDER | WS_VSCROLL)) == 0);
    CHECK((::GetWindowLongA(form.Memo1.Handle(), GWL_STYLE) & ES_READONLY) != 0);
    // Two lines, as the first label's one line: a face wider than Arial's
    // wraps it to three. A line is 16 pixels on Windows, 15 under Wine.
    CHECK(Placed(form.lblWarning, 8, 168, 419, 2 * form.Label1.Height()));
    CHECK(form.Label1.Height() >= 15);
    CHECK(form.Label1.Height() <= 16);
    CHECK(form.lblWarning.Text() ==
          "If you proceed, Vantrel will do its best to close these programs safely. However, "
          "doing so may cause data loss or other problems.");
    CHECK(form.lblQuestion.Text() == "Proceed anyway?");
    CHECK(form.lblQuestion.Left() == 8);
    CHECK(form.lblQuestion.Top() == 208);

    struct {
        TButton* Button;
        int Left, Width, Result;
        const char* Text;
    } buttons[] = {
        {&form.Button1, 8, 75, IDYES, "Yes"},
        {&form.Button2, 88, 75, IDNO, "No"},
        {&form.Button3, 296, 169, IDOK, "Yes, and don't ask again"},
    };
    for (const auto& b : buttons) {
        CAPTURE(std::string(b.Text));
        CHECK(Placed(*b.Button, b.Left, 240, b.Width, 25));
        CHECK(b.Button->Text() == b.Text);
        CHECK(b.Button->ModalResult() == b.Result);
        CHECK(b.Button->Default() == (b.Button == &form.Button2));
        CHECK(b.Button->Cancel() == (b.Button == &form.Button2));
    }

    // Tab order: Yes, No, the memo, then the third answer.
    HWND order[] = {form.Button2.Handle(), form.Memo1.Handle(), form.Button3.Handle(),
                    form.Button1.Handle()};
    HWND at = form.Button1.Handle();
    for (HWND next : order) {
        at = ::GetNextDlgTabItem(form.Handle(), at, FALSE);
        CHECK(at == next);
    }
}

TEST_CASE("Confirm, Start again and About open centred on their owner, at its DPI") {
    // The owner as it stands on a monitor of 144 DPI, off the screen's centre.
    TForm owner("Owner", bsSizeable);
    owner.SetBounds(40, 30, 960, 700);
    owner.ScaleTo(144);
    std::vector<std::unique_ptr<TForm>> dialogs;
    dialogs.push_back(std::make_unique<TConfirmForm>(&owner));
    dialogs.push_back(std::make_unique<TStartAgainForm>(&owner, std::vector<TStartInfo>{}));
    dialogs.push_back(std::make_unique<TAboutForm>(&owner));
    for (const auto& dialog : dialogs) {
        CAPTURE(dialog->Name());
        CHECK(dialog->Dpi() == 144);
        const RECT r = dialog->BoundsRect();
        CHECK(r.left == (40 + 1000 - (r.right - r.left)) / 2);
        CHECK(r.top == (30 + 730 - (r.bottom - r.top)) / 2);
    }
}

TEST_CASE("FillConfirm fits the labels and the memo to the list") {
    // About 100 characters: wider than the memo, narrower than the screen.
    std::string longLine;
    for (int i = 0; i < 5; ++i)
        longLine += "A long description ";
    struct {
        const char* Name;
        TStringList List;
        bool Plural;
        bool ScrollBar;
    } cases[] = {
        {"one program", ListOf({"Visible target"}), false, false},
        {"two programs", ListOf({"First", "Second"}), true, false},
        {"three lines fit", ListOf({"1", "2", "3"}), true, false},
        {"ten lines do not", ListOf({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}), true,
         true},
        // Each wraps in the memo, yet counts as one line at the screen's width.
        {"long lines count once", ListOf({longLine, longLine, longLine, longLine, longLine}), true,
         false},
    };
    for (auto& c : cases) {
        CAPTURE(std::string(c.Name));
        TConfirmForm form(nullptr);
        FillConfirm(form, c.List);
        CHECK(form.Label1.Text() ==
              (c.Plural ? "The following non-protected programs appear to be visible "
                          "applications:"
                        : "The following non-protected program appears to be a visible "
                          "application:"));
        CHECK(form.Label2.Text() ==
              (c.Plural ? "You should close these programs manually and save any changed data."
                        : "You should close this program manually and save any changed data."));
        CHECK(form.Label1.Left() == 8);
        CHECK(form.Label1.Top() == 8);
        CHECK(form.Label2.Top() == 144);
        std::string text;
        for (const auto& entry : c.List)
            text += entry.Text + "\r\n";
        CHECK(form.Memo1.Text() == text);
        CHECK(form.Memo1.VerticalScrollBar() == c.ScrollBar);
        if (c.List[0] == longLine) {
            // The memo wraps them, though the measurement did not.
            int shown =
                static_cast<int>(::SendMessageA(form.Memo1.Handle(), EM_GETLINECOUNT, 0, 0));
            CHECK(shown > 2 * c.List.Count());
        }
        LONG style = ::GetWindowLongA(form.Memo1.Handle(), GWL_STYLE);
        CHECK(((style & WS_VSCROLL) != 0) == c.ScrollBar);
        // The memo keeps its place, also when it was made again for the bar.
        CHECK(Placed(form.Memo1, 32, 32, 433, 97));
        CHECK(::GetNextDlgTabItem(form.Handle(), form.Button2.Handle(), FALSE) ==
              form.Memo1.Handle());
    }
}

TEST_CASE("the dialog answers by the button pressed, Enter, Esc or the close box") {
    struct {
        const char* Name;
        std::function<void(TConfirmForm&)> Action;
        int Result;
    } cases[] = {
        {"Enter at once presses Yes, which has the focus",
         [](TConfirmForm&) { PostKey(::GetFocus(), VK_RETURN); }, IDYES},
        {"Esc answers No", [](TConfirmForm&) { PostKey(::GetFocus(), VK_ESCAPE); }, IDNO},
        {"the close box",
         [](TConfirmForm& f) { ::PostMessageA(f.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
        {"Yes", [](TConfirmForm& f) { ::PostMessageA(f.Button1.Handle(), BM_CLICK, 0, 0); }, IDYES},
        {"No", [](TConfirmForm& f) { ::PostMessageA(f.Button2.Handle(), BM_CLICK, 0, 0); }, IDNO},
        {"Yes, and don't ask again",
         [](TConfirmForm& f) { ::PostMessageA(f.Button3.Handle(), BM_CLICK, 0, 0); }, IDOK},
        {"Enter on No, after a Tab",
         [](TConfirmForm&) {
             PostKey(::GetFocus(), VK_TAB);
             PostKey(::GetFocus(), VK_RETURN);
         },
         IDNO},
    };
    for (auto& c : cases) {
        CAPTURE(std::string(c.Name));
        TConfirmForm form(nullptr);
        FillConfirm(form, ListOf({"Visible target"}));
        HWND focusAtOpen = nullptr;
        int result = ShowAndDo(form, [&] {
            focusAtOpen = ::GetFocus();
            c.Action(form);
        });
        CHECK(focusAtOpen == form.Button1.Handle());
        CHECK(result == c.Result);
        CHECK_FALSE(form.Visible());
    }
}
