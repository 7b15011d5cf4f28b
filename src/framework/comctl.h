// The common controls library (list view, status bar, image lists), bound
// at run time instead of imported: it is not among the libraries that every
// Windows takes from its system folder, and an import would be resolved
// before any of Vantrel's code runs.
#pragma once

#include <windows.h>

#include <commctrl.h>

// Loads the library once and registers its window classes; false where it
// cannot be loaded.
bool InitCommonControlsBound();
// ImageList_LoadImageA, ImageList_Destroy and ImageList_GetImageCount; they
// fail (null, FALSE, 0) where the library is missing.
HIMAGELIST ImageListLoadImage(HINSTANCE instance, LPCSTR name, int width, int grow, COLORREF mask,
                              UINT type, UINT flags);
BOOL ImageListDestroy(HIMAGELIST list);
int ImageListCount(HIMAGELIST list);
