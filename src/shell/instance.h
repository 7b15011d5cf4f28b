// The instance block: 8 bytes of named shared memory through which the first
// copy of the program publishes two window handles, so that a later copy can
// bring it to the front and end. The entry follows it step by step:
//
//   TInstanceBlock block;
//   if (block.Open()) { block.HandOver(); return 0; }     // a later copy
//   if (!block.Create()) { block.HandOver(); return 0; }  // lost a start race
//   ... create the main window ...
//   block.Publish(applicationWindow, mainWindow);
//   ... run the message loop ...
//   block.Release();                                      // before the window goes
//
// All calls go through Platform(). Where the block can be neither opened nor
// created and mapped, the copy runs as a first copy that publishes nothing.
#pragma once

#include <windows.h>

#include "platform/handles.h"

extern const char cInstanceBlockName[];

class TInstanceBlock {
  public:
    // Opens and maps the block of a copy that already runs; false when there
    // is none, which makes this the first copy.
    bool Open();
    // A later copy: restores the first copy's application window when it is
    // minimized, then brings its main window to the front. Both handles are
    // zero while the first copy is still starting; nothing visible happens.
    void HandOver();
    // The first copy: creates and maps the block. False when the block was
    // already there (another copy created it since Open): hand over instead.
    // True otherwise, also when the block could not be had at all.
    bool Create();
    // Stores the two handles for later copies; does nothing without a view.
    void Publish(HWND applicationWindow, HWND mainWindow);
    // Unmaps the view and closes the block. Also done on destruction.
    void Release();

    bool Mapped() const { return FView.Valid(); }

  private:
    // The block's layout: two 32-bit window handles.
    struct TData {
        DWORD ApplicationWindow; // minimized and restored as a whole
        DWORD MainWindow;        // brought to the front
    };
    static_assert(sizeof(TData) == 8);

    void Map();
    TData* Data() const { return static_cast<TData*>(FView.Get()); }

    // Declared before the view, so the view is unmapped first.
    TKernelHandle FMapping;
    TMappedView FView;
};
