#include "engine/endfront.h"

#include "platform/platform.h"

void PauseForAnswers(DWORD milliseconds) {
    Platform().MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds,
                                         QS_SENDMESSAGE | QS_PAINT);
    // Any peek takes the sent messages and calls the answers' callbacks; of
    // the queue it takes only the paints.
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        ::DispatchMessageA(&msg);
}
