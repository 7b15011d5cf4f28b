// The refresh of the program list: one RefreshList on the real main window,
// created in this process, next to the floor (the calls a refresh makes, in
// a plain loop, with no records, strings or rows), next to the seed floor
// (the earlier routes' loop: the module list on NT, a description read for
// every record) and next to tasklist over the same processes.
//     refresh.exe [ROUNDS [N...]]
//     refresh.exe breakdown N       what one step of each kind costs, with N
//                                   targets: where a refresh's and the end
//                                   sequence's time goes
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "benchlib.h"
#include "common/allfuncs.h"
#include "framework/app.h"
#include "inventory/describe.h"
#include "inventory/inventory.h"
#include "inventory/winpart.h"
#include "platform/bitness.h"
#include "ui/mainform.h"

namespace {

void Pump() {
    bool quit = false;
    while (Application.ProcessMessage(quit)) {
    }
}

// The floor's view of one process.
struct TFloorProcess {
    DWORD Id;
    char Path[MAX_PATH];
    bool HasWindow;
    bool Visible;
};

// The product's calls on 9x: the service flag of each listed process.
using TGetProcessFlags = DWORD(WINAPI*)(DWORD);

void ListToolHelp(std::vector<TFloorProcess>& list) {
    static auto getFlags = reinterpret_cast<TGetProcessFlags>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32"), "GetProcessFlags")));
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more;
         more = ::Process32Next(snapshot, &entry)) {
        if (getFlags && (getFlags(entry.th32ProcessID) & 0x100)) continue;
        TFloorProcess& p = list.emplace_back();
        p.Id = entry.th32ProcessID;
        lstrcpynA(p.Path, entry.szExeFile, MAX_PATH);
        p.HasWindow = p.Visible = false;
    }
    ::CloseHandle(snapshot);
}

// One listed process with the path either route read (n characters).
void AddFloorProcess(std::vector<TFloorProcess>& list, DWORD id, const WCHAR* wide, DWORD n) {
    TFloorProcess& p = list.emplace_back();
    p.Id = id;
    p.Path[0] = 0;
    if (n) ::WideCharToMultiByte(CP_ACP, 0, wide, n + 1, p.Path, MAX_PATH, nullptr, nullptr);
    p.HasWindow = p.Visible = false;
}

void ListPsapi(std::vector<TFloorProcess>& list) {
    DWORD ids[1024];
    DWORD bytes = 0;
    if (!::EnumProcesses(ids, sizeof ids, &bytes)) return;
    for (DWORD i = 0; i < bytes / 4; ++i) {
        HANDLE process = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, ids[i]);
        if (!process) continue;
        HMODULE module;
        DWORD needed = 0;
        if (::EnumProcessModules(process, &module, sizeof module, &needed) && needed) {
            WCHAR wide[MAX_PATH];
            DWORD n = ::GetModuleFileNameExW(process, module, wide, MAX_PATH);
            AddFloorProcess(list, ids[i], wide, n);
        }
        ::CloseHandle(process);
    }
}

// The full-path query, where kernel32 has it: no module list is read.
using TQueryFullName = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

void ListQuery(std::vector<TFloorProcess>& list, TQueryFullName query) {
    DWORD ids[1024];
    DWORD bytes = 0;
    // Once, as the product's listing asks where the answer does not fill
    // the room (below 1024 processes).
    if (!::EnumProcesses(ids, sizeof ids, &bytes)) return;
    for (DWORD i = 0; i < bytes / 4; ++i) {
        HANDLE process = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, ids[i]);
        if (!process) continue;
        WCHAR wide[MAX_PATH];
        DWORD n = MAX_PATH;
        if (query(process, 0, wide, &n)) AddFloorProcess(list, ids[i], wide, n);
        ::CloseHandle(process);
    }
}

BOOL CALLBACK FloorWindow(HWND window, LPARAM param) {
    auto& list = *reinterpret_cast<std::vector<TFloorProcess>*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    for (auto& p : list)
        if (p.Id == pid) {
            p.HasWindow = true;
            if (!p.Visible && ::IsWindowVisible(window)) p.Visible = true;
            break;
        }
    return TRUE;
}

