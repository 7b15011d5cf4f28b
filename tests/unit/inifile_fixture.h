// What the INI-file and settings tests share: a settings file in a fresh
// folder, its content as lines, and a lock that makes the system refuse writes.
#pragma once

#include <windows.h>

#include <string>

#include "process.h"

// The file's non-empty lines joined by "\n": the section and key layout
// without the blank lines and line ends that the profile functions choose.
inline std::string IniLines(const std::string& path) {
    std::string lines;
    std::string line;
    for (char c : ReadTextFile(path) + "\n") {
        if (c == '\r') continue;
        if (c != '\n') {
            line += c;
        } else if (!line.empty()) {
            lines += line + "\n";
            line.clear();
        }
    }
    return lines;
}

// Holds the file open with no sharing, so the system cannot write it. (Root
// under Wine writes read-only files, so the attribute alone would not do.)
class TLockedFile {
  public:
    explicit TLockedFile(const std::string& path)
        : FHandle(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~TLockedFile() {
        if (FHandle != INVALID_HANDLE_VALUE) ::CloseHandle(FHandle);
    }
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;
    bool Held() const { return FHandle != INVALID_HANDLE_VALUE; }

  private:
    HANDLE FHandle;
};
