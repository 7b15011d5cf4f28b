/*
 * Answers a path's description from a map, trusting the stored text while the file's size and
 * last-write time match. Describe marks entries with the current refresh number; EndRefresh ages
 * them by it and then advances it. Without that advance, a file already looked at would not be
 * looked at again.
 */
#include "inventory/desccache.h"

#include "common/allfuncs.h"
#include "platform/platform.h"

namespace {

bool Stamp(const std::string& path, WIN32_FIND_DATAA& data) {
    // Wildcards would stamp another file than the one read.
    if (path.empty() || path.find_first_of("*?") != std::string::npos) return false;
    HANDLE find = Platform().FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    Platform().FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

std::string TDescCache::Describe(const std::string& path) {
    auto found = FEntries.find(path);
    // Looked at already in this refresh: the many copies of one program
    // cost one look at its file.
    if (found != FEntries.end() && found->second.LastUsed == FRefresh)
        return found->second.Description;
    WIN32_FIND_DATAA data{};
    // An entry already stored for the path is left as it is, its age still counting.
    if (!Stamp(path, data)) return GetExeDescription(path);
    if (found != FEntries.end()) {
        TEntry& entry = found->second;
        if (entry.SizeHigh == data.nFileSizeHigh && entry.SizeLow == data.nFileSizeLow &&
            CompareFileTime(&entry.Written, &data.ftLastWriteTime) == 0) {
            entry.LastUsed = FRefresh;
            return entry.Description;
        }
        FEntries.erase(found);
    }
    // A changed file's old entry is gone by now, so replacing it in a full map pushes out no
    // other.
    if (FEntries.size() >= cMaxEntries) DropOldest();
    std::string description = GetExeDescription(path);
    FEntries[path] = TEntry{data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime,
                            description, FRefresh};
    return description;
}

void TDescCache::EndRefresh() {
    // An entry last used in refresh 5 survives the ends of 6 and 7 (differences 1 and 2) and goes
    // at the end of 8.
    for (auto it = FEntries.begin(); it != FEntries.end();)
        if (FRefresh - it->second.LastUsed >= cKeptRefreshes)
            it = FEntries.erase(it);
        else
            ++it;
    ++FRefresh;
}

void TDescCache::DropOldest() {
    auto oldest = FEntries.begin();
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
        if (it->second.LastUsed < oldest->second.LastUsed) oldest = it;
    if (oldest != FEntries.end()) FEntries.erase(oldest);
}
