// The forms layer in a real window of the test process: actions and their
// buttons and menu items, shortcuts, modal answers, the error box.
#include <doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "idle.h"
#include "framework/error.h"
#include "framework/forms.h"
#include "framework/listview.h"
#include "platform/text.h"

namespace {

// Catches what would go to the error box.
struct TErrorCatcher {
    std::vector<std::string> Texts;
    // Application outlives the catcher and the handler holds this, so at most one catcher can be
    // in effect at a time: a second would take over the handler.
    TErrorCatcher() {
        Application.OnShowError = [this](const std::string& text) { Texts.push_back(text); };
    }
    // Without this the handler would go on pointing at a destroyed object, and the next error
    // shown in a later case would write to it.
    ~TErrorCatcher() { Application.OnShowError = nullptr; }
};

// A form with a button bar over a list, two actions with shortcuts and a
// popup menu.
struct TTestForm : TForm {
    // The actions are declared before the menu and the buttons that are tied to them, so they are
    // destroyed after them.
    TAction aRun, aToggle;
    TPopupMenu Menu;
    TMenuItem* mnuToggle = nullptr;
    TPanel Bar;
    TButton btnRun, btnToggle;
    TListView List;
    int Runs = 0, Toggles = 0;
    // What the next OnUpdate of aToggle will pass on. Both start as false, so F2 and its button
    // are disabled until a case sets ToggleEnabled.
    bool ToggleEnabled = false, ToggleChecked = false;

    TTestForm() : TForm("TestForm", bsSizeable) {
        SetBounds(20, 20, 400, 300);
        aRun.Setup("Main", "&Run", "Run it", VK_F5);
        aRun.OnExecute = [this] { ++Runs; };
        aToggle.Setup("Items", "&Toggle", "Toggle it", VK_F2);
        aToggle.OnExecute = [this] { ++Toggles; };
        // Setting the two flags changes nothing by itself. They reach the action, and through it
        // the button and the menu item, only when this runs.
        aToggle.OnUpdate = [this] {
            aToggle.SetEnabled(ToggleEnabled);
            aToggle.SetChecked(ToggleChecked);
        };
        AddAction(aRun);
        AddAction(aToggle);
        // The true makes this the menu's default item, which the idle case reads back with
        // GetMenuDefaultItem.
        mnuToggle = &Menu.Add(aToggle, true);
        Menu.Add(aRun);
        AddPopupMenu(Menu);
        Bar.Create(*this, 0, 0, 400, 40);
        Bar.SetAlign(alBottom);
        btnRun.Create(Bar, 4, 4, 75, 23);
        btnRun.SetAction(&aRun);
        btnToggle.Create(Bar, 84, 4, 75, 23);
        btnToggle.SetAction(&aToggle);
        // The size is only a start: alClient gives the list whatever the bar at the bottom leaves
        // free.
        List.Create(*this, 0, 0, 10, 10);
        List.SetAlign(alClient);
        List.AddColumn("A", 50);
        // Width 0 together with true marks the column that fills the list, so B gets the client
        // width less the width of A.
        List.AddColumn("B", 0, true);
        Realign();
        Show();
    }
};

UINT MenuState(const TPopupMenu& menu, const TMenuItem& item) {
    // Looked up by command id, so the order of the items does not matter. For an id the menu does
    // not hold, GetMenuState returns -1, which has every flag set and would fail the checks for a
    // clear one.
    return ::GetMenuState(menu.Handle(), item.Id(), MF_BYCOMMAND);
}

} // namespace

TEST_CASE("the standard error box adds a full stop only where one is missing") {
    // Only a full stop counts as an ending, so "Why?" becomes "Why?.". An empty message stays
    // empty and does not turn into a lone full stop.
    struct {
        const char* Message;
        const char* Text;
    } cases[] = {
        {"Unable to write to C:\\VANTREL.INI", "Unable to write to C:\\VANTREL.INI."},
        {"Already a sentence.", "Already a sentence."},
        {"Why?", "Why?."},
        {"", ""},
    };
    for (const auto& c : cases) CHECK(ErrorBoxText(c.Message) == c.Text);
}

TEST_CASE("an exception leaving an event handler reaches the error box, not Windows") {
    // Declared before the form and so destroyed after it: errors raised while the form goes down
    // are still caught.
    TErrorCatcher errors;
    TTestForm form;
    form.btnRun.OnClick = [] { throw TError("Unable to write to X"); };
    ::SendMessageA(form.btnRun.Handle(), BM_CLICK, 0, 0);
    // SendMessageA returns only after the click has been handled, so the text is here without
    // pumping. REQUIRE stops the case if it is not, since the next line reads the first element.
    REQUIRE(errors.Texts.size() == 1);
    CHECK(errors.Texts[0] == "Unable to write to X.");
    CHECK(::IsWindow(form.Handle()));
}

