/*
 * Checks that GetVersionExA reports the 9x platform when VANTREL_FAMILY is exactly "9x", and the
 * NT platform for any other value the variable holds.
 */
#include <doctest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

TEST_CASE("the test rig runs each test under the Windows family its name says") {
    const char* family = std::getenv("VANTREL_FAMILY");
    if (!family) return; // started by hand, outside ctest
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    REQUIRE(::GetVersionExA(&info));
    CHECK(info.dwPlatformId == (std::string(family) == "9x" ? VER_PLATFORM_WIN32_WINDOWS
                                                              : VER_PLATFORM_WIN32_NT));
}
