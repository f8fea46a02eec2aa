// The forwarding database of FailingMessengerDB.h. The operations below forward one by one,
// in the interface's order; each records itself and may be failed.
#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager::testing {

using namespace orva_data;  // NOLINT: the interface's own types, unqualified as it names them

// Wraps a real messenger database so that a test can watch and disturb the calls made to it. An
// operation first goes through Pass, which logs it as text, runs the test's hook and decides
// whether it fails; a failed one returns 0 at once, the others hand their arguments and result
// through unchanged. FailingMessengerDB below holds one Impl, gives it out as the interface, and
// reads and writes its maps and counters directly. Only calls made through this object are seen:
// what the real database calls inside itself is neither logged nor failed. Nothing here takes a
// lock, so calls must not overlap between threads.
class FailingMessengerDB::Impl final : public IOrvaMessengerDB {
 public:
  explicit Impl(IOrvaMessengerDB* real) : real_(real) {}

  // A failing operation: the calls left up to the failing one, or every call.
  struct Rule {
    // Counts down from the nth given to FailCall, beginning with the first call after that, not
    // with calls already logged. The value 3 lets two calls through and fails the third.
    int left = 0;
    // While this is set, left is not read and the rule is not used up; it lasts until FailCall
    // replaces it or Reset clears it.
    bool every = false;
  };

  // Borrowed, not owned: nothing here deletes it, so the real database must outlive this object.
  // It is used without a null check by each forwarded call.
  IOrvaMessengerDB* real_;
  // Keyed by the operation's name exactly as its method passes it to Pass. There is at most one
  // rule per operation, and a name that no method uses simply never matches, so a misspelt one
  // makes nothing fail.
  std::map<std::string, Rule> failing_;
  // Keyed like the failing rules, but independent of them: an operation may have a hook, a rule,
  // both or neither.
  std::map<std::string, std::function<void()>> hooks_;
  // One text per call in the order the calls began, failed ones included. A call made by a hook
  // therefore comes after the call that set the hook off.
  std::vector<std::string> calls_;
  // Counts just the failures made here. A 0 that the real database returned by itself is not
  // added.
  int failed_ = 0;

  // The UTF-8 result is a temporary that lives until the end of this statement, so its view has to
  // be copied into a std::string here; returning the view itself would leave it pointing at freed
  // memory.
  static std::string Text(const CStringW& w) { return std::string(Jvt::WideToUTF8(w.view()).view()); }
  // A file-sync range as "id:from-to".
  static std::string Range(const SyncedRange& r) {
    // A range with id 3, from 10 and to 20 gives 3:10-20. The numbers are written as they stand,
    // with no check that from comes before to.
    return std::to_string(r.id) + ":" + std::to_string(r.from) + "-" + std::to_string(r.to);
  }
  // Joins the ranges with blanks, since commas already part the arguments of a logged call. Two
  // ranges give 3:10-20 4:30-40, in the caller's order, and an empty list gives an empty text.
  static std::string Ranges(const std::vector<SyncedRange>& list) {
    std::string out;
    for (const SyncedRange& r : list) out += (out.empty() ? "" : " ") + Range(r);
    return out;
  }

  // Records the call; false when it is to fail.
  bool Pass(const char* operation, std::initializer_list<std::string> args) {
    // Builds the text a test compares with, for example SetIntValue(k,5), or IsOpen() for a call
    // without arguments. An underscore stands in place of an argument that is not spelled out,
    // such as a row, a list, a callback or an output pointer, so the others keep their position.
    // Texts are put in as they are, without quotes or escapes.
    std::string call = std::string(operation) + "(";
    for (const std::string& a : args) call += (call.back() == '(' ? "" : ",") + a;
    // Logged before the hook and before the failure check, so a hook already finds its own call in
    // the log, and a call that fails is logged just like one that passes.
    calls_.push_back(call + ")");
    // The hook runs at each call of its operation, also at one that is about to fail. It is called
    // in place from the map, so it must leave its own entry alone while it runs: neither Reset nor
    // a new BeforeCall for the same operation belongs inside it. A hook that calls its own
    // operation again comes back here and needs its own stop.
    if (auto hook = hooks_.find(operation); hook != hooks_.end()) hook->second();
    // Looked up only after the hook has run, so a hook may call FailCall for the operation in
    // progress and the new rule already applies to this very call.
    auto it = failing_.find(operation);
    if (it == failing_.end()) return true;
    if (!it->second.every) {
      // Counts before it compares: with left at 3 the calls see 2, 1 and 0, so the first two pass
      // and the third falls through to the failure. With left at 1 the very next call fails.
      if (--it->second.left > 0) return true;
      // A counted rule fails one call and is then spent. Removing it lets later calls through
      // again, which is what a test of a retry relies on; without this the count would go on below
      // zero and fail each call that follows.
      failing_.erase(it);
    }
    // Reached by both kinds of rule, so the count covers single failures as well as lasting ones.
    ++failed_;
    return false;
  }