TEST_CASE("actions set their buttons and menu items when the application falls idle") {
    TTestForm form;
    PumpAndIdle();
    CHECK_FALSE(form.btnToggle.Enabled());
    // The inner parentheses give doctest one finished value; it would otherwise take the
    // expression apart at the &.
    CHECK((MenuState(form.Menu, *form.mnuToggle) & MF_GRAYED));

    form.ToggleEnabled = true;
    form.ToggleChecked = true;
    // The flags set above show in the button and the menu only after this idle pass.
    PumpAndIdle();
    CHECK(form.btnToggle.Enabled());
    CHECK_FALSE((MenuState(form.Menu, *form.mnuToggle) & MF_GRAYED));
    CHECK((MenuState(form.Menu, *form.mnuToggle) & MF_CHECKED));
    // FALSE asks for the item's id rather than its position, so the result can be compared with
    // Id().
    CHECK(::GetMenuDefaultItem(form.Menu.Handle(), FALSE, 0) == form.mnuToggle->Id());
    // Caption and hint come from the action.
    CHECK(form.btnToggle.Text() == "&Toggle");
    CHECK(form.btnToggle.Hint() == "Toggle it");

    form.ToggleChecked = false;
    PumpAndIdle();
    CHECK_FALSE((MenuState(form.Menu, *form.mnuToggle) & MF_CHECKED));
}

TEST_CASE("shortcuts reach their actions wherever the focus is, unless disabled") {
    TTestForm form;
    PumpAndIdle();
    for (HWND target : {form.List.Handle(), form.btnRun.Handle(), form.Handle()}) {
        // The key is posted, not sent: a sent message goes straight to the window procedure and
        // passes by the message loop. Comparing with the count before shows that each key runs the
        // action exactly once.
        int before = form.Runs;
        ::PostMessageA(target, WM_KEYDOWN, VK_F5, 1);
        PumpAndIdle();
        CHECK(form.Runs == before + 1);
    }
    ::PostMessageA(form.List.Handle(), WM_KEYDOWN, VK_F2, 1);
    PumpAndIdle();
    CHECK(form.Toggles == 0); // disabled by its update
    form.ToggleEnabled = true;
    ::PostMessageA(form.List.Handle(), WM_KEYDOWN, VK_F2, 1);
    PumpAndIdle();
    CHECK(form.Toggles == 1);
}

TEST_CASE("bottom-aligned controls stack upwards and a client-aligned one takes the rest") {
    TTestForm form;
    RECT client;
    ::GetClientRect(form.Handle(), &client);
    // The client rectangle starts at 0, 0, so its right and bottom are also the width and height
    // the two controls have to share.
    RECT bar = form.Bar.BoundsRect(), list = form.List.BoundsRect();
    CHECK(bar.bottom == client.bottom);
    CHECK(bar.bottom - bar.top == 40);
    CHECK(list.top == 0);
    CHECK(list.bottom == bar.top);
    CHECK(list.right - list.left == client.right);
    // The auto-size column takes what the others leave.
    RECT inner;
    ::GetClientRect(form.List.Handle(), &inner);
    CHECK(form.List.ColumnWidth(0) + form.List.ColumnWidth(1) == inner.right);
}

