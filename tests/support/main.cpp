#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest.h>

#include <windows.h>

#include <cstdio>
#include <iostream>

#include "skip.h"

namespace {
bool gSkipped = false;
}

void SkipCase(const std::string& why) {
    std::printf("skipped: %s\n", why.c_str());
    gSkipped = true;
}

bool AnyCaseSkipped() { return gSkipped; }

bool Emulated() {
    char value[8] = "";
    DWORD n = ::GetEnvironmentVariableA("VANTREL_EMULATED", value, sizeof value);
    return n == 1 && value[0] == '1';
}

int main(int argc, char** argv) {
    // Written as it comes, so that a test that hangs and is ended by its
    // time-out shows how far it got.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::cout << std::unitbuf;
    int result = doctest::Context(argc, argv).run();
    return result == 0 && AnyCaseSkipped() ? cSkipExitCode : result;
}
