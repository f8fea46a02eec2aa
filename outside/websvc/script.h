// The scripting core of the web-service stand-in (tests drive the simulated service with it).
//
// A rule answers an operation (by name) or a request type: at once (sent with an id, refused,
// a value), later (on the UI loop at the next pump, or after a fake-clock delay), from a
// module thread, with a failure code, with a time-out (5003 after a fake-clock delay), or
// never. Every call is logged; secrets are logged by their length only. Defaults: requests
// answer sent with a fresh id and deliver nothing; queries answer empty or 0.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class BaseRequest;
}

namespace outside::websvc {

class Script {
 public:
  enum class answer : uint8_t {
    sent,        // accepted; the result follows by `when`
    refused,     // not accepted
    value,       // a query's value (text or number)
    fail,        // accepted; completes with `code`
    time_out,    // accepted; completes with 5003 after `delay_ms` of the fake clock
    never,       // accepted; never completes
  };
  enum class when : uint8_t {
    nothing,     // no delivery (the default)
    next_pump,   // on the UI loop at its next pass
    after_delay, // on the UI loop once the fake clock passed `delay_ms`
    module_thread,  // from a module thread
  };

  struct rule {
    answer how = answer::sent;
    when delivery = when::nothing;
    int code = 0;                 // result code on delivery (0 success)
    uint64_t delay_ms = 0;
    std::string text;             // a query's text answer
    int64_t number = 0;           // a query's number answer
    // Fills the request's result fields before its completion runs.
    std::function<void(KV_webservice::BaseRequest&)> fill;
  };

  struct call {
    std::string op;
    std::string args;  // secrets appear as "<N bytes>"
  };

  Script() = default;

  // Rules by operation name or by request type.
  void On(const std::string& op, rule r);
  void OnRequestType(int type, rule r);
  // The rule for an operation or type; the default when none was set.
  rule RuleFor(const std::string& op) const;
  rule RuleForType(int type) const;
  bool HasRuleForType(int type) const;

  // Log of calls in order.
  void Log(const std::string& op, const std::string& args);
  // A secret's log form: its length only.
  static std::string Secret(size_t length);
  // A wide text field's log form: its UTF-8.
  static std::string Text(const Jvt::CStringW& text);
  std::vector<call> Calls() const;
  void ClearCalls();

  // Pushes: runs fn on the UI loop (the module's sinks are called from it).
  void Deliver(std::function<void()> fn);

 private:
  mutable std::mutex mu_;
  std::map<std::string, rule> ops_;
  std::map<int, rule> types_;
  std::vector<call> calls_;
};

}  // namespace outside::websvc
