/*
 * Starts, watches and ends the programs of a test, and supplies the paths and files they need.
 * Build paths come from the folder one level above the running program's own. A TProcess builds a
 * quoted command line, creates the process and then owns its handle. Running asks that handle,
 * while Wait and WaitForWindow poll through WaitUntil, so this thread's messages are still handled
 * while a test waits. Windows are matched by process id, not by the handle.
 */
#include "process.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/text.h"

namespace {

std::string OwnFolder() {
    char path[MAX_PATH];
    DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    // The + 1 keeps the closing backslash, which callers rely on when they append names.
    return s.substr(0, s.find_last_of('\\') + 1);
}

// An empty argument is quoted too, as it would otherwise vanish from the command line and move the
// later ones up. The text a"b becomes "a\"b".
std::string Quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    for (char c : arg) {
        if (c == '"') q += '\\';
        q += c;
    }
    return q + "\"";
}

// Starts of one program before its failure to start counts.
const int cStartAttempts = 3;

struct TFind {
    DWORD Id;
    std::vector<HWND> Windows;
};

// Called by EnumWindows for each top-level window; TRUE keeps it going, so all windows of the
// process are gathered.
BOOL CALLBACK Collect(HWND window, LPARAM param) {
    auto* find = reinterpret_cast<TFind*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == find->Id) find->Windows.push_back(window);
    return TRUE;
}

} // namespace

std::string BuildDir() {
    std::string own = OwnFolder(); // ...\build\tests\ .
    std::string up = own.substr(0, own.size() - 1);
    return up.substr(0, up.find_last_of('\\') + 1);
}
std::string ProductPath() { return BuildDir() + "vantrel.exe"; }
std::string HelperPath(const std::string& name) { return BuildDir() + "helpers\\" + name + ".exe"; }
std::string OtherBitnessHelperPath(const std::string& name) {
    return sizeof(void*) == 4 ? BuildDir() + "helpers64\\" + name + ".exe" : "";
}
std::string FixturePath(const std::string& name) { return BuildDir() + "fixtures\\" + name + ".exe"; }

std::string NewTempDir(const std::string& tag) {
    // The counter separates folders within one program, the process id those of programs running
    // side by side.
    static int counter = 0;
    char base[MAX_PATH];
    ::GetTempPathA(MAX_PATH, base);
    for (;;) {
        std::string dir = std::string(base) + "vantrel-" + tag + "-" +
                          std::to_string(::GetCurrentProcessId()) + "-" +
                          std::to_string(++counter);
        if (::CreateDirectoryA(dir.c_str(), nullptr)) return dir + "\\";
        // A folder left by an earlier process with the same id only moves the loop on to the next
        // number. Other errors must throw, as retrying them might never end.
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot create " + dir);
    }
}

