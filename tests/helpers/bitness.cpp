// A polite target with one visible window whose version resource names the
// bitness it was built for, so that a test can tell which of two files of
// the same name a description was read from.
#include "helper.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    helper::Start();
    helper::RegisterClass("VantrelBitness", helper::PoliteProc);
    helper::CreateTarget("VantrelBitness", "Bitness target", true, true);
    return helper::RunMessageLoop();
}
