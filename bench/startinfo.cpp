// What an end run pays, as it begins, to keep how each program was started:
// ReadStartInfo for every target, next to the floor of opening each process
// and closing it again. Run by hand, in the build this machine runs
// natively:
//     startinfo.exe [ROUNDS [N...]]
#include <windows.h>

#include <cstdio>

#include "benchlib.h"
#include "inventory/inventory.h"
#include "inventory/startinfo.h"

namespace {

double ReadAll(const std::vector<TProcess>& targets, int& read) {
    read = 0;
    const double start = bench::NowMs();
    for (const TProcess& target : targets)
        if (ReadStartInfo(target.Id(), "target.exe").Read == srRead) ++read;
    return bench::NowMs() - start;
}

double OpenAll(const std::vector<TProcess>& targets) {
    const double start = bench::NowMs();
    for (const TProcess& target : targets)
        if (HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE,
                                           target.Id()))
            ::CloseHandle(process);
    return bench::NowMs() - start;
}

} // namespace

int main(int argc, char** argv) {
    bench::TArgs args = bench::ParseArgs(argc, argv);
    InitInventoryPlatform();
    for (int count : args.Counts) {
        std::vector<TProcess> targets = bench::StartTargets(count);
        int read = 0;
        ReadAll(targets, read); // untimed: the first pass binds the calls
        bench::TPairs pairs;
        for (int round = 0; round < args.Rounds; ++round) {
            const double ours = ReadAll(targets, read);
            pairs.Add(ours, OpenAll(targets));
        }
        bench::PrintRow("ReadStartInfo, every program", count, pairs, "open and close");
        std::printf("  (%s family: %d of %d read)\n", bench::Family().c_str(), read, count);
        bench::StopTargets(targets);
    }
    return 0;
}
