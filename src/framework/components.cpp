/*
 * Keeps timers as numbered Windows timers on a form's window and loads image strips at the size
 * that suits the DPI. A timer needs Create before it can tick: without a form SetEnabled just
 * stores the flag. A running timer is stopped by its destructor.
 */
#include "framework/components.h"

#include "framework/controls.h"
#include "framework/forms.h"

TTimer::~TTimer() {
    if (FEnabled && FForm && FForm->Handle()) ::KillTimer(FForm->Handle(), FId);
}

void TTimer::Create(TForm& form, UINT interval, bool enabled) {
    static UINT_PTR nextId = 1;
    FForm = &form;
    FId = nextId++;
    FInterval = interval;
    form.AddTimer(*this);
    SetEnabled(enabled);
}

void TTimer::SetEnabled(bool enabled) {
    FEnabled = enabled;
    if (!FForm) return;
    if (enabled)
        ::SetTimer(FForm->Handle(), FId, FInterval, nullptr);
    else
        ::KillTimer(FForm->Handle(), FId);
}

TImageList::~TImageList() {
    if (FList) ImageList_Destroy(FList);
}

bool TImageList::LoadFromResource(const char* name, int width, int dpi) {
    HIMAGELIST list = nullptr;
    for (int percent : cPictureScales) {
        if (!DrawingFits(percent, dpi)) continue;
        // At 150 percent a width of 16 cuts images 24 pixels wide.
        list = ImageList_LoadImageA(::GetModuleHandleA(nullptr), PictureName(name, percent).c_str(),
                                    width * percent / 100, 0, CLR_DEFAULT, IMAGE_BITMAP,
                                    LR_CREATEDIBSECTION);
        if (list) break;
    }
    if (!list) return false;
    if (FList) ImageList_Destroy(FList);
    FList = list;
    return true;
}