  // The pattern of the operations that follow: the name given to Pass must equal the method's
  // name, as it is the key for rules, hooks and log, and the argument texts follow the parameter
  // order. On a failure the real database is not touched and output parameters keep what the
  // caller had in them. Otherwise the real result is returned as it is, even when that is itself a
  // 0.
  int InitDBFile(const MsgDBOpenInfo_s& info) override {
    if (!Pass("InitDBFile", {"_"})) return 0;
    return real_->InitDBFile(info);
  }
  // A failed sign-off is not forwarded, so the real database stays in the state it was in. After a
  // counted rule the next SignOff goes through, which lets a test still close down properly.
  int SignOff() override {
    if (!Pass("SignOff", {})) return 0;
    return real_->SignOff();
  }
  // Passed on unrecorded and never failed: an owner going away must not be kept waiting.
  void CancelAsyncReads(const void* callback) override { real_->CancelAsyncReads(callback); }
  // The answer is the return value itself, so a failure reads as not open although the real
  // database has not changed. Polling counts too: each question adds a line to the log and uses up
  // a step of a counted rule.
  int IsOpen() override {
    if (!Pass("IsOpen", {})) return 0;
    return real_->IsOpen();
  }
  int SetApplicationInactive(int32_t inactive) override {
    if (!Pass("SetApplicationInactive", {std::to_string(inactive)})) return 0;
    return real_->SetApplicationInactive(inactive);
  }
  int GetUserDataFolder(CStringW* folder) override {
    if (!Pass("GetUserDataFolder", {"_"})) return 0;
    return real_->GetUserDataFolder(folder);
  }
  // This and the asynchronous form below have different names and so separate rules; failing one
  // leaves the other working.
  int QueryAllGroupMembers(const CStringW& groupId, std::vector<CStringW>* members) override {
    if (!Pass("QueryAllGroupMembers", {Text(groupId), "_"})) return 0;
    return real_->QueryAllGroupMembers(groupId, members);
  }
  // What can fail here is the start of the read. On a failure the callback never reaches the real
  // database, so the caller has just the 0 to go by. Once the read is handed over, its answer goes
  // straight to the callback and neither its arrival nor its content is logged.
  int AsynQueryAllGroupMembers(const CStringW& groupId, IAsynReadGroupMemberDataCallBack* cb) override {
    if (!Pass("AsynQueryAllGroupMembers", {Text(groupId), "_"})) return 0;
    return real_->AsynQueryAllGroupMembers(groupId, cb);
  }
  int AsyncQueryAllAtEvents(IAsyncReadAtEventDataCallBack* cb) override {
    if (!Pass("AsyncQueryAllAtEvents", {"_"})) return 0;
    return real_->AsyncQueryAllAtEvents(cb);
  }
  int AsyncQueryAllSearchItems(IAsyncReadSearchDataCallBack* cb) override {
    if (!Pass("AsyncQueryAllSearchItems", {"_"})) return 0;
    return real_->AsyncQueryAllSearchItems(cb);
  }
  int AddSearchItem(const SearchItem_s& item) override {
    if (!Pass("AddSearchItem", {"_"})) return 0;
    return real_->AddSearchItem(item);
  }
  // The time is an input although it comes by pointer. It is logged as an underscore and not read
  // here, so the log shows that a deletion was asked for but not up to or for which time.
  int DeleteSearchItemByTime(const int64_t* time) override {
    if (!Pass("DeleteSearchItemByTime", {"_"})) return 0;
    return real_->DeleteSearchItemByTime(time);
  }
  int DeleteAllSearchItems() override {
    if (!Pass("DeleteAllSearchItems", {})) return 0;
    return real_->DeleteAllSearchItems();
  }
  // Session and value are both spelled out, so a test can check the exact record: session s with
  // the value 7 is logged as AddHistorySyncRecord(s,7).
  int AddHistorySyncRecord(const CStringW& sessionId, int64_t value) override {
    if (!Pass("AddHistorySyncRecord", {Text(sessionId), std::to_string(value)})) return 0;
    return real_->AddHistorySyncRecord(sessionId, value);
  }
  int QueryHistorySyncRecord(const CStringW& sessionId, int64_t* value) override {
    if (!Pass("QueryHistorySyncRecord", {Text(sessionId), "_"})) return 0;
    return real_->QueryHistorySyncRecord(sessionId, value);
  }
  int DeleteHistorySyncRecord(const CStringW& sessionId, int64_t value) override {
    if (!Pass("DeleteHistorySyncRecord", {Text(sessionId), std::to_string(value)})) return 0;
    return real_->DeleteHistorySyncRecord(sessionId, value);
  }
  int UpdateHistorySyncRecord(const CStringW& sessionId, int64_t value) override {
    if (!Pass("UpdateHistorySyncRecord", {Text(sessionId), std::to_string(value)})) return 0;
    return real_->UpdateHistorySyncRecord(sessionId, value);
  }
  int GetLastUsedRobotCommand(CStringW* json) override {
    if (!Pass("GetLastUsedRobotCommand", {"_"})) return 0;
    return real_->GetLastUsedRobotCommand(json);
  }
  // The whole text is copied into the log, while the matching getter logs only an underscore,
  // because its text is an output that has no value yet when the call is logged.
  int SetLastUsedRobotCommand(const CStringW& json) override {
    if (!Pass("SetLastUsedRobotCommand", {Text(json)})) return 0;
    return real_->SetLastUsedRobotCommand(json);
  }
  int SetAccountValue(const CStringW& myJid, int32_t value) override {
    if (!Pass("SetAccountValue", {Text(myJid), std::to_string(value)})) return 0;
    return real_->SetAccountValue(myJid, value);
  }
  // Both numbers are logged in parameter order and with their sign, for example
  // SetAccountValuePair(1,-1), so a swapped pair shows up in the log.
  int SetAccountValuePair(int32_t a, int32_t b) override {
    if (!Pass("SetAccountValuePair", {std::to_string(a), std::to_string(b)})) return 0;
    return real_->SetAccountValuePair(a, b);
  }
  int SetPresenceValue(int32_t value) override {
    if (!Pass("SetPresenceValue", {std::to_string(value)})) return 0;
    return real_->SetPresenceValue(value);
  }
  int AddWebFileLink(const CStringW& webFileId, const CStringW& sessionId) override {
    if (!Pass("AddWebFileLink", {Text(webFileId), Text(sessionId)})) return 0;
    return real_->AddWebFileLink(webFileId, sessionId);
  }
  int DeleteWebFileLink(const CStringW& webFileId, const CStringW& sessionId) override {
    if (!Pass("DeleteWebFileLink", {Text(webFileId), Text(sessionId)})) return 0;
    return real_->DeleteWebFileLink(webFileId, sessionId);
  }
  int QueryWebFileLinks(const CStringW& webFileId, std::vector<CStringW>* sessions) override {
    if (!Pass("QueryWebFileLinks", {Text(webFileId), "_"})) return 0;
    return real_->QueryWebFileLinks(webFileId, sessions);
  }
  int DeleteWebFileLinks(const CStringW& webFileId, int32_t reserved) override {
    if (!Pass("DeleteWebFileLinks", {Text(webFileId), std::to_string(reserved)})) return 0;
    return real_->DeleteWebFileLinks(webFileId, reserved);
  }
  // Key and value both go into the log. A rule is keyed by the operation and not by the setting,
  // so to fail the write of one particular key a test has to count the calls up to it, or set the
  // rule from a hook.
  int SetSettingValue(const CStringW& key, const CStringW& value) override {
    if (!Pass("SetSettingValue", {Text(key), Text(value)})) return 0;
    return real_->SetSettingValue(key, value);
  }
  int GetSettingValue(const CStringW& key, CStringW* value) override {
    if (!Pass("GetSettingValue", {Text(key), "_"})) return 0;
    return real_->GetSettingValue(key, value);
  }
  // Of the four arguments only the count is spelled out, so a request for 50 messages reads
  // AsyncQueryMessagesForLocalSearch(_,_,50,_). On a failure the request id is left as the caller
  // had it, and no callback follows from the real database.
  int AsyncQueryMessagesForLocalSearch(const std::vector<CStringW>& sessions, IAsyncReadMsgDataCallBack* cb, int32_t count, CStringW* requestId) override {
    if (!Pass("AsyncQueryMessagesForLocalSearch", {"_", "_", std::to_string(count), "_"})) return 0;
    return real_->AsyncQueryMessagesForLocalSearch(sessions, cb, count, requestId);
  }
  int AsyncQueryMessages(const std::vector<WideStringPair_s>& sessions, IAsyncReadMsgDataCallBack* cb, CStringW* requestId) override {
    if (!Pass("AsyncQueryMessages", {"_", "_", "_"})) return 0;
    return real_->AsyncQueryMessages(sessions, cb, requestId);
  }
  // The name begins like AsyncQueryMessages above, yet the two are kept apart: rules and hooks
  // match whole names, and CallsOf compares up to the opening bracket.
  int AsyncQueryMessagesCtx(const CStringW& sessionId, int64_t time, int64_t count, IAsyncReadMsgDataCallBack* cb, CStringW* requestId) override {
    if (!Pass("AsyncQueryMessagesCtx", {Text(sessionId), std::to_string(time), std::to_string(count), "_", "_"})) return 0;
    return real_->AsyncQueryMessagesCtx(sessionId, time, count, cb, requestId);
  }
  // Here the request id is an input, so it is logged as text, unlike in the other message queries,
  // where it is an output and appears as an underscore.
  int AsyncQueryMessagesExtraData(const std::vector<MessageSendInfo_s>& keys, IAsyncReadMsgDataCallBack* cb, const CStringW& requestId) override {
    if (!Pass("AsyncQueryMessagesExtraData", {"_", "_", Text(requestId)})) return 0;
    return real_->AsyncQueryMessagesExtraData(keys, cb, requestId);
  }
  int SetStarMessageFlag(int32_t on) override {
    if (!Pass("SetStarMessageFlag", {std::to_string(on)})) return 0;
    return real_->SetStarMessageFlag(on);
  }
  // The request id comes before the callback here, the other way round from the message queries
  // above. Both are logged as underscores, so the log would not show a mix-up, only the types do.
  int SearchMessageIndex(const SearchMessageIndexParam_s& param, CStringW* requestId, ISearchMessageIndexCallBack* cb) override {
    if (!Pass("SearchMessageIndex", {"_", "_", "_"})) return 0;
    return real_->SearchMessageIndex(param, requestId, cb);
  }
  int AddMessagesToLocalSearchIndex(const std::vector<LocalSearchIndexRow_s>& rows) override {
    if (!Pass("AddMessagesToLocalSearchIndex", {"_"})) return 0;
    return real_->AddMessagesToLocalSearchIndex(rows);
  }
  int SearchFileIndex(const SearchFileIndexParam_s& param, CStringW* requestId, ISearchFileIndexCallBack* cb) override {
    if (!Pass("SearchFileIndex", {"_", "_", "_"})) return 0;
    return real_->SearchFileIndex(param, requestId, cb);
  }
  int AsyncQueryAllMessageSendInfos(IAsyncReadMessageSendInfoCallBack* cb) override {
    if (!Pass("AsyncQueryAllMessageSendInfos", {"_"})) return 0;
    return real_->AsyncQueryAllMessageSendInfos(cb);
  }
  int QueryAllBuddies(std::vector<BuddyDBRecord_s>* rows) override {
    if (!Pass("QueryAllBuddies", {"_"})) return 0;
    return real_->QueryAllBuddies(rows);
  }
  // The row is not spelled out, so the log tells how often and when something was saved but not
  // what. A test that cares for the content has to read it back from the real database.
  int SaveBuddy(const BuddyDBRecord_s& row) override {
    if (!Pass("SaveBuddy", {"_"})) return 0;
    return real_->SaveBuddy(row);
  }
  int DeleteBuddy(const CStringW& jid) override {
    if (!Pass("DeleteBuddy", {Text(jid)})) return 0;
    return real_->DeleteBuddy(jid);
  }
  int QueryAllGroups(std::vector<GroupDBRecord_s>* rows) override {
    if (!Pass("QueryAllGroups", {"_"})) return 0;
    return real_->QueryAllGroups(rows);
  }
  int SaveGroup(const GroupDBRecord_s& row) override {
    if (!Pass("SaveGroup", {"_"})) return 0;
    return real_->SaveGroup(row);
  }
  int DeleteGroup(const CStringW& groupId) override {
    if (!Pass("DeleteGroup", {Text(groupId)})) return 0;
    return real_->DeleteGroup(groupId);
  }
  // The group is logged but its members are not. A failure drops the whole list, as nothing is
  // forwarded piece by piece; the members the real database held before stay there.
  int SaveGroupMembers(const CStringW& groupId, const std::vector<CStringW>& members) override {
    if (!Pass("SaveGroupMembers", {Text(groupId), "_"})) return 0;
    return real_->SaveGroupMembers(groupId, members);
  }
  int GetRoomListVersion(CStringW* version) override {
    if (!Pass("GetRoomListVersion", {"_"})) return 0;
    return real_->GetRoomListVersion(version);
  }
  int SetRoomListVersion(const CStringW& version) override {
    if (!Pass("SetRoomListVersion", {Text(version)})) return 0;
    return real_->SetRoomListVersion(version);
  }
  int QueryAllBuddyGroups(std::vector<BuddyGroupRecord_s>* rows) override {
    if (!Pass("QueryAllBuddyGroups", {"_"})) return 0;
    return real_->QueryAllBuddyGroups(rows);
  }
  int AddBuddyGroup(const BuddyGroupRecord_s& row) override {
    if (!Pass("AddBuddyGroup", {"_"})) return 0;
    return real_->AddBuddyGroup(row);
  }
  int UpdateBuddyGroup(const BuddyGroupRecord_s& row) override {
    if (!Pass("UpdateBuddyGroup", {"_"})) return 0;
    return real_->UpdateBuddyGroup(row);
  }
  int UpdateBuddyGroupVersion(const BuddyGroupRecord_s& row) override {
    if (!Pass("UpdateBuddyGroupVersion", {"_"})) return 0;
    return real_->UpdateBuddyGroupVersion(row);
  }
  int DeleteBuddyGroup(int32_t localId) override {
    if (!Pass("DeleteBuddyGroup", {std::to_string(localId)})) return 0;
    return real_->DeleteBuddyGroup(localId);
  }
  int QueryBuddyGroupMembers(int32_t localId, std::vector<CStringW>* jids) override {
    if (!Pass("QueryBuddyGroupMembers", {std::to_string(localId), "_"})) return 0;
    return real_->QueryBuddyGroupMembers(localId, jids);
  }
  // Takes a set, so the caller has already removed duplicates and lost the order, whereas the
  // removal below takes a vector and passes it on with whatever order and duplicates it has.
  int AddBuddyGroupMembers(int32_t localId, const std::set<CStringW>& jids) override {
    if (!Pass("AddBuddyGroupMembers", {std::to_string(localId), "_"})) return 0;
    return real_->AddBuddyGroupMembers(localId, jids);
  }
  int RemoveBuddyGroupMembers(int32_t localId, const std::vector<CStringW>& jids) override {
    if (!Pass("RemoveBuddyGroupMembers", {std::to_string(localId), "_"})) return 0;
    return real_->RemoveBuddyGroupMembers(localId, jids);
  }
  int DeleteBuddyGroupMembers(int32_t localId) override {
    if (!Pass("DeleteBuddyGroupMembers", {std::to_string(localId)})) return 0;
    return real_->DeleteBuddyGroupMembers(localId);
  }
  int SaveBuddyGroupMemberChange(const BuddyGroupMemberChange_s& change) override {
    if (!Pass("SaveBuddyGroupMemberChange", {"_"})) return 0;
    return real_->SaveBuddyGroupMemberChange(change);
  }
  int QueryBuddyGroupTransitions(std::map<CStringW, std::vector<BuddyGroupMemberChange_s>>* out) override {
    if (!Pass("QueryBuddyGroupTransitions", {"_"})) return 0;
    return real_->QueryBuddyGroupTransitions(out);
  }
  // Failing this leaves the recorded changes in the real database, so a later
  // QueryBuddyGroupTransitions through this object still gets to see them.
  int ClearBuddyGroupTransitions() override {
    if (!Pass("ClearBuddyGroupTransitions", {})) return 0;
    return real_->ClearBuddyGroupTransitions();
  }
  int QueryAllSessions(std::vector<SessionDBRecord_s>* rows) override {
    if (!Pass("QueryAllSessions", {"_"})) return 0;
    return real_->QueryAllSessions(rows);
  }
  int SaveSession(const SessionDBRecord_s& row) override {
    if (!Pass("SaveSession", {"_"})) return 0;
    return real_->SaveSession(row);
  }
  int DeleteSession(const CStringW& sessionId) override {
    if (!Pass("DeleteSession", {Text(sessionId)})) return 0;
    return real_->DeleteSession(sessionId);
  }
  int QueryDeletedSessions(std::vector<CStringW>* ids) override {
    if (!Pass("QueryDeletedSessions", {"_"})) return 0;
    return real_->QueryDeletedSessions(ids);
  }
  int AddDeletedSession(const CStringW& sessionId) override {
    if (!Pass("AddDeletedSession", {Text(sessionId)})) return 0;
    return real_->AddDeletedSession(sessionId);
  }
  int RemoveDeletedSession(const CStringW& sessionId) override {
    if (!Pass("RemoveDeletedSession", {Text(sessionId)})) return 0;
    return real_->RemoveDeletedSession(sessionId);
  }
  // Adding, updating and changing the flags of a message are three operations with three rules, so
  // a test can let a message be added and then fail the update that follows it.
  int AddMessage(const MessageDBRecordEx_s& row) override {
    if (!Pass("AddMessage", {"_"})) return 0;
    return real_->AddMessage(row);
  }
  int UpdateMessage(const MessageDBRecordEx_s& row) override {
    if (!Pass("UpdateMessage", {"_"})) return 0;
    return real_->UpdateMessage(row);
  }
  int UpdateMessageFlag(const CStringW& messageId, int32_t flags) override {
    if (!Pass("UpdateMessageFlag", {Text(messageId), std::to_string(flags)})) return 0;
    return real_->UpdateMessageFlag(messageId, flags);
  }
  int QueryMessageByGuid(const CStringW& messageId, MessageDBRecordEx_s* row) override {
    if (!Pass("QueryMessageByGuid", {Text(messageId), "_"})) return 0;
    return real_->QueryMessageByGuid(messageId, row);
  }
  int QueryMessageByServerTime(const CStringW& sessionId, const CStringW& serverTime, MessageDBRecordEx_s* row) override {
    if (!Pass("QueryMessageByServerTime", {Text(sessionId), Text(serverTime), "_"})) return 0;
    return real_->QueryMessageByServerTime(sessionId, serverTime, row);
  }
  // The output rows stand second, so the underscore sits in the middle: session s from second 100
  // with a count of 20 is logged as QueryMessages(s,_,100,20).
  int QueryMessages(const CStringW& sessionId, std::vector<MessageDBRecordEx_s>* rows, int64_t startSeconds, int32_t count) override {
    if (!Pass("QueryMessages", {Text(sessionId), "_", std::to_string(startSeconds), std::to_string(count)})) return 0;
    return real_->QueryMessages(sessionId, rows, startSeconds, count);
  }
  int DeleteMessage(const CStringW& messageId) override {
    if (!Pass("DeleteMessage", {Text(messageId)})) return 0;
    return real_->DeleteMessage(messageId);
  }
  int DeleteSessionMessages(const CStringW& sessionId) override {
    if (!Pass("DeleteSessionMessages", {Text(sessionId)})) return 0;
    return real_->DeleteSessionMessages(sessionId);
  }
  int SetMessageState(const CStringW& messageId, int32_t state) override {
    if (!Pass("SetMessageState", {Text(messageId), std::to_string(state)})) return 0;
    return real_->SetMessageState(messageId, state);
  }
  // A failure returns 0, which the caller cannot tell from a flag that is really 0. Failed() shows
  // which of the two it was.
  int GetStarMessageFlag() override {
    if (!Pass("GetStarMessageFlag", {})) return 0;
    return real_->GetStarMessageFlag();
  }
  int SetIndexMigrationMark(const CStringW& sessionId, int32_t done) override {
    if (!Pass("SetIndexMigrationMark", {Text(sessionId), std::to_string(done)})) return 0;
    return real_->SetIndexMigrationMark(sessionId, done);
  }
  int GetIndexMigrationMarks(std::vector<CStringW>* doneSessions) override {
    if (!Pass("GetIndexMigrationMarks", {"_"})) return 0;
    return real_->GetIndexMigrationMarks(doneSessions);
  }
  int QueryAllMessageFiles(std::vector<FileDBRecord_s>* rows) override {
    if (!Pass("QueryAllMessageFiles", {"_"})) return 0;
    return real_->QueryAllMessageFiles(rows);
  }
  int SaveMessageFile(const FileDBRecord_s& row) override {
    if (!Pass("SaveMessageFile", {"_"})) return 0;
    return real_->SaveMessageFile(row);
  }
  int DeleteMessageFile(const CStringW& messageFileId) override {
    if (!Pass("DeleteMessageFile", {Text(messageFileId)})) return 0;
    return real_->DeleteMessageFile(messageFileId);
  }
  int QueryAllWebFiles(std::vector<WebFileInfo_s>* rows) override {
    if (!Pass("QueryAllWebFiles", {"_"})) return 0;
    return real_->QueryAllWebFiles(rows);
  }
  int SaveWebFile(const WebFileInfo_s& row) override {
    if (!Pass("SaveWebFile", {"_"})) return 0;
    return real_->SaveWebFile(row);
  }
  int DeleteWebFile(const CStringW& webFileId) override {
    if (!Pass("DeleteWebFile", {Text(webFileId)})) return 0;
    return real_->DeleteWebFile(webFileId);
  }
  int QueryShareInfos(const CStringW& webFileId, std::vector<FileShareInfoDBRecord_s>* rows) override {
    if (!Pass("QueryShareInfos", {Text(webFileId), "_"})) return 0;
    return real_->QueryShareInfos(webFileId, rows);
  }
  // A failure keeps the real database's shares of this file as they were, since neither the rows
  // nor the file id are passed on.
  int SaveShareInfos(const CStringW& webFileId, const std::vector<FileShareInfoDBRecord_s>& rows) override {
    if (!Pass("SaveShareInfos", {Text(webFileId), "_"})) return 0;
    return real_->SaveShareInfos(webFileId, rows);
  }
  int DeleteShareInfos(const CStringW& webFileId) override {
    if (!Pass("DeleteShareInfos", {Text(webFileId)})) return 0;
    return real_->DeleteShareInfos(webFileId);
  }
  int AddShareAction(const FileShareInfoDBRecord_s& row) override {
    if (!Pass("AddShareAction", {"_"})) return 0;
    return real_->AddShareAction(row);
  }
  int DeleteShareAction(const FileShareInfoDBRecord_s& row) override {
    if (!Pass("DeleteShareAction", {"_"})) return 0;
    return real_->DeleteShareAction(row);
  }
  int QueryDownloadInfo(const CStringW& webFileId, FileDownloadInfoDBRecord_s* row) override {
    if (!Pass("QueryDownloadInfo", {Text(webFileId), "_"})) return 0;
    return real_->QueryDownloadInfo(webFileId, row);
  }
  int QueryAllDownloadInfos(std::vector<FileDownloadInfoDBRecord_s>* rows) override {
    if (!Pass("QueryAllDownloadInfos", {"_"})) return 0;
    return real_->QueryAllDownloadInfos(rows);
  }
  int SaveDownloadInfo(const FileDownloadInfoDBRecord_s& row) override {
    if (!Pass("SaveDownloadInfo", {"_"})) return 0;
    return real_->SaveDownloadInfo(row);
  }
  int DeleteDownloadInfo(const CStringW& webFileId) override {
    if (!Pass("DeleteDownloadInfo", {Text(webFileId)})) return 0;
    return real_->DeleteDownloadInfo(webFileId);
  }
  int RemoveStickerFile(const CStringW& webFileId) override {
    if (!Pass("RemoveStickerFile", {Text(webFileId)})) return 0;
    return real_->RemoveStickerFile(webFileId);
  }
  // The ranges are an output here and logged as an underscore; the three operations below take
  // ranges as input and spell them out, so their effect can be checked from the log alone.
  int LoadFileSyncBlocks(const CStringW& key, std::vector<SyncedRange>* ranges) override {
    if (!Pass("LoadFileSyncBlocks", {Text(key), "_"})) return 0;
    return real_->LoadFileSyncBlocks(key, ranges);
  }
  // For key k and the range with id 3 from 10 to 20 the log holds AddFileSyncBlock(k,3:10-20).
  int AddFileSyncBlock(const CStringW& key, const SyncedRange& range) override {
    if (!Pass("AddFileSyncBlock", {Text(key), Range(range)})) return 0;
    return real_->AddFileSyncBlock(key, range);
  }
  // All ranges form one argument, as in DeleteFileSyncBlocks(k,3:10-20 4:30-40). They are
  // forwarded in one call too, so a failure drops the whole deletion and never a part of it.
  int DeleteFileSyncBlocks(const CStringW& key, const std::vector<SyncedRange>& ranges) override {
    if (!Pass("DeleteFileSyncBlocks", {Text(key), Ranges(ranges)})) return 0;
    return real_->DeleteFileSyncBlocks(key, ranges);
  }
  int UpdateFileSyncBlock(const CStringW& key, const SyncedRange& range) override {
    if (!Pass("UpdateFileSyncBlock", {Text(key), Range(range)})) return 0;
    return real_->UpdateFileSyncBlock(key, range);
  }
  int QueryFileOfMessage(const CStringW& messageId, FileDBRecord_s* row) override {
    if (!Pass("QueryFileOfMessage", {Text(messageId), "_"})) return 0;
    return real_->QueryFileOfMessage(messageId, row);
  }
  int QueryFilesByWebFileID(const CStringW& webFileId, std::vector<FileDBRecord_s>* rows) override {
    if (!Pass("QueryFilesByWebFileID", {Text(webFileId), "_"})) return 0;
    return real_->QueryFilesByWebFileID(webFileId, rows);
  }
  int DeleteFilesByWebFileID(const CStringW& webFileId) override {
    if (!Pass("DeleteFilesByWebFileID", {Text(webFileId)})) return 0;
    return real_->DeleteFilesByWebFileID(webFileId);
  }
  // The set of types is not spelled out: session s from time 100 with a count of 20 gives
  // QueryFilesOfSession(s,_,100,20,_) whatever types were asked for.
  int QueryFilesOfSession(const CStringW& sessionId, const std::set<int32_t>& types, int64_t fromTime, int32_t count, std::vector<FileDBRecord_s>* rows) override {
    if (!Pass("QueryFilesOfSession", {Text(sessionId), "_", std::to_string(fromTime), std::to_string(count), "_"})) return 0;
    return real_->QueryFilesOfSession(sessionId, types, fromTime, count, rows);
  }
  int QueryFilesByType(int32_t type, std::vector<FileDBRecord_s>* rows) override {
    if (!Pass("QueryFilesByType", {std::to_string(type), "_"})) return 0;
    return real_->QueryFilesByType(type, rows);
  }
  int QuerySharesToSession(const CStringW& sessionId, const std::set<CStringW>& extensions, std::vector<WebFileInfo_s>* rows) override {
    if (!Pass("QuerySharesToSession", {Text(sessionId), "_", "_"})) return 0;
    return real_->QuerySharesToSession(sessionId, extensions, rows);
  }
  int QueryWebFile(const CStringW& webFileId, WebFileInfo_s* row) override {
    if (!Pass("QueryWebFile", {Text(webFileId), "_"})) return 0;
    return real_->QueryWebFile(webFileId, row);
  }
  int QueryWebFiles(const CStringW& webFileId, int32_t maxRows, std::vector<WebFileInfo_s>* rows) override {
    if (!Pass("QueryWebFiles", {Text(webFileId), std::to_string(maxRows), "_"})) return 0;
    return real_->QueryWebFiles(webFileId, maxRows, rows);
  }
  int QueryWebFilesByOwner(const CStringW& owner, std::vector<WebFileInfo_s>* rows) override {
    if (!Pass("QueryWebFilesByOwner", {Text(owner), "_"})) return 0;
    return real_->QueryWebFilesByOwner(owner, rows);
  }
  // The mask is logged as a decimal number, so a mask of 0x11 appears as 17 in the text a test
  // compares with.
  int QueryWebFilesByOwnerKind(const CStringW& owner, uint64_t kindMask, std::vector<WebFileInfo_s>* rows) override {
    if (!Pass("QueryWebFilesByOwnerKind", {Text(owner), std::to_string(kindMask), "_"})) return 0;
    return real_->QueryWebFilesByOwnerKind(owner, kindMask, rows);
  }
  int QueryAllSubscribeRequests(std::vector<SubscribeReqDBRecord_s>* rows) override {
    if (!Pass("QueryAllSubscribeRequests", {"_"})) return 0;
    return real_->QueryAllSubscribeRequests(rows);
  }
  int AddSubscribeRequest(const SubscribeReqDBRecord_s& row) override {
    if (!Pass("AddSubscribeRequest", {"_"})) return 0;
    return real_->AddSubscribeRequest(row);
  }
  int UpdateSubscribeRequest(const SubscribeReqDBRecord_s& row) override {
    if (!Pass("UpdateSubscribeRequest", {"_"})) return 0;
    return real_->UpdateSubscribeRequest(row);
  }
  int DeleteSubscribeRequest(int32_t requestId) override {
    if (!Pass("DeleteSubscribeRequest", {std::to_string(requestId)})) return 0;
    return real_->DeleteSubscribeRequest(requestId);
  }
  int MarkAllSubscribeRequests(int32_t status) override {
    if (!Pass("MarkAllSubscribeRequests", {std::to_string(status)})) return 0;
    return real_->MarkAllSubscribeRequests(status);
  }
  int QueryAllMessageSendInfos(std::vector<MessageSendInfo_s>* rows) override {
    if (!Pass("QueryAllMessageSendInfos", {"_"})) return 0;
    return real_->QueryAllMessageSendInfos(rows);
  }
  int AddMessageSendInfo(const MessageSendInfo_s& row) override {
    if (!Pass("AddMessageSendInfo", {"_"})) return 0;
    return real_->AddMessageSendInfo(row);
  }
  int DeleteMessageSendInfo(const CStringW& messageId) override {
    if (!Pass("DeleteMessageSendInfo", {Text(messageId)})) return 0;
    return real_->DeleteMessageSendInfo(messageId);
  }
  int UpdateMessageSendInfoTime(const CStringW& messageId, int64_t sendTime) override {
    if (!Pass("UpdateMessageSendInfoTime", {Text(messageId), std::to_string(sendTime)})) return 0;
    return real_->UpdateMessageSendInfoTime(messageId, sendTime);
  }
  // The batch form logs no ids, while DeleteMessageSendInfo names its one message. A test that
  // needs to know which messages went has to look in the real database.
  int DeleteMessageSendInfos(const std::vector<CStringW>& messageIds) override {
    if (!Pass("DeleteMessageSendInfos", {"_"})) return 0;
    return real_->DeleteMessageSendInfos(messageIds);
  }
  int QueryAllAtEvents(std::vector<AtEventDBRecord_s>* rows) override {
    if (!Pass("QueryAllAtEvents", {"_"})) return 0;
    return real_->QueryAllAtEvents(rows);
  }
  int AddAtEventRow(const AtEventDBRecord_s& row) override {
    if (!Pass("AddAtEventRow", {"_"})) return 0;
    return real_->AddAtEventRow(row);
  }
  int DeleteAtEventByAtMsgId(const CStringW& atMsgId) override {
    if (!Pass("DeleteAtEventByAtMsgId", {Text(atMsgId)})) return 0;
    return real_->DeleteAtEventByAtMsgId(atMsgId);
  }
  int DelAtEventBySessionId(const CStringW& sessionId) override {
    if (!Pass("DelAtEventBySessionId", {Text(sessionId)})) return 0;
    return real_->DelAtEventBySessionId(sessionId);
  }
  int DeleteAtEventsUpToTime(const CStringW& sessionId, int64_t time) override {
    if (!Pass("DeleteAtEventsUpToTime", {Text(sessionId), std::to_string(time)})) return 0;
    return real_->DeleteAtEventsUpToTime(sessionId, time);
  }
  int QueryHistoryBlocks(const CStringW& sessionId, std::vector<HistoryBlock_s>* blocks) override {
    if (!Pass("QueryHistoryBlocks", {Text(sessionId), "_"})) return 0;
    return real_->QueryHistoryBlocks(sessionId, blocks);
  }
  // Unlike the file-sync ranges, a history block is logged as an underscore, so the log shows the
  // session but not the borders of the block.
  int AddHistoryBlock(const CStringW& sessionId, const HistoryBlock_s& block) override {
    if (!Pass("AddHistoryBlock", {Text(sessionId), "_"})) return 0;
    return real_->AddHistoryBlock(sessionId, block);
  }
  int DeleteHistoryBlocks(const CStringW& sessionId, const std::vector<HistoryBlock_s>& blocks) override {
    if (!Pass("DeleteHistoryBlocks", {Text(sessionId), "_"})) return 0;
    return real_->DeleteHistoryBlocks(sessionId, blocks);
  }
  int UpdateHistoryBlock(const CStringW& sessionId, const HistoryBlock_s& block) override {
    if (!Pass("UpdateHistoryBlock", {Text(sessionId), "_"})) return 0;
    return real_->UpdateHistoryBlock(sessionId, block);
  }
  int QueryAllSearchItems(std::vector<SearchItem_s>* rows) override {
    if (!Pass("QueryAllSearchItems", {"_"})) return 0;
    return real_->QueryAllSearchItems(rows);
  }
  int QueryList(int32_t list, std::vector<CStringW>* items) override {
    if (!Pass("QueryList", {std::to_string(list), "_"})) return 0;
    return real_->QueryList(list, items);
  }
  int SetList(int32_t list, const std::vector<CStringW>& items) override {
    if (!Pass("SetList", {std::to_string(list), "_"})) return 0;
    return real_->SetList(list, items);
  }
  // The list is chosen by number and that number is logged, but the rule covers the operation for
  // all lists. With a rule of nth 2, adding to list 1 and then to list 2 fails the second call,
  // whichever list it is for.
  int AddToList(int32_t list, const CStringW& item) override {
    if (!Pass("AddToList", {std::to_string(list), Text(item)})) return 0;
    return real_->AddToList(list, item);
  }
  int RemoveFromList(int32_t list, const CStringW& item) override {
    if (!Pass("RemoveFromList", {std::to_string(list), Text(item)})) return 0;
    return real_->RemoveFromList(list, item);
  }
  int GetBlockAll(BlockAllSettings_s* out) override {
    if (!Pass("GetBlockAll", {"_"})) return 0;
    return real_->GetBlockAll(out);
  }
  int SetBlockAll(const BlockAllSettings_s& in) override {
    if (!Pass("SetBlockAll", {"_"})) return 0;
    return real_->SetBlockAll(in);
  }
  int GetSessionOptions(const CStringW& sessionId, int32_t* options) override {
    if (!Pass("GetSessionOptions", {Text(sessionId), "_"})) return 0;
    return real_->GetSessionOptions(sessionId, options);
  }
  int SetSessionOptions(const CStringW& sessionId, int32_t options) override {
    if (!Pass("SetSessionOptions", {Text(sessionId), std::to_string(options)})) return 0;
    return real_->SetSessionOptions(sessionId, options);
  }
  int QueryGroupOptionMap(std::map<CStringW, int32_t>* out) override {
    if (!Pass("QueryGroupOptionMap", {"_"})) return 0;
    return real_->QueryGroupOptionMap(out);
  }
  int GetGroupTime(const CStringW& groupId, int64_t* time) override {
    if (!Pass("GetGroupTime", {Text(groupId), "_"})) return 0;
    return real_->GetGroupTime(groupId, time);
  }
  int SetGroupTime(const CStringW& groupId, int64_t time) override {
    if (!Pass("SetGroupTime", {Text(groupId), std::to_string(time)})) return 0;
    return real_->SetGroupTime(groupId, time);
  }
  // A failure leaves the value untouched, so a caller that ignores the 0 goes on with what it had
  // put there before the call. Starting from a telling value brings such a caller to light.
  int GetIntValue(const CStringW& key, int32_t* value) override {
    if (!Pass("GetIntValue", {Text(key), "_"})) return 0;
    return real_->GetIntValue(key, value);
  }
  int SetIntValue(const CStringW& key, int32_t value) override {
    if (!Pass("SetIntValue", {Text(key), std::to_string(value)})) return 0;
    return real_->SetIntValue(key, value);
  }
  int GetInt64Value(const CStringW& key, int64_t* value) override {
    if (!Pass("GetInt64Value", {Text(key), "_"})) return 0;
    return real_->GetInt64Value(key, value);
  }
  int SetInt64Value(const CStringW& key, int64_t value) override {
    if (!Pass("SetInt64Value", {Text(key), std::to_string(value)})) return 0;
    return real_->SetInt64Value(key, value);
  }
  int GetStringByKey(const CStringW& key, CStringW* value) override {
    if (!Pass("GetStringByKey", {Text(key), "_"})) return 0;
    return real_->GetStringByKey(key, value);
  }
  int SetStringByKey(const CStringW& key, const CStringW& value) override {
    if (!Pass("SetStringByKey", {Text(key), Text(value)})) return 0;
    return real_->SetStringByKey(key, value);
  }
  int DeleteStringByKey(const CStringW& key) override {
    if (!Pass("DeleteStringByKey", {Text(key)})) return 0;
    return real_->DeleteStringByKey(key);
  }
  int GetAccountValue(const CStringW& myJid, int32_t* value) override {
    if (!Pass("GetAccountValue", {Text(myJid), "_"})) return 0;
    return real_->GetAccountValue(myJid, value);
  }
  int GetAccountValuePair(int32_t* a, int32_t* b) override {
    if (!Pass("GetAccountValuePair", {"_", "_"})) return 0;
    return real_->GetAccountValuePair(a, b);
  }
  int GetPresenceValue(int32_t* value) override {
    if (!Pass("GetPresenceValue", {"_"})) return 0;
    return real_->GetPresenceValue(value);
  }
  // The friendship data is logged as an underscore, the flag after it as a number, so jid j with
  // the flag set to 1 gives SaveContactCacheEntry(j,_,1).
  int SaveContactCacheEntry(const CStringW& jid, const FriendshipInfo_s& info, int32_t isNew) override {
    if (!Pass("SaveContactCacheEntry", {Text(jid), "_", std::to_string(isNew)})) return 0;
    return real_->SaveContactCacheEntry(jid, info, isNew);
  }
  int QueryContactCache(std::map<CStringW, FriendshipInfo_s>* out) override {
    if (!Pass("QueryContactCache", {"_"})) return 0;
    return real_->QueryContactCache(out);
  }
  int SaveTmpPresenceChange(const TmpPresenceChange_s& change) override {
    if (!Pass("SaveTmpPresenceChange", {"_"})) return 0;
    return real_->SaveTmpPresenceChange(change);
  }
  int LoadTmpPresence(TmpPresenceChange_s* out) override {
    if (!Pass("LoadTmpPresence", {"_"})) return 0;
    return real_->LoadTmpPresence(out);
  }
  int GetLoginResource(CStringW* resource) override {
    if (!Pass("GetLoginResource", {"_"})) return 0;
    return real_->GetLoginResource(resource);
  }
  int SetLoginResource(const CStringW& resource) override {
    if (!Pass("SetLoginResource", {Text(resource)})) return 0;
    return real_->SetLoginResource(resource);
  }
  int StoreSessionReadTime(const CStringW& sessionId, int64_t time) override {
    if (!Pass("StoreSessionReadTime", {Text(sessionId), std::to_string(time)})) return 0;
    return real_->StoreSessionReadTime(sessionId, time);
  }
  int QuerySessionReadTime(const CStringW& sessionId, int64_t* time) override {
    if (!Pass("QuerySessionReadTime", {Text(sessionId), "_"})) return 0;
    return real_->QuerySessionReadTime(sessionId, time);
  }
  int IdListA_Load(std::vector<CStringW>* ids) override {
    if (!Pass("IdListA_Load", {"_"})) return 0;
    return real_->IdListA_Load(ids);
  }
  int IdListB_Load(std::vector<CStringW>* ids) override {
    if (!Pass("IdListB_Load", {"_"})) return 0;
    return real_->IdListB_Load(ids);
  }
  // The add number is logged beside the id, so adding and removing are told apart in the log, but
  // both use the same rule and hook. The B list has its own operation names and therefore fails
  // independently.
  int IdListA_Set(const CStringW& id, int32_t add) override {
    if (!Pass("IdListA_Set", {Text(id), std::to_string(add)})) return 0;
    return real_->IdListA_Set(id, add);
  }
  int IdListB_Set(const CStringW& id, int32_t add) override {
    if (!Pass("IdListB_Set", {Text(id), std::to_string(add)})) return 0;
    return real_->IdListB_Set(id, add);
  }
  int IdListA_Clear() override {
    if (!Pass("IdListA_Clear", {})) return 0;
    return real_->IdListA_Clear();
  }
  int IdListB_Clear() override {
    if (!Pass("IdListB_Clear", {})) return 0;
    return real_->IdListB_Clear();
  }
  int SetGroupOption(const CStringW& groupId, int32_t options) override {
    if (!Pass("SetGroupOption", {Text(groupId), std::to_string(options)})) return 0;
    return real_->SetGroupOption(groupId, options);
  }
  int SaveSyncState(int32_t kind, int32_t state) override {
    if (!Pass("SaveSyncState", {std::to_string(kind), std::to_string(state)})) return 0;
    return real_->SaveSyncState(kind, state);
  }
  int GetSyncState(int32_t kind, int32_t* state) override {
    if (!Pass("GetSyncState", {std::to_string(kind), "_"})) return 0;
    return real_->GetSyncState(kind, state);
  }
  int ClearSavedSessions() override {
    if (!Pass("ClearSavedSessions", {})) return 0;
    return real_->ClearSavedSessions();
  }
  // The return value is the answer, so a failure looks like a 0 from the real database and can
  // send the caller down its path for chats not yet initialised.
  int GetRecentChatsInitialised() override {
    if (!Pass("GetRecentChatsInitialised", {})) return 0;
    return real_->GetRecentChatsInitialised();
  }
  int SetRecentChatsInitialised() override {
    if (!Pass("SetRecentChatsInitialised", {})) return 0;
    return real_->SetRecentChatsInitialised();
  }
  int GetMyNotesFlag(int32_t* flag) override {
    if (!Pass("GetMyNotesFlag", {"_"})) return 0;
    return real_->GetMyNotesFlag(flag);
  }
  int SetMyNotesFlag(int32_t flag) override {
    if (!Pass("SetMyNotesFlag", {std::to_string(flag)})) return 0;
    return real_->SetMyNotesFlag(flag);
  }
  int GetPendingChangesMark(int32_t* mark) override {
    if (!Pass("GetPendingChangesMark", {"_"})) return 0;
    return real_->GetPendingChangesMark(mark);
  }
  int SetPendingChangesMark(int32_t mark) override {
    if (!Pass("SetPendingChangesMark", {std::to_string(mark)})) return 0;
    return real_->SetPendingChangesMark(mark);
  }
  // Hands out the real store without going through Pass: the request is not logged, a rule or hook
  // under this name has no effect, and work done through the store bypasses this object
  // altogether. The sticker store below is treated the same way.
  IOrvaE2EStore* GetE2EStore() override { return real_->GetE2EStore(); }
  IOrvaStickerStore* GetStickerStore() override { return real_->GetStickerStore(); }
  // The three names are logged in parameter order, so a namespace put in the wrong place can be
  // seen in the log.
  int PS_QueryRows(const CStringW& storageNs, const CStringW& element, const CStringW& elementNs, std::vector<PSSyncRow_s>* rows) override {
    if (!Pass("PS_QueryRows", {Text(storageNs), Text(element), Text(elementNs), "_"})) return 0;
    return real_->PS_QueryRows(storageNs, element, elementNs, rows);
  }
  int PS_DeleteRows(const CStringW& storageNs, const CStringW& element, const CStringW& elementNs) override {
    if (!Pass("PS_DeleteRows", {Text(storageNs), Text(element), Text(elementNs)})) return 0;
    return real_->PS_DeleteRows(storageNs, element, elementNs);
  }
  int PS_InsertRow(const PSSyncRow_s& row) override {
    if (!Pass("PS_InsertRow", {"_"})) return 0;
    return real_->PS_InsertRow(row);
  }
  int PS_DeleteRow(const PSSyncRow_s& row) override {
    if (!Pass("PS_DeleteRow", {"_"})) return 0;
    return real_->PS_DeleteRow(row);
  }
  int PS_UpdateRow(const PSSyncRow_s& row) override {
    if (!Pass("PS_UpdateRow", {"_"})) return 0;
    return real_->PS_UpdateRow(row);
  }
  // A different operation from SaveSyncState above: the log text starts with the prefix, and
  // CallsOf compares from the first character, so neither turns up among the calls of the other.
  int PS_SaveSyncState(const CStringW& name1, const CStringW& name2, int32_t state) override {
    if (!Pass("PS_SaveSyncState", {Text(name1), Text(name2), std::to_string(state)})) return 0;
    return real_->PS_SaveSyncState(name1, name2, state);
  }
  int QueryAllCallHistory(std::vector<CallHistoryInfo>* rows) override {
    if (!Pass("QueryAllCallHistory", {"_"})) return 0;
    return real_->QueryAllCallHistory(rows);
  }
  int InsertCallHistory(const CallHistoryInfo& row) override {
    if (!Pass("InsertCallHistory", {"_"})) return 0;
    return real_->InsertCallHistory(row);
  }
  int DeleteCallHistory(const CallHistoryInfo& row) override {
    if (!Pass("DeleteCallHistory", {"_"})) return 0;
    return real_->DeleteCallHistory(row);
  }
  int UpdateCallHistory(const CallHistoryInfo& row) override {
    if (!Pass("UpdateCallHistory", {"_"})) return 0;
    return real_->UpdateCallHistory(row);
  }
  int QueryAllMarks(std::vector<MarkUnreadItem_s>* rows) override {
    if (!Pass("QueryAllMarks", {"_"})) return 0;
    return real_->QueryAllMarks(rows);
  }
  int DeleteAllMarks() override {
    if (!Pass("DeleteAllMarks", {})) return 0;
    return real_->DeleteAllMarks();
  }
  int InsertMark(const MarkUnreadItem_s& row) override {
    if (!Pass("InsertMark", {"_"})) return 0;
    return real_->InsertMark(row);
  }
  int DeleteMark(const MarkUnreadItem_s& row) override {
    if (!Pass("DeleteMark", {"_"})) return 0;
    return real_->DeleteMark(row);
  }
  int UpdateMark(const MarkUnreadItem_s& row) override {
    if (!Pass("UpdateMark", {"_"})) return 0;
    return real_->UpdateMark(row);
  }
  // The erase time is a text here, not a number, and is logged as it was given. Sessions and
  // callback are underscores, so the log shows the time and the own jid but not which sessions
  // were searched.
  int AsyncQueryOutdatedMessages(const std::vector<CStringW>& sessions, const CStringW& eraseTime, IAsyncReadMsgDataCallBack* cb, const CStringW& myJid, CStringW* requestId) override {
    if (!Pass("AsyncQueryOutdatedMessages", {"_", Text(eraseTime), "_", Text(myJid), "_"})) return 0;
    return real_->AsyncQueryOutdatedMessages(sessions, eraseTime, cb, myJid, requestId);
  }
  int DeleteMessagesBefore(const CStringW& sessionId, int64_t time) override {
    if (!Pass("DeleteMessagesBefore", {Text(sessionId), std::to_string(time)})) return 0;
    return real_->DeleteMessagesBefore(sessionId, time);
  }
  int DeleteFilesOfMessages(const std::vector<CStringW>& messageIds) override {
    if (!Pass("DeleteFilesOfMessages", {"_"})) return 0;
    return real_->DeleteFilesOfMessages(messageIds);
  }
  // Failing this undoes nothing: deletions forwarded earlier stay done in the real database. That
  // lets a test stop the work between the deletions and this last call.
  int FinishOutdatedDeletion() override {
    if (!Pass("FinishOutdatedDeletion", {})) return 0;
    return real_->FinishOutdatedDeletion();
  }
};

