#include "engine/startagain.h"

#include "common/allfuncs.h"
#include "framework/error.h"
#include "inventory/inventory.h"
#include "platform/handles.h"
#include "platform/platform.h"

namespace {

constexpr DWORD cCreateProcessAccess = 0x0080; // PROCESS_CREATE_PROCESS
// ProcThreadAttributeValue(ProcThreadAttributeParentProcess, FALSE, TRUE, FALSE)
constexpr DWORD_PTR cParentProcessAttribute = 0x00020000;

// The folder part of a path, without its closing backslash ("C:\" keeps it:
// a drive's root is no folder without one).
std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('\\');
    if (slash == std::string::npos) return "";
    if (slash == 2 && path.size() > 1 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, slash);
}

// False, with the system's reason for the call that just failed.
bool Refused(std::string& reason) {
    reason = SysErrorMessage(Platform().GetLastError());
    return false;
}

bool StartDirect(const TStartInfo& program, void* attributes, std::string& reason) {
    TPlatform& os = Platform();
    std::string commandLine = StartCommandLine(program);
    const std::string folder = StartFolder(program);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // A console of its own, as the shell gives a console program, and none
    // of Vantrel's output: a program that kept a script's pipe open would
    // hold the script up for as long as it runs.
    if (!os.CreateProcessA(program.Path.c_str(), &commandLine[0], CREATE_NEW_CONSOLE,
                           folder.empty() ? nullptr : folder.c_str(), &startup, attributes, &info))
        return Refused(reason);
    os.CloseHandle(info.hThread);
    os.CloseHandle(info.hProcess);
    return true;
}

// A child of the desktop shell takes the shell's token: the rights of the
// user signed in, whatever Vantrel's own are. The command line still goes
// to CreateProcess exactly as read.
bool StartAsShellUser(const TStartInfo& program, std::string& reason) {
    TPlatform& os = Platform();
    DWORD shellId = 0;
    HWND shell = os.GetShellWindow();
    if (!shell || !os.GetWindowThreadProcessId(shell, &shellId) || !shellId) {
        reason = "no desktop shell runs to start it with the signed-in user's rights";
        return false;
    }
    TKernelHandle parent(os.OpenProcess(cCreateProcessAccess, FALSE, shellId));
    if (!parent) return Refused(reason);
    SIZE_T size = 0;
    os.InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    // The first call only sizes the list; no size means no such lists.
    if (size == 0 || size > 4096) {
        reason = "this Windows cannot start a program as the desktop shell's child";
        return false;
    }
    std::vector<unsigned char> list(size);
    if (!os.InitializeProcThreadAttributeList(list.data(), 1, 0, &size))
        return Refused(reason);
    HANDLE parentHandle = parent.Get();
    bool started = false;
    if (!os.UpdateProcThreadAttribute(list.data(), 0, cParentProcessAttribute, &parentHandle,
                                      sizeof parentHandle, nullptr, nullptr))
        Refused(reason);
    else
        started = StartDirect(program, list.data(), reason);
    os.DeleteProcThreadAttributeList(list.data());
    return started;
}

// The shell's "runas" verb: the system asks the user before it gives the
// program its rights back.
bool StartElevated(const TStartInfo& program, std::string& reason) {
    const std::string parameters = ArgumentsAfterProgram(StartCommandLine(program));
    const std::string folder = StartFolder(program);
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "runas";
    info.lpFile = program.Path.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!Platform().ShellExecuteExA(&info)) return Refused(reason);
    return true;
}

} // namespace

bool IsFullPath(const std::string& path) {
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') ||
                                            (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && path[2] == '\\';
    const bool share = path.size() >= 3 && path[0] == '\\' && path[1] == '\\' && path[2] != '\\';
    return drive || share;
}

TStartRoute ChooseStartRoute(bool systemElevates, bool selfElevated, bool programElevated) {
    // An elevated Vantrel starting an elevated program would get no prompt
    // through the shell either: the user agreed when Vantrel was elevated.
    if (!systemElevates || programElevated == selfElevated) return srtDirect;
    return programElevated ? srtElevate : srtShellUser;
}

bool SystemElevates() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    return IsWinNT && Platform().GetVersionExA(&info) && info.dwMajorVersion >= 6;
}

