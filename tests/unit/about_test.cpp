// The About box: its start-up values from executables with and without a
// version record, its texts, layout and picture, and the four ways to close it.
#include <doctest.h>

#include <windows.h>

#include <string>

#include "framework/app.h"
#include "process.h"
#include "ui/aboutbox.h"

namespace {

// Start-up values read from the given executable for one test, under the
// application title "Vantrel"; the previous values come back afterwards.
class TOwnVersionOf {
  public:
    // The initializers save all four values before the body sets the title and reads the
    // executable. An instance declared before the form is destroyed after it, so the form never
    // outlives the values it was built from.
    explicit TOwnVersionOf(const std::string& exePath)
        : FPrerelease(OwnPrerelease), FVersion(OwnVersion), FCopyright(OwnCopyright),
          FTitle(Application.Title()) {
        Application.SetTitle("Vantrel");
        ReadOwnVersion(exePath);
    }
    // This also runs when a REQUIRE throws out of the test, so a failed case does not pass its
    // version or title on to the next one.
    ~TOwnVersionOf() {
        OwnPrerelease = FPrerelease;
        OwnVersion = FVersion;
        OwnCopyright = FCopyright;
        Application.SetTitle(FTitle);
    }

  private:
    bool FPrerelease;
    std::string FVersion, FCopyright, FTitle;
};

// Takes a width and height, not a right and bottom edge: Placed(Image1, 2, 2, 48, 48) holds for
// the rectangle 2, 2, 50, 50.
bool Placed(const TControl& control, int left, int top, int width, int height) {
    RECT r = control.BoundsRect();
    return r.left == left && r.top == top && r.right - r.left == width &&
           r.bottom - r.top == height;
}

// Ends a modal loop that nothing else ends, so that a fault fails the test
// instead of hanging it.
TForm* gStuckForm = nullptr;
// A timer procedure gets no pointer of the caller's, hence the global. The modal loop itself
// dispatches the tick, so this runs on the form's own thread.
void CALLBACK Unstick(HWND, UINT, UINT_PTR, DWORD) {
    if (gStuckForm) gStuckForm->SetModalResult(-1);
}

} // namespace

TEST_CASE("the About texts follow the executable's version record") {
    // CLR_INVALID is what FontColor() must give for a version label without the prerelease red.
    const COLORREF normal = CLR_INVALID, red = RGB(255, 0, 0);
    const std::string fallback = cFallbackCopyright;
    struct {
        std::string Path;
        bool Prerelease;
        const char* Version;
        COLORREF Colour;
        std::string Copyright;
    } cases[] = {
        {ProductPath(), false, "Vantrel - version 1.0.0.33", normal, "Copyright \xC2\xA9 2026 Kelvarn"},
        {FixturePath("about_release"), false, "Vantrel - version 2.5.0.1", normal,
         "Copyright release fixture"},
        {FixturePath("about_beta"), true, "Vantrel - beta version 1.0.0.33", red,
         "Copyright fixture"},
        // The flag counts even outside the flags mask.
        {FixturePath("about_beta_noversion"), true, "Vantrel beta", red, fallback},
        {FixturePath("about_picture"), false, "Vantrel", normal, fallback}, // no record
        {FixturePath("no_such_file"), false, "Vantrel", normal, fallback},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Path);
        CHECK(IsPrerelease(c.Path) == c.Prerelease);
        // Made anew for each row, so the start-up values are put back before the next executable
        // is read.
        TOwnVersionOf values(c.Path);
        CHECK(OwnPrerelease == c.Prerelease);
        TAboutForm form(nullptr);
        CHECK(form.Caption() == "About Vantrel");
        CHECK(form.lblVersion.Text() == c.Version);
        CHECK(form.lblVersion.FontColor() == c.Colour);
        CHECK(form.lblCopyright.Text() == c.Copyright);
    }
}

