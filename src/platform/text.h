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

// UTF-16 from UTF-8 and back, keeping every UTF-16 unit: a lone surrogate
// (which a path or command line of another program may hold) becomes the
// three bytes UTF-8 would give its code point, ED A0 80 to ED BF BF, and
// reads back as that unit, so that what is handed back to Windows is
// exactly what was read. Neither fails: a malformed sequence (a stray
// continuation byte, an overlong or cut-off sequence) becomes U+FFFD.
std::wstring WideText(std::string_view text);
std::string Utf8Text(const wchar_t* text, size_t length);
inline std::string Utf8Text(std::wstring_view text) { return Utf8Text(text.data(), text.size()); }

// Whether the bytes are well-formed UTF-8 (no overlong form, surrogate or
// code point past U+10FFFF).
bool IsUtf8(std::string_view text);
// The text with each lone surrogate as U+FFFD: for text that leaves as
// text for people and other programs (a report, a copy), where UTF-8 has
// no place for one.
std::string WithoutLoneSurrogates(std::string text);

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

// A W function of a loaded system module (kernel32, user32),
// bound by name on first use: Windows 95 lacks many of them, so none is
// imported. Call only where WideCalls() is true.
void* BindWide(const char* module, const char* name);
#define WIDE_FN(module, fn)                                                                        \
    ([] {                                                                                          \
        static auto bound = reinterpret_cast<decltype(&::fn)>(BindWide(module, #fn));             \
        return bound;                                                                              \
    }())
