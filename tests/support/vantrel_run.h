// One run of the real vantrel.exe for an end-to-end test: a copy of it in a
// folder of the test's own, with its settings file beside it, started with
// that folder as its current folder. Target helpers copied into the same
// folder are found by their bare file names, as the 9x family lists them.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "remote.h"

// How long a program may take to show its first window.
const DWORD cStartTime = 15000;

struct TVantrelRun {
    std::string Dir, Exe, IniName;
    TProcess Process;
    HWND Main = nullptr;

    // Copies vantrel.exe into the folder; it starts with Start.
    explicit TVantrelRun(const std::string& dir);

    // Starts it and waits until its main window shows, with at least
    // minRows rows in its program list.
    void Start(int minRows = 0);
    bool Exits(DWORD milliseconds = 10000) const { return Process.Wait(milliseconds); }

    HWND Child(const std::string& className, const std::string& text = "") const {
        return remote::FindChild(Main, className, text);
    }
    HWND Button(const std::string& text) const { return Child("Button", text); }
    HWND List() const { return Child("SysListView32"); }
    std::vector<remote::TListRow> Rows() const { return remote::TRemoteListView(List()).Rows(); }
    std::string Status() const { return remote::StatusBarText(Child("msctls_statusbar32")); }
};

// Copies the helper into the folder as name.exe; returns its path.
std::string CopyHelper(const std::string& dir, const std::string& name, const std::string& helper);
// Starts a copy of the helper in the folder as name.exe, logging to
// name.log (the first argument), and waits for its first window.
TProcess StartHelper(const std::string& dir, const std::string& name, const std::string& helper,
                     std::vector<std::string> args = {});
inline TProcess StartHelper(const std::string& dir, const std::string& name) {
    return StartHelper(dir, name, name);
}

// Upper-case file names of the programs that own a top-level window now,
// but for those excepted: Wine's own background programs, which the 9x
// listing shows and a test that ends programs must protect.
std::set<std::string> RunningWindowOwners(const std::set<std::string>& except);
