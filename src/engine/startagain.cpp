#include "engine/startagain.h"

#include <algorithm>
#include <memory>

#include "common/allfuncs.h"
#include "framework/error.h"
#include "inventory/inventory.h"
#include "platform/handles.h"
#include "platform/platform.h"

const char cReasonFewerRights[] = "it ran with fewer rights than Vantrel would start it with";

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

// Whether a start with the starter's rights gives the program more than it
// ran with.
bool GivesMoreRights(const TRights& starter, const TRights& program) {
    if (program.Token == trNotAsked || starter.Token != trRead) return false;
    if (program.Token != trRead) return true; // rights unknown may be fewer
    if (starter.HasIntegrity && (!program.HasIntegrity || program.Integrity < starter.Integrity))
        return true;
    if (starter.HasAppContainer && !starter.AppContainer &&
        (!program.HasAppContainer || program.AppContainer))
        return true;
    return program.Restricted && !starter.Restricted;
}

// What a child of the desktop shell gets: a signed-in user's rights, never
// more than Vantrel's own.
TRights ShellUserRights(const TRights& self) {
    TRights user = self;
    user.Elevated = false;
    user.Integrity = std::min(self.Integrity, cMediumIntegrity);
    user.AppContainer = false;
    user.Restricted = false;
    return user;
}

// The look itself, on its own thread: nothing here may wait on a device
// for ever, so a file is read only once it is known to lie on a disk.
bool LookAt(const std::string& path, const std::string& folder, std::string& problem) {
    TPlatform& os = Platform();
    TKernelHandle file(os.CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        problem = SysErrorMessage(os.GetLastError());
        return false;
    }
    if (os.GetFileType(file.Get()) != FILE_TYPE_DISK) {
        problem = "the path names no file on a disk";
        return false;
    }
    char magic[2] = {};
    DWORD read = 0;
    if (!os.ReadFile(file.Get(), magic, sizeof magic, &read, nullptr) || read != sizeof magic ||
        magic[0] != 'M' || magic[1] != 'Z') {
        problem = "the file is not a program";
        return false;
    }
    // CreateProcess opens the folder too: a look at it here, within the
    // bound, keeps a share that does not answer from holding the start
    // there. What it finds is CreateProcess's to judge.
    if (!folder.empty()) os.GetFileAttributesA(folder.c_str());
    return true;
}

} // namespace

TStartRoute ChooseStartRoute(bool systemElevates, const TRights& self, const TRights& program) {
    // An elevated Vantrel starting an elevated program gives it what it
    // had; a program elevated from a Vantrel that is not gets Vantrel's
    // fewer rights, which is all Vantrel has to give.
    const bool throughShell = systemElevates && self.Elevated && !program.Elevated;
    const TRights starter = throughShell ? ShellUserRights(self) : self;
    if (GivesMoreRights(starter, program)) return srtLeftOut;
    return throughShell ? srtShellUser : srtDirect;
}

bool SystemElevates() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    return IsWinNT && Platform().GetVersionExA(&info) && info.dwMajorVersion >= 6;
}

TRights OwnRights() {
    if (!IsWinNT) return TRights{};
    return ProcessRights(Platform().GetCurrentProcess());
}

bool IsStartable(const TStartInfo& program, std::string& problem, DWORD limit) {
    if (!IsFullPath(program.Path)) {
        problem = "the path is not a full path";
        return false;
    }
    // Shared with the look, which may outlast the wait.
    struct TLook {
        std::string Path, Folder, Problem;
        bool Startable = false;
    };
    auto look = std::make_shared<TLook>();
    look->Path = program.Path;
    look->Folder = StartFolder(program);
    if (!RunWithin(limit,
                   [look] { look->Startable = LookAt(look->Path, look->Folder, look->Problem); })) {
        problem = Format("its file or working folder did not answer within %lu s",
                         static_cast<unsigned long>((limit + 999) / 1000));
        return false;
    }
    if (!look->Startable) problem = look->Problem;
    return look->Startable;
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

bool StartProgram(const TStartInfo& program, std::string& reason) {
    const TStartRoute route = ChooseStartRoute(SystemElevates(), OwnRights(), program.Rights);
    if (route == srtLeftOut) {
        reason = cReasonFewerRights;
        return false;
    }
    std::string problem;
    if (!IsStartable(program, problem)) {
        reason = problem;
        return false;
    }
    if (route == srtShellUser) return StartAsShellUser(program, reason);
    return StartDirect(program, nullptr, reason);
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
