/*
 * Holds the rules set for operations and request types, and the list of calls made, all guarded by
 * one mutex. Lookups and Calls() return copies, so a caller can go on using a result while another
 * thread changes the tables. Rules are only stored and found here; acting on them is left to the
 * code that asks.
 */
#include "outside/websvc/script.h"

#include <utility>

#include "outside/jvt/message_loop.h"
#include "util/log.h"

namespace outside::websvc {

void Script::On(const std::string& op, rule r) {
  std::lock_guard<std::mutex> lock(mu_);
  // A second rule for the same operation replaces the first.
  ops_[op] = std::move(r);
}

void Script::OnRequestType(int type, rule r) {
  std::lock_guard<std::mutex> lock(mu_);
  types_[type] = std::move(r);
}

Script::rule Script::RuleFor(const std::string& op) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = ops_.find(op);
  return it == ops_.end() ? rule{} : it->second;
}

Script::rule Script::RuleForType(int type) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = types_.find(type);
  return it == types_.end() ? rule{} : it->second;
}

// Tells an explicit rule from none, which RuleForType cannot do when the stored rule equals the
// default.
bool Script::HasRuleForType(int type) const {
  std::lock_guard<std::mutex> lock(mu_);
  return types_.count(type) != 0;
}

void Script::Log(const std::string& op, const std::string& args) {
  // The log line carries what the call log does: secrets only as their lengths.
  TQN_LOG_INFO("[KVWebService] " << op << " " << args << "\n");
  // The lock starts after the log line is written, so it covers only the append.
  std::lock_guard<std::mutex> lock(mu_);
  calls_.push_back({op, args});
}

std::string Script::Secret(size_t length) { return "<" + std::to_string(length) + " bytes>"; }

std::string Script::Text(const Jvt::CStringW& text) {
  return std::string(Jvt::WideToUTF8(std::wstring_view(text.GetString(), text.GetLength())).GetString());
}

std::vector<Script::call> Script::Calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

void Script::ClearCalls() {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.clear();
}

void Script::Deliver(std::function<void()> fn) {
  // Without a default loop, fn is dropped and never runs.
  if (Jvt::IOrvaWorker* ui = Jvt::OrvaWorkerFactory::GetDefaultMessageLoop()) {
    ui->PostTask(std::move(fn));
  }
}

}  // namespace outside::websvc
