/*
 * Runs forced exits, tray sweeps and the folder class check against a fake operating system and
 * compares the calls that reach it with the expected ones. Each case builds a fresh world, so
 * handle counts, process list and log start anew. Failures are scripted on the fake before the
 * engine is called, and the log is read afterwards. Where a call must not happen, the filter names
 * it too, so that an unexpected one shows up in the comparison.
 */
#include <doctest.h>

#include "engine_fake.h"

using namespace enginetest;

namespace {

const DWORD cTarget = 0x4D2;

struct TExitWorld : TWorld {
    explicit TExitWorld(bool nt) : TWorld(nt) {
        Add(cTarget, "C:\\apps\\target.exe", {"vis"}, 0x500);
    }
    TKernelHandle OpenTarget() {
        return TKernelHandle(Os.OpenProcess(PROCESS_ALL_ACCESS, FALSE, cTarget));
    }
};

} // namespace

TEST_CASE("ForceExit ends the process the family's way and closes every handle on every path") {
    struct TCase {
        const char* name;
        bool nt;
        TExitScript script;
        bool result;
        int waits;
        std::string reason;
    };
    const std::string stillExiting = cReasonStillExiting;
    // TimeoutsFirst is the number of waits that time out before the process exits, and -1 means
    // that it never does. With 2, the third wait succeeds; with 10, the eleventh, which is the
    // last one allowed, so a target that never exits is given up after 11 waits of 500 ms, or 5.5
    // s.
    const TCase cases[] = {
        {"NT, exits at once", true, {}, true, 1, ""},
        {"NT, exits in the third slice", true, {.TimeoutsFirst = 2}, true, 3, ""},
        {"NT, exits in the last slice", true, {.TimeoutsFirst = 10}, true, 11, ""},
        {"NT, never exits", true, {.TimeoutsFirst = -1}, false, 11, stillExiting},
        {"NT, duplication fails", true, {.DuplicateFails = true}, false, 0,
         RefusedReason("DuplicateHandle", ERROR_ACCESS_DENIED)},
        {"NT, thread creation fails", true, {.ThreadFails = true}, false, 0,
         RefusedReason("CreateRemoteThread", ERROR_NOT_ENOUGH_MEMORY)},
        {"NT, the wait fails", true, {.WaitFails = true}, false, 1,
         RefusedReason("WaitForSingleObject", ERROR_INVALID_HANDLE)},
        // The thread's end is no proof: only the process's end counts.
        {"NT, the thread ends but the process lives on", true, {.ThreadEndsAlone = true}, false, 11,
         stillExiting},
        {"9x, exits at once", false, {}, true, 1, ""},
        {"9x, never exits", false, {.TimeoutsFirst = -1}, false, 11, stillExiting},
        {"9x, terminate fails", false, {.TerminateFails = true}, false, 0,
         RefusedReason("TerminateProcess", ERROR_ACCESS_DENIED)},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TExitWorld world(c.nt);
        world.Os.Exits[cTarget] = c.script;
        TKernelHandle process = world.OpenTarget();
        REQUIRE(process);

        // The success cases expect an empty reason, so ForceExit has to clear the text as well as
        // set it; starting from an empty string would not show the difference.
        std::string reason = "untouched";
        CHECK(world.Run.ForceExit(std::move(process), &reason) == c.result);
        CHECK(reason == c.reason);

        // Slices of 500 ms, the notification area swept between them.
        std::vector<std::string> slices;
        for (int i = 0; i < c.waits; ++i) {
            // The sweep stands only between two waits, never after the last: three waits give
            // wait, invalidate, wait, invalidate, wait, and a single wait gives no sweep at all.
            if (i > 0) slices.push_back("invalidate 00007770 all 1");
            slices.push_back("wait 500");
        }
        CHECK(world.Os.Only({"wait", "invalidate"}) == slices);
        // The handle was moved into ForceExit and this scope has not ended yet, so nothing but the
        // engine can have closed it by now. The failing cases come through here too.
        CHECK(world.Os.OpenHandles() == 0);
        CHECK(world.Os.EngineHandles() == 0);
        CHECK(world.Os.BadCloses == 0);
        CHECK((world.Os.Process(cTarget) == nullptr) == c.result);
    }
}

TEST_CASE("ForceExit on the NT family runs ExitProcess with code 0 in the target") {
    TExitWorld world(true);
    CHECK(world.Run.ForceExit(world.OpenTarget()));
    CHECK(world.Os.Only({"duplicate", "thread", "terminate"}) ==
          std::vector<std::string>{"duplicate 000004D2 1F0FFF 0 0",
                                   "thread dup ExitProcess 00000000 0 0"});
}

