#include "settings/settings.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "framework/app.h"
#include "framework/dpi.h"
#include "framework/inifile.h"
#include "inventory/reobjs.h"
#include "platform/text.h"

namespace {

const char cSettingsSection[] = "Settings";
const char cNoConfirmKey[] = "Do not confirm visible applications";
// Read only: the user's own way back to ending Windows-folder programs.
const char cEndWindowsKey[] = "EndWindowsPrograms";
const char cForceAskingKey[] = "ForceProgramsThatAsk";
const char cProtectsSection[] = "Protects";
// Only the key names of "Protects" count; every one carries this value.
const char cProtectValue[] = "T";
const char cPlacementSuffix[] = " Settings";
// Programs that must never be ended, whatever the file says.
const char* const cBuiltInProtects[] = {cExplorerName, cSysTrayName};
// A name that cannot be a key (it would read back as a section header, a
// comment, or cut at its "=") is stored as the value of a key that begins
// with "*", which no file name can: "*1=[SETUP].EXE".
const char cStoredNameMark = '*';

int HexDigitOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StoredAsValue(const std::string& name) {
    return name.empty() || name[0] == '[' || name[0] == ';' ||
           name[0] == cStoredNameMark || name.find('=') != std::string::npos ||
           !FitsCodePage(name);
}

// A name with characters outside the code page would reach an ANSI file as
// "?" and read back as another name. It is stored in ASCII instead, as a
// value marked by "*" (which no file name holds) with every other character
// as a backslash and four hexadecimal digits of its UTF-16 unit:
// "*2=*\4E2D\6587.EXE". Names of the code page are stored as before.
std::string EscapedName(const std::string& name) {
    std::string escaped(1, cStoredNameMark);
    for (wchar_t c : WideText(name)) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            escaped += static_cast<char>(c);
        } else {
            char unit[8];
            std::snprintf(unit, sizeof unit, "\\%04X", static_cast<unsigned>(c));
            escaped += unit;
        }
    }
    return escaped;
}

// The name an escaped value stands for; the value itself where it is not
// one (no escape in it, or one that is cut or not hexadecimal).
std::string UnescapedName(const std::string& value) {
    if (value.size() < 2 || value[0] != cStoredNameMark) return value;
    std::wstring name;
    bool escapes = false;
    for (size_t i = 1; i < value.size(); ++i) {
        if (value[i] != '\\') {
            name += static_cast<unsigned char>(value[i]);
            continue;
        }
        unsigned unit = 0;
        for (size_t k = 1; k <= 4; ++k) {
            int digit = i + k < value.size() ? HexDigitOf(value[i + k]) : -1;
            if (digit < 0) return value;
            unit = unit * 16 + digit;
        }
        name += static_cast<wchar_t>(unit);
        escapes = true;
        i += 4;
    }
    return escapes ? Utf8Text(name) : value;
}

// Keeps one axis of the window on the work area. A window larger than the
// work area first shrinks to it; one of no size takes its current size.
// Computed in 64 bits, so that no stored integer can overflow.
void KeepOnWorkArea(LONG& low, LONG& high, LONG areaLow, LONG areaHigh, LONG currentSize) {
    LONGLONG lo = low, hi = high;
    if (hi <= lo) hi = lo + (currentSize > 0 ? currentSize : 1);
    if (hi - lo > LONGLONG{areaHigh} - areaLow) {
        lo = areaLow;
        hi = areaHigh;
    }
    // The far edge is pulled back onto the work area first; the near edge
    // is then held at the work area's, which may narrow the window, or
    // moves it whole when nothing of it would be left.
    if (hi > areaHigh) {
        lo -= hi - areaHigh;
        hi = areaHigh;
    }
    if (lo < areaLow) {
        if (hi <= areaLow) hi += areaLow - lo;
        lo = areaLow;
    }
    low = static_cast<LONG>(lo);
    high = static_cast<LONG>(hi);
}

LONG ClampToLong(LONGLONG value) {
    return static_cast<LONG>(std::clamp<LONGLONG>(value, LONG_MIN, LONG_MAX));
}

// A length at one DPI at another, rounded to the nearest pixel; in 64 bits,
// as a stored rectangle may be anything.
LONGLONG ScaleLength(LONGLONG length, int fromDpi, int toDpi) {
    LONGLONG product = length * toDpi, half = fromDpi / 2;
    return (product >= 0 ? product + half : product - half) / fromDpi;
}

// The rectangle with its left and top edges kept and its size taken from one
// DPI to another. A rectangle of no size is left as it is.
RECT ResizeBetween(const RECT& r, int fromDpi, int toDpi) {
    if (fromDpi <= 0 || toDpi <= 0 || fromDpi == toDpi) return r;
    RECT out = r;
    LONGLONG width = LONGLONG{r.right} - r.left, height = LONGLONG{r.bottom} - r.top;
    if (width > 0) out.right = ClampToLong(r.left + ScaleLength(width, fromDpi, toDpi));
    if (height > 0) out.bottom = ClampToLong(r.top + ScaleLength(height, fromDpi, toDpi));
    return out;
}

