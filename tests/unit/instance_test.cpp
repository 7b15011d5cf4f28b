/*
 * The cases run TInstanceBlock against a recording platform and compare the exact list of system
 * calls. A later copy opens the named block and hands over to the windows whose handles it finds
 * there; a first copy creates the block and publishes its own two handles. Release unmaps and
 * closes, and the destructor does the same if it was not called. The fake is declared first, then
 * its scope, then the blocks, so a block's destructor still finds the fake in place.
 */
#include <doctest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/instance.h"

namespace {

// Gives upper-case digits without leading zeros, and "0" for null. The value is cut to 32 bits, so
// INVALID_HANDLE_VALUE reads FFFFFFFF in 32-bit and 64-bit builds alike.
std::string Hex(const void* value) {
    char text[16];
    std::snprintf(text, sizeof text, "%lX",
                  static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(value)));
    return text;
}

// Scripts the block's system calls and records every call in order. With
// Real set, the mapping calls go to Windows and only the window calls are
// recorded, so two objects in this process share a real named block.
class TFakeInstancePlatform : public TPlatform {
  public:
    bool Real = false;
    bool OpenFails = false;
    bool CreateFails = false;
    bool AlreadyExists = false;
    bool MapFails = false;
    bool Iconic = false;
    // Serves as the mapped view. HandOver asks whether the first handle's window is minimized and
    // restores it if so, then brings the second handle's window to the front.
    DWORD Block[2] = {0, 0};
    std::vector<std::string> Calls;

    // The call is recorded before the switches are looked at, so failed calls show up in the list
    // too.
    HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name) override {
        Calls.push_back("Open " + Hex(reinterpret_cast<void*>(access)) + " " +
                        std::to_string(inherit) + " " + name);
        if (Real) return TPlatform::OpenFileMappingA(access, inherit, name);
        return OpenFails ? nullptr : cMapping;
    }
    HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protect,
                              DWORD sizeHigh, DWORD sizeLow, LPCSTR name) override {
        Calls.push_back("Create " + Hex(file) + " " + Hex(security) + " " +
                        std::to_string(protect) + " " + std::to_string(sizeHigh) + " " +
                        std::to_string(sizeLow) + " " + name);
        if (Real)
            return TPlatform::CreateFileMappingA(file, security, protect, sizeHigh, sizeLow, name);
        // Set on every creation, so no earlier error lingers. Windows reports an existing block
        // through the last error while still returning a valid handle, hence AlreadyExists is
        // separate from CreateFails.
        FLastError = AlreadyExists ? ERROR_ALREADY_EXISTS : 0;
        return CreateFails ? nullptr : cMapping;
    }
    // Not recorded, so the expected lists leave it out. In Real mode it reads the system's value,
    // which is why the create call above does its recording before calling Windows, not after.
    DWORD GetLastError() override { return Real ? TPlatform::GetLastError() : FLastError; }
    LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                         SIZE_T bytes) override {
        Calls.push_back("Map " + Hex(mapping) + " " + Hex(reinterpret_cast<void*>(access)) + " " +
                        std::to_string(offsetHigh) + " " + std::to_string(offsetLow) + " " +
                        std::to_string(bytes));
        if (Real) return TPlatform::MapViewOfFile(mapping, access, offsetHigh, offsetLow, bytes);
        return MapFails ? nullptr : Block;
    }
    BOOL UnmapViewOfFile(LPCVOID view) override {
        // A real view lies at another address than Block and is recorded as plain "Unmap".
        Calls.push_back(view == Block ? "Unmap block" : "Unmap");
        return Real ? TPlatform::UnmapViewOfFile(view) : TRUE;
    }
    BOOL CloseHandle(HANDLE handle) override {
        // Real handle values change from run to run, so they are left out of the record.
        Calls.push_back(Real ? "Close" : "Close " + Hex(handle));
        return Real ? TPlatform::CloseHandle(handle) : TRUE;
    }
    // The window calls stay here even in Real mode, so the tests can use invented handles without
    // touching a real window.
    BOOL IsIconic(HWND window) override {
        Calls.push_back("IsIconic " + Hex(window));
        return Iconic;
    }
    BOOL ShowWindow(HWND window, int command) override {
        Calls.push_back("ShowWindow " + Hex(window) + " " + std::to_string(command));
        return TRUE;
    }
    // Recorded under its own name, so the lists tell it from ShowWindow, which would wait for the
    // other program's thread.
    BOOL ShowWindowAsync(HWND window, int command) override {
        Calls.push_back("ShowWindowAsync " + Hex(window) + " " + std::to_string(command));
        return TRUE;
    }
    BOOL SetForegroundWindow(HWND window) override {
        Calls.push_back("SetForegroundWindow " + Hex(window));
        return TRUE;
    }

  private:
    HANDLE const cMapping = reinterpret_cast<HANDLE>(0x1234);
    DWORD FLastError = 0;
};

