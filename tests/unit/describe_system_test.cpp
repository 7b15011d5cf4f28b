/*
 * Compares GetExeDescription with GetVersionItem on the executables found in the Windows system
 * folders. Executables gathers the paths of one folder, IsPe drops files without a PE header, and
 * both functions must then give the same text, empty included. The result depends on the machine,
 * so the counts are printed, and a folder without executables is skipped.
 */
#include <doctest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/allfuncs.h"

namespace {

// Whether the file has a PE header where its MZ header says: the files
// whose description comes from their version resource.
bool IsPe(const std::string& path) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    unsigned char header[64] = {};
    unsigned char signature[4] = {};
    DWORD read = 0;
    bool pe = ::ReadFile(file, header, 64, &read, nullptr) && read == 64 && header[0] == 'M' &&
              header[1] == 'Z';
    if (pe) {
        // The offset of the PE header is stored low byte first: 80 00 00 00 in hex gives 128. The
        // top byte is widened before the shift, as a set high bit would not fit an int.
        LONG at = static_cast<LONG>(header[60] | header[61] << 8 | header[62] << 16 |
                                    static_cast<DWORD>(header[63]) << 24);
        // An offset below 64 would lie within the MZ header or be negative. The length 4 is given
        // because the string would otherwise end at the first zero.
        pe = at >= 64 && ::SetFilePointer(file, at, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
             ::ReadFile(file, signature, 4, &read, nullptr) && read == 4 &&
             std::string(reinterpret_cast<char*>(signature), 4) == std::string("PE\0\0", 4);
    }
    ::CloseHandle(file);
    return pe;
}

std::vector<std::string> Executables(const std::string& folder) {
    std::vector<std::string> paths;
    for (const char* pattern : {"*.exe", "*.dll"}) {
        WIN32_FIND_DATAA found;
        HANDLE search = ::FindFirstFileA((folder + pattern).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                paths.push_back(folder + found.cFileName);
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    return paths;
}

} // namespace

// The bounded reader against the system's version functions, over every
// executable of the system folders: well-formed files keep their text.
TEST_CASE("GetExeDescription agrees with the system's version functions on system files") {
    char windows[MAX_PATH] = {};
    REQUIRE(::GetWindowsDirectoryA(windows, MAX_PATH) > 0);
    int compared = 0;
    int described = 0;
    for (const char* folder : {"\\system32\\", "\\syswow64\\", "\\system\\"}) {
        std::vector<std::string> paths = Executables(windows + std::string(folder));
        if (paths.empty()) {
            std::printf("no executables in %s%s: skipped\n", windows, folder);
            continue;
        }
        for (const std::string& path : paths) {
            if (!IsPe(path)) continue;
            CAPTURE(path);
            std::string expected = GetVersionItem(path, viFileDescription);
            CHECK(GetExeDescription(path) == expected);
            ++compared;
            if (!expected.empty()) ++described;
        }
    }
    std::printf("version descriptions compared: %d PE files, %d with a description\n", compared,
                described);
    // If every folder was skipped, the loop checked nothing; this keeps such a run from passing.
    CHECK(compared > 0);
}
