#include "common/exeversion.h"

#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace {

// Used when a version resource has no readable translation table: U.S.
// English in the Windows Latin-1 code page, what most tools write.
constexpr const char* cDefaultPrefix = "\\StringFileInfo\\040904E4\\";

constexpr WORD cLangUSEnglish = 0x0409;
constexpr WORD cLangEnglish = 0x09; // primary language of every English region

constexpr WORD cOptionalMagic32 = 0x10B;
constexpr WORD cOptionalMagic64 = 0x20B;
constexpr DWORD cResourceDirectory = 2; // index among the data directories
constexpr DWORD cSectionHeaderSize = 40;
constexpr DWORD cRtVersion = 16;
constexpr DWORD cVersionInfoId = 1;
constexpr DWORD cSubdirectory = 0x80000000;
// The root block's length is a WORD, so no version resource is longer.
constexpr DWORD cMaxVersionSize = 0xFFFF;
constexpr DWORD cMaxFileSize = 0x7FFFFFFF; // what SetFilePointer reaches from the start

DWORD Align4(DWORD at) {
    return (at + 3) & ~DWORD(3);
}

// A file read only within its size.
class TBoundedFile {
  public:
    explicit TBoundedFile(HANDLE file) : FFile(file) {
        LONG high = 0;
        DWORD low = Platform().SetFilePointer(file, 0, &high, FILE_END);
        if (low == INVALID_SET_FILE_POINTER && high == 0) low = 0;
        FSize = high != 0 || low > cMaxFileSize ? cMaxFileSize : low;
    }

    bool Holds(DWORD offset, DWORD count) const {
        return offset <= FSize && count <= FSize - offset;
    }

    bool Read(DWORD offset, void* buffer, DWORD count) {
        if (!Holds(offset, count)) return false;
        if (Platform().SetFilePointer(FFile, static_cast<LONG>(offset), nullptr, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER)
            return false;
        DWORD read = 0;
        return Platform().ReadFile(FFile, buffer, count, &read, nullptr) && read == count;
    }

  private:
    HANDLE FFile;
    DWORD FSize = 0;
};

// The image's sections, to turn an address into a file offset.
class TImage {
  public:
    explicit TImage(HANDLE file) : FFile(file) {}

    // Reads the headers; false when they are not those of a PE image with
    // a resource directory.
    bool Open(DWORD newHeaderAt) {
        unsigned char header[24];
        if (!FFile.Read(newHeaderAt, header, sizeof header) || LeDWord(header) != 0x00004550)
            return false;
        DWORD sections = LeWord(header + 6);
        DWORD optionalSize = LeWord(header + 20);
        DWORD optionalAt = newHeaderAt + 24;
        // Each buffer is made only once the file is known to hold its bytes.
        if (optionalSize < 2 || !FFile.Holds(optionalAt, optionalSize)) return false;
        std::vector<unsigned char> optional(optionalSize);
        if (!FFile.Read(optionalAt, optional.data(), optionalSize)) return false;
        DWORD countAt = 0;
        switch (LeWord(optional.data())) {
        case cOptionalMagic32: countAt = 92; break;
        case cOptionalMagic64: countAt = 108; break;
        default: return false;
        }
        DWORD entryAt = countAt + 4 + 8 * cResourceDirectory;
        if (entryAt + 8 > optionalSize || LeDWord(&optional[countAt]) <= cResourceDirectory)
            return false;
        FResourceRva = LeDWord(&optional[entryAt]);
        DWORD tableAt = optionalAt + optionalSize;
        DWORD tableSize = sections * cSectionHeaderSize;
        if (FResourceRva == 0 || !FFile.Holds(tableAt, tableSize)) return false;
        FSections.resize(tableSize);
        return FFile.Read(tableAt, FSections.data(), tableSize);
    }