TEST_CASE("list view rows keep caption, image, sub-items and data; one row is selected") {
    TTestForm form;
    // Only the addresses matter: the list hands back the pointer it was given with the row.
    int a = 1, b = 2;
    CHECK(form.List.AddRow("first", 3, &a) == 0);
    CHECK(form.List.AddRow("second", 4, &b) == 1);
    // Sub-items are counted without the caption, so index 0 is column B.
    form.List.SetSubItem(1, 0, "sub text");
    CHECK(form.List.RowCount() == 2);
    CHECK(form.List.Caption(1) == "second");
    CHECK(form.List.SubItem(1, 0) == "sub text");
    CHECK(form.List.ImageIndex(1) == 4);
    CHECK(form.List.Data(0) == &a);
    CHECK(form.List.Selected() == -1);
    // Focus and selection are separate states of a list view row. Searching from -1 covers all
    // rows, and the result is -1 if none has the focus.
    auto focused = [&] {
        return static_cast<int>(::SendMessageA(form.List.Handle(), LVM_GETNEXTITEM,
                                                static_cast<WPARAM>(-1), LVNI_FOCUSED));
    };
    form.List.Select(0);
    form.List.Select(1);
    CHECK(form.List.Selected() == 1);
    CHECK(focused() == 1);
    // Selecting row 1 must also have dropped row 0; Selected() alone would not show a second
    // selected row.
    CHECK(::SendMessageA(form.List.Handle(), LVM_GETSELECTEDCOUNT, 0, 0) == 1);
    // The selection alone moves; the focus stays until a plain Select.
    form.List.Select(0, false);
    CHECK(form.List.Selected() == 0);
    CHECK(::SendMessageA(form.List.Handle(), LVM_GETSELECTEDCOUNT, 0, 0) == 1);
    CHECK(focused() == 1);
    form.List.Select(0);
    CHECK(focused() == 0);

    // A row set again takes its new caption, image and data, unselected;
    // one past the end is appended; rows from an index on can be dropped.
    CHECK(form.List.SetRow(0, "again", 5, &b) == 0);
    CHECK(form.List.Caption(0) == "again");
    CHECK(form.List.ImageIndex(0) == 5);
    CHECK(form.List.Data(0) == &b);
    CHECK(form.List.Selected() == -1);
    CHECK(form.List.SetRow(2, "third", 0, nullptr) == 2);
    CHECK(form.List.RowCount() == 3);
    // Drops rows 1 and 2 and leaves row 0 as it was.
    form.List.DeleteRowsFrom(1);
    CHECK(form.List.RowCount() == 1);
    CHECK(form.List.Caption(0) == "again");
    // Longer than a buffer of MAX_PATH characters, so a caption read into one of that size would
    // come back cut.
    std::string longText(700, 'x');
    form.List.SetCaption(0, longText);
    CHECK(form.List.Caption(0) == longText);
    form.List.Clear();
    CHECK(form.List.RowCount() == 0);
}

TEST_CASE("a character typed into a list arrives whole, and its typeahead finds the row by it") {
    struct TCase {
        WPARAM Typed;
        int Selected; // the row the list's typeahead selects
    };
    // U+0150 ends in the byte of 'P', U+0141 lies outside the code page:
    // neither may arrive as another character. The 9x family's windows take
    // the code page's bytes.
    std::vector<TCase> cases = {{'P', 2}};
    // Cut to its low byte, 0x0150 would be 0x50, 'P', and select Pear in row 2. No row begins with
    // the real character, so the selection has to stay on row 0. 0x0141 has to find row 1, which
    // begins with it.
    if (WideCalls()) cases.insert(cases.end(), {{0x0150, 0}, {0x0141, 1}});
    for (const TCase& c : cases) {
        CAPTURE(c.Typed);
        TTestForm form;
        std::vector<unsigned> typed;
        form.List.OnKeyPress = [&](unsigned& key) { typed.push_back(key); };
        form.List.AddRow("Alpha");
        // UTF-8, beginning with U+0141. The literal is split before the d because d is a hex digit
        // and would otherwise be read as part of the escape \xB3.
        form.List.AddRow(WideCalls() ? "\xC5\x81\xC3\xB3" "d\xC5\xBA" : "Lodz");
        form.List.AddRow("Pear");
        form.List.Select(0);
        // Posted, as the keyboard's characters are, to the application's
        // message loop.
        if (WideCalls())
            ::PostMessageW(form.List.Handle(), WM_CHAR, c.Typed, 1);
        else
            ::PostMessageA(form.List.Handle(), WM_CHAR, c.Typed, 1);
        PumpAndIdle();
        // One entry, equal to the full value: the character came neither twice nor in pieces.
        CHECK(typed == std::vector<unsigned>{static_cast<unsigned>(c.Typed)});
        CHECK(form.List.Selected() == c.Selected);
    }
}

