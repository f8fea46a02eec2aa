/*
 * Answers the contact cache from the tables and flags a test has set, and turns the requests and
 * notifications it receives into texts appended to one list, so their relative order can be
 * checked. The send operations draw their result and request id from NextResult before writing
 * their text, because the text contains the result. Entry changes are either stored at once or go
 * through the friendship buffer, which is emptied when it is full or its timer is due.
 * NeedSubPresence and GetDBTPV2Option answer without leaving a text.
 */
#include "kestrinptappmodule/mmessager/testing/ContactCacheHelperDouble.h"

namespace ns_orva_messager::testing {

// Lossy on purpose of readable texts: a unit of 0x80 or above becomes one '?', so two jids that
// differ only in such characters look the same in the list.
std::string ContactCacheHelperDouble::Narrow(const Jvt::CStringW& s) {
  std::string out;
  for (wchar_t c : s.view()) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// An empty list gives "[]" and two jids give "[a,b]"; the order is kept as passed, so expected
// texts depend on it.
std::string ContactCacheHelperDouble::Join(const std::vector<Jvt::CStringW>& jids) {
  std::string out = "[";
  for (size_t i = 0; i < jids.size(); ++i) out += (i ? "," : "") + Narrow(jids[i]);
  return out + "]";
}

std::vector<std::string> ContactCacheHelperDouble::Calls(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    // This is a plain prefix test, so "v2" finds both the "v2query" and the "v2 ..." texts, while
    // "v2 " finds only the presence requests. An empty prefix returns the whole list.
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  }
  return out;
}

// Takes one scripted result per send. With sendResults {5, 0}, the first send returns 5 and leaves
// outRequestId alone, the second returns 0 with "r1": a failed send uses up no number.
int32_t ContactCacheHelperDouble::NextResult(Jvt::CStringW& outRequestId) {
  int32_t r = 0;
  if (!sendResults.empty()) {
    r = sendResults.front();
    sendResults.pop_front();
  }
  // The form, one letter and then a growing number, matters: the fixture's PendingId drops the
  // first character and compares the rest as a number to find the newest request.
  if (r == 0) outRequestId = Jvt::CStringW(L"r") + std::to_wstring(++nextId_).c_str();
  return r;
}

bool ContactCacheHelperDouble::NeedSubPresence(const Jvt::CStringW& jid) {
  return !jid.IsEmpty() && jid != myJid && noSubNeeded.count(jid) == 0;
}

int32_t ContactCacheHelperDouble::SendTmpPresenceRequest(const TmpPresenceReq_s& request,
                                                         Jvt::CStringW& outRequestId) {
  return SendPresenceRequest("tmp", request, outRequestId);
}

int32_t ContactCacheHelperDouble::SendBuddiesPresenceQuery(const std::vector<Jvt::CStringW>& jids,
                                                           Jvt::CStringW& outRequestId) {
  const int32_t r = NextResult(outRequestId);
  // The request id is not part of this text, and the query is not added to sentRequests; only
  // presence requests are.
  calls.push_back("query " + Join(jids) + " -> " + std::to_string(r));
  return r;
}

int32_t ContactCacheHelperDouble::GetBuddyStaticFriendshipInfo(const Jvt::CStringW& jid,
                                                               orva_data::FriendshipInfo_s& outInfo) {
  auto it = friendship.find(jid);
  if (recordFriendshipQueries) {
    calls.push_back("facts " + Narrow(jid) + (it == friendship.end() ? " no" : " yes"));
  }
  // For an unknown contact outInfo stays as the caller passed it, and 0 is the only sign of that.
  if (it == friendship.end()) return 0;
  // Just these three fields are copied; whatever else the caller has in outInfo survives.
  outInfo.IsFriend = it->second.IsFriend;
  outInfo.HasSharedBG = it->second.HasSharedBG;
  outInfo.SharedMUC = it->second.SharedMUC;
  return 1;
}

int32_t ContactCacheHelperDouble::DoRefreshPresenceSyncStatusInGroup(int32_t groupType,
                                                                     int32_t status) {
  calls.push_back("refreshGroup " + std::to_string(groupType) + " " + std::to_string(status));
  return 0;
}

bool ContactCacheHelperDouble::GetDBTPV2Option(int64_t& outOption) {
  if (!dbOptionRead) return false;
  outOption = dbOption;
  return true;
}

int32_t ContactCacheHelperDouble::DoSetDBIsTPV2Enable(int64_t options) {
  calls.push_back("setOption " + std::to_string(options));
  // Writing the option changes what GetDBTPV2Option reads next, as a database would, provided
  // dbOptionRead is true.
  dbOption = options;
  return 1;
}

int32_t ContactCacheHelperDouble::SendTPV2ContactsPresenceQuery(
    const std::vector<Jvt::CStringW>& jids, Jvt::CStringW& outRequestId) {
  const int32_t r = NextResult(outRequestId);
  calls.push_back("v2query " + Join(jids) + " -> " + std::to_string(r));
  return r;
}

int32_t ContactCacheHelperDouble::SendTPV2PresenceRequest(const TmpPresenceReq_s& request,
                                                          Jvt::CStringW& outRequestId) {
  return SendPresenceRequest("v2", request, outRequestId);
}

int32_t ContactCacheHelperDouble::On_TPV2_GetSubscribedPresenceList(
    const TPV2PresenceRsp_s& response) {
  calls.push_back("listReply " + Join(response._list));
  return 0;
}

void ContactCacheHelperDouble::On_TPV2_PresenceSubscribed(const std::vector<Jvt::CStringW>& jids) {
  calls.push_back("subscribed " + Join(jids));
}

void ContactCacheHelperDouble::On_TPV2_SubPresenceStatusHandle(
    const std::vector<Jvt::CStringW>& jids, int32_t code) {
  calls.push_back("status " + std::to_string(code) + " " + Join(jids));
}

void ContactCacheHelperDouble::On_TPV2_UpdatePresenceSyncStatus(
    const std::vector<Jvt::CStringW>& jids, int32_t resetAll, int32_t backEndSynced) {
  calls.push_back("sync " + Join(jids) + " " + std::to_string(resetAll) + " " +
                  std::to_string(backEndSynced));
}

int32_t ContactCacheHelperDouble::OnTmpSubListChanged(const orva_data::TmpPresenceChange_s& change) {
  calls.push_back("listChanged +" + Join(change.added) + " -" + Join(change.removed) + " v" +
                  std::to_string(change.version));
  // The text shows the change in brief; the whole struct is kept as well for tests that compare
  // its fields.
  listChanges.push_back(change);
  return 1;
}

int32_t ContactCacheHelperDouble::OnContactCacheEntryChanged(const Jvt::CStringW& jid,
                                                             const orva_data::FriendshipInfo_s& info,
                                                             int32_t isNew, int32_t buffered) {
  calls.push_back("entry " + Narrow(jid) + " new" + std::to_string(isNew) + " buf" +
                  std::to_string(buffered));
  // An unbuffered change goes straight to stored and does not touch the buffer, so changes already
  // waiting there are stored later than this one.
  if (buffered == 0) {
    stored.push_back({jid, info, isNew});
    calls.push_back("store " + Narrow(jid));
    return 1;
  }
  buffer.Add({jid, info, isNew});
  // The messenger's flush check: the timer is consulted only below 100 actions.
  if (!buffer.Entries().empty() && (buffer.ActionCount() >= 100 || buffer.IsFlushDue())) {
    // The "store" texts follow the buffer's own order of entries, and come after the "entry" text
    // of the change that set off the flush.
    for (const auto& [key, action] : buffer.Entries()) {
      stored.push_back(action);
      calls.push_back("store " + Narrow(key));
    }
    // Without the reset the same actions would be stored again at the next flush.
    buffer.Reset();
  }
  return 1;
}

int32_t ContactCacheHelperDouble::SendPresenceRequest(const char* kind, const TmpPresenceReq_s& request,
                                                      Jvt::CStringW& outRequestId) {
  const int32_t r = NextResult(outRequestId);
  // A success reads like "tmp 1 [u001@corp,u002@corp] -> 0 r1"; a scripted failure ends at the
  // result, as in "v2 1 [u001@corp] -> 5", since no id was given out.
  calls.push_back(std::string(kind) + " " + std::to_string(request.action) + " " + Join(request._jids) + " -> " +
                  std::to_string(r) + (r == 0 ? " " + Narrow(outRequestId) : ""));
  // Failed sends appear in calls but not here, so the indexes of the two lists do not match.
  if (r == 0) sentRequests.push_back(request);
  return r;
}

}  // namespace ns_orva_messager::testing