    // The file offset of count bytes at the address, all in the raw data
    // of one section and in the file.
    bool Locate(DWORD rva, DWORD count, DWORD* offset) {
        for (size_t at = 0; at < FSections.size(); at += cSectionHeaderSize) {
            const unsigned char* section = &FSections[at];
            DWORD address = LeDWord(section + 12);
            DWORD rawSize = LeDWord(section + 16);
            if (rva < address || rva - address >= rawSize) continue;
            DWORD inside = rva - address;
            if (count > rawSize - inside) return false;
            DWORD rawAt = LeDWord(section + 20);
            if (inside > 0xFFFFFFFF - rawAt) return false;
            *offset = rawAt + inside;
            return FFile.Holds(*offset, count);
        }
        return false;
    }

    bool ReadRva(DWORD rva, void* buffer, DWORD count) {
        DWORD offset = 0;
        return Locate(rva, count, &offset) && FFile.Read(offset, buffer, count);
    }

    // The entry of one resource directory level that the choice picks:
    // its offset field, or false when there is none. A level is read
    // whole, and the walk has a fixed depth, so a directory that points
    // back at itself ends the walk instead of looping.
    template <class Choose>
    bool Entry(DWORD directory, Choose choose, DWORD* offset) {
        unsigned char header[16];
        if (!ReadRva(FResourceRva + directory, header, sizeof header)) return false;
        DWORD count = LeWord(header + 12) + LeWord(header + 14);
        DWORD entriesAt = 0;
        if (!Locate(FResourceRva + directory + 16, count * 8, &entriesAt)) return false;
        std::vector<unsigned char> entries(count * 8);
        if (!FFile.Read(entriesAt, entries.data(), count * 8)) return false;
        int chosen = choose(entries, count);
        if (chosen < 0) return false;
        *offset = LeDWord(&entries[chosen * 8 + 4]);
        return true;
    }

    // The bytes of the version resource, at most cMaxVersionSize.
    bool VersionData(std::vector<unsigned char>& data) {
        auto byId = [](DWORD id) {
            return [id](const std::vector<unsigned char>& entries, DWORD count) {
                for (DWORD i = 0; i < count; ++i)
                    if (LeDWord(&entries[i * 8]) == id) return static_cast<int>(i);
                return -1;
            };
        };
        // The language the loader looks up first is neutral, then U.S.
        // English, then whatever comes first.
        auto language = [&](const std::vector<unsigned char>& entries, DWORD count) {
            for (DWORD want : {DWORD(0), DWORD(cLangUSEnglish)})
                if (int i = byId(want)(entries, count); i >= 0) return i;
            return count > 0 ? 0 : -1;
        };
        DWORD names = 0, languages = 0, dataEntry = 0;
        if (!Entry(0, byId(cRtVersion), &names) || !(names & cSubdirectory)) return false;
        if (!Entry(names & ~cSubdirectory, byId(cVersionInfoId), &languages) ||
            !(languages & cSubdirectory))
            return false;
        if (!Entry(languages & ~cSubdirectory, language, &dataEntry) || (dataEntry & cSubdirectory))
            return false;
        unsigned char entry[16];
        if (!ReadRva(FResourceRva + dataEntry, entry, sizeof entry)) return false;
        DWORD rva = LeDWord(entry);
        DWORD size = LeDWord(entry + 4);
        // All the data must lie in the file, though no more than a root
        // block's worth is read.
        DWORD offset = 0;
        if (size == 0 || !Locate(rva, size, &offset)) return false;
        data.resize(size < cMaxVersionSize ? size : cMaxVersionSize);
        return FFile.Read(offset, data.data(), static_cast<DWORD>(data.size()));
    }

