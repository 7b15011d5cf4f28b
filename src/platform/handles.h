// Owners for the handles Vantrel obtains: each closes its handle exactly once,
// on every path. Copying is deleted, so a copy can never close twice; a
// function that takes over a handle takes the owner by value.
#pragma once

#include "platform.h"

template <class TTraits> class TOwned {
public:
    using THandle = typename TTraits::THandle;

    TOwned() = default;
    explicit TOwned(THandle handle) : FHandle(handle) {}
    TOwned(TOwned&& other) noexcept : FHandle(other.Release()) {}
    TOwned& operator=(TOwned&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TOwned(const TOwned&) = delete;
    TOwned& operator=(const TOwned&) = delete;
    ~TOwned() { Reset(); }

    THandle Get() const { return FHandle; }
    bool Valid() const { return !TTraits::IsInvalid(FHandle); }
    explicit operator bool() const { return Valid(); }

    THandle Release() {
        THandle handle = FHandle;
        FHandle = TTraits::Invalid();
        return handle;
    }
    void Reset(THandle handle = TTraits::Invalid()) {
        if (Valid()) TTraits::Close(FHandle);
        FHandle = handle;
    }

private:
    THandle FHandle = TTraits::Invalid();
};

// Kernel handles that may belong to other processes' objects (processes,
// threads, snapshots, files): closed through the platform so a fake sees it.
// Both 0 and INVALID_HANDLE_VALUE count as no handle.
struct TKernelTraits {
    using THandle = HANDLE;
    static THandle Invalid() { return nullptr; }
    static bool IsInvalid(THandle h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
    static void Close(THandle h) { Platform().CloseHandle(h); }
};
using TKernelHandle = TOwned<TKernelTraits>;

// A view of a file mapping.
struct TViewTraits {
    using THandle = LPVOID;
    static THandle Invalid() { return nullptr; }
    static bool IsInvalid(THandle h) { return h == nullptr; }
    static void Close(THandle h) { Platform().UnmapViewOfFile(h); }
};
using TMappedView = TOwned<TViewTraits>;

// Modules from LoadLibrary.
struct TModuleTraits {
    using THandle = HMODULE;
    static THandle Invalid() { return nullptr; }
    static bool IsInvalid(THandle h) { return h == nullptr; }
    static void Close(THandle h) { ::FreeLibrary(h); }
};
using TModule = TOwned<TModuleTraits>;

// GDI objects (fonts, bitmaps, brushes).
struct TGdiTraits {
    using THandle = HGDIOBJ;
    static THandle Invalid() { return nullptr; }
    static bool IsInvalid(THandle h) { return h == nullptr; }
    static void Close(THandle h) { ::DeleteObject(h); }
};
using TGdiObject = TOwned<TGdiTraits>;
