#include "framework/inifile.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "framework/error.h"
#include "platform/text.h"

namespace {

// The value buffer the file format has always been read through; longer
// values are cut.
constexpr DWORD cValueBufferChars = 2048;
// First size for a list of key names; doubled while the system reports the
// buffer full.
constexpr DWORD cKeyListStartChars = 16384;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The profile functions in the family's text form: UTF-16 on the NT family,
// so that a path or name outside the code page reaches the file intact.
DWORD ReadProfile(const std::string& section, const std::string* key,
                  const std::string& defaultValue, std::string& text, DWORD size,
                  const std::string& file) {
    DWORD length = 0;
    if (WideCalls()) {
        std::vector<wchar_t> buffer(size);
        const std::wstring wideKey = key ? WideText(*key) : std::wstring();
        length = WIDE_FN("kernel32.dll", GetPrivateProfileStringW)(
            WideText(section).c_str(), key ? wideKey.c_str() : nullptr,
            WideText(defaultValue).c_str(), buffer.data(), size, WideText(file).c_str());
        text = Utf8Text(buffer.data(), length);
    } else {
        std::vector<char> buffer(size);
        const std::string ansiKey = key ? AnsiText(*key) : std::string();
        length = ::GetPrivateProfileStringA(AnsiText(section).c_str(),
                                            key ? ansiKey.c_str() : nullptr,
                                            AnsiText(defaultValue).c_str(), buffer.data(), size,
                                            AnsiText(file).c_str());
        text = TextFromAnsi(std::string_view(buffer.data(), length));
    }
    return length;
}

// A null key erases the section; a null value erases the key.
bool WriteProfile(const std::string& section, const std::string* key, const std::string* value,
                  const std::string& file) {
    if (WideCalls()) {
        const std::wstring wideKey = key ? WideText(*key) : std::wstring();
        const std::wstring wideValue = value ? WideText(*value) : std::wstring();
        return WIDE_FN("kernel32.dll", WritePrivateProfileStringW)(
                   WideText(section).c_str(), key ? wideKey.c_str() : nullptr,
                   value ? wideValue.c_str() : nullptr, WideText(file).c_str()) != FALSE;
    }
    const std::string ansiKey = key ? AnsiText(*key) : std::string();
    const std::string ansiValue = value ? AnsiText(*value) : std::string();
    return ::WritePrivateProfileStringA(AnsiText(section).c_str(), key ? ansiKey.c_str() : nullptr,
                                        value ? ansiValue.c_str() : nullptr,
                                        AnsiText(file).c_str()) != FALSE;
}

} // namespace

bool TryParseInteger(const std::string& text, int& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == text.size()) return false;

    // Hexadecimal text is a 32-bit pattern ($FFFFFFFF is -1); decimal text
    // must lie in the signed range.
    const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    const int base = hex ? 16 : 10;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        int digit = HexDigit(text[i]);
        if (digit < 0 || digit >= base) return false;
        magnitude = magnitude * base + digit;
        if (magnitude > limit) return false;
    }
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return true;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    std::string value;
    ReadProfile(section, &key, defaultValue, value, cValueBufferChars, FFileName);
    return value;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int defaultValue) const {
    int value = defaultValue;
    TryParseInteger(ReadString(section, key, ""), value);
    return value;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key,
                        bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::ReadSection(const std::string& section, TStringList& keys) const {
    std::string list;
    // With no key name the system lists the keys, each closed by a zero; when
    // they do not all fit it cuts the list and returns the size less two.
    for (DWORD size = cKeyListStartChars;; size *= 2)
        if (ReadProfile(section, nullptr, "", list, size, FFileName) + 2 < size) break;
    keys.Clear();
    for (size_t start = 0; start < list.size();) {
        std::string name(list.c_str() + start);
        start += name.size() + 1;
        if (!name.empty()) keys.Add(std::move(name));
    }
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    if (!WriteProfile(section, &key, &value, FFileName)) RaiseWriteError();
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    WriteString(section, key, text);
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(const std::string& section) {
    if (!WriteProfile(section, nullptr, nullptr, FFileName)) RaiseWriteError();
}

void TIniFile::WriteSection(const std::string& section, const std::string& lines) {
    // The system reads the lines up to a second zero in a row.
    const std::string block = lines + '\0';
    const bool written =
        WideCalls() ? WIDE_FN("kernel32.dll", WritePrivateProfileSectionW)(
                          WideText(section).c_str(), WideText(block).c_str(),
                          WideText(FFileName).c_str()) != FALSE
                    : ::WritePrivateProfileSectionA(AnsiText(section).c_str(),
                                                    AnsiText(block).c_str(),
                                                    AnsiText(FFileName).c_str()) != FALSE;
    if (!written) RaiseWriteError();
}

void TIniFile::RaiseWriteError() const {
    throw TError(Format("Unable to write to %s", FFileName.c_str()));
}
