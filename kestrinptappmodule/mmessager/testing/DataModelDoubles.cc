/*
 * Stands in for what surrounds the data model: the session sink and the event distributors write
 * down the calls they get as colon-separated texts, some also running a hook or passing the event
 * on. The message loader is different, as it really queries the database it is given.
 * ScopedDatabaseMessageLoader installs a factory that puts such a loader among otherwise inert
 * ones; InitDB then supplies the database and the sink, QueryMessages starts a request, and
 * OnQueryMessages hands the matching answer to the sink. The newest loader is reachable through a
 * file-wide pointer, so a test can inspect an object owned elsewhere.
 */
#include "kestrinptappmodule/mmessager/testing/DataModelDoubles.h"

#include <memory>

#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "kestrinptappmodule/asyn_data/testing/AsynLoaderDoubles.h"
#include "platform/text/text.h"

namespace ns_orva_messager::testing {
namespace {

// Keeps non-ASCII text as UTF-8, so names in expected texts can be written out in full.
std::string N(const Jvt::CStringW& text) { return plat::text::wide_to_utf8(text.view()); }
std::string I(int64_t v) { return std::to_string(v); }
// A null session is recorded as "null" and not dereferenced, so a test can also check calls made
// without one.
std::string Sid(IOrvaChatSession* session) { return session ? N(session->GetSessionID()) : "null"; }

// Does not own the loader: the AsynLoaders_s that holds it does. Set when the factory runs and
// cleared by the loader's destructor, so it does not dangle.
DatabaseMessageLoader* g_loader = nullptr;
bool g_model_installed = false;

AsynLoaders_s MakeDatabaseLoaders() {
  AsynLoaders_s loaders = MakeInertAsynLoaders();
  auto loader = std::make_unique<DatabaseMessageLoader>();
  // The address has to be taken before the move below, which leaves the local pointer empty.
  g_loader = loader.get();
  loaders.messages = std::move(loader);
  return loaders;
}

}  // namespace

// Matches the whole name, alone or followed by ':'. So "SearchHistoryMessage" is found without
// arguments, and a name that is merely the beginning of a longer one does not pick up the longer
// one's calls.
std::vector<std::string> ChatSessionSinkDouble::Calls(const std::string& name) const {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    if (c == name || c.rfind(name + ":", 0) == 0) out.push_back(c);
  }
  return out;
}

