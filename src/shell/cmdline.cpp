/*
 * Turns the text of a command line into one TCommandLine: a mode with its options, or the problem
 * with the first argument found wrong. SplitArguments cuts the text up, then ParseArguments looks
 * each argument up in cSwitches and lets that row store its value. Rules about combinations are
 * checked only after the last argument, so switches may stand in any order. The same table
 * supplies the help text and the wording of the problems, so they follow its rows. QuoteArgument
 * is the reverse of SplitArguments, for building a command line that splits back unchanged.
 */
#include "shell/cmdline.h"

#include "common/allfuncs.h"

#include <utility>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Switch names are ASCII: compared without the user's locale.
bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// What a switch does to the command; the problem with its value, or empty.
using TApply = std::string (*)(TCommandLine& command, const std::string& value);

// The modes a switch that needs one goes with.
enum : unsigned {
    // Each bit is 1 shifted by the TRunMode value, so a mode is tested with 1u << command.Mode.
    // rmList is 1 and rmEnd is 2, so mList is 2, mEnd is 4 and both together are 6.
    mList = 1u << rmList,
    mEnd = 1u << rmEnd,
    mRestart = 1u << rmRestart,
};

struct TSwitch {
    const char* Name;  // as typed after "/" or "-", in any case
    const char* Value; // what follows the colon (FILE, NAME); null: no value
    TRunMode Mode;     // the mode it chooses; rmWindow for a switch that needs one
    bool Repeatable;
    const char* Help;
    TApply Apply;   // what its value does; null for a mode without one
    unsigned Modes; // a switch that needs a mode: the modes it goes with
    // Needs and Excludes are looked up among the switches that choose no mode, so they must name
    // such a row, spelled as in its Name. The row Needs names must exist, because its pointer is
    // used without a test.
    const char* Needs = nullptr;    // a switch that must stand beside it
    const char* Excludes = nullptr; // a switch that must not
    // Says where the first copy writes: not given to the copies a relay
    // starts, which answer it instead.
    bool FirstCopyOnly = false;
};

// The seconds of /countdown:SECONDS, digits alone, 1 to cMaxCountdown;
// 0 for any other text.
unsigned CountdownSeconds(const std::string& value) {
    unsigned seconds = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return 0;
        seconds = seconds * 10 + static_cast<unsigned>(c - '0');
        // Tested after every digit, so seconds is at most 86400 before the next multiplication and
        // a long run of digits cannot overflow. Leading zeros pass: "0060" gives 60.
        if (seconds > cMaxCountdown) return 0;
    }
    return seconds;
}

// One row per switch; a new switch is one more row.
const TSwitch cSwitches[] = {
    {"list", nullptr, rmList, true, "list the running programs; end none", nullptr, 0},
    {"end", nullptr, rmEnd, true, "end every unprotected program, without a question", nullptr,
     0},
    {"restart", "FILE", rmRestart, false,
     "start again the programs FILE lists (from /restartlist); end none",
     [](TCommandLine& c, const std::string& value) {
         c.RestartFile = value;
         return std::string();
     },
     0},
    {"quiet", nullptr, rmWindow, true, "show no window at any time",
     [](TCommandLine& c, const std::string&) {
         c.Quiet = true;
         return std::string();
     },
     mList | mEnd | mRestart},
    {"force", nullptr, rmWindow, true, "force programs that ask a question before they close",
     [](TCommandLine& c, const std::string&) {
         c.Force = true;
         return std::string();
     },
     mList | mEnd},
    {"report", "FILE", rmWindow, false, "write the lines to FILE (else to the console)",
     [](TCommandLine& c, const std::string& value) {
         c.HasReport = true;
         c.ReportFile = value;
         return std::string();
     },
     mList | mEnd | mRestart, nullptr, nullptr, true},
    {"protect", "NAME", rmWindow, true,
     "protect the program NAME (SETUP.EXE) for this run too; repeatable",
     [](TCommandLine& c, const std::string& value) {
         // The name comes out empty when nothing follows the last separator, as in "tools/".
         std::string name = ProtectName(value);
         if (name.empty()) return std::string("names a folder, not a program");
         c.Protects.push_back(name);
         return std::string();
     },
     mList | mEnd},
    {"restartlist", "FILE", rmWindow, false,
     "after /end, write to FILE what it ended, for /restart",
     [](TCommandLine& c, const std::string& value) {
         c.HasRestartList = true;
         c.RestartListFile = value;
         return std::string();
     },
     mEnd, nullptr, nullptr, true},
    {"countdown", "SECONDS", rmWindow, false,
     "before the run, give the user SECONDS (1 to 86400) to close programs",
     [](TCommandLine& c, const std::string& value) {
         c.Countdown = CountdownSeconds(value);
         // The limit is typed out here and in the help line above, so both texts must change
         // together with cMaxCountdown.
         if (c.Countdown == 0) return std::string("needs a number of seconds from 1 to 86400");
         return std::string();
     },
     mEnd, nullptr, "quiet"},
    {"later", nullptr, rmWindow, true,
     "let the user put the run off from the countdown (exit code 1602)",
     [](TCommandLine& c, const std::string&) {
         c.Later = true;
         return std::string();
     },
     mEnd, "countdown"},
    {"message", "TEXT", rmWindow, false, "the sentence at the top of the countdown window",
     [](TCommandLine& c, const std::string& value) {
         c.Message = value;
         return std::string();
     },
     mEnd, "countdown"},
    // Vantrel's own, for the copies a relay starts: no help line.
    {"relayed", nullptr, rmWindow, false, nullptr,
     [](TCommandLine& c, const std::string&) {
         c.Relayed = true;
         return std::string();
     },
     mList | mEnd | mRestart},
};