HWND Window(UINT_PTR value) {
    return reinterpret_cast<HWND>(value);
}

using TCalls = std::vector<std::string>;

} // namespace

TEST_CASE("a later copy finds the block and hands over to the first copy") {
    TFakeInstancePlatform fake;
    TPlatformScope scope(fake);
    // Two different values show which handle goes to which call.
    fake.Block[0] = 0x10010;
    fake.Block[1] = 0x20020;

    SUBCASE("a minimized first copy is restored, then brought to the front") {
        fake.Iconic = true;
        {
            // The inner scope ends the block before the list is checked, so the final unmap and
            // close come from the destructor.
            TInstanceBlock block;
            REQUIRE(block.Open());
            block.HandOver();
        }
        // Command 9 is SW_RESTORE, and it must come before the call that brings the window to the
        // front.
        CHECK(fake.Calls == TCalls{"Open F001F 0 Kelvarn Vantrel Shared", "Map 1234 F001F 0 0 0",
                                   "IsIconic 10010", "ShowWindowAsync 10010 9",
                                   "SetForegroundWindow 20020", "Unmap block", "Close 1234"});
    }
    SUBCASE("a first copy on screen is only brought to the front") {
        TInstanceBlock block;
        REQUIRE(block.Open());
        block.HandOver();
        // Called explicitly because the list is checked while the block is still alive.
        block.Release();
        CHECK(fake.Calls == TCalls{"Open F001F 0 Kelvarn Vantrel Shared", "Map 1234 F001F 0 0 0",
                                   "IsIconic 10010", "SetForegroundWindow 20020", "Unmap block",
                                   "Close 1234"});
    }
    SUBCASE("a block whose view cannot be mapped is closed without reading it") {
        fake.MapFails = true;
        TInstanceBlock block;
        // Open answers whether the block exists, not whether it can be read: it is true here
        // although mapping fails. HandOver then has no handles and makes no window call.
        REQUIRE(block.Open());
        block.HandOver();
        block.Release();
        CHECK(fake.Calls ==
              TCalls{"Open F001F 0 Kelvarn Vantrel Shared", "Map 1234 F001F 0 0 0", "Close 1234"});
    }
}

TEST_CASE("a first copy creates the block and publishes its windows") {
    TFakeInstancePlatform fake;
    TPlatformScope scope(fake);
    fake.OpenFails = true;
    // Starting from nonzero junk proves that Publish overwrites both values.
    fake.Block[0] = fake.Block[1] = 0xDEAD;

    TInstanceBlock block;
    CHECK_FALSE(block.Open());
    REQUIRE(block.Create());
    CHECK(block.Mapped());
    block.Publish(Window(0x30030), Window(0x40040));
    CHECK(fake.Block[0] == 0x30030);
    CHECK(fake.Block[1] == 0x40040);
    block.Release();
    // A second release does nothing: the list holds one unmap and one close.
    block.Release();
    // The file handle FFFFFFFF asks for memory not backed by a named file, and the size of 8 bytes
    // holds two DWORD handles.
    CHECK(fake.Calls == TCalls{"Open F001F 0 Kelvarn Vantrel Shared",
                               "Create FFFFFFFF 0 4 0 8 Kelvarn Vantrel Shared",
                               "Map 1234 F001F 0 0 0", "Unmap block", "Close 1234"});
}

