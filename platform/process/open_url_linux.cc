#include "platform/process/open_url.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/process/process.h"

namespace plat::process {
namespace {

std::mutex& openers_mu() {
  static std::mutex mu;
  return mu;
}

// Openers that outlived their wait (a browser that stays in front, say): each is reaped by its
// handle's destructor once it has ended; the next call drops the ended ones.
std::vector<std::unique_ptr<process>>& openers() {
  static auto* list = new std::vector<std::unique_ptr<process>>();
  return *list;
}

void drop_ended_openers() {
  std::lock_guard<std::mutex> lock(openers_mu());
  auto& list = openers();
  for (auto it = list.begin(); it != list.end();) {
    it = (*it)->ended() ? list.erase(it) : it + 1;
  }
}

std::string opener_path() {
  const char* v = std::getenv("PLAT_URL_OPENER");
  return v != nullptr && *v != '\0' ? std::string(v) : std::string("/usr/bin/xdg-open");
}

}  // namespace

int open_with_default_handler(const std::string& address, uint32_t wait_ms) {
  drop_ended_openers();
  if (address.empty() || address[0] == '-') return 7;
  const std::string path = opener_path();
  std::unique_ptr<process> child = process::spawn(path, {path, address});
  if (child == nullptr) return 7;
  if (child->wait(wait_ms) != plat::sync::wait_object_0) {
    std::lock_guard<std::mutex> lock(openers_mu());
    openers().push_back(std::move(child));
    return 0;
  }
  int code = -1;
  return child->exit_code(&code) && code == 0 ? 0 : 7;
}

size_t running_openers_for_testing() {
  drop_ended_openers();
  std::lock_guard<std::mutex> lock(openers_mu());
  return openers().size();
}

}  // namespace plat::process
