// Libraries of the system are loaded from the system folder by full path,
// never found by the search that starts beside the executable.
#include <doctest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "platform/platform.h"

TEST_CASE("LoadSystemLibrary asks for the library in the system folder by its full path") {
    struct TCase {
        const char* name;
        std::string folder;
        std::vector<std::string> asked;
    };
    const TCase cases[] = {
        {"NT family", "C:\\WINDOWS\\system32", {"LoadLibraryA C:\\WINDOWS\\system32\\hhctrl.ocx"}},
        {"a closing backslash", "C:\\WINDOWS\\SYSTEM\\",
         {"LoadLibraryA C:\\WINDOWS\\SYSTEM\\hhctrl.ocx"}},
        // Longer than any path the buffer holds: nothing is loaded at all.
        {"a folder that cannot be read", "C:\\" + std::string(300, 'x'), {}},
        {"no folder", "", {}},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TFakePlatform os;
        os.SystemFolder = c.folder;
        TPlatformScope scope(os);
        HMODULE module = LoadSystemLibrary("hhctrl.ocx");
        CHECK(os.Calls == c.asked);
        if (c.asked.empty()) CHECK(module == nullptr);
        if (module) ::FreeLibrary(module);
    }
}
