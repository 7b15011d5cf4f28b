// Starting and watching the programs a test runs: the product, the target
// helpers and Wine's own programs. Paths are found from the test program's
// own place in the build tree (build/tests/NAME.exe).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// build/ with a trailing backslash.
std::string BuildDir();
// build/vantrel.exe
std::string ProductPath();
// build/helpers/NAME.exe
std::string HelperPath(const std::string& name);
// build/helpers64/NAME.exe: the helper built for 64-bit Windows beside a
// 32-bit build; empty in a 64-bit build, which has no helpers of the other
// bitness.
std::string OtherBitnessHelperPath(const std::string& name);
// build/fixtures/NAME.exe
std::string FixturePath(const std::string& name);
// A fresh empty folder for one test, under the system's temporary folder;
// with a trailing backslash.
std::string NewTempDir(const std::string& tag);
// The whole content of a text file; empty when it cannot be read.
// Paths here and in TProcess are UTF-8, as Vantrel keeps them.
std::string ReadTextFile(const std::string& path);
void WriteTextFile(const std::string& path, const std::string& text);
// Copies a file; the paths in UTF-8.
bool CopyFileTo(const std::string& from, const std::string& to);
// Creates the folder (UTF-8 path) and returns it with a closing backslash.
std::string MakeFolder(const std::string& path);
// Deletes a settings file and drops the system's cached copy of it: the
// profile functions keep a file's content after the file is deleted, and
// would hand a later test the names an earlier one saved.
void DeleteSettingsFile(const std::string& path);

// Whether the test runs in the prefix that reports the 9x family.
bool Family9x();

// The folder of Wine's own programs of the test build's bitness, which the
// build's listing sees on both families: syswow64 for the 32-bit build,
// system32 for the 64-bit one. No trailing backslash.
std::string OwnSystemFolder();

// A started program. Its handles are closed, and the program is ended if it
// still runs, when the object goes.
class TProcess {
public:
    TProcess() = default;
    // Starts exePath with the arguments (quoted as needed) in the folder
    // (empty: the test's own), its standard output and error going to the
    // output file where one is named. Throws std::runtime_error when it
    // cannot.
    TProcess(const std::string& exePath, const std::vector<std::string>& args,
             const std::string& folder = "", const std::string& outputFile = "");
    TProcess(TProcess&& other) noexcept;
    TProcess& operator=(TProcess&& other) noexcept;
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;
    ~TProcess();

    DWORD Id() const { return FId; }
    HANDLE Handle() const { return FHandle; }
    bool Running() const;
    // Waits for the end; true when it ended within the time.
    bool Wait(DWORD milliseconds) const;
    // The exit code, or STILL_ACTIVE.
    DWORD ExitCode() const;
    void Kill();
    // Waits until the program has a top-level window (visible or not).
    bool WaitForWindow(DWORD milliseconds) const;
    // Its top-level windows, in enumeration order.
    std::vector<HWND> Windows() const;

private:
    HANDLE FHandle = nullptr;
    DWORD FId = 0;
};

// Waits until the condition holds, polling every 50 ms while pumping this
// thread's messages; true when it held within the time.
template <class TCondition> bool WaitUntil(TCondition condition, DWORD milliseconds) {
    DWORD start = ::GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (::GetTickCount() - start >= milliseconds) return false;
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::Sleep(50);
    }
}
