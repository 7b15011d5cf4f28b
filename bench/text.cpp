// What the text boundary costs: the conversions a refresh makes per program
// (a path to UTF-8, a description, a row's texts back to UTF-16) and the
// name comparison, timed over many rounds. Run by hand under Wine:
//     wine build/bench/text.exe
#include <windows.h>

#include <cstdio>
#include <string>

#include "framework/strlist.h"
#include "platform/text.h"

namespace {

const int cRounds = 200000;

template <class TWork> double MicrosecondsPerRound(TWork work) {
    LARGE_INTEGER frequency, start, stop;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    for (int i = 0; i < cRounds; ++i) work();
    ::QueryPerformanceCounter(&stop);
    return 1e6 * double(stop.QuadPart - start.QuadPart) / double(frequency.QuadPart) / cRounds;
}

} // namespace

int main() {
    const std::wstring asciiPath = L"C:\\Program Files\\Mozilla Firefox\\firefox.exe";
    const std::wstring cjkPath = L"C:\\Users\\\x5F20\x4F1F\\AppData\\Local\\\x5FAE\x4FE1\\WeChat.exe";
    volatile size_t sink = 0;
    struct {
        const char* Name;
        std::wstring Path;
    } paths[] = {{"ASCII path", asciiPath}, {"CJK path", cjkPath}};
    for (const auto& p : paths) {
        const std::string utf8 = Utf8Text(p.Path);
        std::printf("%-10s UTF-16 to UTF-8: %.3f us   UTF-8 to UTF-16: %.3f us\n", p.Name,
                    MicrosecondsPerRound([&] { sink = sink + Utf8Text(p.Path).size(); }),
                    MicrosecondsPerRound([&] { sink = sink + WideText(utf8).size(); }));
    }
    const std::string a = "FIREFOX.EXE", b = "firefox.exe";
    const std::string c = "\xE4\xB8\xAD\xE6\x96\x87.EXE", d = "\xE4\xB8\xAD\xE6\x96\x87.exe";
    std::printf("SameText ASCII: %.3f us   SameText CJK: %.3f us\n",
                MicrosecondsPerRound([&] { sink = sink + SameText(a, b); }),
                MicrosecondsPerRound([&] { sink = sink + SameText(c, d); }));
    return 0;
}
