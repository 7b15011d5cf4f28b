/*
 * Builds the dialog that lists the visible programs and asks whether to go on. The constructor
 * lays it out with the wording for one program, and FillConfirm then fits it to the actual list.
 * The answer travels as the modal result: mrYes to go on, mrNo to stop, and mrOk to go on without
 * being asked again.
 */
#include "ui/confirmu.h"

#include "ui/mainform.h"

const char cConfirmOne[] =
    "The following non-protected program appears to be a visible application:";
const char cConfirmMany[] =
    "The following non-protected programs appear to be visible applications:";
const char cAdviceOne[] = "You should close this program manually and save any changed data.";
const char cAdviceMany[] = "You should close these programs manually and save any changed data.";

namespace {

const char cWarning[] = "If you proceed, Vantrel will do its best to close these programs "
                        "safely. However, doing so may cause data loss or other problems.";
const char cQuestion[] = "Proceed anyway?";

const int cMemoHeight = 97;

// The height the text needs on the form's surface in the form's font,
// wrapped at the screen's width: each line counts once, however narrow the
// memo that will show it.
int NeededHeight(const TForm& form, std::string text) {
    HDC dc = ::GetDC(form.Handle());
    // A fresh device context holds the system's default font, which would give the wrong height.
    // The old font is put back before the context is released.
    HGDIOBJ old = ::SelectObject(dc, FormFont(form.Dpi()));
    RECT r{0, 0, ::GetSystemMetrics(SM_CXSCREEN), 0};
    // DT_CALCRECT draws nothing and only stretches the rectangle; as its top is 0, the bottom is
    // the height.
    DrawSystemText(dc, text, &r, DT_CALCRECT | DT_WORDBREAK);
    ::SelectObject(dc, old);
    ::ReleaseDC(form.Handle(), dc);
    return r.bottom;
}

} // namespace

TConfirmForm::TConfirmForm(TForm* owner) : TForm("ConfirmForm", bsDialog, owner) {
    SetCaption(cAppTitle);
    SetClientSize(477, 273);
    Label1.Create(*this, 8, 8, cConfirmOne);
    Label2.Create(*this, 8, 144, cAdviceOne);
    lblWarning.Create(*this, 8, 168, cWarning, true, 419);
    lblQuestion.Create(*this, 8, 208, cQuestion, false, 0, true);
    // Made in tab order: the focus opens on Yes.
    Button1.Create(*this, 8, 240, 75, 25, "Yes");
    Button1.SetModalResult(mrYes);
    Button2.Create(*this, 88, 240, 75, 25, "No");
    Button2.SetModalResult(mrNo);
    Button2.SetDefault(true);
    Button2.SetCancel(true);
    Memo1.Create(*this, 32, 32, 433, cMemoHeight);
    Button3.Create(*this, 296, 240, 169, 25, "Yes, and don't ask again");
    // Kept apart from mrYes so that the caller can tell this answer from a plain yes.
    Button3.SetModalResult(mrOk);
    CenterOnOwner();
}

void FillConfirm(TConfirmForm& form, const TStringList& visibleApps) {
    // Expects a newly made form: nothing here sets the singular texts again or takes the scroll
    // bar away, so a second call with a shorter list would keep both from the first.
    if (visibleApps.Count() >= 2) {
        form.Label1.SetCaption(cConfirmMany);
        form.Label2.SetCaption(cAdviceMany);
    }
    std::string text = visibleApps.Text();
    if (cMemoHeight < NeededHeight(form, text)) form.Memo1.SetVerticalScrollBar(true);
    form.Memo1.SetText(text);
}
