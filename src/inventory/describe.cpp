#include "inventory/describe.h"

#include "common/allfuncs.h"

std::string DisplayName(const std::string& exePath) {
    std::string name = FileNamePart(exePath);
    // The 16-bit DOS box host names itself after the prompt it shows; the
    // match is exact on purpose, as the system spells it.
    if (name == "WINOA386.MOD") return "MS-DOS Prompt";
    // Only A to Z: letters of the code page's upper half keep their case.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}