TEST_CASE("the start-up values stay as read: the box shows them, not the file") {
    TOwnVersionOf values(FixturePath("about_release"));
    // The file says 2.5.0.1. If the constructor read the executable again, the label would show
    // that instead of 3.0.
    OwnVersion = "3.0";
    TAboutForm form(nullptr);
    CHECK(form.lblVersion.Text() == "Vantrel - version 3.0");
}

TEST_CASE("the About box stands at its designed layout") {
    TOwnVersionOf values(ProductPath());
    TAboutForm form(nullptr);
    RECT client;
    ::GetClientRect(form.Handle(), &client);
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
    CHECK(client.right == 390);
    CHECK(client.bottom == 144);
    CHECK((::GetWindowLongA(form.Handle(), GWL_STYLE) & WS_THICKFRAME) == 0);
    CHECK(Placed(form.Panel1, 4, 4, 52, 52));
    CHECK(Placed(form.Image1, 2, 2, 48, 48));
    // With the panel as parent, the picture's 2, 2 counts from the panel's corner: 2 + 48 + 2
    // fills its 52 with an even margin.
    CHECK(form.Image1.Parent() == &form.Panel1);
    CHECK(Placed(form.btnAboutOK, 336, 8, 49, 25));
    CHECK(form.btnAboutOK.Text() == "OK");
    CHECK(form.btnAboutOK.Default());
    // One button is both default and cancel, which is why Enter and Esc both end the box with
    // mrOk.
    CHECK(form.btnAboutOK.Cancel());
    CHECK(form.btnAboutOK.ModalResult() == mrOk);
    CHECK(form.lblVersion.Left() == 64);
    CHECK(form.lblVersion.Top() == 8);
    CHECK(form.lblCopyright.Left() == 64);
    CHECK(form.lblCopyright.Top() == 32);
    // The labels fit their texts, clear of the button.
    CHECK(form.lblVersion.Width() > 100);
    CHECK(form.lblVersion.Left() + form.lblVersion.Width() < 336);
    // The credit lines, below the copyright, within the box.
    int credits = 0;
    for (TControl* child : form.Controls()) {
        RECT r = child->BoundsRect();
        // The limit of 64 passes over the two upper labels and the button, whose tops are 32 or
        // less, and leaves the credit lines.
        if (r.top < 64 || child == &form.Panel1) continue;
        ++credits;
        CAPTURE(child->Text());
        CHECK(r.left == 64);
        CHECK_FALSE(child->Text().empty());
        CHECK(r.right <= 390);
    }
    CHECK(credits == 4);
    // OK first in the tab order, then the picture's panel.
    HWND first = ::GetNextDlgTabItem(form.Handle(), nullptr, FALSE);
    CHECK(first == form.btnAboutOK.Handle());
}

