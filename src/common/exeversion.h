// A bounded reader of the version resource of other programs' PE files.
#pragma once

#include <windows.h>

#include <string>

// Little-endian fields of a file's headers and resources.
inline WORD LeWord(const unsigned char* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}
inline DWORD LeDWord(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// The named string of the version resource in the PE image open as file,
// whose new header lies at newHeaderAt. Every offset, size and length is
// checked against the file and against the structure that holds it, so a
// malformed file gives an empty string, never text from elsewhere.
std::string PeVersionString(HANDLE file, DWORD newHeaderAt, const char* name);

// The string table prefix ("\StringFileInfo\LLLLCCCC\") that the given
// translation entries (language, code page) choose.
std::string TranslationPrefixOf(const unsigned char* entries, unsigned count);
