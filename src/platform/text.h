// Vantrel keeps all text in one form, UTF-8 in std::string, on both Windows
// families, and converts only where text crosses into or out of Windows. The
// NT family crosses in UTF-16 through the W calls, so that a name outside
// the system's code page survives; the 9x family, which lacks most W calls,
// crosses through the A calls in the ANSI code page. Which family it is is
// decided once, from the version the system reports.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// UTF-16 from UTF-8 and back. Neither fails: a malformed sequence (a stray
// continuation byte, an overlong or cut-off sequence, a surrogate encoded
// in UTF-8, a lone surrogate in UTF-16) becomes U+FFFD.
std::wstring WideText(std::string_view text);
std::string Utf8Text(const wchar_t* text, size_t length);
inline std::string Utf8Text(std::wstring_view text) { return Utf8Text(text.data(), text.size()); }

// Whether text crosses the boundary in UTF-16 (the NT family). Decided once
// by the real system, not by any installed fake: it says which calls exist.
bool WideCalls();

// Text in the ANSI code page, for the A calls, and back. Characters the code
// page lacks become its default character, as the A calls would give them.
std::string AnsiText(std::string_view text);
std::string TextFromAnsi(std::string_view ansi);
// Whether the ANSI code page holds every character of the text.
bool FitsCodePage(std::string_view text);

// The text as the system's calls take it on this family: UTF-16 on the NT
// family, the code page on the 9x family. Pointer() gives whichever form is
// held, for the calls and messages whose A and W structures share a layout.
class TSystemText {
  public:
    explicit TSystemText(std::string_view text);
    const wchar_t* Wide() const { return FWide.c_str(); }
    const char* Ansi() const { return FAnsi.c_str(); }
    void* Pointer() const {
        if (FIsWide) return const_cast<wchar_t*>(FWide.c_str());
        return const_cast<char*>(FAnsi.c_str());
    }

  private:
    bool FIsWide;
    std::wstring FWide;
    std::string FAnsi;
};

// Whether the text is plain ASCII, which every form writes the same.
bool IsAsciiText(std::string_view text);

// Whether two texts are equal ignoring case, with the system's own rules for
// letters beyond ASCII (CompareString with NORM_IGNORECASE under the locale).
bool SameTextIn(LCID locale, std::string_view a, std::string_view b);

// A W function of a loaded system module (kernel32, user32, version),
// bound by name on first use: Windows 95 lacks many of them, so none is
// imported. Call only where WideCalls() is true.
void* BindWide(const char* module, const char* name);
#define WIDE_FN(module, fn)                                                                        \
    ([] {                                                                                          \
        static auto bound = reinterpret_cast<decltype(&::fn)>(BindWide(module, #fn));             \
        return bound;                                                                              \
    }())
