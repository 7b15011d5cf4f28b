// The short name of the Program column.
#pragma once

#include <string>

// The file-name part of the path with its letters in lower case, the first
// one in upper case, and its extension cut off; "MS-DOS Prompt" for
// WINOA386.MOD.
std::string DisplayName(const std::string& exePath);