  private:
    TBoundedFile FFile;
    DWORD FResourceRva = 0;
    std::vector<unsigned char> FSections;
};

// One block of a version resource: a length, a value length, a type, a
// NUL-terminated UTF-16 key, the value and the child blocks, all inside
// the block's own length.
struct TBlock {
    DWORD At = 0;
    DWORD End = 0;
    DWORD KeyAt = 0;
    DWORD KeyChars = 0;
    DWORD ValueAt = 0;
    DWORD ValueBytes = 0; // as claimed; may run past End
    DWORD ChildrenAt = 0;
};

bool ParseBlock(const std::vector<unsigned char>& data, DWORD at, DWORD limit, TBlock& block) {
    if (at > limit || limit - at < 6) return false;
    DWORD length = LeWord(&data[at]);
    if (length < 6 || length > limit - at) return false;
    block.At = at;
    block.End = at + length;
    block.KeyAt = at + 6;
    DWORD p = block.KeyAt;
    while (p + 2 <= block.End && LeWord(&data[p]) != 0)
        p += 2;
    if (p + 2 > block.End) return false;
    block.KeyChars = (p - block.KeyAt) / 2;
    block.ValueAt = Align4(p + 2);
    bool text = LeWord(&data[at + 4]) == 1;
    block.ValueBytes = LeWord(&data[at + 2]) * (text ? 2u : 1u);
    block.ChildrenAt = Align4(block.ValueAt + block.ValueBytes);
    return true;
}

bool KeyIs(const std::vector<unsigned char>& data, const TBlock& block, const char* key) {
    DWORD i = 0;
    for (; key[i]; ++i) {
        if (i >= block.KeyChars) return false;
        WORD c = LeWord(&data[block.KeyAt + 2 * i]);
        auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(c) != lower(static_cast<unsigned char>(key[i]))) return false;
    }
    return i == block.KeyChars;
}

bool FindChild(const std::vector<unsigned char>& data, const TBlock& parent, const char* key,
               TBlock& child) {
    for (DWORD at = parent.ChildrenAt; at < parent.End; at = Align4(child.End))
        if (!ParseBlock(data, at, parent.End, child))
            return false;
        else if (KeyIs(data, child, key))
            return true;
    return false;
}

// The block at a path of keys below the root.
bool FindPath(const std::vector<unsigned char>& data, const TBlock& root,
              std::initializer_list<const char*> keys, TBlock& found) {
    found = root;
    for (const char* key : keys) {
        TBlock child;
        if (!FindChild(data, found, key, child)) return false;
        found = child;
    }
    return true;
}

std::string Ansi(const std::vector<unsigned char>& data, DWORD at, DWORD end) {
    std::wstring text;
    for (DWORD p = at; p + 2 <= end; p += 2) {
        WORD c = LeWord(&data[p]);
        if (c == 0) break;
        text += static_cast<wchar_t>(c);
    }
    return Utf8Text(text.data(), text.size());
}

} // namespace

std::string TranslationPrefixOf(const unsigned char* entries, unsigned count) {
    if (count == 0) return cDefaultPrefix;
    auto language = [&](unsigned i) { return LeWord(entries + 4 * i); };
    unsigned chosen = 0;
    unsigned i = 0;
    while (i < count && language(i) != cLangUSEnglish)
        ++i;
    if (i < count) {
        chosen = i;
    } else {
        i = 0;
        while (i < count && (language(i) & 0xFF) != cLangEnglish)
            ++i;
        if (i < count) chosen = i;
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04X%04X\\", language(chosen),
                  LeWord(entries + 4 * chosen + 2));
    return prefix;
}

std::string PeVersionString(HANDLE file, DWORD newHeaderAt, const char* name) {
    TImage image(file);
    std::vector<unsigned char> data;
    if (!image.Open(newHeaderAt) || !image.VersionData(data)) return "";

    TBlock root;
    // An ANSI (16-bit style) resource has its key where the type would be.
    if (!ParseBlock(data, 0, static_cast<DWORD>(data.size()), root) || data[4] >= ' ') return "";

    std::string prefix = cDefaultPrefix;
    TBlock var;
    if (FindPath(data, root, {"VarFileInfo", "Translation"}, var) && var.ValueAt < var.End) {
        DWORD bytes = var.ValueBytes < var.End - var.ValueAt ? var.ValueBytes : var.End - var.ValueAt;
        prefix = TranslationPrefixOf(&data[var.ValueAt], bytes / 4); // whole entries only
    }
    // "\StringFileInfo\LLLLCCCC\": the table's key sits between the last two backslashes.
    std::string table = prefix.substr(16, prefix.size() - 17);
    TBlock value;
    if (!FindPath(data, root, {"StringFileInfo", table.c_str(), name}, value)) return "";
    // The text runs to its first NUL within its block: real resources
    // undercount the value length.
    return Ansi(data, value.ValueAt, value.End);
}