// "/list, /end or /restart": the modes a switch goes with.
std::string ModeNames(unsigned modes) {
    std::vector<std::string> names;
    for (const TSwitch& s : cSwitches)
        if (s.Mode != rmWindow && (modes & (1u << s.Mode))) names.push_back(std::string("/") + s.Name);
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // " or " stands only before the last name: two modes give "/list or /end", and a single
        // one stands alone.
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

// "/report:FILE"
std::string Written(const TSwitch& s) {
    std::string text = std::string("/") + s.Name;
    if (s.Value) text += std::string(":") + s.Value;
    return text;
}

const TSwitch* FindSwitch(std::string_view name) {
    // The whole name must match; abbreviations are not taken. The pointer leads into the constant
    // table, so it stays valid and two finds of one switch compare equal.
    for (const TSwitch& s : cSwitches)
        if (SameAscii(name, s.Name)) return &s;
    return nullptr;
}

bool IsUsageSwitch(const std::string& argument) {
    return argument.size() == 2 && (argument[0] == '/' || argument[0] == '-') && argument[1] == '?';
}

TCommandLine Invalid(const std::string& argument, const std::string& problem) {
    // Starts from an empty command, so no option read before the wrong argument survives in the
    // result.
    TCommandLine command;
    command.Mode = rmInvalid;
    command.Problem = Quoted(argument) + " " + problem;
    return command;
}

// /quiet holds for the message about a wrong switch too, wherever it stands.
TCommandLine WithQuiet(TCommandLine command, const std::vector<std::string>& arguments) {
    // Works on the raw arguments because an invalid or usage result has lost the switches read so
    // far. The whole argument must match, so "/quiet:1" does not count.
    for (const std::string& argument : arguments)
        if (argument.size() > 1 && (argument[0] == '/' || argument[0] == '-') &&
            SameAscii(std::string_view(argument).substr(1), "quiet"))
            command.Quiet = true;
    return command;
}

} // namespace

std::string ProtectName(std::string_view value) {
    std::string name(FileNamePart(value));
    // Without a "/" the search gives npos, and npos + 1 wraps to 0, so nothing is erased.
    name.erase(0, name.find_last_of('/') + 1);
    for (char& c : name)
        c = UpperAscii(c);
    return name;
}

std::vector<std::string> SplitArguments(std::string_view line) {
    const size_t n = line.size();
    // The name has a rule of its own: in "C:\Tools\" /list the quote after the last backslash
    // closes the name, where in a later argument it would be a literal quote.
    size_t i = 0;
    // The program's own name: quotes group, backslashes are plain.
    for (bool quoted = false; i < n && (quoted || !IsBlank(line[i])); ++i)
        if (line[i] == '"') quoted = !quoted;

    std::vector<std::string> arguments;
    for (;;) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i >= n) break;
        std::string argument;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(line[i]))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                for (; i < n && line[i] == '\\'; ++i)
                    ++slashes;
                if (i < n && line[i] == '"') {
                    // Three backslashes and a quote give one backslash and a literal quote. After
                    // an even run the quote is left unread, so the next turn of the loop takes it
                    // as a grouping quote.
                    argument.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                // The pair is one literal quote and the group stays open: "a""b" gives a"b.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        // An argument written as "" is kept as an empty one. A quote that is never closed groups
        // up to the end of the line.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string QuoteArgument(std::string_view argument) {
    // An empty argument needs quotes too, or it would vanish when the line is split.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos)
        return std::string(argument);
    std::string quoted = "\"";
    // Counts the backslashes directly before the current character. They are already written once,
    // so adding the same number doubles them, and one more escapes a quote: a\"b becomes "a\\\"b".
    size_t slashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++slashes;
        } else {
            // Before a quote each backslash is doubled and the quote escaped.
            if (c == '"') quoted.append(slashes + 1, '\\');
            slashes = 0;
        }
        quoted += c;
    }
    // Doubles a run at the end, or its last backslash would turn the closing quote into a literal
    // one.
    quoted.append(slashes, '\\');
    return quoted + "\"";
}