// The header read and the version description of one executable by the
// system's functions, as the earlier route read every program's.
int FloorDescription(const char* path) {
    HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    unsigned char header[64];
    DWORD read = 0;
    bool pe = false;
    if (::ReadFile(file, header, 64, &read, nullptr) && read == 64) {
        LONG at = *reinterpret_cast<LONG*>(header + 60);
        unsigned char next[64];
        if (::SetFilePointer(file, at, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
            ::ReadFile(file, next, 64, &read, nullptr) && read == 64)
            pe = next[0] == 'P' && next[1] == 'E';
    }
    ::CloseHandle(file);
    if (!pe) return 0;
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeA(path, &handle);
    if (!size) return 0;
    static std::vector<char> block;
    block.resize(size);
    if (!::GetFileVersionInfoA(path, handle, size, block.data())) return 0;
    WORD* translation = nullptr;
    UINT length = 0;
    char key[64] = "\\StringFileInfo\\040904E4\\FileDescription";
    if (::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                         reinterpret_cast<void**>(&translation), &length) &&
        length >= 4)
        std::snprintf(key, sizeof key, "\\StringFileInfo\\%04X%04X\\FileDescription",
                      translation[0], translation[1]);
    char* text = nullptr;
    return ::VerQueryValueA(block.data(), key, reinterpret_cast<void**>(&text), &length)
               ? static_cast<int>(length)
               : 0;
}

// The earlier routes: the module list on NT, and a description read for
// every listed program with a window. How many were found, so that the
// work is used.
int SeedFloor() {
    std::vector<TFloorProcess> list;
    list.reserve(256);
    if (IsWinNT)
        ListPsapi(list);
    else
        ListToolHelp(list);
    ::EnumWindows(FloorWindow, reinterpret_cast<LPARAM>(&list));
    int found = 0;
    for (auto& p : list)
        if (p.HasWindow) {
            FloorDescription(p.Path);
            ++found;
        }
    return found;
}

// The cheapest route the family has: the full-path query on NT where
// kernel32 has it, else the module list; ToolHelp on 9x.
void ListFloor(std::vector<TFloorProcess>& list) {
    static auto query = reinterpret_cast<TQueryFullName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32"), "QueryFullProcessImageNameW")));
    list.clear();
    list.reserve(256);
    if (IsWinNT && query)
        ListQuery(list, query);
    else if (IsWinNT)
        ListPsapi(list);
    else
        ListToolHelp(list);
}

// Each distinct executable of a program with a window, described once by
// the product's own reader; how many programs have a window.
int DescribeDistinct(const std::vector<TFloorProcess>& list) {
    std::set<std::string> read;
    int found = 0;
    for (auto& p : list)
        if (p.HasWindow) {
            if (read.insert(p.Path).second) GetExeDescription(FileToRead(p.Path));
            ++found;
        }
    return found;
}

// The calls a refresh now makes, in a plain loop: the listing, the windows
// and the descriptions.
int Floor() {
    std::vector<TFloorProcess> list;
    ListFloor(list);
    ::EnumWindows(FloorWindow, reinterpret_cast<LPARAM>(&list));
    return DescribeDistinct(list);
}

