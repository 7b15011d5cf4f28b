// The components without a window of their own: the timer and the image
// list.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "framework/app.h"

class TForm;

// A timer that ticks on its form's window, so OnTimer runs on the
// user-interface thread between other messages.
class TTimer {
public:
    TTimer() = default;
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;
    ~TTimer();

    void Create(TForm& form, UINT interval, bool enabled = false);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    UINT Interval() const { return FInterval; }
    UINT_PTR Id() const { return FId; }

    TNotifyEvent OnTimer;

private:
    TForm* FForm = nullptr;
    UINT_PTR FId = 0;
    UINT FInterval = 1000;
    bool FEnabled = false;
};

// Images of one size cut from a bitmap strip; the colour of its top-left
// pixel is transparent.
class TImageList {
public:
    TImageList() = default;
    TImageList(const TImageList&) = delete;
    TImageList& operator=(const TImageList&) = delete;
    ~TImageList();

    // Loads the drawing of the images for the DPI (see LoadBitmapResource),
    // width being their width at 96 DPI; false when the resource is missing,
    // and the list is left as it was.
    bool LoadFromResource(const char* name, int width, int dpi = 96);
    HIMAGELIST Handle() const { return FList; }
    int Count() const { return FList ? ImageList_GetImageCount(FList) : 0; }

private:
    HIMAGELIST FList = nullptr;
};