TEST_CASE("a first copy without a usable block runs without publishing") {
    TFakeInstancePlatform fake;
    TPlatformScope scope(fake);
    fake.OpenFails = true;

    SUBCASE("the block can be neither opened nor created") {
        fake.CreateFails = true;
        TInstanceBlock block;
        CHECK_FALSE(block.Open());
        // Create returns false only when another copy already owns the block. A plain failure
        // still counts as being first, so the program can start.
        CHECK(block.Create());
        block.Publish(Window(1), Window(2));
        block.Release();
        CHECK(fake.Calls == TCalls{"Open F001F 0 Kelvarn Vantrel Shared",
                                   "Create FFFFFFFF 0 4 0 8 Kelvarn Vantrel Shared"});
    }
    SUBCASE("the created block cannot be mapped") {
        fake.MapFails = true;
        TInstanceBlock block;
        // Open is skipped here, so the list starts with the creation.
        CHECK(block.Create());
        CHECK_FALSE(block.Mapped());
        block.Publish(Window(1), Window(2));
        block.Release();
        CHECK(fake.Calls == TCalls{"Create FFFFFFFF 0 4 0 8 Kelvarn Vantrel Shared",
                                   "Map 1234 F001F 0 0 0", "Close 1234"});
    }
    // Runs after either subcase: without a view, Publish has written nothing.
    CHECK(fake.Block[0] == 0);
    CHECK(fake.Block[1] == 0);
}

TEST_CASE("a copy that loses the start race to another hands over to it") {
    TFakeInstancePlatform fake;
    TPlatformScope scope(fake);
    fake.OpenFails = true;
    fake.AlreadyExists = true;

    TInstanceBlock block;
    CHECK_FALSE(block.Open());
    // False means another copy was faster. The block is mapped all the same, so HandOver can read
    // it without a further Open.
    REQUIRE_FALSE(block.Create());
    // The other copy has not stored its handles yet: nothing to restore.
    block.HandOver();
    CHECK(fake.Calls == TCalls{"Open F001F 0 Kelvarn Vantrel Shared",
                               "Create FFFFFFFF 0 4 0 8 Kelvarn Vantrel Shared",
                               "Map 1234 F001F 0 0 0", "IsIconic 0", "SetForegroundWindow 0"});
}

TEST_CASE("two copies in one process share the named block") {
    TFakeInstancePlatform fake;
    fake.Real = true;
    TPlatformScope scope(fake);

    TInstanceBlock first;
    // This needs the name to be free, so it fails while a running copy of the program holds the
    // block.
    REQUIRE_FALSE(first.Open());
    REQUIRE(first.Create());
    REQUIRE(first.Mapped());

    SUBCASE("a later copy reads the published handles") {
        TInstanceBlock later;
        REQUIRE(later.Open());
        later.HandOver(); // still zeros: the first copy is starting
        // The two objects have separate views of the same memory, so the later one sees these
        // handles without opening the block again.
        first.Publish(Window(0x50050), Window(0x60060));
        later.HandOver();
        CHECK(fake.Calls.back() == "SetForegroundWindow 60060");
        // With Iconic false no restore comes between, so the question about the first handle is
        // the second-last call.
        CHECK(fake.Calls[fake.Calls.size() - 2] == "IsIconic 50050");
        CHECK(std::count(fake.Calls.begin(), fake.Calls.end(), "SetForegroundWindow 0") == 1);
    }
    SUBCASE("a second creator learns that the block exists") {
        // Going straight to Create imitates a copy whose Open failed just before the first copy
        // created the block.
        TInstanceBlock racer;
        CHECK_FALSE(racer.Create());
        CHECK(racer.Mapped());
    }
    SUBCASE("the block is gone once every copy has released it") {
        // Windows removes a named mapping when its last handle and view are gone, so the next copy
        // finds nothing and becomes the first.
        first.Release();
        TInstanceBlock next;
        CHECK_FALSE(next.Open());
        CHECK(next.Create());
    }
}
