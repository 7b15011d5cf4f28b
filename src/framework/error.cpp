/*
 * Builds printf-style text by measuring it first, then writing it.
 */
#include "error.h"

#include <cstdarg>
#include <cstdio>

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up a va_list, so it gets a copy.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? length : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), length + 1, format, args);
    va_end(args);
    return text;
}