bool SelfElevated() {
    return SystemElevates() && ProcessElevated(Platform().GetCurrentProcess());
}

bool IsExecutableFile(const std::string& path, std::string& problem) {
    if (!IsFullPath(path)) {
        problem = "the path is not a full path";
        return false;
    }
    TPlatform& os = Platform();
    TKernelHandle file(os.CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        problem = SysErrorMessage(os.GetLastError());
        return false;
    }
    char magic[2] = {};
    DWORD read = 0;
    if (!os.ReadFile(file.Get(), magic, sizeof magic, &read, nullptr) || read != sizeof magic ||
        magic[0] != 'M' || magic[1] != 'Z') {
        problem = "the file is not a program";
        return false;
    }
    return true;
}

std::string StartFolder(const TStartInfo& program) {
    return program.Folder.empty() ? FolderOf(program.Path) : program.Folder;
}

std::string StartCommandLine(const TStartInfo& program) {
    // Its own choice: a program that registered reopens its documents so.
    if (!program.RegisteredCommandLine.empty()) return program.RegisteredCommandLine;
    if (program.Read == srRead && !program.CommandLine.empty()) return program.CommandLine;
    return "\"" + program.Path + "\"";
}

bool NoStartAfterUpdate(const TStartInfo& program) {
    constexpr DWORD cRestartNoPatch = 4; // RESTART_NO_PATCH
    return (program.RestartFlags & cRestartNoPatch) != 0;
}

std::string ArgumentsAfterProgram(const std::string& commandLine) {
    size_t i = 0;
    for (bool quoted = false;
         i < commandLine.size() && (quoted || (commandLine[i] != ' ' && commandLine[i] != '\t'));
         ++i)
        if (commandLine[i] == '"') quoted = !quoted;
    while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t'))
        ++i;
    return commandLine.substr(i);
}

bool StartProgram(const TStartInfo& program, std::string& reason) {
    std::string problem;
    if (!IsExecutableFile(program.Path, problem)) {
        reason = problem;
        return false;
    }
    const bool systemElevates = SystemElevates();
    switch (ChooseStartRoute(systemElevates, systemElevates && SelfElevated(), program.Elevated)) {
    case srtElevate:
        return StartElevated(program, reason);
    case srtShellUser:
        return StartAsShellUser(program, reason);
    case srtDirect:
    default:
        return StartDirect(program, nullptr, reason);
    }
}

std::vector<TStartResult> StartPrograms(const std::vector<TStartInfo>& programs) {
    std::vector<TStartResult> results;
    for (const TStartInfo& program : programs) {
        TStartResult result;
        result.Path = program.Path;
        result.Started = StartProgram(program, result.Reason);
        results.push_back(std::move(result));
    }
    return results;
}

std::string StartedText(const std::vector<TStartResult>& results) {
    int started = 0;
    std::string notStarted;
    for (const TStartResult& result : results) {
        if (result.Started) {
            ++started;
            continue;
        }
        if (!notStarted.empty()) notStarted += "; ";
        std::string reason = result.Reason;
        while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' ||
                                   reason.back() == '\r' || reason.back() == '\n'))
            reason.pop_back();
        notStarted += std::string(FileNamePart(result.Path)) + " (" + reason + ")";
    }
    const int all = static_cast<int>(results.size());
    const char* noun = all == 1 ? "program" : "programs";
    if (started == all) return Format("Started %d %s.", started, noun);
    return Format("Started %d of %d %s. Not started: %s.", started, all, noun,
                  notStarted.c_str());
}
