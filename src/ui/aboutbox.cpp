#include "ui/aboutbox.h"

#include <iterator>
#include <type_traits>
#include <vector>

#include "common/allfuncs.h"
#include "platform/platform.h"
#include "resources/version.h"
#include "ui/mainform.h"

bool OwnPrerelease = false;
// Emptied by their destructors at the end of the run.
std::string OwnVersion;
std::string OwnCopyright;

const char cFallbackCopyright[] = VANTREL_COPYRIGHT_TEXT;

namespace {

// The four fixed credit lines, at their designed places.
struct TCreditLine {
    int Top;
    const char* Text;
};
const TCreditLine cCredits[] = {
    {64, "First published by Kelvarn as a free utility"},
    {80, "January 2026"},
    {96, VANTREL_COMMENTS},
    {120, "All rights reserved."},
};

const char cPictureName[] = "AboutMe";
const char cIconName[] = "MAINICON";

} // namespace

// Takes the usual three steps of the version API: ask for the size, fetch the block, look up its
// root record. Failure at any step counts as no prerelease. The value found points into the block,
// so the flags are read while the block still lives.
bool IsPrerelease(const std::string& path) {
    DWORD handle = 0;
    DWORD size = Platform().GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return false;
    std::vector<char> block(size);
    if (!Platform().GetFileVersionInfoA(path.c_str(), handle, size, block.data())) return false;
    LPVOID value = nullptr;
    UINT length = 0;
    if (!Platform().VerQueryValueA(block.data(), "\\", &value, &length) ||
        length < sizeof(VS_FIXEDFILEINFO))
        return false;
    return (static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileFlags & VS_FF_PRERELEASE) != 0;
}

void ReadOwnVersion(const std::string& exePath) {
    OwnPrerelease = IsPrerelease(exePath);
    OwnVersion = GetVersionItem(exePath, viFileVersion);
    OwnCopyright = GetVersionItem(exePath, viLegalCopyright);
}

void InitAboutBox() {
    ReadOwnVersion(Application.ExeName());
}

TAboutForm::TAboutForm(TForm* owner) : TForm("AboutForm", bsDialog, owner) {
    SetClientSize(390, 144);
    // First in the tab order, the picture's panel second.
    btnAboutOK.Create(*this, 336, 8, 49, 25, "OK");
    btnAboutOK.SetDefault(true);
    btnAboutOK.SetCancel(true);
    btnAboutOK.SetModalResult(mrOk);
    Panel1.Create(*this, 4, 4, 52, 52, true);
    Image1.Create(Panel1, 2, 2, 48, 48);
    lblVersion.Create(*this, 64, 8, "");
    lblCopyright.Create(*this, 64, 32, "");
    // The header gives FCredits its own size. A credit line added here alone stops the build
    // instead of letting the loop run past the array.
    static_assert(std::size(cCredits) == std::extent_v<decltype(FCredits)>);
    for (size_t i = 0; i < std::size(cCredits); ++i)
        FCredits[i].Create(*this, 64, cCredits[i].Top, cCredits[i].Text);
    CenterOnOwner();
    // The picture is drawn for a few DPIs: take the one for the new DPI.
    OnDpiChanged = [this] { LoadPicture(nullptr); };
    // Comes last because FormCreate fills the labels and the image made above.
    Application.Guard([this] { FormCreate(); });
}

void TAboutForm::FormCreate() {
    const std::string& title = Application.Title();
    SetCaption("About " + title);
    LoadPicture(nullptr);
    if (OwnPrerelease) lblVersion.SetFontColor(RGB(255, 0, 0));
    std::string version;
    // With the title "App" and version 1.2 this gives "App - version 1.2", or "App - beta version
    // 1.2" for a prerelease. Without a version it gives "App" or "App beta".
    if (!OwnVersion.empty())
        version = title + (OwnPrerelease ? " - beta version " : " - version ") + OwnVersion;
    else
        version = OwnPrerelease ? title + " beta" : title;
    lblVersion.SetCaption(version);
    lblCopyright.SetCaption(OwnCopyright.empty() ? cFallbackCopyright : OwnCopyright);
}

void TAboutForm::LoadPicture(HMODULE module) {
    if (Image1.SetBitmap(LoadBitmapResource(cPictureName, Dpi(), module))) return;
    // The icon comes from the running program even when another module was asked for the bitmap,
    // and the system's stock icon stands in if there is none. Icons from LoadIcon are shared and
    // must not be destroyed.
    HICON icon = ::LoadIconA(::GetModuleHandleA(nullptr), cIconName);
    Image1.SetIcon(icon ? icon : ::LoadIconA(nullptr, IDI_APPLICATION));
}

void TVantrelForm::aAboutExecute() {
    // Made anew each time, so every opening runs FormCreate; freed on every
    // path.
    TAboutForm form(this);
    form.ShowModal();
}