void ChatSessionSinkDouble::SetCanUnstarChannel(int32_t flag) { Record("SetCanUnstarChannel:" + I(flag)); }
// Only the session and the message id go into the text. The answer is false, so the caller sees
// that nothing was resent.
bool ChatSessionSinkDouble::ResendPendingMessageForSession(IOrvaChatSession* s, const Jvt::CStringW& id,
                                                           const Jvt::CStringW&) {
  Record("ResendPendingMessageForSession:" + Sid(s) + ":" + N(id));
  return false;
}
bool ChatSessionSinkDouble::ResendGiphyMessageForSession(IOrvaChatSession* s, const Jvt::CStringW& id) {
  Record("ResendGiphyMessageForSession:" + Sid(s) + ":" + N(id));
  return false;
}
bool ChatSessionSinkDouble::ResendPendingE2EImageMessage(IOrvaChatSession* s, const Jvt::CStringW& id,
                                                         const Jvt::CStringW&, const ImagePreview_s&) {
  Record("ResendPendingE2EImageMessage:" + Sid(s) + ":" + N(id));
  return false;
}
int32_t ChatSessionSinkDouble::DownloadFileForMessageForSession(IOrvaChatSession* s, const Jvt::CStringW& id,
                                                                const Jvt::CStringW&) {
  Record("DownloadFileForMessageForSession:" + Sid(s) + ":" + N(id));
  return 0;
}
int32_t ChatSessionSinkDouble::ClearAllMessagesOfSession(IOrvaChatSession* s) {
  Record("ClearAllMessagesOfSession:" + Sid(s));
  return 0;
}
// The message pointer is left out of the text; tests can tell calls apart by session and revoke
// flag only.
int32_t ChatSessionSinkDouble::DeleteOneMessageOfSession(IOrvaChatSession* s, IOrvaMessage*, int32_t revoke) {
  Record("DeleteOneMessageOfSession:" + Sid(s) + ":" + I(revoke));
  return 0;
}
int32_t ChatSessionSinkDouble::SyncSessionToDB(IOrvaChatSession* s, int32_t lastChanged, int32_t unreadZero) {
  Record("SyncSessionToDB:" + Sid(s) + ":" + I(lastChanged) + ":" + I(unreadZero));
  return 1;
}
void ChatSessionSinkDouble::StoreSessionReadedTime(IOrvaChatSession* s, int32_t a, int32_t b) {
  Record("StoreSessionReadedTime:" + Sid(s) + ":" + I(a) + ":" + I(b));
}
// Records the number of messages, not which ones. A list holding one message therefore gives the
// same text as the overload for a single message.
int32_t ChatSessionSinkDouble::MessagesNeedCheckAutoDownload(const std::vector<IOrvaMessage*>& m) {
  Record("MessagesNeedCheckAutoDownload:" + I(static_cast<int64_t>(m.size())));
  return 0;
}
int32_t ChatSessionSinkDouble::MessagesNeedCheckAutoDownload(IOrvaMessage*) {
  Record("MessagesNeedCheckAutoDownload:1");
  return 0;
}
int32_t ChatSessionSinkDouble::NotifySessionActivity(IOrvaChatSession* s, int32_t v) {
  Record("NotifySessionActivity:" + Sid(s) + ":" + I(v));
  return 0;
}
void ChatSessionSinkDouble::RelaySessionEvent(int32_t a, int32_t b, int32_t c) {
  Record("RelaySessionEvent:" + I(a) + ":" + I(b) + ":" + I(c));
}
// Leaves no text and does not touch the output; the caller gets 0.
int32_t ChatSessionSinkDouble::GetXmppBoundText(Jvt::CStringW&) { return 0; }
int32_t ChatSessionSinkDouble::NotifyMessageSetAsReaded(const Jvt::CStringW& sessionId,
                                                        const Jvt::CStringW& serverTime) {
  Record("NotifyMessageSetAsReaded:" + N(sessionId) + ":" + N(serverTime));
  return 1;
}
// The number of fields varies with the times: session s1 with times 100 and 200 and a previous
// count of 3 gives "NotifyResetUnreadCount:s1:100:200:3", and without times
// "NotifyResetUnreadCount:s1:3". The previous count is the last field either way.
int32_t ChatSessionSinkDouble::NotifyResetUnreadCount(const Jvt::CStringW& sessionId,
                                                      const std::vector<Jvt::CStringW>& times, int32_t previous) {
  std::string line = "NotifyResetUnreadCount:" + N(sessionId);
  for (const Jvt::CStringW& t : times) line += ":" + N(t);
  Record(line + ":" + I(previous));
  return 1;
}
int32_t ChatSessionSinkDouble::DoRevokeMessage(const Jvt::CStringW& s, const Jvt::CStringW& g, int32_t f) {
  Record("DoRevokeMessage:" + N(s) + ":" + N(g) + ":" + I(f));
  return 0;
}
int32_t ChatSessionSinkDouble::DoSendAddonCommand(const Jvt::CStringW& s, const Jvt::CStringW& c, int32_t a,
                                                  int32_t b, int32_t f) {
  Record("DoSendAddonCommand:" + N(s) + ":" + N(c) + ":" + I(a) + ":" + I(b) + ":" + I(f));
  return 0;
}
int32_t ChatSessionSinkDouble::NotifySessionAsActive(const Jvt::CStringW& sessionId) {
  Record("NotifySessionAsActive:" + N(sessionId));
  // The test chooses this answer, to steer the caller down either path.
  return notifySessionAsActiveAnswer;
}
int32_t ChatSessionSinkDouble::E2Ev2_TryDecodeMessageLocalOnly(const std::vector<IOrvaMessage*>& m, int32_t flag) {
  Record("E2Ev2_TryDecodeMessageLocalOnly:" + I(static_cast<int64_t>(m.size())) + ":" + I(flag));
  return 0;
}
int32_t ChatSessionSinkDouble::OnHistorySyncRequestFinished(HistorySyncParam_s*) {
  Record("OnHistorySyncRequestFinished");
  return 0;
}
int32_t ChatSessionSinkDouble::DoEditMessage(const Jvt::CStringW& s, const EditMessageRequest_s& r) {
  // An empty new body adds no field, so the text then ends with the message id and has no trailing
  // colon.
  Record("DoEditMessage:" + N(s) + ":" + N(r.messageId) + (r.newBody.IsEmpty() ? "" : ":" + N(r.newBody)));
  return 0;
}
// Reports that nothing was found and leaves the output text as it was.
bool ChatSessionSinkDouble::SearchMarkUnreadMessageCtx(const Jvt::CStringW& s, int64_t t, int32_t k, int32_t m,
                                                       Jvt::CStringW&) {
  Record("SearchMarkUnreadMessageCtx:" + N(s) + ":" + I(t) + ":" + I(k) + ":" + I(m));
  return false;
}
// The text carries no parameters; they are kept in historyQueries. Both are written before the
// hook runs, so a hook can already look at its own query there. Without a hook the result is 0 and
// outId is left unchanged.
int32_t ChatSessionSinkDouble::SearchHistoryMessage(Jvt::CStringW& outId, const XMSFetchParam_s& param) {
  Record("SearchHistoryMessage");
  historyQueries.push_back(param);
  return onSearchHistory ? onSearchHistory(outId, param) : 0;
}
void ChatSessionSinkDouble::ChatSessionSink_Slot32() { Record("ChatSessionSink_Slot32"); }
int32_t ChatSessionSinkDouble::OnHistorySyncRequestCanceled(const Jvt::CStringW& id) {
  Record("OnHistorySyncRequestCanceled:" + N(id));
  return 0;
}
void ChatSessionSinkDouble::ForwardToOptionalMember(int32_t v) { Record("ForwardToOptionalMember:" + I(v)); }
int32_t ChatSessionSinkDouble::ChatSessionSink_Slot35() { return 0; }
int32_t ChatSessionSinkDouble::InitReadedTimeAndUnreadCount(IOrvaChatSession* s) {
  Record("InitReadedTimeAndUnreadCount:" + Sid(s));
  return 0;
}
// Clears the output, so a value left over in the caller's string cannot pass for an answer. No
// text is written.
void ChatSessionSinkDouble::ChatSessionSink_Slot37(Jvt::CStringW& out, const Jvt::CStringA&) { out.Empty(); }

