/*
 * Checks which path is opened for a file in the system folder and how a process's executable path
 * is found. The first case runs on a fake platform, so both kinds of process can be tried on any
 * machine; the second asks the real system by two routes and compares the answers. In both, a
 * TPlatformScope puts the platform in place for the calls made while it lives.
 */
#include <doctest.h>

#include "fake_platform.h"
#include "platform/bitness.h"
#include "platform/handles.h"
#include "skip.h"

TEST_CASE("FileToRead reads the system folder through Sysnative only under WOW64") {
    struct TCase {
        const char* name;
        bool selfWow64;
        bool missing; // kernel32 has no IsWow64Process
        const char* path;
        const char* expected;
    };
    // The folder matches in any case, but only with a backslash after it, so system32x and the
    // bare folder stay as they are. A match takes the system's spelling: c:\windows\SYSTEM32\wbem
    // becomes C:\WINDOWS\Sysnative\wbem.
    const TCase cases[] = {
        {"native", false, false, "C:\\WINDOWS\\system32\\notepad.exe",
         "C:\\WINDOWS\\system32\\notepad.exe"},
        {"no IsWow64Process", true, true, "C:\\WINDOWS\\system32\\notepad.exe",
         "C:\\WINDOWS\\system32\\notepad.exe"},
        {"WOW64, system folder", true, false, "C:\\WINDOWS\\system32\\notepad.exe",
         "C:\\WINDOWS\\Sysnative\\notepad.exe"},
        {"WOW64, other case, subfolder", true, false, "c:\\windows\\SYSTEM32\\wbem\\wmic.exe",
         "C:\\WINDOWS\\Sysnative\\wbem\\wmic.exe"},
        {"WOW64, a folder that only starts alike", true, false, "C:\\WINDOWS\\system32x\\a.exe",
         "C:\\WINDOWS\\system32x\\a.exe"},
        {"WOW64, the folder itself", true, false, "C:\\WINDOWS\\system32",
         "C:\\WINDOWS\\system32"},
        {"WOW64, elsewhere", true, false, "C:\\Program Files\\app.exe",
         "C:\\Program Files\\app.exe"},
        {"WOW64, the 32-bit folder", true, false, "C:\\WINDOWS\\syswow64\\notepad.exe",
         "C:\\WINDOWS\\syswow64\\notepad.exe"},
        {"WOW64, empty", true, false, "", ""},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        // A new fake for each row keeps a function removed for one row from being missing in the
        // next.
        TFakePlatform fake;
        fake.SelfWow64 = c.selfWow64;
        if (c.missing) fake.MissingFunctions.insert("IsWow64Process");
        TPlatformScope scope(fake);
        CHECK(FileToRead(c.path) == c.expected);
    }
}

namespace {

// The real system without the full-path query, as before Vista.
class TWithoutFullPath : public TPlatform {
  public:
    // Null is how the real call reports an absent function, so the caller falls back to the module
    // list. Other names still reach the system.
    FARPROC GetProcAddress(HMODULE module, LPCSTR name) override {
        if (lstrcmpA(name, "QueryFullProcessImageNameW") == 0) return nullptr;
        return TPlatform::GetProcAddress(module, name);
    }
};

} // namespace

TEST_CASE("natively: both routes give the same path for the same program") {
    // The module list is read out of the process's memory, which the
    // emulator shifts.
    if (Emulated()) {
        SkipCase("the module list of an emulated process is read a page off");
        return;
    }
    TKernelHandle self(::OpenProcess(cProcessAllAccess, FALSE, ::GetCurrentProcessId()));
    REQUIRE(self);
    char expected[MAX_PATH] = {};
    REQUIRE(::GetModuleFileNameA(nullptr, expected, MAX_PATH) > 0);

    std::string viaFullPath;
    REQUIRE(ProcessExePath(self.Get(), viaFullPath));
    std::string viaModules;
    {
        TWithoutFullPath older;
        TPlatformScope scope(older);
        REQUIRE(ProcessExePath(self.Get(), viaModules));
    }
    CHECK(viaFullPath == viaModules);
    // Compared without case, as Windows may spell the same path differently here; the two routes
    // above must agree exactly.
    CHECK(lstrcmpiA(viaFullPath.c_str(), expected) == 0);
}
