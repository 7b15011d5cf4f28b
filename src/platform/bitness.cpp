#include "bitness.h"

#include <cwchar>
#include <vector>

#include "text.h"

namespace {

// The longest Win32 path the system hands out, with its terminating null.
constexpr DWORD cLongestPath = 32768;

// The full-path query, which reaches a process of either bitness. False
// when it fails; a path longer than the first buffer is asked again in one
// that holds any path.
bool FullImagePath(HANDLE process, std::string& path) {
    TPlatform& os = Platform();
    wchar_t name[MAX_PATH + 1];
    DWORD size = MAX_PATH + 1;
    if (os.QueryFullProcessImageNameW(process, 0, name, &size)) {
        path = Utf8Text(name, wcsnlen(name, size));
        return true;
    }
    if (os.GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    std::vector<wchar_t> longName(cLongestPath);
    size = cLongestPath;
    if (!os.QueryFullProcessImageNameW(process, 0, longName.data(), &size)) return false;
    path = Utf8Text(longName.data(), wcsnlen(longName.data(), size));
    return true;
}

// The executable's name from the module list; one that fills the buffer
// may have been cut (the call says nothing else), so it is asked again in
// one that holds any path.
std::string ModuleFileName(HANDLE process, HMODULE module) {
    TPlatform& os = Platform();
    wchar_t name[MAX_PATH + 1] = {};
    DWORD length = os.GetModuleFileNameExW(process, module, name, MAX_PATH + 1);
    if (length < MAX_PATH) return Utf8Text(name, wcsnlen(name, length));
    std::vector<wchar_t> longName(cLongestPath);
    length = os.GetModuleFileNameExW(process, module, longName.data(), cLongestPath);
    if (length == 0 || length >= cLongestPath - 1) return "";
    return Utf8Text(longName.data(), wcsnlen(longName.data(), length));
}

// The module-list route, which sees only processes of our own bitness.
// Only the first module, the executable, is needed, so one call with room
// for it reads the list: a second call for the whole list would read the
// other process's module list again for nothing, and that read is most of
// what a refresh costs per program.
bool ModuleListPath(HANDLE process, std::string& path) {
    TPlatform& os = Platform();
    HMODULE executable = nullptr;
    DWORD needed = 0;
    if (!os.EnumProcessModules(process, &executable, sizeof executable, &needed)) return false;
    if (needed < sizeof executable || !executable) return false; // no module at all
    path = ModuleFileName(process, executable);
    return true;
}

// Whether the process runs under WOW64; nothing when that cannot be told.
bool QueryWow64(HANDLE process, bool& wow64) {
    BOOL answer = FALSE;
    if (!Platform().IsWow64Process(process, &answer)) return false;
    wow64 = answer != FALSE;
    return true;
}

bool StartsWithFolder(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() <= folder.size() || path[folder.size()] != '\\') return false;
    return SameTextIn(LOCALE_SYSTEM_DEFAULT, std::string_view(path).substr(0, folder.size()),
                      folder);
}

} // namespace

bool ProcessExePath(HANDLE process, std::string& path) {
    // A failing full-path query falls back to the module list, so that a
    // process the older route lists is listed still, with the same path.
    if (HasKernelFunction("QueryFullProcessImageNameW") && FullImagePath(process, path))
        return true;
    path.clear();
    return ModuleListPath(process, path);
}

bool RunsUnderWow64() {
    bool wow64 = false;
    return HasKernelFunction("IsWow64Process") &&
           QueryWow64(Platform().GetCurrentProcess(), wow64) && wow64;
}

bool IsOwnBitness(HANDLE process) {
    if (!HasKernelFunction("IsWow64Process")) return true;
    bool wow64 = false;
    if (!QueryWow64(process, wow64)) return false;
    return wow64 == RunsUnderWow64();
}

std::string FileToRead(const std::string& path) {
    if (!RunsUnderWow64()) return path;
    const std::string system = SystemFolder();
    if (!StartsWithFolder(path, system)) return path;
    // The alias sits beside the system folder, in the Windows folder.
    std::string::size_type parent = system.find_last_of('\\');
    if (parent == std::string::npos) return path;
    return system.substr(0, parent + 1) + "Sysnative" + path.substr(system.size());
}