// The steps of one refresh, each the median of rounds, next to the floor's
// steps: where a refresh spends what the floor does not.
void RefreshSteps(TVantrelForm& form, int rounds) {
    const std::string family = bench::Family();
    auto median = [&](const char* what, auto step) {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            double start = bench::NowMs();
            step();
            times.push_back(bench::NowMs() - start);
            Pump();
        }
        std::printf("| %s | refresh step: %s | median of %d | %.2f ms |\n", family.c_str(), what,
                    rounds, bench::Median(times));
    };
    std::vector<TFloorProcess> floorList;
    median("floor: list the processes", [&] { ListFloor(floorList); });
    median("floor: enumerate the windows", [&] {
        for (auto& p : floorList) p.HasWindow = p.Visible = false;
        ::EnumWindows(FloorWindow, reinterpret_cast<LPARAM>(&floorList));
    });
    median("floor: one description per distinct file", [&] { DescribeDistinct(floorList); });
    median("floor: all of it", [] { Floor(); });

    TProgramInventory inventory;
    median("list the processes", [&] {
        inventory.Clear();
        if (IsWinNT)
            ListProcessesPsapi(inventory);
        else
            ListProcessesToolHelp(inventory);
    });
    if (IsWinNT) {
        median("of which one EnumProcesses call", [] {
            DWORD ids[1024], bytes = 0;
            ::EnumProcesses(ids, sizeof ids, &bytes);
        });
    } else {
        median("of which the snapshot, walked", [] {
            HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
            PROCESSENTRY32 entry;
            entry.dwSize = sizeof entry;
            for (BOOL more = ::Process32First(snapshot, &entry); more;
                 more = ::Process32Next(snapshot, &entry)) {
            }
            ::CloseHandle(snapshot);
        });
        median("of which the service flag of each process", [&] {
            for (auto& entry : inventory) IsServiceProcess(entry.Value->FProcessID);
        });
    }
    median("list the processes and attach the windows (BuildInventory)",
           [&] { BuildInventory(inventory); });
    TProgramInventory built;
    BuildInventory(built);
    median("statuses", [&] {
        const TWindowsPartRule windowsPart(!form.EndWindowsPrograms());
        for (auto& entry : built) {
            TProcWinObj& record = *entry.Value;
            record.FVisible = -1;
            record.FStatus = psHidden;
            for (const auto& name : form.Protects())
                if (record.NameIs(name.Text)) record.FStatus = psProtected;
            record.FWindowsPart = windowsPart.Covers(record);
            if (record.FWindowsPart) record.FStatus = psProtected;
            if (record.FStatus == psHidden && record.HasVisibleWindow()) record.FStatus = psVisible;
        }
    });
    auto describeAll = [&](TDescCache& cache) {
        for (auto& entry : built) {
            entry.Value->FDescription.clear();
            entry.Value->GetDescription(&cache);
        }
        cache.EndRefresh();
    };
    median("descriptions, nothing remembered", [&] {
        TDescCache cache;
        describeAll(cache);
    });
    TDescCache cache;
    describeAll(cache);
    median("descriptions, remembered", [&] { describeAll(cache); });
    // Each round points the rows at the other of two sets of records: every
    // row changes.
    TProgramInventory other;
    BuildInventory(other);
    int round = 0;
    median("rows, every one changed, rewritten in place", [&] {
        TListView& list = form.ListView1;
        TProgramInventory& records = ++round % 2 ? built : other;
        TListUpdate update(list, list.RowCount() != records.Count());
        int row = 0;
        for (auto& entry : records) {
            TProcWinObj& record = *entry.Value;
            list.SetRow(row, RowCaption(record.FStatus), record.FStatus, &record);
            list.SetSubItem(row, 0, DisplayName(record.FExePath));
            list.SetSubItem(row, 1, record.FDescription);
            ++row;
        }
        list.DeleteRowsFrom(row);
        list.ScrollToTop();
    });
    median("rows, inserted into an emptied list, painting held", [&] {
        TListView& list = form.ListView1;
        TListUpdate update(list);
        list.Clear();
        for (auto& entry : built) {
            TProcWinObj& record = *entry.Value;
            int row = list.AddRow(RowCaption(record.FStatus), record.FStatus, &record);
            list.SetSubItem(row, 0, DisplayName(record.FExePath));
            list.SetSubItem(row, 1, record.FDescription);
        }
    });
    median("painting held and let go (BeginUpdate, EndUpdate)", [&] {
        form.ListView1.BeginUpdate();
        form.ListView1.EndUpdate();
    });
    form.RefreshList();
    median("RefreshList, nothing changed since the last", [&] { form.RefreshList(); });
}

// The steps the end sequence repeats for each program, each timed over
// every row of the list, on the window created here.
void Breakdown(TVantrelForm& form, int count) {
    std::vector<TProcess> targets = bench::StartTargets(count);
    Pump();
    form.RefreshList();
    Pump();
    RefreshSteps(form, 5);
    const int rows = form.ListView1.RowCount();
    auto perRow = [&](const char* what, auto step) {
        double start = bench::NowMs();
        for (int row = 0; row < rows; ++row) step(row);
        double each = (bench::NowMs() - start) / rows;
        std::printf("| %s | %s | %d rows | %.2f ms each |\n", bench::Family().c_str(), what, rows,
                    each);
        Pump();
    };
    perRow("select a row and repaint the whole list", [&](int row) {
        form.ListView1.Select(row, false);
        form.ListView1.Repaint();
    });
    perRow("select a row, the focus moved with it, no painting",
           [&](int row) { form.ListView1.Select(row); });
    // As the end sequence shows a row.
    perRow("select a row, the focus left where it is, no painting",
           [&](int row) { form.ListView1.Select(row, false); });
    double painting = 0;
    perRow("select a row, the focus left, and paint what changed", [&](int row) {
        form.ListView1.Select(row, false);
        double start = bench::NowMs();
        ::UpdateWindow(form.ListView1.Handle());
        painting += bench::NowMs() - start;
    });
    std::printf("| %s | of which the painting | %d rows | %.2f ms each |\n",
                bench::Family().c_str(), rows, painting / rows);
    perRow("status bar text", [&](int row) { form.StatusBar1.SetSimpleText(std::to_string(row)); });
    perRow("status bar text, painted", [&](int row) {
        form.StatusBar1.SetSimpleText(std::to_string(row));
        ::UpdateWindow(form.StatusBar1.Handle());
    });
    std::vector<HWND> windows;
    for (auto& target : targets)
        for (HWND w : target.Windows()) windows.push_back(w);
    double start = bench::NowMs();
    for (HWND w : windows) {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutA(w, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 30000, &result);
    }
    std::printf("| %s | close request to a target | %d windows | %.2f ms each |\n",
                bench::Family().c_str(), static_cast<int>(windows.size()),
                (bench::NowMs() - start) / windows.size());
    start = bench::NowMs();
    for (HWND w : windows)
        ::SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS);
    std::printf("| %s | raise a target without waiting | %d windows | %.2f ms each |\n",
                bench::Family().c_str(), static_cast<int>(windows.size()),
                (bench::NowMs() - start) / windows.size());
    // What the earlier route paid per program on NT.
    TProgramInventory inventory;
    BuildInventory(inventory);
    for (int reads = 1; IsWinNT && reads <= 2; ++reads) {
        start = bench::NowMs();
        for (auto& entry : inventory) {
            HANDLE process = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.Value->FProcessID);
            HMODULE module;
            DWORD needed = 0;
            for (int i = 0; i < reads; ++i)
                ::EnumProcessModules(process, &module, sizeof module, &needed);
            ::CloseHandle(process);
        }
        std::printf("| %s | open and read the module list %d time(s) | %d programs | %.2f ms |\n",
                    bench::Family().c_str(), reads, inventory.Count(), bench::NowMs() - start);
    }
    bench::StopTargets(targets);
}

} // namespace