void ChatSessionSinkDouble::NotifyMessagesLoaded() {
  ++messagesLoaded;
  Record("NotifyMessagesLoaded");
}
void ChatSessionSinkDouble::OnSessionMessagesReleased(const Jvt::CStringW& sessionId) {
  Record("OnSessionMessagesReleased:" + N(sessionId));
}
void ChatSessionSinkDouble::OnSessionReadedTimeNotify(IOrvaChatSession* s, int64_t readTime) {
  Record("OnSessionReadedTimeNotify:" + Sid(s) + ":" + I(readTime));
}
void ChatSessionSinkDouble::NotifyStarMessagesChanged() { Record("NotifyStarMessagesChanged"); }
int32_t ChatSessionSinkDouble::SendValueToPeer(IOrvaChatSession* s, int32_t value) {
  Record("SendValueToPeer:" + Sid(s) + ":" + I(value));
  return 0;
}
// The hook receives the caller's pointer and may fill in the time. Without a hook nothing is
// written through it and the result is 0, just as GetHistorySyncTime does.
int32_t ChatSessionSinkDouble::CheckHistorySyncTime(const Jvt::CStringW& s, int64_t* time) {
  Record("CheckHistorySyncTime:" + N(s));
  return onCheckHistorySyncTime ? onCheckHistorySyncTime(s, time) : 0;
}
int32_t ChatSessionSinkDouble::GetHistorySyncTime(const Jvt::CStringW& s, int64_t*) {
  Record("GetHistorySyncTime:" + N(s));
  return 0;
}
void ChatSessionSinkDouble::NotifyBuddyJIDUpgraded(const Jvt::CStringW& number, const Jvt::CStringW& oldJid,
                                                   const Jvt::CStringW& newJid) {
  Record("NotifyBuddyJIDUpgraded:" + N(number) + ":" + N(oldJid) + ":" + N(newJid));
  // Runs after the text is written, so anything the hook sets off is recorded behind this call.
  if (onJidUpgraded) onJidUpgraded();
}

