/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page, with UTF-16 as the middle step:
 * AnsiText decodes UTF-8 and then encodes for the code page, and TextFromAnsi runs the other way.
 * UTF-8 is decoded and encoded by hand, which lets a lone surrogate survive the round trip, while
 * the code page is left to the system. Pure ASCII skips the conversion in the code page functions.
 * WideCalls remembers the Windows family, and TSystemText and SameTextIn choose their form by it.
 */
#include "text.h"

#include <vector>

namespace {

constexpr wchar_t cReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Takes any code up to 0x10FFFF and does not turn surrogates away; Utf8Text relies on that. Each
// trailing byte carries six bits: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Wide text from a code page; the A calls' own conversion.
std::wstring WideFromCodePage(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // A character takes at least as many bytes in the code page as units in UTF-16, so one call
    // with this much room is enough. The resize below cuts what double-byte characters leave over,
    // and empties the text if the call failed.
    std::wstring wide(text.size(), L'\0');
    int count = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), size);
    wide.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return wide;
}

std::string CodePageFromWide(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int count = static_cast<int>(wide.size());
    // The first call has no buffer and only returns the size. As the length is passed explicitly,
    // no terminator is counted or written.
    int bytes = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string ansi(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), count, ansi.data(), bytes, nullptr, nullptr);
    return ansi;
}

} // namespace

std::wstring WideText(std::string_view text) {
    std::wstring out;
    // No sequence gives more units than it has bytes (four bytes give two), so this room suffices.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char lead = p[i];
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        // How many bytes follow, and the range the first of them may take
        // so that the sequence is neither overlong nor past U+10FFFF. A
        // surrogate's three bytes (ED A0..BF) read as that unit: the form in
        // which Utf8Text keeps a lone one.
        size_t follow = 0;
        unsigned char low = 0x80, high = 0xBF;
        unsigned long code = 0;
        // Leads 80 to C1 and F5 to FF match no branch and keep follow at 0, which marks them
        // malformed below. C0 and C1 could start only overlong forms.
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            code = lead & 0x0F;
            // E0 A0 80 is U+0800, the first code that needs three bytes; a lower second byte would
            // be overlong. Likewise F0 90 80 80 is U+10000, and F4 8F BF BF is U+10FFFF, the last
            // code.
            if (lead == 0xE0) low = 0xA0;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            code = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        size_t j = i + 1;
        size_t k = 0;
        for (; k < follow && j < n; ++k, ++j) {
            unsigned char c = p[j];
            if (k == 0 ? (c < low || c > high) : !IsContinuation(c)) break;
            code = (code << 6) | (c & 0x3F);
        }
        // With E2 82 41, the first two bytes become one U+FFFD and j stops at 41, which is then
        // read as "A". Since j is at least i + 1, a stray byte still moves the loop on.
        if (follow == 0 || k < follow) {
            // One replacement for the lead and the bytes that fitted it; the
            // byte that broke the sequence starts the next one.
            out += cReplacement;
            i = j;
            continue;
        }
        // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten,
        // 0x200, give DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<wchar_t>(0xD800 | (code >> 10));
            out += static_cast<wchar_t>(0xDC00 | (code & 0x3FF));
        } else {
            out += static_cast<wchar_t>(code);
        }
        i = j;
    }
    return out;
}

std::string Utf8Text(const wchar_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned long c = static_cast<unsigned short>(text[i]);
        // The length test keeps a high surrogate at the very end from reading past the text; it is
        // then written as a lone one.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
            unsigned long next = static_cast<unsigned short>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Undoes the split in WideText: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is
                // 0x1F600. The extra step of i passes the low half, which would otherwise be
                // written again.
                AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, c); // a lone surrogate too, in three bytes
    }
    return out;
}

