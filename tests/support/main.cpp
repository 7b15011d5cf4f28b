#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest.h>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
    // Written as it comes, so that a test that hangs and is ended by its
    // time-out shows how far it got.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::cout << std::unitbuf;
    return doctest::Context(argc, argv).run();
}