// These texts use short words in place of the method names: "friends", "company" for a shared
// group contact, "member" for a shared MUC, "messages" and "requests". Jid, operation and counts
// follow in argument order.
void MsgEventDistributorDouble::OnUserBeFriends(const Jvt::CStringW& j, int32_t op) {
  events.push_back("friends:" + N(j) + ":" + I(op));
}
void MsgEventDistributorDouble::OnUserBeSharedGroupContact(const Jvt::CStringW& j, int32_t op) {
  events.push_back("company:" + N(j) + ":" + I(op));
}
void MsgEventDistributorDouble::OnUserSharedMUCChanged(const Jvt::CStringW& j, int32_t op) {
  events.push_back("member:" + N(j) + ":" + I(op));
}
void MsgEventDistributorDouble::IncUserMessageCount(const Jvt::CStringW& j, int32_t r, int32_t m) {
  events.push_back("messages:" + N(j) + ":" + I(r) + ":" + I(m));
}
void MsgEventDistributorDouble::IncUserRequestCount(const Jvt::CStringW& j, int32_t t) {
  events.push_back("requests:" + N(j) + ":" + I(t));
}

// The file events share one pattern: write the text first, then pass the event on if forward is
// set. Events caused by the receiver thus come later in the list. With forward null the event is
// only recorded. The row itself is not in the text, whereas events that carry an id show it.
void FileEventDistributorDouble::OnFileAdded(const orva_data::FileDBRecord_s& row) {
  events.push_back("file added");
  if (forward) forward->OnFileAdded(row);
}
void FileEventDistributorDouble::OnFileUpdated(const orva_data::FileDBRecord_s& row) {
  events.push_back("file updated");
  if (forward) forward->OnFileUpdated(row);
}
void FileEventDistributorDouble::OnFileDeleted(const orva_data::FileDBRecord_s& row) {
  events.push_back("file deleted");
  if (forward) forward->OnFileDeleted(row);
}
void FileEventDistributorDouble::OnWebFilesDeleted(const Jvt::CStringW& id) {
  events.push_back("web files deleted:" + N(id));
  if (forward) forward->OnWebFilesDeleted(id);
}
void FileEventDistributorDouble::OnWebFileAdded(const orva_data::WebFileInfo_s& row) {
  events.push_back("web file added");
  if (forward) forward->OnWebFileAdded(row);
}
void FileEventDistributorDouble::OnWebFileUpdated(const orva_data::WebFileInfo_s& row) {
  events.push_back("web file updated");
  if (forward) forward->OnWebFileUpdated(row);
}
void FileEventDistributorDouble::OnFileWiped(const Jvt::CStringW& id) {
  events.push_back("file wiped:" + N(id));
  if (forward) forward->OnFileWiped(id);
}
void FileEventDistributorDouble::OnDownloadInfoChanged(const Jvt::CStringW& id) {
  events.push_back("download info changed:" + N(id));
  if (forward) forward->OnDownloadInfoChanged(id);
}
void FileEventDistributorDouble::OnShareInfoChanged(const Jvt::CStringW& id) {
  events.push_back("share info changed:" + N(id));
  if (forward) forward->OnShareInfoChanged(id);
}
// Neither keeps nor deletes the detached object; the pointer is only handed on. The same goes for
// the download info below.
void FileEventDistributorDouble::OnShareInfoDetached(COrvaFileShareInfo* info) {
  events.push_back("share info detached");
  if (forward) forward->OnShareInfoDetached(info);
}
void FileEventDistributorDouble::OnDownloadInfoDetached(COrvaFileDownloadInfo* info) {
  events.push_back("download info detached");
  if (forward) forward->OnDownloadInfoDetached(info);
}

int32_t NotificationSettingsDouble::TestSessionSetting(const Jvt::CStringW& sessionId) {
  auto it = sessionSettings.find(sessionId);
  // A session the test has not listed answers 1, so only the exceptions need an entry.
  return it == sessionSettings.end() ? 1 : it->second;
}

