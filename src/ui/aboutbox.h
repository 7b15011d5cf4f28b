// The About box: the program's title and version, its copyright line, the
// fixed credit lines and its picture. The version texts are read from the
// program's own executable once, at start, not each time the box opens.
#pragma once

#include <windows.h>

#include <string>

#include "framework/controls.h"
#include "framework/forms.h"

// Start-up values, set by InitAboutBox and kept for the whole run.
extern bool OwnPrerelease;
extern std::string OwnVersion;   // FileVersion; empty without one
extern std::string OwnCopyright; // LegalCopyright; empty without one

// Runs once at start, after the platform detection and before the entry
// steps, in every copy of the program: reads the start-up values from the
// running executable.
void InitAboutBox();
// The work of InitAboutBox for any executable.
void ReadOwnVersion(const std::string& exePath);

// Whether the file's version record sets VS_FF_PRERELEASE in its flags (the
// flags mask is not consulted); false without a record.
bool IsPrerelease(const std::string& path);

// The product's own texts of the box.
extern const char cFallbackCopyright[];

class TAboutForm : public TForm {
  public:
    explicit TAboutForm(TForm* owner);

    // Parts, in declaration order.
    TLabel lblVersion;
    TLabel lblCopyright;
    TButton btnAboutOK;
    TPanel Panel1;
    TImage Image1;

    void FormCreate();

    // Shows the bitmap "AboutMe" of the module, drawn for the box's DPI, or
    // the application's icon centred where the module has none. Null: the
    // program's own module.
    void LoadPicture(HMODULE module);

  private:
    TLabel FCredits[4]; // the unnamed fixed lines
};