int main(int argc, char** argv) {
    bench::TArgs args = bench::ParseArgs(argc, argv);
    InitInventoryPlatform();
    // On the 9x family the listed names are bare file names.
    ::SetCurrentDirectoryA(bench::TargetsDir().c_str());

    Application.Initialize();
    Application.SetTitle(cAppTitle);
    Application.OnShowError = [](const std::string& text) {
        std::fprintf(stderr, "error box: %s\n", text.c_str());
    };
    TVantrelForm form;
    Application.SetMainForm(&form);
    form.Show();
    Pump();

    if (argc > 2 && std::string(argv[1]) == "breakdown") {
        Breakdown(form, std::atoi(argv[2]));
        return 0;
    }

    const std::string tasklist = "C:\\windows\\system32\\tasklist.exe";
    for (int count : args.Counts) {
        std::vector<TProcess> targets = bench::StartTargets(count);
        Pump();
        // One untimed pass of each brings the files into the cache.
        form.RefreshList();
        Floor();
        bench::RunQuiet(tasklist);
        SeedFloor();
        if (form.ListView1.RowCount() < count || Floor() < count) {
            std::fprintf(stderr, "the list missed targets: %d rows, %d floor\n",
                         form.ListView1.RowCount(), Floor());
            return 1;
        }
        bench::TPairs versusFloor, versusSeed, versusTasklist, first;
        for (int round = 0; round < args.Rounds; ++round) {
            double start = bench::NowMs();
            form.RefreshList();
            double ours = bench::NowMs() - start;
            start = bench::NowMs();
            Floor();
            double floor = bench::NowMs() - start;
            versusFloor.Add(ours, floor);
            Pump();

            start = bench::NowMs();
            form.RefreshList();
            ours = bench::NowMs() - start;
            start = bench::NowMs();
            SeedFloor();
            versusSeed.Add(ours, bench::NowMs() - start);
            Pump();

            start = bench::NowMs();
            form.RefreshList();
            ours = bench::NowMs() - start;
            versusTasklist.Add(ours, bench::RunQuiet(tasklist));
            Pump();

            // The first refresh of a window just made: nothing remembered.
            {
                TVantrelForm fresh;
                start = bench::NowMs();
                fresh.RefreshList();
                ours = bench::NowMs() - start;
                start = bench::NowMs();
                Floor();
                first.Add(ours, bench::NowMs() - start);
            }
            Application.SetMainForm(&form);
            Pump();
        }
        const bool goal = count == 100;
        bench::PrintRow("Refresh", count, versusFloor, "floor", goal ? 1.15 : 0);
        bench::PrintRow("Refresh", count, versusSeed, "seed floor",
                        goal ? (IsWinNT ? 0.35 : 0.6) : 0);
        bench::PrintRow("First refresh", count, first, "floor");
        bench::PrintRow("Refresh", count, versusTasklist, "tasklist.exe (a stub in Wine 8)");
        bench::StopTargets(targets);
        Pump();
    }
    return 0;
}
