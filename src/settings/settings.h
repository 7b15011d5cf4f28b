// The settings file beside the executable: the protected names, the choice
// not to be asked about visible applications, and a window's placement. Each
// call opens the file for its one piece of work; nothing is kept between calls.
// Reads never fail; a refused write raises TError ("Unable to write to ...").
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "framework/strlist.h"


// The settings file of an executable: its path with the extension ".INI".
std::string SettingsFileName(std::string_view exePath);

// "Settings" / "Do not confirm visible applications"; false when missing.
bool LoadNoConfirm(const std::string& iniName);

// "Settings" / "EndWindowsPrograms": true only for the value "1", which
// turns off the rule that keeps Windows-folder programs out of the end run.
// Never written.
bool LoadEndWindowsPrograms(const std::string& iniName);

// "Settings" / "ForceProgramsThatAsk": true only for the value "1". Never
// written: the user sets it by hand.
bool LoadForceProgramsThatAsk(const std::string& iniName);

// Fills the list with the key names of "Protects" in file order, all of them,
// then appends "EXPLORER.EXE" and "SYSTRAY.EXE" where no entry equals them
// ignoring case.
void LoadProtects(const std::string& iniName, TStringList& protects);

// The window's normal rectangle as the file keeps it: its left and top edges
// in screen pixels, its width and height at 96 DPI, so that "Right" and
// "Bottom" mean at 96 DPI what they always meant, and a window saved at one
// DPI comes back as large to the eye at another. dpi is the DPI of the
// monitor the rectangle lies on.
RECT PlacementToFile(const RECT& normal, int dpi);
RECT PlacementFromFile(const RECT& stored, int dpi);

// Reads the placement section "<formName> Settings" and applies it to the
// window with SetWindowPlacement, which shows it in the stored state. The
// defaults are the window's current placement, and for the normal rectangle
// its current window rectangle, so call this once the window stands at its
// designed bounds. With size, the rectangle is sized at the DPI of the
// monitor nearest it and kept on that monitor's work area (the primary
// monitor's where the system has no monitor calls): its far edges pulled
// back, then its near edges held at the work area's.
void LoadPlacement(const std::string& iniName, HWND window, const std::string& formName,
                   bool withSize);

// Writes the window's current placement to "<formName> Settings".
void SavePlacement(const std::string& iniName, HWND window, const std::string& formName,
                   bool withSize);

// Everything the main window keeps at its end, in this order: the placement
// (with size), the confirmation choice, then "Protects" erased and written
// again from the list, each name with the value "T". Stops at the first
// refused write and raises its error.
void SaveSettings(const std::string& iniName, HWND window, const std::string& formName,
                  bool noConfirm, const TStringList& protects);
