// Reading how a real program was started: a target helper of each bitness,
// started with awkward arguments in a folder of its own.
#include <doctest.h>

#include "inventory/inventory.h"
#include "inventory/startinfo.h"
#include "platform/platform.h"
#include "process.h"
#include "skip.h"

namespace {

struct TStarted {
    std::string ExePath;
    std::string CommandLine; // exactly as the helper was given it
    std::string Folder;      // as GetCurrentDirectory gives it: no closing backslash
    std::string Log;
    TProcess Process;
};

// The rest of the helper's log line that starts with the word (a line
// after the first).
std::string Logged(const std::string& log, const std::string& word) {
    const std::string text = ReadTextFile(log);
    const size_t at = text.find("\n" + word + " ");
    if (at == std::string::npos) return "";
    const size_t from = at + word.size() + 2;
    return text.substr(from, text.find("\r\n", from) - from);
}

// Starts the helper in a new folder whose name has a space, with an
// argument that has spaces and one that has quotes, and waits until it runs.
TStarted StartHelper(const std::string& exePath, const std::string& tag) {
    TStarted started;
    started.ExePath = exePath;
    started.Folder = NewTempDir(tag) + "work folder";
    started.Log = MakeFolder(started.Folder) + "helper.log";
    REQUIRE(exePath.find(' ') == std::string::npos);
    // As TProcess quotes them: spaces in quotes, a quote after a backslash.
    started.CommandLine =
        exePath + " \"" + started.Log + "\" --log-start \"two words\" \"say \\\"hi\\\"\"";
    started.Process =
        TProcess(exePath, {started.Log, "--log-start", "two words", "say \"hi\""}, started.Folder);
    REQUIRE(WaitUntil([&] { return !Logged(started.Log, "folder").empty(); }, 20000));
    return started;
}

void CheckPathAlone(const TStartInfo& info, const TStarted& started, TStartRead read) {
    CHECK(info.Read == read);
    CHECK(info.Path == started.ExePath);
    CHECK(info.CommandLine.empty());
    CHECK(info.Folder.empty());
}

void CheckRead(const TStartInfo& info, const TStarted& started) {
    CHECK(info.Read == srRead);
    CHECK(info.Path == started.ExePath);
    CHECK(info.CommandLine == started.CommandLine);
    CHECK(info.Folder == started.Folder);
    // The same as the helper sees them itself.
    CHECK(info.CommandLine == Logged(started.Log, "command"));
    CHECK(info.Folder == Logged(started.Log, "folder"));
    // Started by this test, it runs with the test's rights (Wine's user is
    // an elevated administrator), as its token says.
    const TRights own = ProcessRights(::GetCurrentProcess());
    CHECK(info.Rights.Token == trRead);
    CHECK(info.Rights.Elevated == own.Elevated);
    CHECK(info.Rights.HasIntegrity == own.HasIntegrity);
    CHECK(info.Rights.Integrity == own.Integrity);
    CHECK(info.Rights.HasAppContainer == own.HasAppContainer);
    CHECK(info.Rights.AppContainer == own.AppContainer);
    CHECK(info.Rights.Restricted == own.Restricted);
}

} // namespace

TEST_CASE("natively: ReadStartInfo gives a helper of its own bitness its command line and folder") {
    InitInventoryPlatform();
    TStarted started = StartHelper(HelperPath("nowindow"), "startinfo");
    TStartInfo info = ReadStartInfo(started.Process.Id(), started.ExePath);
    if (Family9x()) {
        CheckPathAlone(info, started, srNoWayOn9x);
        return;
    }
    if (Emulated()) {
        // The read lands a page off: the product may not tell the true
        // text, but it must never give one that is not.
        if (info.Read == srRead)
            CheckRead(info, started);
        else
            CheckPathAlone(info, started, srUnreadable);
        SkipCase("an emulated process's parameters are read a page off");
        return;
    }
    CheckRead(info, started);
}

TEST_CASE("across bitness: ReadStartInfo gives a 64-bit helper its command line and folder") {
    InitInventoryPlatform();
    const std::string exePath = OtherBitnessHelperPath("nowindow");
    if (exePath.empty()) {
        SkipCase("a 64-bit build has no helper of the other bitness");
        return;
    }
    TStarted started = StartHelper(exePath, "startinfo64");
    TStartInfo info = ReadStartInfo(started.Process.Id(), started.ExePath);
    if (Family9x()) {
        CheckPathAlone(info, started, srNoWayOn9x);
        return;
    }
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    if (!ntdll || !::GetProcAddress(ntdll, "NtWow64QueryInformationProcess64")) {
        // Wine 8's 32-bit ntdll has the 64-bit read but not the 64-bit
        // query, so there is no way to the 64-bit PEB.
        CheckPathAlone(info, started, srUnreadable);
        SkipCase("this system's ntdll has no NtWow64QueryInformationProcess64");
        return;
    }
    CheckRead(info, started);
}
