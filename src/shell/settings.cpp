/*
 * Keeps a window's placement, the no-confirm flag and the protected names in an INI file named
 * after the executable. Each loader opens the file itself and has a fallback for what is absent:
 * the window's present position, false for the flag, and the built-in names for the protects.
 * SaveSettings writes all three. The placement keys are spelled out in both LoadPlacement and
 * SavePlacement, so a renamed key has to change in both or the saved value is no longer found.
 */
#include "shell/settings.h"

#include "framework/inifile.h"
#include "inventory/reobjs.h"

namespace {

const char cSettingsSection[] = "Settings";
const char cNoConfirmKey[] = "Do not confirm visible applications";
const char cProtectsSection[] = "Protects";
// Only the key names of "Protects" count; every one carries this value.
const char cProtectValue[] = "T";
const char cPlacementSuffix[] = " Settings";
// Programs that must never be ended, whatever the file says.
const char* const cBuiltInProtects[] = {cExplorerName, cSysTrayName};

// A placement filled by the system, or zeros with only the length set when
// the window has none.
WINDOWPLACEMENT CurrentPlacement(HWND window) {
    WINDOWPLACEMENT placement = {};
    // Windows requires the length to be set before the call and refuses a record without it.
    placement.length = sizeof placement;
    ::GetWindowPlacement(window, &placement);
    return placement;
}

} // namespace

// Three 4-byte values, two 8-byte points and a 16-byte rectangle: 12 + 16 + 16 = 44.
static_assert(sizeof(WINDOWPLACEMENT) == 44, "the placement record of 32-bit Windows");

// A dot counts only when no backslash or colon follows it, so a dot in a folder name is left
// alone: "C:\a.b\run" becomes "C:\a.b\run.INI", and "C:\run.exe" becomes "C:\run.INI". The
// extension brings its own dot.
std::string ChangeFileExt(std::string_view path, std::string_view extension) {
    size_t dot = path.find_last_of(".\\:");
    size_t end = (dot != std::string_view::npos && path[dot] == '.') ? dot : path.size();
    std::string result(path.substr(0, end));
    result += extension;
    return result;
}

std::string SettingsFileName(std::string_view exePath) {
    return ChangeFileExt(exePath, ".INI");
}

bool LoadNoConfirm(const std::string& iniName) {
    return TIniFile(iniName).ReadBool(cSettingsSection, cNoConfirmKey, false);
}

// The built-in names are added only where missing, because SaveSettings writes the whole list,
// these included, and they come back from the file on the next load.
void LoadProtects(const std::string& iniName, TStringList& protects) {
    TIniFile(iniName).ReadSection(cProtectsSection, protects);
    for (const char* name : cBuiltInProtects)
        if (protects.IndexOf(name) < 0) protects.Add(name);
}

void LoadPlacement(const std::string& iniName, HWND window, const std::string& formName,
                   bool withSize) {
    TIniFile ini(iniName);
    const std::string section = formName + cPlacementSuffix;

    RECT workArea = {};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0);
    // Starting from the present placement gives the minimized and maximized positions, the show
    // state and the flags a value to keep when their key is missing.
    WINDOWPLACEMENT placement = CurrentPlacement(window);
    RECT bounds = {};
    ::GetWindowRect(window, &bounds);

    RECT& normal = placement.rcNormalPosition;
    normal.left = ini.ReadInteger(section, "Left", bounds.left);
    normal.top = ini.ReadInteger(section, "Top", bounds.top);
    if (withSize) {
        normal.right = ini.ReadInteger(section, "Right", bounds.right);
        normal.bottom = ini.ReadInteger(section, "Bottom", bounds.bottom);
    }
    placement.ptMinPosition.x = ini.ReadInteger(section, "MinX", placement.ptMinPosition.x);
    placement.ptMinPosition.y = ini.ReadInteger(section, "MinY", placement.ptMinPosition.y);
    placement.ptMaxPosition.x = ini.ReadInteger(section, "MaxX", placement.ptMaxPosition.x);
    placement.ptMaxPosition.y = ini.ReadInteger(section, "MaxY", placement.ptMaxPosition.y);
    placement.showCmd = ini.ReadInteger(section, "ShowCmd", placement.showCmd);
    placement.flags = ini.ReadInteger(section, "flags", placement.flags);

    // On a work area 1024 wide, a saved 900 to 1300 moves by -276 to 624 to 1024 and keeps its
    // width of 400. A saved 0 to 1300 moves to -276 to 1024, and holding the left at 0 then cuts
    // the width from 1300 to 1024.
    if (withSize) {
        // Right and bottom edges are pulled back onto the work area first;
        // left and top are then held at 0, which may narrow the window.
        if (normal.right > workArea.right) ::OffsetRect(&normal, workArea.right - normal.right, 0);
        if (normal.bottom > workArea.bottom)
            ::OffsetRect(&normal, 0, workArea.bottom - normal.bottom);
        if (normal.left < 0) normal.left = 0;
        if (normal.top < 0) normal.top = 0;
    }
    ::SetWindowPlacement(window, &placement);
}

void SavePlacement(const std::string& iniName, HWND window, const std::string& formName,
                   bool withSize) {
    TIniFile ini(iniName);
    const std::string section = formName + cPlacementSuffix;
    const WINDOWPLACEMENT placement = CurrentPlacement(window);
    // The normal rectangle is the restored one, so a window closed while maximized or minimized
    // still saves the size it returns to.
    const RECT& normal = placement.rcNormalPosition;

    ini.WriteInteger(section, "Left", normal.left);
    ini.WriteInteger(section, "Top", normal.top);
    if (withSize) {
        ini.WriteInteger(section, "Right", normal.right);
        ini.WriteInteger(section, "Bottom", normal.bottom);
    }
    ini.WriteInteger(section, "MinX", placement.ptMinPosition.x);
    ini.WriteInteger(section, "MinY", placement.ptMinPosition.y);
    ini.WriteInteger(section, "MaxX", placement.ptMaxPosition.x);
    ini.WriteInteger(section, "MaxY", placement.ptMaxPosition.y);
    ini.WriteInteger(section, "ShowCmd", static_cast<int>(placement.showCmd));
    ini.WriteInteger(section, "flags", static_cast<int>(placement.flags));
}

void SaveSettings(const std::string& iniName, HWND window, const std::string& formName,
                  bool noConfirm, const TStringList& protects) {
    SavePlacement(iniName, window, formName, true);
    TIniFile ini(iniName);
    ini.WriteBool(cSettingsSection, cNoConfirmKey, noConfirm);
    // Erased first, because writing alone would leave the keys of names taken off the list, and
    // LoadProtects would bring them back.
    ini.EraseSection(cProtectsSection);
    for (const auto& entry : protects)
        ini.WriteString(cProtectsSection, entry.Text, cProtectValue);
}
