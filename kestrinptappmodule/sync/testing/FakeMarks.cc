/*
 * Answers mark fetches and applies mark calls by way of two rules placed in the web service's
 * script, both working on one in-memory store. The current user is looked up when a rule runs, not
 * when the request is made, so a SetUser in between changes whose marks are used. The rules hold a
 * pointer to this object, which must therefore outlive their last use.
 */
#include "kestrinptappmodule/sync/testing/FakeMarks.h"

#include <algorithm>
#include <string_view>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/webservice.h"

namespace ns_orva_syncer::testing {

using outside::websvc::Script;

FakeMarks::FakeMarks(outside::websvc::WebService* ws) {
  Script::rule fetch;
  fetch.delivery = Script::when::next_pump;
  fetch.fill = [this](KV_webservice::BaseRequest& r) {
    auto* query = dynamic_cast<KV_webservice::XMS_QueryMarkMessage*>(&r);
    if (query == nullptr) return;
    ++fetches;
    // The counter has already gone up, so a fetch made to fail is counted too; mark calls do the
    // same.
    if (fetchCode_ != 0) {
      r.resultCode = fetchCode_;
      return;
    }
    for (const auto& [session, marks] : store_[user_]) query->marks[Jvt::CStringA(session)] = marks;
  };
  ws->script().OnRequestType(KV_webservice::XMS_QueryMarkMessage::kType, fetch);

  Script::rule mark;
  mark.delivery = Script::when::next_pump;
  mark.fill = [this](KV_webservice::BaseRequest& r) {
    auto* call = dynamic_cast<outside::websvc::MarkCall*>(&r);
    if (call == nullptr) return;
    ++markCalls;
    if (markCode_ != 0) {
      r.resultCode = markCode_;
      return;
    }
    for (const KV_webservice::MarkMessageEntry_s& e : call->params.entries) {
      int64_t time = 0;
      // An entry whose time does not parse is skipped alone; the entries after it still apply.
      if (!Jvt::StringToInt64(e.serverTime.view(), &time)) continue;
      Apply(call->params.operation, std::string(e.sessionId.view()), time, e.flags);
    }
  };
  ws->script().On("MarkMessage", mark);
}

void FakeMarks::Put(const std::string& session, const std::string& message, int64_t time, uint64_t flags) {
  KV_webservice::XMSMarkRecord_s r;
  r.sessionId = Jvt::CStringA(session);
  r.messageId = Jvt::CStringA(message);
  r.serverTime = time;
  r.flags = flags;
  store_[user_][session].push_back(r);
}

// Operation 1 sets flags and 2 clears them. A mark with flags 1 becomes 3 after setting 2, and 2
// after clearing 1; clearing 2 as well leaves 0 and removes it. Setting touches the first mark
// with that time, clearing touches all of them.
void FakeMarks::Apply(int32_t operation, const std::string& session, int64_t time, uint64_t flags) {
  Session& marks = store_[user_][session];
  auto same = [time](const KV_webservice::XMSMarkRecord_s& r) { return r.serverTime == time; };
  if (operation == 1) {
    auto it = std::find_if(marks.begin(), marks.end(), same);
    if (it != marks.end()) {
      it->flags |= flags;
    } else {
      // A mark created here has no message id, so Marks lists it as "session/@time:flags".
      KV_webservice::XMSMarkRecord_s r;
      r.sessionId = Jvt::CStringA(session);
      r.serverTime = time;
      r.flags = flags;
      marks.push_back(r);
    }
  } else if (operation == 2) {
    for (auto& r : marks)
      if (same(r)) r.flags &= ~flags;
    std::erase_if(marks, [](const KV_webservice::XMSMarkRecord_s& r) { return r.flags == 0; });
  }
  // The lookup at the top creates a missing session, so an empty one is dropped again here. The
  // reference marks is dead after this.
  if (marks.empty()) store_[user_].erase(session);
}

std::vector<std::string> FakeMarks::Marks() const {
  std::vector<std::string> out;
  auto user = store_.find(user_);
  if (user == store_.end()) return out;
  for (const auto& [session, marks] : user->second)
    for (const auto& r : marks)
      out.push_back(session + "/" + std::string(r.messageId.view()) + "@" + std::to_string(r.serverTime) + ":" +
                    std::to_string(r.flags));
  return out;
}

}  // namespace ns_orva_syncer::testing
