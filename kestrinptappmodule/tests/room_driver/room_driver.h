// The room driver: a test program that hosts libparlane.so as the room program does (the host
// library's loop on the main thread, the outside modules registered beside it) and is driven by
// its test through standard input, one command a line. Each result and each thing the module
// reports to the room's sinks and user interface is one line on standard output.
//
// A command line is its name and its arguments separated by single spaces; a command takes a
// fixed number of arguments and its last one takes the rest of the line (so a message text may
// hold spaces). Every command answers exactly one line "ok <name> ..." or "error <name> ...";
// events come as "ui ...", "ws ..." and the room sink's "room: sink ...". Commands live in
// tables that sources register at start-up (RegisterCommands), so a suite adds its own commands
// in a source of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"

class IKVPTAppAPI;

namespace outside::room {
class ModuleHost;
}
namespace outside::websvc {
class WebService;
}

namespace room_driver {

struct Driver {
  outside::room::ModuleHost* host = nullptr;
  IKVPTAppAPI* api = nullptr;            // the module's application interface
  outside::websvc::WebService* ws = nullptr;  // the web-service stand-in the module talks to
};

using Args = std::vector<std::string>;
// Answers the text after "ok <name> " (empty: "ok <name>"); a thrown failure answers
// "error <name> <what>".
using CommandFn = std::function<std::string(Driver&, const Args&)>;

struct Command {
  const char* name;
  int args;  // how many arguments; the last takes the rest of the line
  CommandFn run;
};

// A source's commands, registered before main (a static registrar object).
struct RegisterCommands {
  explicit RegisterCommands(std::vector<Command> commands);
};

// A command's failure: its text follows "error <name> ".
struct Failure {
  std::string what;
};

// One output line (any thread; lines never interleave).
void Emit(const std::string& line);

// Wide text as UTF-8, and back; a list of texts joined by ",".
std::string U8(const Jvt::CStringW& text);
Jvt::CStringW W(const std::string& text);
std::string Join(const std::vector<Jvt::CStringW>& texts);

// Hooks the chat commands' source keeps: run after every command and after every pass of the
// loop that delivered something (the messenger may appear after a sign-in), and at the end
// before the module unloads.
void OnAfterCommand(std::function<void(Driver&)> fn);
void OnBeforeUnload(std::function<void(Driver&)> fn);

}  // namespace room_driver