TEST_CASE("a dialog opens at its owner's DPI, centred on it, on the owner's monitor") {
    // Two monitors side by side inside the real screen, so that the system
    // leaves the windows where they are put.
    TFakePlatform fake;
    // The first monitor's work area is 28 pixels shorter than the monitor. Centring the dialog
    // without an owner on the whole monitor would therefore put it 14 pixels too low and fail.
    fake.Monitors = {{{0, 0, 512, 768}, {0, 0, 512, 740}, 96},
                     {{512, 0, 1024, 768}, {512, 0, 1024, 768}, 96}};
    // Set up before any form exists and, being declared first, taken down only after the forms of
    // each case are gone.
    TPlatformScope scope(fake);
    struct TCase {
        const char* Name;
        RECT Owner; // none where empty
        int OwnerDpi;
        bool Minimized;
        // The checks treat any negative value as centred, so the -2 of the row without an owner
        // works like -1, with the work area taking the owner's place.
        POINT At; // where the dialog's outer rectangle begins, -1: centred on the owner
    };
    const TCase cases[] = {
        {"centred on its owner", {100, 100, 500, 500}, 96, false, {-1, -1}},
        {"at its owner's DPI", {20, 50, 500, 700}, 144, false, {-1, -1}},
        {"a minimized owner: where it comes back", {100, 100, 500, 500}, 96, true, {-1, -1}},
        // Centred, it would reach onto the primary monitor.
        {"kept on its owner's monitor", {520, 300, 620, 400}, 96, false, {512, -1}},
        {"no owner: the primary monitor's work area", {}, 96, false, {-2, -2}},
    };
    for (const TCase& c : cases) {
        CAPTURE(std::string(c.Name));
        const bool owned = c.Owner.right > c.Owner.left;
        TForm owner("Owner", bsSizeable);
        owner.SetBounds(c.Owner.left, c.Owner.top, c.Owner.right - c.Owner.left,
                        c.Owner.bottom - c.Owner.top);
        // The expected centre is reckoned from c.Owner below, so the change of DPI must not shift
        // the owner's centre.
        owner.ScaleTo(c.OwnerDpi);
        // A minimized window no longer stands at the bounds set above, so the dialog has to go by
        // the place the owner is restored to.
        if (c.Minimized) ::ShowWindow(owner.Handle(), SW_SHOWMINNOACTIVE);
        TForm dialog("Dialog", bsDialog, owned ? &owner : nullptr);
        dialog.SetClientSize(300, 200);
        dialog.CenterOnOwner();
        // Both monitors report 96, so the 144 of the second row can come only from the owner.
        CHECK(dialog.Dpi() == c.OwnerDpi);
        RECT client;
        ::GetClientRect(dialog.Handle(), &client);
        // The size was set before the dialog took its owner's DPI and has to grow with it: 300 by
        // 200 becomes 450 by 300 at 144.
        CHECK(client.right == ScaleToDpi(300, c.OwnerDpi));
        CHECK(client.bottom == ScaleToDpi(200, c.OwnerDpi));
        const RECT r = dialog.BoundsRect();
        const RECT around = owned ? c.Owner : fake.Monitors[0].Work;
        // Uses the dialog's outer size after scaling, frame and title bar included, not the client
        // size asked for.
        const LONG left = (around.left + around.right - (r.right - r.left)) / 2;
        const LONG top = (around.top + around.bottom - (r.bottom - r.top)) / 2;
        // For the owner at 520 to 620 the centre is 570, and a dialog at least 300 wide would
        // begin at 420 or further left, on the other monitor. It is moved to 512, the edge of its
        // owner's monitor, while its top stays centred.
        CHECK(r.left == (c.At.x >= 0 ? c.At.x : left));
        CHECK(r.top == (c.At.y >= 0 ? c.At.y : top));
    }
}

TEST_CASE("a modal form answers with its buttons, Enter, Esc and the close box") {
    struct TDialog : TForm {
        TButton Yes, No;
        TDialog() : TForm("Dialog", bsDialog) {
            SetClientSize(200, 60);
            Yes.Create(*this, 8, 8, 75, 25, "Yes");
            Yes.SetModalResult(mrYes);
            No.Create(*this, 88, 8, 75, 25, "No");
            No.SetModalResult(mrNo);
            // No is the default and the cancel button at once, yet Enter must give mrYes: the
            // focus is on Yes, created first, and the focused button goes before the default one.
            No.SetDefault(true);
            No.SetCancel(true);
        }
    };
    struct {
        const char* Name;
        UINT Message;
        WPARAM Key;
        int Result;
    } cases[] = {
        {"Enter presses the focused first button", WM_KEYDOWN, VK_RETURN, mrYes},
        {"Esc presses the cancel button", WM_KEYDOWN, VK_ESCAPE, mrNo},
        {"the close box cancels", WM_CLOSE, 0, mrCancel},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Name);
        TDialog dialog;
        // Queued before the modal loop starts, handled inside it.
        ::PostMessageA(dialog.Handle(), c.Message, c.Key, 1);
        CHECK(dialog.ShowModal() == c.Result);
        // ShowModal only hides the form; the object and its buttons live on until the end of the
        // scope.
        CHECK_FALSE(dialog.Visible());
    }
    TDialog dialog;
    ::PostMessageA(dialog.Yes.Handle(), BM_CLICK, 0, 0);
    // The click was posted before the loop began, so ShowModal has to pick it up from the queue,
    // or it would wait here for good.
    CHECK(dialog.ShowModal() == mrYes);
}
