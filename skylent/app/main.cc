// Skylent, the screen-mirroring receiver. For now the process frame only: it reads the start-up
// switches the room application passes, tells the room application it is ready, and runs until
// it is told to end.
//
//   -evtname NAME       ready event, opened by name
//   -event N            ready event as an inherited descriptor (used when -evtname is missing
//                       or cannot be opened)
//   -exitevtname NAME   exit event, opened by name
//   -exitevent N        exit event as an inherited descriptor (fallback as above)
//   -pid N              the parent process whose end also ends Skylent
//
// Switches are compared case-sensitively as whole arguments; a switch's value is the argument
// after it. On this system an "inherited handle" is a descriptor the parent left open across
// exec: the descriptor of a named event (plat::sync::named_event::handle_fd(), passed with
// plat::process::spawn_options::inherit_fds), so both switch forms reach the same event.
//
// With both events, Skylent sets the ready event once and then ends when the exit event is set,
// when the parent process ends, or on SIGINT/SIGTERM. Without them it runs until SIGINT/SIGTERM.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "platform/process/process.h"
#include "platform/process/stop_request.h"
#include "platform/sync/sync.h"

namespace {

using plat::sync::named_event;

constexpr size_t kMaxLoggedArgument = 260;

void log_line(const char* fmt, auto... args) {
  std::printf(fmt, args...);
  std::printf("\n");
  std::fflush(stdout);
}

// The argument after the first `name`, or nullptr when the switch or its value is missing.
const std::string* switch_value(const std::vector<std::string>& args, const char* name) {
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == name) return &args[i + 1];
  }
  return nullptr;
}

// The leading decimal number of text, as the C run-time's string-to-integer conversions read
// it: leading white space, an optional sign, digits up to the first other character; 0 when
// there are none; clamped at the 64-bit limits.
int64_t leading_int64(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) {
      overflow = true;
      break;
    }
    value = value * 10 + digit;
  }
  if (overflow) return negative ? INT64_MIN : INT64_MAX;
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

// The event named after name_switch, else the event behind the descriptor after value_switch.
std::unique_ptr<named_event> event_from_command_line(const std::vector<std::string>& args,
                                                     const char* value_switch,
                                                     const char* name_switch) {
  const std::string* name = switch_value(args, name_switch);
  const std::string* value = switch_value(args, value_switch);
  std::unique_ptr<named_event> ev;
  int64_t number = 0;
  if (name) ev = named_event::open(*name);
  if (!ev && value) {
    number = leading_int64(*value);
    // Only a descriptor that really is one of our named events is taken; anything else (a
    // number that is no descriptor, standard input, a file) is refused.
    if (number > 2 && number <= INT_MAX) {
      ev = named_event::from_fd(static_cast<int>(number));
      if (ev) ::close(static_cast<int>(number));  // adopted: our duplicate is the handle now
    }
  }
  log_line("%s: %s, %s: %d", name_switch, name ? name->c_str() : "", value_switch,
           ev ? ev->handle_fd() : 0);
  return ev;
}

// Waits for SIGINT/SIGTERM alone: what is left when the events are missing.
int run_until_stopped() {
  log_line("skylent running (Ctrl-C to stop)");
  plat::sync::wait_one(plat::process::stop_request(), plat::sync::kInfinite);
  return 0;
}

int run(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    log_line("param[%d]: %s", static_cast<int>(i), args[i].substr(0, kMaxLoggedArgument).c_str());
  }
  std::unique_ptr<named_event> ready = event_from_command_line(args, "-event", "-evtname");
  std::unique_ptr<named_event> exit_event =
      event_from_command_line(args, "-exitevent", "-exitevtname");
  if (!ready || !exit_event) return run_until_stopped();

  const uint32_t probe = ready->wait(0);
  log_line("event handle ok: %d, %d", ready->handle_fd(), static_cast<int>(probe));
  if (probe == plat::sync::wait_failed) return run_until_stopped();

  std::unique_ptr<plat::process::process> parent;
  const std::string* pid_text = switch_value(args, "-pid");
  const int64_t pid = pid_text ? leading_int64(*pid_text) : 0;
  if (pid > 0 && pid <= INT32_MAX) {
    parent = plat::process::process::open(static_cast<plat::process::process_id>(pid));
  }

  ready->set();
  ready.reset();
  log_line("skylent running (Ctrl-C to stop)");

  std::vector<plat::sync::waitable*> objects{exit_event.get()};
  if (parent) objects.push_back(parent.get());
  objects.push_back(&plat::process::stop_request());
  const uint32_t result =
      plat::sync::wait_any(objects.data(), objects.size(), plat::sync::kInfinite);
  if (parent && (result == plat::sync::wait_object_0 + 1 || result == plat::sync::wait_failed)) {
    log_line("The parent process quits unexpectedly: %d", static_cast<int>(result));
  }
  log_line("wait result: %d", static_cast<int>(result));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  plat::process::stop_request();  // SIGINT/SIGTERM end the waits below, not the process
  std::vector<std::string> args(argv, argv + argc);
  const int result = run(args);
  log_line("skylent exe quit: %d", result);
  return result;
}