// A placement filled by the system, or zeros with only the length set when
// the window has none.
WINDOWPLACEMENT CurrentPlacement(HWND window) {
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    ::GetWindowPlacement(window, &placement);
    return placement;
}

} // namespace

static_assert(sizeof(WINDOWPLACEMENT) == 44, "the placement record of 32-bit Windows");

RECT PlacementToFile(const RECT& normal, int dpi) { return ResizeBetween(normal, dpi, cDesignDpi); }

RECT PlacementFromFile(const RECT& stored, int dpi) {
    return ResizeBetween(stored, cDesignDpi, dpi);
}

std::string SettingsFileName(std::string_view exePath) {
    return ChangeFileExt(exePath, ".INI");
}

bool LoadNoConfirm(const std::string& iniName) {
    return TIniFile(iniName).ReadBool(cSettingsSection, cNoConfirmKey, false);
}

bool LoadEndWindowsPrograms(const std::string& iniName) {
    return TIniFile(iniName).ReadString(cSettingsSection, cEndWindowsKey, "") == "1";
}

bool LoadForceProgramsThatAsk(const std::string& iniName) {
    // Forcing loses the work a program asked about, so only the one value
    // that says so turns it on; any other text leaves such programs alone.
    return TIniFile(iniName).ReadString(cSettingsSection, cForceAskingKey, "") == "1";
}

void LoadProtects(const std::string& iniName, TStringList& protects) {
    TIniFile ini(iniName);
    ini.ReadSection(cProtectsSection, protects);
    for (int i = protects.Count() - 1; i >= 0; --i) {
        std::string& name = protects.Entry(i).Text;
        if (name[0] != cStoredNameMark) continue;
        name = UnescapedName(ini.ReadString(cProtectsSection, name, ""));
        if (name.empty()) protects.Delete(i);
    }
    for (const char* name : cBuiltInProtects)
        if (protects.IndexOf(name) < 0) protects.Add(name);
}

void LoadPlacement(const std::string& iniName, HWND window, const std::string& formName,
                   bool withSize) {
    TIniFile ini(iniName);
    const std::string section = formName + cPlacementSuffix;

    WINDOWPLACEMENT placement = CurrentPlacement(window);
    RECT bounds = {};
    ::GetWindowRect(window, &bounds);
    // The defaults in the file's terms, so that a missing key reads as the
    // window stands.
    const RECT defaults = PlacementToFile(bounds, WindowDpi(window));

    RECT& normal = placement.rcNormalPosition;
    normal.left = ini.ReadInteger(section, "Left", defaults.left);
    normal.top = ini.ReadInteger(section, "Top", defaults.top);
    // The window comes back on the monitor nearest where it was, at that
    // monitor's DPI, and onto its work area.
    RECT workArea{};
    if (withSize) {
        normal.right = ini.ReadInteger(section, "Right", defaults.right);
        normal.bottom = ini.ReadInteger(section, "Bottom", defaults.bottom);
        const TMonitorPlace monitor = MonitorNear(normal);
        workArea = monitor.WorkArea;
        normal = PlacementFromFile(normal, monitor.Dpi);
    }
    placement.ptMinPosition.x = ini.ReadInteger(section, "MinX", placement.ptMinPosition.x);
    placement.ptMinPosition.y = ini.ReadInteger(section, "MinY", placement.ptMinPosition.y);
    placement.ptMaxPosition.x = ini.ReadInteger(section, "MaxX", placement.ptMaxPosition.x);
    placement.ptMaxPosition.y = ini.ReadInteger(section, "MaxY", placement.ptMaxPosition.y);
    placement.showCmd = ini.ReadInteger(section, "ShowCmd", placement.showCmd);
    placement.flags = ini.ReadInteger(section, "flags", placement.flags);

    if (withSize) {
        KeepOnWorkArea(normal.left, normal.right, workArea.left, workArea.right,
                       bounds.right - bounds.left);
        KeepOnWorkArea(normal.top, normal.bottom, workArea.top, workArea.bottom,
                       bounds.bottom - bounds.top);
    }
    ::SetWindowPlacement(window, &placement);
}

void SavePlacement(const std::string& iniName, HWND window, const std::string& formName,
                   bool withSize) {
    TIniFile ini(iniName);
    const std::string section = formName + cPlacementSuffix;
    const WINDOWPLACEMENT placement = CurrentPlacement(window);
    const RECT normal = withSize ? PlacementToFile(placement.rcNormalPosition,
                                                   RectDpi(placement.rcNormalPosition))
                                 : placement.rcNormalPosition;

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
    // One write for the whole section: a key at a time rewrites the file
    // each time, which takes minutes for a long list.
    std::string lines;
    int stored = 0;
    for (const auto& entry : protects) {
        if (StoredAsValue(entry.Text))
            lines += cStoredNameMark + std::to_string(++stored) + "=" +
                     (FitsCodePage(entry.Text) ? entry.Text : EscapedName(entry.Text));
        else
            lines += entry.Text + "=" + cProtectValue;
        lines += '\0';
    }
    ini.EraseSection(cProtectsSection);
    if (!lines.empty()) ini.WriteSection(cProtectsSection, lines);
}
