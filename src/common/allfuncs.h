// Routines several subsystems share: version items, executable headers,
// file-name parts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The eight standard string names of a version resource, by index.
enum TVersionItem : int {
    viCompanyName = 0,
    viFileDescription = 1,
    viFileVersion = 2,
    viInternalName = 3,
    viLegalCopyright = 4,
    viOriginalFilename = 5,
    viProductName = 6,
    viProductVersion = 7,
};

// One string of the file's version resource; empty when there is none.
std::string GetVersionItem(const std::string& fileName, int item);

// The description in an executable's headers: an NE module description or
// a PE FileDescription; empty when there is none or the file is unreadable.
std::string GetExeDescription(const std::string& fileName);

// The text after the last backslash or colon; the whole path without one.
std::string FileNamePart(std::string_view path);

// The system's message for an error code, without the line break and full
// stop the message table ends with; "error N" where the table has none.
std::string SysErrorMessage(DWORD code);