bool IsUtf8(std::string_view text) {
    // Strict: what WideText would read as U+FFFD, and a surrogate, is no
    // UTF-8 of a file.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, n = text.size(); i < n;) {
        const unsigned char lead = p[i++];
        if (lead < 0x80) continue;
        size_t follow = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            if (lead == 0xE0) low = 0xA0;
            // ED 9F BF is U+D7FF, the last code before the surrogates. WideText has no such limit,
            // so the two differ here on purpose.
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // i already stands past the lead, and follow is at least 1 here, so the length test must
        // come before p[i] is read.
        if (n - i < follow || p[i] < low || p[i] > high) return false;
        for (size_t k = 1; k < follow; ++k)
            if (!IsContinuation(p[i + k])) return false;
        i += follow;
    }
    return true;
}

std::string WithoutLoneSurrogates(std::string text) {
    // A surrogate's three bytes, ED A0..BF xx, become U+FFFD's three, EF BF
    // BD: the text keeps its length and every other byte.
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        // ED is never a continuation byte, so in well-formed text a match cannot start in the
        // middle of another character.
        if (static_cast<unsigned char>(text[i]) != 0xED ||
            static_cast<unsigned char>(text[i + 1]) < 0xA0 ||
            static_cast<unsigned char>(text[i + 1]) > 0xBF ||
            !IsContinuation(static_cast<unsigned char>(text[i + 2])))
            continue;
        text[i] = '\xEF';
        text[i + 1] = '\xBF';
        text[i + 2] = '\xBD';
        i += 2;
    }
    return text;
}

bool WideCalls() {
    // Set on the first call and kept for the life of the process. If the version cannot be read,
    // the answer is false and text crosses in the code page.
    static const bool wide = [] {
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof info;
        return ::GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    }();
    return wide;
}

bool IsAsciiText(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string AnsiText(std::string_view text) {
    if (IsAsciiText(text)) return std::string(text);
    return CodePageFromWide(WideText(text));
}

std::string TextFromAnsi(std::string_view ansi) {
    if (IsAsciiText(ansi)) return std::string(ansi);
    return Utf8Text(WideFromCodePage(ansi));
}

bool FitsCodePage(std::string_view text) {
    if (IsAsciiText(text)) return true;
    // A round trip, so that a best-fit mapping ("ł" to "l") counts as a loss.
    const std::wstring wide = WideText(text);
    // A character the code page lacks comes back as the default character or a lookalike, so the
    // two wide texts differ.
    return WideFromCodePage(CodePageFromWide(wide)) == wide;
}

// Only one of the two strings is filled. The accessor for the other form returns an empty string,
// not a converted one, so callers must pick by family or use Pointer().
TSystemText::TSystemText(std::string_view text) : FIsWide(WideCalls()) {
    if (FIsWide)
        FWide = WideText(text);
    else
        FAnsi = AnsiText(text);
}

bool SameTextIn(LCID locale, std::string_view a, std::string_view b) {
    // The views need not end in a null, so lengths are passed. A failed comparison returns 0, not
    // CSTR_EQUAL, and so counts as different.
    if (IsAsciiText(a) && IsAsciiText(b))
        return ::CompareStringA(locale, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
    if (WideCalls()) {
        const std::wstring wa = WideText(a), wb = WideText(b);
        return WIDE_FN("kernel32.dll", CompareStringW)(
                   locale, NORM_IGNORECASE, wa.data(), static_cast<int>(wa.size()), wb.data(),
                   static_cast<int>(wb.size())) == CSTR_EQUAL;
    }
    const std::string na = AnsiText(a), nb = AnsiText(b);
    return ::CompareStringA(locale, NORM_IGNORECASE, na.data(), static_cast<int>(na.size()),
                            nb.data(), static_cast<int>(nb.size())) == CSTR_EQUAL;
}

void* BindWide(const char* module, const char* name) {
    // Finds only a module already loaded and takes no reference to it, so the pointer is good only
    // while the module stays loaded.
    HMODULE handle = ::GetModuleHandleA(module);
    return handle ? reinterpret_cast<void*>(::GetProcAddress(handle, name)) : nullptr;
}
