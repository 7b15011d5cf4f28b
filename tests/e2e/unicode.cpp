// Names outside the system's code page: programs in a folder named in CJK
// characters, with CJK file names, as the real vantrel.exe lists, protects
// and reports them, and Vantrel itself started from such a folder.
#include <doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "process.h"
#include "remote.h"
#include "vantrel_run.h"

namespace {

const DWORD cChangeTime = 5000;
const DWORD cRunTime = 60000;
const char cVisible[] = "Vantrel target with a visible window";

// Two equally long CJK names ("Chinese" and "middle character"), which the
// code page turns into the same "??".
const std::string cFolder = "\xE7\xA8\x8B\xE5\xBA\x8F";    // 程序
const std::string cFirst = "\xE4\xB8\xAD\xE6\x96\x87";     // 中文
const std::string cSecond = "\xE4\xB8\xAD\xE5\xAD\x97";    // 中字
const std::string cReport = "\xE6\x8A\xA5\xE5\x91\x8A.txt"; // 报告.txt

// The targets: copies of the visible helper named outside the code page,
// and one with a plain name, all in the folder; their logs in plain-named
// files outside it, as the helpers take their arguments in the code page.
struct TTargets {
    std::vector<TProcess> Processes;

    TTargets(const std::string& logDir, const std::string& dir) {
        int n = 0;
        for (const std::string& name : {cFirst, cSecond, std::string("visible")}) {
            const std::string exe = CopyHelper(dir, name, "visible");
            Processes.emplace_back(exe, std::vector<std::string>{logDir + std::to_string(++n) + ".log"},
                                   dir);
            REQUIRE(Processes.back().WaitForWindow(cStartTime));
        }
    }
};

struct TVantrel : TVantrelRun {
    using TVantrelRun::TVantrelRun;
    ~TVantrel() {
        if (Process.Running()) Exit();
    }
    void Exit() {
        remote::Click(Button("E&xit"));
        CHECK(Exits());
    }
    // The row whose Program column reads the name, read as UTF-16.
    int RowOf(const std::string& program) const {
        std::vector<remote::TListRow> rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].SubItems[0] == program) return static_cast<int>(i);
        return -1;
    }
    remote::TListRow Row(int row) const { return remote::TRemoteListView(List()).Row(row); }
    void Select(int row) {
        remote::PostKey(List(), VK_HOME);
        for (int i = 0; i < row; ++i)
            remote::PostKey(List(), VK_DOWN);
        REQUIRE(WaitUntil([&] { return remote::TRemoteListView(List()).Selected() == row; },
                          cChangeTime));
    }
};

} // namespace

TEST_CASE("programs named outside the code page keep their names, descriptions and protection") {
    if (Family9x()) return; // the 9x family has no names outside its code page
    const std::string base = NewTempDir("unicode");
    const std::string dir = MakeFolder(base + cFolder);
    TTargets targets(base, dir);
    // Vantrel itself in the same folder: its settings and help beside it.
    REQUIRE(CopyFileTo(BuildDir() + "Vantrel.chm", dir + "Vantrel.chm"));
    {
        TVantrel v(dir);
        v.Start(3);
        for (const std::string& program : {cFirst, cSecond, std::string("Visible")}) {
            CAPTURE(program);
            int row = v.RowOf(program);
            REQUIRE(row >= 0);
            CHECK(v.Row(row).SubItems[1] == cVisible);
            CHECK(v.Row(row).Caption == "Running");
        }
        // Protecting one of the two protects that one only.
        int first = v.RowOf(cFirst), second = v.RowOf(cSecond);
        v.Select(first);
        REQUIRE(WaitUntil([&] { return ::IsWindowEnabled(v.Button("&Protect")) != FALSE; },
                          cChangeTime));
        remote::Click(v.Button("&Protect"));
        CHECK(WaitUntil([&] { return v.Row(first).Caption == "Protected"; }, cChangeTime));
        CHECK(v.Row(second).Caption == "Running");

        // The help file beside it opens.
        remote::PostKey(v.List(), VK_F1);
        CHECK(WaitUntil(
            [&] {
                HWND help = remote::FindTopWindow(v.Process.Id(), "HH Parent");
                return help && ::IsWindowVisible(help);
            },
            cStartTime));
        v.Exit();
    }
    const std::string ini = ReadTextFile(dir + "vantrel.INI");
    CHECK(ini.find("=*\\4E2D\\6587.EXE") != std::string::npos);
    CHECK(ini.find("5B57") == std::string::npos);
    CHECK(ini.find("[VantrelForm Settings]") != std::string::npos);

    // A new start reads them back from the same folder.
    TVantrel again(dir);
    again.Start(3);
    int first = again.RowOf(cFirst), second = again.RowOf(cSecond);
    REQUIRE(first >= 0);
    REQUIRE(second >= 0);
    CHECK(again.Row(first).Caption == "Protected");
    CHECK(again.Row(second).Caption == "Running");
}

TEST_CASE("the /list report holds names outside the code page exactly, as UTF-8 with a mark") {
    if (Family9x()) return;
    const std::string base = NewTempDir("unicode-list");
    const std::string dir = MakeFolder(base + cFolder);
    TTargets targets(base, dir);
    TVantrelRun v(dir);
    TProcess run(v.Exe, {"/list", "/report:" + dir + cReport}, dir);
    REQUIRE(run.Wait(cRunTime));
    CHECK(run.ExitCode() == 0);
    const std::string report = ReadTextFile(dir + cReport);
    REQUIRE(report.size() > 3);
    CHECK(report.substr(0, 3) == "\xEF\xBB\xBF");
    for (const std::string& name : {cFirst, cSecond}) {
        CAPTURE(name);
        CHECK(report.find("\t" + name + "\t" + cVisible + "\t" + dir + name + ".exe\r\n") !=
              std::string::npos);
    }
}

TEST_CASE("on the 9x family programs named outside its code page are listed and ended") {
    if (!Family9x()) return;
    const std::string base = NewTempDir("unicode-9x");
    TVantrelRun v(base);
    // Whatever else owns a window here stays.
    for (const std::string& name : RunningWindowOwners({}))
        ::WritePrivateProfileStringA("Protects", name.c_str(), "T", v.IniName.c_str());
    ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, v.IniName.c_str());
    TTargets targets(base, MakeFolder(base + cFolder));

    TProcess list(v.Exe, {"/list", "/report:" + base + "list.txt"}, base);
    REQUIRE(list.Wait(cRunTime));
    CHECK(list.ExitCode() == 0);
    const std::string listed = ReadTextFile(base + "list.txt");
    for (const TProcess& target : targets.Processes) {
        CAPTURE(target.Id());
        CHECK(listed.find("\t" + std::to_string(target.Id()) + "\t") != std::string::npos);
    }

    TProcess end(v.Exe, {"/end", "/quiet"}, base);
    REQUIRE(end.Wait(cRunTime));
    for (const TProcess& target : targets.Processes)
        CHECK(target.Wait(cChangeTime));
    CHECK(end.ExitCode() == 0);
}