std::string ReadTextFile(const std::string& path) {
    std::string text;
    // Binary mode keeps line ends as they are in the file, here and in WriteTextFile.
    if (FILE* f = ::_wfopen(WideText(path).c_str(), L"rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    FILE* f = ::_wfopen(WideText(path).c_str(), L"wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

bool CopyFileTo(const std::string& from, const std::string& to) {
    // FALSE lets the copy replace an existing file.
    return ::CopyFileW(WideText(from).c_str(), WideText(to).c_str(), FALSE) != FALSE;
}

std::string MakeFolder(const std::string& path) {
    // A folder that exists already is accepted, with whatever it contains.
    if (!::CreateDirectoryW(WideText(path).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS)
        throw std::runtime_error("cannot create " + path);
    return path + "\\";
}

void DeleteSettingsFile(const std::string& path) {
    ::DeleteFileA(path.c_str());
    // All three null: flush and forget the cached file.
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
}

std::string OwnSystemFolder() {
    return sizeof(void*) == 4 ? "C:\\windows\\syswow64" : "C:\\windows\\system32";
}

bool Family9x() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ::GetVersionExA(&info);
    return info.dwPlatformId != VER_PLATFORM_WIN32_NT;
}

TProcess::TProcess(const std::string& exePath, const std::vector<std::string>& args,
                   const std::string& folder, const std::string& outputFile) {
    std::string line = Quote(exePath);
    for (const std::string& a : args) line += " " + Quote(a);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!outputFile.empty()) {
        // The child can write to the file only through an inheritable handle, and CreateProcessW
        // below is told to inherit just when there is one. FILE_SHARE_READ lets the test read the
        // output while the program still runs.
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        output = ::CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + outputFile);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = si.hStdError = output;
    }
    PROCESS_INFORMATION pi{};
    // Wine answers ERROR_INTERNAL_ERROR when the new process ended before it
    // finished starting, leaving no exit code: its Unix process died while
    // Wine set it up, which a busy machine now and then sees. None of the
    // program ran, so it is started again.
    DWORD error = 0;
    for (int attempt = 0; attempt < cStartAttempts; ++attempt) {
        // Wide, so that a path outside the code page reaches the program.
        std::wstring wideLine = WideText(line);
        // CreateProcessW may change the command line it is given, so each attempt gets a fresh
        // writable copy.
        if (::CreateProcessW(WideText(exePath).c_str(), wideLine.data(), nullptr, nullptr,
                             output != INVALID_HANDLE_VALUE, 0, nullptr,
                             folder.empty() ? nullptr : WideText(folder).c_str(), &si, &pi)) {
            // Clears the code of an earlier failed attempt, which would otherwise throw below
            // although the program started.
            error = 0;
            break;
        }
        error = ::GetLastError();
        if (error != ERROR_INTERNAL_ERROR) break;
        std::printf("%s ended while it started (error %lu); starting it again\n", exePath.c_str(),
                    error);
    }
    // The child has its own inherited copy. Closing this one before the error check covers the
    // failed start as well.
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
    if (error)
        throw std::runtime_error("cannot start " + exePath + ", error " + std::to_string(error));
    ::CloseHandle(pi.hThread);
    // While this handle is open Windows does not give the id to another process, so FId stays good
    // for finding windows even after the program ended.
    FHandle = pi.hProcess;
    FId = pi.dwProcessId;
    ::WaitForInputIdle(FHandle, 5000);
}

// The source must lose its handle: its destructor would otherwise end the program that has just
// been moved.
TProcess::TProcess(TProcess&& other) noexcept : FHandle(other.FHandle), FId(other.FId) {
    other.FHandle = nullptr;
    other.FId = 0;
}

TProcess& TProcess::operator=(TProcess&& other) noexcept {
    if (this != &other) {
        // Ends the program held so far and closes its handle before the other's is taken over.
        this->~TProcess();
        FHandle = other.FHandle;
        FId = other.FId;
        other.FHandle = nullptr;
        other.FId = 0;
    }
    return *this;
}

TProcess::~TProcess() {
    if (!FHandle) return;
    if (Running()) {
        ::TerminateProcess(FHandle, 1);
        ::WaitForSingleObject(FHandle, 5000);
    }
    ::CloseHandle(FHandle);
}

bool TProcess::Running() const {
    // A zero time-out only asks for the state. Without a handle the answer is false, so Wait then
    // succeeds at once.
    return FHandle && ::WaitForSingleObject(FHandle, 0) == WAIT_TIMEOUT;
}

bool TProcess::Wait(DWORD milliseconds) const {
    return WaitUntil([&] { return !Running(); }, milliseconds);
}

DWORD TProcess::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (FHandle) ::GetExitCodeProcess(FHandle, &code);
    return code;
}

// TerminateProcess returns before the process is gone, hence the wait. The handle stays open, so
// ExitCode can still be asked afterwards.
void TProcess::Kill() {
    if (Running()) {
        ::TerminateProcess(FHandle, 1);
        ::WaitForSingleObject(FHandle, 5000);
    }
}

bool TProcess::WaitForWindow(DWORD milliseconds) const {
    return WaitUntil([&] { return !Windows().empty(); }, milliseconds);
}

std::vector<HWND> TProcess::Windows() const {
    TFind find{FId, {}};
    ::EnumWindows(Collect, reinterpret_cast<LPARAM>(&find));
    return find.Windows;
}