TEST_CASE("the About picture is the AboutMe bitmap, else the application's icon") {
    TOwnVersionOf values(ProductPath());
    TAboutForm form(nullptr);
    // The test program has no AboutMe bitmap of its own.
    CHECK(form.Image1.Bitmap() == nullptr);
    CHECK(form.Image1.Icon() != nullptr);

    // Loaded as a data file, the module gives its resources without any of its code being run.
    HMODULE picture =
        ::LoadLibraryExA(FixturePath("about_picture").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    REQUIRE(picture);
    form.LoadPicture(picture);
    ::FreeLibrary(picture);
    // The module is already freed here, so the form's bitmap must not depend on it.
    REQUIRE(form.Image1.Bitmap() != nullptr);
    CHECK(form.Image1.Icon() == nullptr);
    BITMAP info{};
    ::GetObjectA(form.Image1.Bitmap(), sizeof info, &info);
    CHECK(info.bmWidth == 48);
    CHECK(info.bmHeight == 48);
    // A depth of 8 shows that the bitmap keeps its palette format instead of taking on the
    // display's.
    CHECK(info.bmBitsPixel == 8);
}

TEST_CASE("at another DPI the About box scales its frame, texts and picture") {
    TOwnVersionOf values(ProductPath());
    TAboutForm form(nullptr);
    // The product's pictures, drawn for several DPIs.
    HMODULE product =
        ::LoadLibraryExA(ProductPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    REQUIRE(product);
    // One form goes up twice and then back to 96, so each scaling must start from the design
    // sizes. The button's 49 becomes 74 at 144 DPI; scaling that 74 on to 192 would give 99
    // instead of 98.
    for (int dpi : {144, 192, 96}) {
        CAPTURE(dpi);
        form.ScaleTo(dpi);
        // Loaded after the scaling, as the picture is chosen for the form's current DPI: 72, 96,
        // then 48 pixels wide.
        form.LoadPicture(product);
        auto scaled = [dpi](int value) { return ::MulDiv(value, dpi, 96); };
        RECT client;
        ::GetClientRect(form.Handle(), &client);
        CHECK(client.right == scaled(390));
        CHECK(client.bottom == scaled(144));
        CHECK(Placed(form.Panel1, scaled(4), scaled(4), scaled(52), scaled(52)));
        CHECK(Placed(form.Image1, scaled(2), scaled(2), scaled(48), scaled(48)));
        CHECK(Placed(form.btnAboutOK, scaled(336), scaled(8), scaled(49), scaled(25)));
        CHECK(form.lblCopyright.Left() == scaled(64));
        CHECK(form.lblCopyright.Top() == scaled(32));
        // The labels size themselves to their text in the scaled font.
        HDC dc = ::GetDC(form.Handle());
        // The text must be measured in the form's font for this DPI; a fresh device context holds
        // the system font, whose extents differ.
        HGDIOBJ old = ::SelectObject(dc, FormFont(dpi));
        SIZE text{};
        std::string version = form.lblVersion.Text();
        ::GetTextExtentPoint32A(dc, version.c_str(), static_cast<int>(version.size()), &text);
        ::SelectObject(dc, old);
        ::ReleaseDC(form.Handle(), dc);
        CHECK(form.lblVersion.Width() == text.cx);
        CHECK(form.lblVersion.Height() == text.cy);
        BITMAP info{};
        REQUIRE(form.Image1.Bitmap() != nullptr);
        ::GetObjectA(form.Image1.Bitmap(), sizeof info, &info);
        CHECK(info.bmWidth == scaled(48));
    }
    ::FreeLibrary(product);
}

TEST_CASE("Enter, Esc, OK and the close box each close the About box") {
    TOwnVersionOf values(ProductPath());
    struct {
        const char* Way;
        bool ToButton;
        UINT Message;
        WPARAM Key;
        int Result;
    } cases[] = {
        {"Enter", true, WM_KEYDOWN, VK_RETURN, mrOk},
        {"Esc", true, WM_KEYDOWN, VK_ESCAPE, mrOk},
        {"OK", true, BM_CLICK, 0, mrOk},
        {"close box", false, WM_SYSCOMMAND, SC_CLOSE, mrCancel},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Way);
        TAboutForm form(nullptr);
        // The keys go to the button's window, while the close command goes to the form's own and
        // so gives mrCancel instead of the button's mrOk. Posted before ShowModal, the message
        // waits in the queue until the modal loop fetches it.
        HWND target = c.ToButton ? form.btnAboutOK.Handle() : form.Handle();
        ::PostMessageA(target, c.Message, c.Key, 0);
        gStuckForm = &form;
        // Without a window, SetTimer ignores the id passed and returns a new one, which KillTimer
        // needs. After five seconds the loop ends with -1 and the result check reports it.
        UINT_PTR timer = ::SetTimer(nullptr, 0, 5000, Unstick);
        int result = form.ShowModal();
        ::KillTimer(nullptr, timer);
        gStuckForm = nullptr;
        CHECK(result == c.Result);
        CHECK_FALSE(form.Visible());
    }
}
