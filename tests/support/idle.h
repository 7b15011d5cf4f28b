// For tests of windows in the test process itself.
#pragma once

#include "framework/app.h"

// Handles everything queued now, then runs the idle work, as the
// application's message loop does when its queue runs empty.
inline void PumpAndIdle() {
    bool quit = false;
    while (Application.ProcessMessage(quit)) {
    }
    Application.Idle();
}
