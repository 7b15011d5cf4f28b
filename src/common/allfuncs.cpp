#include "common/allfuncs.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/exeversion.h"
#include "platform/handles.h"
#include "platform/text.h"

namespace {

constexpr const char* cVersionItems[] = {
    "CompanyName",    "FileDescription",  "FileVersion", "InternalName",
    "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion",
};

constexpr WORD cSignatureMZ = 0x5A4D;
constexpr WORD cSignatureNE = 0x454E;
constexpr WORD cSignaturePE = 0x4550;
constexpr DWORD cHeaderSize = 64; // the MS-DOS header, and as much of the new one as we read

// Offsets within the two headers.
constexpr int cRelocationOffset = 24;
constexpr int cNewHeaderOffset = 60;
constexpr int cNonResidentSizeOffset = 32;
constexpr int cNonResidentTableOffset = 44;
// Each entry of the non-resident name table ends with the ordinal.
constexpr unsigned cOrdinalSize = 2;

// The system reports about twice the resource's size plus a little, and
// a root block is at most 64 KiB: anything larger is a claim, not a size.
constexpr DWORD cMaxVersionBuffer = 0x40000;

// The bytes from a value that VerQueryValueA found up to the end of the
// version buffer: a malformed resource may claim a longer value than the
// buffer holds, or point outside it.
UINT BytesWithin(const std::vector<char>& block, const void* value, UINT length) {
    const char* p = static_cast<const char*>(value);
    const char* begin = block.data();
    const char* end = begin + block.size();
    if (!p || p < begin || p >= end) return 0;
    UINT room = static_cast<UINT>(end - p);
    return length < room ? length : room;
}

std::string TranslationPrefix(const std::vector<char>& block) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (!Platform().VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length))
        return TranslationPrefixOf(nullptr, 0);
    // Whole entries only.
    return TranslationPrefixOf(static_cast<const unsigned char*>(value),
                               BytesWithin(block, value, length) / 4);
}

// The whole count of bytes, or a failure.
bool ReadExactly(HANDLE file, void* buffer, DWORD count) {
    DWORD read = 0;
    return Platform().ReadFile(file, buffer, count, &read, nullptr) && read == count;
}

bool SeekTo(HANDLE file, LONG offset) {
    // A negative offset from the start is refused by the system; asking
    // first keeps it from counting on that.
    return offset >= 0 &&
           Platform().SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

// The module description of a 16-bit Windows executable: the first entry
// of its non-resident name table, a length byte, that many characters and
// a 2-byte ordinal, the whole entry inside the table the header declares.
std::string NonResidentDescription(HANDLE file, const unsigned char* newHeader) {
    DWORD tableAt = LeDWord(newHeader + cNonResidentTableOffset);
    WORD tableSize = LeWord(newHeader + cNonResidentSizeOffset);
    if (tableAt == 0 || tableSize == 0) return "";
    if (!SeekTo(file, static_cast<LONG>(tableAt))) return "";
    unsigned char length = 0;
    if (!ReadExactly(file, &length, 1) || 1u + length + cOrdinalSize > tableSize) return "";
    char text[261] = {};
    if (!ReadExactly(file, text, length)) return "";
    return TextFromAnsi(text); // a 16-bit program's text is in the code page
}

} // namespace

std::string GetVersionItem(const std::string& fileName, int item) {
    if (item < viCompanyName || item > viProductVersion) return "";
    DWORD handle = 0;
    DWORD size = Platform().GetFileVersionInfoSizeA(fileName.c_str(), &handle);
    if (size < 4 || size > cMaxVersionBuffer) return "";
    std::vector<char> block(size);
    if (!Platform().GetFileVersionInfoA(fileName.c_str(), handle, size, block.data())) return "";
    // VerQueryValueA converts text into the space after the root block, as
    // long as the root claims to be: a longer claim than the buffer holds
    // would have it write past the buffer.
    if (2 * DWORD(LeWord(reinterpret_cast<const unsigned char*>(block.data()))) + 4 > size)
        return "";

    std::string key = TranslationPrefix(block) + cVersionItems[item];
    LPVOID value = nullptr;
    UINT length = 0;
    if (!Platform().VerQueryValueA(block.data(), key.c_str(), &value, &length)) return "";
    // The text runs to its first NUL within the buffer: real resources
    // undercount the value length.
    const char* text = static_cast<const char*>(value);
    return TextFromAnsi(std::string_view(text, strnlen(text, BytesWithin(block, value, UINT(-1)))));
}

std::string GetExeDescription(const std::string& fileName) {
    // Sharing writes too, so that the executable of a running program opens.
    TKernelHandle file(Platform().CreateFileA(fileName.c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
    if (!file) return "";

    std::string result;
    unsigned char header[cHeaderSize];
    if (!ReadExactly(file.Get(), header, cHeaderSize)) return "";
    if (LeWord(header) != cSignatureMZ) return "";
    // A relocation table inside the first 64 bytes marks a plain MS-DOS
    // program, whose offset 60 holds code rather than a new-header offset.
    WORD relocations = LeWord(header + cRelocationOffset);
    if (relocations >= 1 && relocations < cHeaderSize) return "";
    // A new header can only follow the MS-DOS header; anything smaller
    // points back into it.
    auto newHeaderAt = static_cast<LONG>(LeDWord(header + cNewHeaderOffset));
    if (newHeaderAt < static_cast<LONG>(cHeaderSize) || !SeekTo(file.Get(), newHeaderAt)) return "";
    unsigned char newHeader[cHeaderSize];
    if (!ReadExactly(file.Get(), newHeader, cHeaderSize)) return "";

    switch (LeWord(newHeader)) {
    case cSignatureNE:
        result = NonResidentDescription(file.Get(), newHeader);
        break;
    case cSignaturePE:
        result = PeVersionString(file.Get(), static_cast<DWORD>(newHeaderAt), "FileDescription");
        break;
    default:
        break;
    }
    if (!Platform().CloseHandle(file.Release())) return "";
    return result;
}

std::string FileNamePart(std::string_view path) {
    std::string_view::size_type at = path.find_last_of("\\:");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string SysErrorMessage(DWORD code) {
    char text[256];
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 &&
           (static_cast<unsigned char>(text[length - 1]) <= ' ' || text[length - 1] == '.'))
        --length;
    if (length == 0) return "error " + std::to_string(code);
    return TextFromAnsi(std::string_view(text, length));
}
