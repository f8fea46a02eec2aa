/*
 * Logs an operation's name the first time it is reported and ignores repeats, with a lock for
 * concurrent callers.
 */
#include "kestrinptappmodule/mmessager/MMNotBuilt.h"

#include <mutex>
#include <set>
#include <string>

#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

void NotBuilt(const char* op) {
  static std::mutex mu;
  static std::set<std::string> told;
  std::lock_guard<std::mutex> lock(mu);
  if (told.insert(op).second) JVT_LOG(3) << "[" << op << "] not built";
}

}  // namespace ns_orva_messager