TEST_CASE("ForceExit on the NT family starts a thread only in a process of its own bitness") {
    // A remote thread can start at ExitProcess only if the address is the same in the target,
    // which holds for the system library between processes of one bitness. Elsewhere the expected
    // path is TerminateProcess, still on the NT family and still with exit code 0.
    const std::vector<std::string> viaThread{"duplicate 000004D2 1F0FFF 0 0",
                                             "thread dup ExitProcess 00000000 0 0"};
    const std::vector<std::string> viaTermination{"terminate 000004D2 0"};
    struct TCase {
        const char* name;
        bool selfWow64;
        bool targetWow64;
        bool targetFails;
        bool missing;
        const std::vector<std::string>& expected;
    };
    // The engine's own WOW64 state is set against the target's. A failed query leaves the target's
    // bitness unknown and leads to termination, while a system without IsWow64Process has no
    // WOW64, so both sides count as native and the thread is used.
    const TCase cases[] = {
        {"both native", false, false, false, false, viaThread},
        {"both under WOW64", true, true, false, false, viaThread},
        {"we under WOW64, the target native", true, false, false, false, viaTermination},
        {"we native, the target under WOW64", false, true, false, false, viaTermination},
        {"IsWow64Process fails for the target", true, false, true, false, viaTermination},
        {"IsWow64Process missing", false, false, false, true, viaThread},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TExitWorld world(true);
        world.Os.SelfWow64 = c.selfWow64;
        world.Os.Process(cTarget)->Wow64 = c.targetWow64;
        world.Os.Process(cTarget)->Wow64Fails = c.targetFails;
        if (c.missing) world.Os.MissingFunctions.insert("IsWow64Process");

        CHECK(world.Run.ForceExit(world.OpenTarget()));

        CHECK(world.Os.Only({"duplicate", "thread", "terminate"}) == c.expected);
        CHECK(world.Os.Only({"wait"}) == std::vector<std::string>{"wait 500"});
        CHECK(world.Os.OpenHandles() == 0);
        CHECK(world.Os.EngineHandles() == 0);
    }
}

TEST_CASE("ForceExit on the 9x family terminates with exit code 0") {
    TExitWorld world(false);
    CHECK(world.Run.ForceExit(world.OpenTarget()));
    CHECK(world.Os.Only({"duplicate", "thread", "terminate"}) ==
          std::vector<std::string>{"terminate 000004D2 0"});
}

TEST_CASE("SweepTray moves the cursor every 8 pixels across the tray, then asks for a repaint") {
    struct TCase {
        const char* name;
        RECT tray;
        std::vector<std::string> moves;
    };
    // The cursor's y is half the sum of top and bottom: 740 and 770 give 755, while -7 and 0 give
    // -3, where top plus half the height would give -4. In the last case both that sum and the
    // step after 2147483640 exceed a signed 32-bit value, so neither may be computed in plain LONG
    // arithmetic.
    const TCase cases[] = {
        {"a multiple of 8",
         {800, 740, 824, 770},
         {"cursor 800,755", "cursor 808,755", "cursor 816,755"}},
        {"not a multiple of 8: Right is never reached",
         {100, 0, 117, 9},
         {"cursor 100,4", "cursor 108,4", "cursor 116,4"}},
        {"the middle truncates toward zero", {-20, -7, -12, 0}, {"cursor -20,-3"}},
        {"Right equal to Left", {50, 0, 50, 10}, {}},
        {"Right left of Left", {60, 0, 50, 10}, {}},
        {"a rectangle at the end of the range",
         {0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFFF, 0x7FFFFFFF},
         {"cursor 2147483632,2147483639", "cursor 2147483640,2147483639"}},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.name);
        TWorld world;
        world.Os.TrayRect = c.tray;

        world.Run.SweepTray();

        std::vector<std::string> expected;
        for (const std::string& move : c.moves) {
            expected.push_back("sleep 2");
            expected.push_back(move);
        }
        expected.push_back("invalidate 00007770 all 1");
        CHECK(world.Os.Log == expected);
    }
}

TEST_CASE("SweepTray keeps the last rectangle when the tray is gone, and repaints nothing "
          "without a tray") {
    TWorld world;
    world.Os.TrayRect = RECT{0, 0, 16, 10};
    world.Run.SweepTray();
    world.Os.TrayFound = false;
    world.Os.Log.clear();
    world.Run.SweepTray();
    CHECK(world.Os.Only({"cursor"}) == std::vector<std::string>{"cursor 0,5", "cursor 8,5"});

    // The remembered rectangle outlives the window handle: the two moves stay, but without a
    // window there is nothing to invalidate.
    world.Run.SetTrayWnd(nullptr);
    world.Os.Log.clear();
    world.Run.SweepTray();
    CHECK(world.Os.CountOf("cursor") == 2);
    CHECK(world.Os.Only({"invalidate"}).empty());
}

TEST_CASE("IsFolderWindow matches Explorer's two folder classes exactly") {
    struct TCase {
        std::string className;
        bool folder;
    };
    // The last name begins with a full match and is 313 characters long, more than the 256 Windows
    // allows for a class, so a longer name must not pass as equal by being cut short.
    const TCase cases[] = {
        {"ExploreWClass", true},
        {"CabinetWClass", true},
        {"exploreWClass", false},
        {"CABINETWCLASS", false},
        {"CabinetWClass2", false},
        {"CabinetWClas", false},
        {"Progman", false},
        {"", false},
        {"CabinetWClass" + std::string(300, 'x'), false},
    };
    for (const TCase& c : cases) {
        CAPTURE(c.className);
        TWorld world;
        world.Os.Windows.push_back(
            TFakeWindow{reinterpret_cast<HWND>(0x600), 1, true, true, c.className});
        CHECK(TEndRun::IsFolderWindow(reinterpret_cast<HWND>(0x600)) == c.folder);
    }
    TWorld world;
    CHECK_FALSE(TEndRun::IsFolderWindow(reinterpret_cast<HWND>(0x601))); // unreadable
}