// The pointer is kept as it is and stays the caller's; only the Impl made here belongs to this
// object.
FailingMessengerDB::FailingMessengerDB(IOrvaMessengerDB* real) : impl_(std::make_unique<Impl>(real)) {}
// Defaulted here, after the definition of Impl, because deleting Impl needs its complete type.
FailingMessengerDB::~FailingMessengerDB() = default;

// The pointer to give to the code under test. It is the same at each call and belongs to this
// object, so it must not be deleted or used after this object has gone.
IOrvaMessengerDB* FailingMessengerDB::db() { return impl_.get(); }

void FailingMessengerDB::FailCall(const std::string& operation, int nth) {
  // Assigning replaces an earlier rule of the operation together with its remaining count. An nth
  // of 2 lets one call pass and fails the next, once; 0 or a negative number fails each call until
  // Reset or a new FailCall.
  impl_->failing_[operation] = nth <= 0 ? Impl::Rule{0, true} : Impl::Rule{nth, false};
}

void FailingMessengerDB::BeforeCall(const std::string& operation, std::function<void()> hook) {
  // Replaces the operation's earlier hook and stays for each later call until Reset. An empty
  // function does not take a hook away: it would be stored, and calling it throws
  // std::bad_function_call.
  impl_->hooks_[operation] = std::move(hook);
}

