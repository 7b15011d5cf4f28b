// Windows' own programs in the real vantrel.exe: a helper with hidden
// windows only, copied into the prefix's system folder, is part of Windows
// and survives the end button untouched; the same file run from the test's
// folder, or a helper with a window in the system folder, is ended as any
// program; EndWindowsPrograms=1 in the settings file ends the hidden one too.
#include <doctest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process.h"
#include "remote.h"
#include "vantrel_run.h"

namespace {

// Phase 0 may wait 30 s for one window to answer; phase 1 up to 5.5 s for
// each program it forces.
const DWORD cSequenceTime = 90000;

// The helpers' names in the system folder, unlike any program of Wine's.
const char cHidden[] = "vtsyshid";
const char cVisible[] = "vtsysvis";

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Vantrel beside two copies of the hidden helper (one in the system folder,
// one in the test's folder) and a visible helper in the system folder.
//
// The system folder is C:\windows\system32 as this test program sees it: a
// 32-bit test is redirected to syswow64, where the 32-bit copies of Windows'
// programs live, and starts the helper of its own bitness from there; a
// 64-bit test uses system32 itself. Vantrel reads either path, whatever its
// own bitness, as a path inside C:\windows.
struct TWindowsSession : TVantrelRun {
    std::string System = "C:\\windows\\system32\\";
    TProcess SystemHidden, SystemVisible, LocalHidden;

    explicit TWindowsSession(bool endWindowsPrograms) : TVantrelRun(NewTempDir("winpart")) {
        std::string settings = "[Settings]\r\nDo not confirm visible applications=1\r\n";
        if (endWindowsPrograms) settings += "EndWindowsPrograms=1\r\n";
        // The 9x family lists Wine's own programs by bare file names, outside
        // any folder, and without the folder rule nothing keeps them: there
        // the test protects them by name, as other tests do.
        settings += "[Protects]\r\n";
        if (Family9x() || endWindowsPrograms)
            for (const std::string& name : RunningWindowOwners({"VANTREL.EXE"}))
                settings += name + "=T\r\n";
        WriteTextFile(IniName, settings);

        SystemHidden = StartInSystem(cHidden, "hidden");
        SystemVisible = StartInSystem(cVisible, "visible");
        LocalHidden = StartHelper(Dir, cHidden, "hidden");
    }
    ~TWindowsSession() {
        if (Process.Running() && Main) remote::Click(Button("E&xit"));
        Process.Wait(10000);
        for (TProcess* p : {&SystemHidden, &SystemVisible, &LocalHidden}) {
            if (p->Running()) p->Kill();
            p->Wait(5000);
        }
        for (const char* name : {cHidden, cVisible})
            ::DeleteFileA((System + name + ".exe").c_str());
    }

    TProcess StartInSystem(const std::string& name, const std::string& helper) {
        std::string exe = System + name + ".exe";
        REQUIRE(::CopyFileA(HelperPath(helper).c_str(), exe.c_str(), FALSE));
        TProcess process(exe, {Dir + name + "-system.log"}, Dir);
        REQUIRE(process.WaitForWindow(cStartTime));
        return process;
    }
    std::string Log(const std::string& name) const { return ReadTextFile(Dir + name + ".log"); }

    // The captions of the rows whose Program column shows the name.
    std::vector<std::string> Captions(const std::string& program) const {
        std::vector<std::string> captions;
        for (const remote::TListRow& row : Rows())
            if (row.SubItems.size() > 0 && row.SubItems[0] == program)
                captions.push_back(row.Caption);
        return captions;
    }

    // The status bar's text with the mouse over the Status column of the
    // row whose executable lies in the Windows folder under the file name,
    // found by the path the Program column shows; empty without one.
    std::string StatusOfSystemRow(const std::string& fileName) const {
        HWND bar = Child("msctls_statusbar32");
        const std::string tail = "\\" + Lower(fileName);
        int y = remote::FindListY(List(), bar, 200, [&](const std::string& path) {
            std::string lower = Lower(path);
            return lower.rfind("c:\\windows\\", 0) == 0 && EndsWith(lower, tail);
        });
        return y < 0 ? "" : remote::StatusAtListPoint(List(), bar, 5, y);
    }
};

// A tall window, so that every row shows without scrolling.
void Tall(const TWindowsSession& s) {
    ::WritePrivateProfileStringA("VantrelForm Settings", "Top", "0", s.IniName.c_str());
    ::WritePrivateProfileStringA("VantrelForm Settings", "Bottom", "740", s.IniName.c_str());
}

// Far from Vantrel's window, so that no hint reaches its status bar.
const POINT cMouseAway{1000, 740};

// Presses the end button (the one button without a caption) and waits for
// the sequence to finish; no question is asked.
bool EndAll(const TWindowsSession& s) {
    HWND bar = ::GetParent(s.Button("&Help"));
    for (HWND c = ::GetWindow(bar, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (remote::ClassName(c) == "Button" && remote::WindowText(c).empty()) remote::Click(c);
    return WaitUntil(
        [&] {
            char text[64] = "";
            ::GetWindowTextA(s.Main, text, sizeof text);
            return std::string(text) == "Vantrel - done";
        },
        cSequenceTime);
}

int Count(const std::vector<std::string>& captions, const char* caption) {
    return static_cast<int>(std::count(captions.begin(), captions.end(), caption));
}

const char cProgram[] = "Vtsyshid";

} // namespace

TEST_CASE("a hidden program of the system folder is part of Windows and survives the end run") {
    TWindowsSession s(false);
    Tall(s);
    remote::MoveMouse(cMouseAway);
    s.Start(4);
    // Wine's 9x listing gives bare file names, which lie in no folder; the
    // real 9x family gives full paths (the unit tests take them through the
    // rule). There the copy in the system folder is ended like the other.
    const bool byFolder = !Family9x();

    std::vector<std::string> captions = s.Captions(cProgram);
    REQUIRE(captions.size() == 2);
    if (byFolder) {
        CHECK(Count(captions, "Protected") == 1);
        CHECK(s.StatusOfSystemRow(std::string(cHidden) + ".exe") == "Protected - part of Windows");
    }
    REQUIRE(EndAll(s));

    captions = s.Captions(cProgram);
    CHECK(Count(captions, "Protected") == (byFolder ? 1 : 0));
    CHECK(Count(captions, "Terminated") == (byFolder ? 1 : 2));
    CHECK(s.SystemHidden.Running() == byFolder);
    CHECK(CountOf(s.Log(std::string(cHidden) + "-system"), "WM_CLOSE") == 0);
    CHECK_FALSE(s.LocalHidden.Running());
    CHECK(s.Captions("Vtsysvis") == std::vector<std::string>{"Closed"});
    CHECK_FALSE(s.SystemVisible.Running());
    CHECK(CountOf(s.Log(std::string(cVisible) + "-system"), "WM_CLOSE") == 1);
    if (byFolder) {
        // Nothing protected Wine's own background programs by name: the
        // rule kept every one of them.
        std::string kept;
        for (const remote::TListRow& row : s.Rows()) {
            if (row.SubItems[0] == cProgram || row.SubItems[0] == "Vtsysvis") continue;
            CAPTURE(row.SubItems[0]);
            CHECK(row.Caption == "Protected");
            kept += " " + row.SubItems[0];
        }
        MESSAGE("kept:" << kept);
    }

    // The rule's choices are not the user's: none is written. On the NT
    // family the rule alone kept Wine's own programs, so the section holds
    // the two built-in names and nothing else.
    remote::Click(s.Button("E&xit"));
    REQUIRE(s.Exits());
    std::string saved = Upper(ReadTextFile(s.IniName));
    std::erase(saved, '\r');
    CAPTURE(saved);
    CHECK(saved.find("VTSYSHID") == std::string::npos);
    CHECK(saved.find("VTSYSVIS") == std::string::npos);
    size_t protects = saved.find("[PROTECTS]");
    REQUIRE(protects != std::string::npos);
    if (byFolder)
        CHECK(saved.substr(protects) == "[PROTECTS]\nEXPLORER.EXE=T\nSYSTRAY.EXE=T\n");
}

TEST_CASE("EndWindowsPrograms=1 ends the hidden program of the system folder too") {
    TWindowsSession s(true);
    remote::MoveMouse(cMouseAway);
    s.Start(4);
    REQUIRE(s.Captions(cProgram) == std::vector<std::string>{"Running", "Running"});
    REQUIRE(EndAll(s));
    CHECK(s.Captions(cProgram) == std::vector<std::string>{"Terminated", "Terminated"});
    CHECK_FALSE(s.SystemHidden.Running());
    CHECK_FALSE(s.LocalHidden.Running());
    CHECK(CountOf(s.Log(std::string(cHidden) + "-system"), "WM_CLOSE") == 0);

    remote::Click(s.Button("E&xit"));
    REQUIRE(s.Exits());
    // Read, never written: the key stays as the user put it.
    CHECK(ReadTextFile(s.IniName).find("EndWindowsPrograms=1") != std::string::npos);
}