DatabaseMessageLoader::~DatabaseMessageLoader() {
  // A second loader may have been made before the first one is destroyed. The check keeps the
  // older one's end from clearing the pointer to the newer one.
  if (g_loader == this) g_loader = nullptr;
}

// Has to come before the first query: until both pointers are set, QueryMessages returns 0. The
// destructor frees neither of them.
void DatabaseMessageLoader::InitDB(orva_data::IOrvaMessengerDB* d, IOrvaMessageContainer* s) {
  db = d;
  sink = s;
}

// Passes the session and message pairs on to the database with this loader as the receiver of the
// answer. Returns 1 with the request id, or 0 with requestId unchanged when there is no database
// or sink or the database refuses.
int32_t DatabaseMessageLoader::QueryMessages(const std::vector<SessionLastMessage_s>& pairs, Jvt::CStringW& requestId) {
  // Noted before the checks, so refused queries count here too.
  queries.push_back(pairs);
  if (!db || !sink) return 0;
  std::vector<orva_data::WideStringPair_s> keys;
  keys.reserve(pairs.size());
  for (const SessionLastMessage_s& p : pairs) keys.push_back({p.sessionId, p.lastMessageId});
  Jvt::CStringW request;
  if (db->AsyncQueryMessages(keys, this, &request) == 0) return 0;
  // Only one request is remembered. A newer query replaces the id, and the answer to the older one
  // is then ignored. The id is known only once AsyncQueryMessages has returned, so the answer must
  // arrive after that.
  pendingRequest = request;
  requestId = request;
  return 1;
}

int32_t DatabaseMessageLoader::QueryMessagesForLocalSearchMigrate(const std::vector<Jvt::CStringW>&,
                                                                  Jvt::CStringW&) {
  return 0;
}

// Forgets the request without cancelling it in the database: a late answer then fails the first
// check in OnQueryMessages. The recorded queries and the answer count remain.
void DatabaseMessageLoader::Reset() { pendingRequest.Empty(); }

int DatabaseMessageLoader::OnQueryMessages(const Jvt::CStringW& requestId, int,
                                           orva_data::MessageSessionResult* result) {
  // The empty check comes first because after a reset, or before any query, an empty request id
  // would otherwise equal the empty pending id.
  if (pendingRequest.IsEmpty() || requestId != pendingRequest || !sink) return 0;
  // Cleared before the sink is called, so a query the sink starts from within its callback keeps
  // its new id. It also makes a second delivery of the same answer go ignored.
  pendingRequest.Empty();
  ++answers;
  std::map<Jvt::CStringW, std::vector<orva_data::MessageDBRecordEx_s>> rows;
  // A null result still reaches the sink, as an empty map, so the sink learns that its request has
  // ended.
  if (result) {
    for (auto& [sessionId, messages] : *result) {
      // Creates the entry even for a session without messages, so the sink gets an empty list for
      // it and not a missing session. The message ids used as keys are dropped; the rows keep the
      // order of the result.
      auto& list = rows[sessionId];
      for (auto& [id, row] : messages) list.push_back(row);
    }
  }
  sink->OnAsynQueryMessage(rows);
  return 1;
}

ScopedDatabaseMessageLoader::ScopedDatabaseMessageLoader() {
  g_model_installed = true;
  // The earlier factory is kept for the destructor to put back, so nested scopes must end in
  // reverse order. Only loaders made after this point are of the database kind.
  previous_ = SetAsynLoaderFactory(&MakeDatabaseLoaders);
}

ScopedDatabaseMessageLoader::~ScopedDatabaseMessageLoader() {
  // Affects loaders made from now on; one already made lives on until its owner destroys it.
  SetAsynLoaderFactory(previous_);
  g_model_installed = false;
}

// Null until the factory has run, and again once the newest loader is gone, so fetch it after the
// data model has made its loaders and do not keep it longer than they live.
DatabaseMessageLoader* ScopedDatabaseMessageLoader::loader() const { return g_loader; }

}  // namespace ns_orva_messager::testing