// Brings rules, hooks, log and failure count back to the start, so that a test can prepare its
// data first and then watch only what follows. The real database and its content are not touched,
// and the pointer from db() stays valid.
void FailingMessengerDB::Reset() {
  impl_->failing_.clear();
  impl_->hooks_.clear();
  impl_->calls_.clear();
  impl_->failed_ = 0;
}

// Refers to the live log, not to a copy: it grows with further calls and is emptied by Reset. Copy
// it to compare the state before and after a step.
const std::vector<std::string>& FailingMessengerDB::Calls() const { return impl_->calls_; }

// Returns copies in call order, so the result stays as it is when more calls follow. It is empty
// when the operation was not called since the last Reset, or when the name is misspelt.
std::vector<std::string> FailingMessengerDB::CallsOf(const std::string& operation) const {
  std::vector<std::string> out;
  // The bracket is part of the comparison so that a name does not match longer ones: asking for
  // DeleteMessage leaves out DeleteMessageFile and DeleteMessagesBefore, which begin with the same
  // letters.
  for (const std::string& call : impl_->calls_)
    if (call.compare(0, operation.size() + 1, operation + "(") == 0) out.push_back(call);
  return out;
}

// Lets a test make sure that the failure it ordered really took place. A 0 here after FailCall
// means that the operation was not called often enough, or that its name did not match.
int FailingMessengerDB::Failed() const { return impl_->failed_; }

}  // namespace ns_orva_messager::testing
