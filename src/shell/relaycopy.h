// A copy of Vantrel that a relay from a service's session started on a
// user's desktop (/relayed): before its run it says it is ready and waits
// for the relay's go; after the run it answers the relay over its standard
// output instead of writing its lines and telling its errors. Both pipes
// are the relay's; the copy reads and writes nothing else of it.
#pragma once

#include <string>
#include <vector>

#include "inventory/protection.h"
#include "shell/cmdline.h"

// Says the copy is ready, with what its run may have to wait for (counted
// in a listing with the protection; nothing for a run without one), and
// waits for the go, at most cGoWait. The go's input (the lines /restart:
// starts) comes back. False where no go came: the relay has gone, or ended
// the run before it began, and nothing may be done. A listing that fails
// is answered at once, as a run that could not begin.
bool AwaitRelayGo(const TCommandLine& command, const TProtection* protection,
                  std::string* input = nullptr);

// Answers the relay with the run's result, and gives the exit code.
int AnswerRelay(int exitCode, const std::string& report, const std::string& restartList,
                const std::vector<std::string>& messages);