namespace {

TCommandLine ParseArguments(const std::vector<std::string>& arguments) {
    // Looked for before anything else, so /? gives the usage even beside a wrong switch.
    for (const std::string& argument : arguments)
        if (IsUsageSwitch(argument)) {
            TCommandLine usage;
            usage.Mode = rmUsage;
            return usage;
        }

    TCommandLine command;
    std::vector<const TSwitch*> seen;
    std::vector<std::pair<const TSwitch*, std::string>> modifiers;
    std::string modeArgument;
    for (const std::string& argument : arguments) {
        if (argument.empty() || (argument[0] != '/' && argument[0] != '-'))
            return Invalid(argument, "is not a switch: switches start with / or -");
        const std::string_view body = std::string_view(argument).substr(1);
        // Only the first colon separates: "/report:C:\out.txt" has the value "C:\out.txt".
        const size_t colon = body.find(':');
        const TSwitch* s = FindSwitch(body.substr(0, colon));
        if (!s) return Invalid(argument, "is not a valid switch");
        const bool hasValue = colon != std::string_view::npos;
        const std::string value = hasValue ? std::string(body.substr(colon + 1)) : std::string();
        if (s->Value && value.empty()) return Invalid(argument, "needs a value: " + Written(*s));
        // Tests the colon and not the value, so "/list:" is refused as well.
        if (!s->Value && hasValue) return Invalid(argument, "takes no value");
        // Rows are compared, not text, so "/report:a" and "-REPORT:b" count as the same switch.
        for (const TSwitch* earlier : seen)
            if (earlier == s && !s->Repeatable) return Invalid(argument, "is given twice");
        seen.push_back(s);
        // The quotes of the original line are gone by now, so an argument with blanks needs
        // QuoteArgument before it goes into a new command line.
        if (!s->FirstCopyOnly) command.Forwarded.push_back(argument);

        if (s->Mode != rmWindow) {
            // The same mode may come again, as in "/end /end"; two different modes may not.
            if (command.Mode != rmWindow && command.Mode != s->Mode)
                return Invalid(argument, "cannot be used with " + modeArgument);
            command.Mode = s->Mode;
            modeArgument = argument;
        } else {
            modifiers.emplace_back(s, argument);
        }
        if (s->Apply)
            if (std::string problem = s->Apply(command, value); !problem.empty())
                return Invalid(argument, problem);
    }
    // With no arguments at all both checks are passed over and the mode stays rmWindow.
    for (const auto& [s, argument] : modifiers) {
        if (command.Mode == rmWindow)
            return Invalid(argument, "needs " + ModeNames(s->Modes) + " beside it");
        // For "/restart:a /force" the bit is 1 << 3 = 8, which is not in the 6 of /force, so it is
        // refused.
        if (!(s->Modes & (1u << command.Mode)))
            return Invalid(argument, "cannot be used with " + modeArgument);
    }
    // The switch of that name as typed; null where it is not given.
    auto typed = [&](const char* name) -> const std::string* {
        for (const auto& [s, argument] : modifiers)
            if (SameAscii(s->Name, name)) return &argument;
        return nullptr;
    };
    for (const auto& [s, argument] : modifiers) {
        if (s->Needs && !typed(s->Needs))
            return Invalid(argument, "needs " + Written(*FindSwitch(s->Needs)) + " beside it");
        // One row is enough for an exclusion, whichever switch comes first, since all modifiers
        // are searched.
        if (s->Excludes)
            if (const std::string* other = typed(s->Excludes))
                return Invalid(argument, "cannot be used with " + *other);
    }
    return command;
}

} // namespace

TCommandLine ParseCommandLine(std::string_view commandLine) {
    const std::vector<std::string> arguments = SplitArguments(commandLine);
    return WithQuiet(ParseArguments(arguments), arguments);
}

std::string UsageText() {
    std::string text = "Valid switches (with / or -, in any case):\r\n";
    auto line = [&](std::string written, const char* help) {
        // Pads to a column but also cuts, so a switch with its value name must stay below 20
        // characters; "/countdown:SECONDS" has 18.
        written.resize(20, ' ');
        text += "  " + written + help + "\r\n";
    };
    for (const TSwitch& s : cSwitches)
        if (s.Help) line(Written(s), s.Help);
    // Added by hand because /? has no row in the table; IsUsageSwitch recognises it.
    line("/?", "show this list");
    return text;
}
