// Descriptions of executables, read once per version of each file: a
// hundred programs are mostly a handful of executables, and reading a
// version resource costs milliseconds.
#pragma once

#include <windows.h>

#include <map>
#include <string>

class TDescCache {
public:
    // What GetExeDescription gives for the file, empty answers included.
    // Read again when the file's size or last-write time has changed, which
    // is looked at once per refresh; read every time, and not kept, when
    // neither can be found out.
    std::string Describe(const std::string& path);
    // Closes a refresh: what no program has asked for during the last
    // cKeptRefreshes refreshes is dropped.
    void EndRefresh();
    int Count() const { return static_cast<int>(FEntries.size()); }

    static constexpr unsigned cKeptRefreshes = 3;
    // A bound for a single refresh of very many distinct files.
    static constexpr size_t cMaxEntries = 512;

private:
    struct TEntry {
        DWORD SizeHigh, SizeLow;
        FILETIME Written;
        std::string Description;
        unsigned LastUsed; // the refresh that last asked for it
    };
    void DropOldest();

    std::map<std::string, TEntry> FEntries; // by path as the system gave it
    unsigned FRefresh = 0;
};
