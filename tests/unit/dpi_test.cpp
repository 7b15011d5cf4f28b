// Display scaling: the rounding of pixel counts and the choice of a
// picture's drawing for a DPI.
#include <doctest.h>

#include <windows.h>

#include "framework/controls.h"
#include "framework/dpi.h"
#include "process.h"

TEST_CASE("pixel counts scale to the DPI to the nearest pixel, unchanged at 96") {
    struct {
        int Value, Dpi, Expected;
    } cases[] = {
        {13, 96, 13},    {600, 96, 600}, {13, 120, 16}, {23, 120, 29}, {75, 144, 113},
        {13, 144, 20},   {-13, 144, -20}, {0, 192, 0},  {125, 192, 250}, {13, 168, 23},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Value);
        CAPTURE(c.Dpi);
        CHECK(ScaleToDpi(c.Value, c.Dpi) == c.Expected);
        CHECK(ScaleToDpi(c.Value, c.Dpi) == ::MulDiv(c.Value, c.Dpi, 96));
    }
    CHECK(ScaleBetween(300, 192, 96) == 150);
    CHECK(ScaleBetween(151, 144, 120) == 126);
    // A DPI the system failed to give leaves the count as it is.
    CHECK(ScaleBetween(42, 0, 144) == 42);
}

TEST_CASE("a picture comes in the largest drawing the DPI has room for, never stretched") {
    HMODULE product =
        ::LoadLibraryExA(ProductPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    REQUIRE(product);
    struct {
        int Dpi, Width;
    } cases[] = {
        {96, 48}, {110, 48}, {120, 60}, {143, 60}, {144, 72}, {168, 72}, {192, 96}, {288, 96},
        // Below 96 DPI the program's own size: the smallest drawn.
        {72, 48},
    };
    for (const auto& c : cases) {
        CAPTURE(c.Dpi);
        HBITMAP bitmap = LoadBitmapResource("AboutMe", c.Dpi, product);
        REQUIRE(bitmap);
        BITMAP info{};
        ::GetObjectA(bitmap, sizeof info, &info);
        CHECK(info.bmWidth == c.Width);
        CHECK(info.bmHeight == c.Width);
        ::DeleteObject(bitmap);
    }
    ::FreeLibrary(product);

    // A module with the 96-DPI drawing alone gives it at every DPI.
    HMODULE plain =
        ::LoadLibraryExA(FixturePath("about_picture").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    REQUIRE(plain);
    HBITMAP bitmap = LoadBitmapResource("AboutMe", 192, plain);
    REQUIRE(bitmap);
    BITMAP info{};
    ::GetObjectA(bitmap, sizeof info, &info);
    CHECK(info.bmWidth == 48);
    ::DeleteObject(bitmap);
    ::FreeLibrary(plain);
    CHECK(LoadBitmapResource("NoSuchPicture", 144, nullptr) == nullptr);
}
