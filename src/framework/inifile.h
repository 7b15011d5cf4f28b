// An initialisation file: every read and write goes straight to the system's
// profile functions with the file's full path, so nothing is cached here and
// the file is the one truth. Reads never fail (a missing file, section or key
// yields the default); a write the system refuses raises TError.
#pragma once

#include <string>

#include "framework/strlist.h"

class TIniFile {
  public:
    explicit TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

    const std::string& FileName() const { return FFileName; }

    // The value as text, through a buffer of 2048 characters.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // Decimal, or hexadecimal after "$", "0x" or "0X", with an optional sign.
    // Text that is not such a number, or lies outside 32 bits, yields the
    // default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
    // Read as an integer with default 1 or 0; any nonzero value is true.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
    // Every key name of the section, in file order, replacing the list's
    // content; empty when the file or section is missing. Not limited in
    // size: a long section is read whole.
    void ReadSection(const std::string& section, TStringList& keys) const;

    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Decimal, negative ones with a leading "-".
    void WriteInteger(const std::string& section, const std::string& key, int value);
    // "1" or "0".
    void WriteBool(const std::string& section, const std::string& key, bool value);
    // Removes the section with all its keys.
    void EraseSection(const std::string& section);
    // Replaces the section's content in one write: "key=value" lines, each
    // closed by a zero.
    void WriteSection(const std::string& section, const std::string& lines);

  private:
    [[noreturn]] void RaiseWriteError() const;

    std::string FFileName;
};

// Parses a whole text as ReadInteger does; false (and value untouched) when
// it is not an integer that fits 32 bits.
bool TryParseInteger(const std::string& text, int& value);
