// Where Vantrel runs: on the desktop of the person at the machine, or in a
// service's session (a deployment system's), where the signed-in user's
// programs can be neither seen nor sent a message. And the users that
// tokens name. Each answer is made here once.
#pragma once

#include <string>
#include <string_view>

#include "platform.h"

// Whether Vantrel runs where the signed-in user's programs cannot be seen:
// on the NT family, in a window station that is not interactive (no
// WSF_VISIBLE), as a service's is; or, on Vista and later, in session 0,
// which nobody signs in to. Never on the 9x family, which has neither. A
// station whose flags cannot be read counts as interactive, and a session
// that cannot be read as not session 0: the run goes on as it always has.
bool InServiceSession();

// Whether the system gives every process an integrity level (NT 6 and
// later): the programs of a user can then neither send messages to nor
// hook a process with more rights on their desktop.
bool HasIntegrityLevels();

// The user a token names, as the system writes a SID ("S-1-5-21-..."); empty
// where it cannot be read.
std::string TokenUserSid(HANDLE token);

// Whether the text is a SID written as TokenUserSid writes one.
bool IsSidText(std::string_view text);

// The user Vantrel runs as, the same way; empty where it cannot be read
// (the 9x family has no users).
std::string OwnUserSid();

// Enables a privilege Vantrel's own token holds ("SeTcbPrivilege"); false
// where it holds none such or the system refuses.
bool EnableOwnPrivilege(const char* name);
