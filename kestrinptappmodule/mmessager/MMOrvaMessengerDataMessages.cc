// The message cache of the data model: every message in memory, by session and id, written
// through to the database; the rows of messages both ways.
#include <memory>

#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/services.h"

namespace ns_orva_messager {
namespace {

// Stored states that cannot go on after a restart: a message being sent has failed, one
// waiting for or holding a key is simply received.
int32_t StateAfterLoad(int32_t stored) {
  // The mapped state lives in the cached object only. The stored row keeps its old value until the
  // message is written again.
  if (stored == 1) return 4;
  if (stored == 11 || stored == 13) return 3;
  return stored;
}

std::vector<Jvt::CStringW> SplitAtList(const Jvt::CStringW& text) {
  std::vector<Jvt::CStringW> items;
  std::wstring_view rest = text.view();
  while (!rest.empty()) {
    const size_t end = rest.find(L';');
    // When no ";" is left, end is npos and substr takes the whole rest, so a last item without a
    // separator is kept.
    const std::wstring_view item = rest.substr(0, end);
    if (!item.empty()) items.emplace_back(Jvt::CStringW(std::wstring(item)));
    // Needed before the next line: npos + 1 wraps to 0, remove_prefix would then remove nothing
    // and the loop would not end.
    if (end == std::wstring_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return items;
}

// Writes a ";" after each item, the last one included: {a, b} becomes "a;b;". SplitAtList reads
// that back as {a, b} because it drops empty items. An item that itself contains ";" would come
// back as two.
Jvt::CStringW JoinAtList(const std::vector<Jvt::CStringW>& items) {
  Jvt::CStringW text;
  for (const Jvt::CStringW& item : items) {
    text += item;
    text += L";";
  }
  return text;
}

// The group comes first, then the stored session id, and the other side's JID is the fallback for
// rows that have neither. The database queries below compare this with the session asked for, so a
// change in the order changes which rows they accept.
Jvt::CStringW SessionIdOfRow(const orva_data::MessageDBRecordEx_s& row) {
  if (!row.groupJid.IsEmpty()) return row.groupJid;
  if (!row.sessionId.IsEmpty()) return row.sessionId;
  return row.peerJid;
}

}  // namespace

SessionMessageMap* COrvaMessengerData::GetSessionMessageMap(const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return nullptr;
  // A reference into the cache, so the assignment below stores the new map there. The cache owns
  // these maps through plain pointers, and ClearAllMessages deletes them.
  SessionMessageMap*& messages = m_messageCache[sessionId];
  if (!messages) messages = new SessionMessageMap;
  return messages;
}

IOrvaMessage* COrvaMessengerData::GetMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  // This lookup has a side effect: for a session not yet cached it leaves an empty map behind.
  // FindMessage does the same search without adding anything.
  SessionMessageMap* messages = GetSessionMessageMap(sessionId);
  if (!messages || messageId.IsEmpty()) return nullptr;
  auto it = messages->find(messageId);
  return it == messages->end() ? nullptr : it->second;
}

IOrvaMessage* COrvaMessengerData::FindMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return nullptr;
  auto it = m_messageCache.find(sessionId);
  if (it == m_messageCache.end() || !it->second) return nullptr;
  auto found = it->second->find(messageId);
  return found == it->second->end() ? nullptr : found->second;
}

IOrvaMessage* COrvaMessengerData::FindMessageByServerTime(const Jvt::CStringW& sessionId, int64_t serverTime) {
  if (sessionId.IsEmpty()) return nullptr;
  auto it = m_messageCache.find(sessionId);
  if (it == m_messageCache.end() || !it->second) return nullptr;
  // The map is ordered by message id, not by time, so this is a walk over the session's cached
  // messages. If several have the same server time, the first by id is returned.
  for (auto& [id, message] : *it->second) {
    if (message && message->GetServerTime() == serverTime) return message;
  }
  return nullptr;
}

bool COrvaMessengerData::IsMessageExists(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return false;
  if (FindMessage(sessionId, messageId)) return true;
  if (!m_pMsgData) return false;
  orva_data::MessageDBRecordEx_s row;
  // The stored row is looked up by message id alone and its session is not compared, unlike in
  // QueryMessageByXMPPGuid. Nothing is loaded into the cache by this test.
  return m_pMsgData->QueryMessageByGuid(messageId, &row) != 0 && !row.messageId.IsEmpty();
}

void COrvaMessengerData::SaveMessage(IOrvaMessage* message) {
  if (message) UpdateMessage(message, 0);
}

void COrvaMessengerData::UpdateFileOfMessage(IOrvaFile* file) {
  if (file) UpdateFile(file);
}

IOrvaMessage* COrvaMessengerData::FindSessionMessage(const Jvt::CStringW& sessionId,
                                                     const Jvt::CStringW& messageId) {
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return nullptr;
  if (IOrvaMessage* cached = FindMessage(sessionId, messageId)) return cached;
  // A hit here puts the message into the cache. The returned pointer therefore belongs to the
  // cache, and the caller must not free it.
  return QueryMessageByXMPPGuid(sessionId, messageId);
}

// A row read from the database joins the cache, and the send-info table when it needs one.
static void AddLoadedMessage(COrvaMessengerData* model, SessionMessageMap* messages, COrvaMessage* message) {
  (*messages)[message->GetMessageID()] = message;
  if (model->NeedsMessageSendInfo(message)) {
    model->AddMessageSendInfo(message->GetMessageID(), message->GetSessionID(), 0,
                              message->GetMessageTime().ToInternalValue());
  }
}

// One stored message of a session made into a cached message (null when it cannot be).
static COrvaMessage* CacheStoredRow(COrvaMessengerData* model, const orva_data::MessageDBRecordEx_s& row,
                                    const Jvt::CStringW& sessionId) {
  // The new message has no owner until it is in the map, so the failure path has to free it. Both
  // callers have checked that the row belongs to sessionId, so the message is filed under its own
  // session.
  COrvaMessage* message = model->ImpDataToMessage(row, 1);
  SessionMessageMap* messages = model->GetSessionMessageMap(sessionId);
  if (!message || !messages) {
    COrvaMessage::DeleteObject(message);
    return nullptr;
  }
  AddLoadedMessage(model, messages, message);
  return message;
}

IOrvaMessage* COrvaMessengerData::QueryMessageByServerTime(const Jvt::CStringW& sessionId, int64_t serverTime,
                                                           int32_t load) {
  if (IOrvaMessage* cached = FindMessageByServerTime(sessionId, serverTime)) return cached;
  // With load 0 only the cache is asked, and a message that is merely stored gives null.
  if (!load || !m_pMsgData || sessionId.IsEmpty()) return nullptr;
  orva_data::MessageDBRecordEx_s row;
  if (m_pMsgData->QueryMessageByServerTime(sessionId, Jvt::Int64ToStringW(serverTime), &row) == 0) return nullptr;
  if (SessionIdOfRow(row) != sessionId) return nullptr;
  return CacheStoredRow(this, row, sessionId);
}

IOrvaMessage* COrvaMessengerData::QueryMessageByXMPPGuid(const Jvt::CStringW& sessionId, const Jvt::CStringW& guid) {
  if (sessionId.IsEmpty() || guid.IsEmpty()) return nullptr;
  if (IOrvaMessage* cached = FindMessage(sessionId, guid)) return cached;
  orva_data::MessageDBRecordEx_s row;
  // A message of another session under the same id is not this session's message.
  if (!m_pMsgData || m_pMsgData->QueryMessageByGuid(guid, &row) == 0 || SessionIdOfRow(row) != sessionId) {
    JVT_LOG(1) << "[COrvaMessengerData::QueryMessageByXMPPGuid] query message for session: " << sessionId
               << " , xmpp id: " << guid << " failed.";
    return nullptr;
  }
  return CacheStoredRow(this, row, sessionId);
}

// The ids are copied first: a caller may pass the message's own id (or the cache's key), which
// the deletion below frees before the send info and the row are deleted by it.
int32_t COrvaMessengerData::DeleteMessage(const Jvt::CStringW& sessionIdArg, const Jvt::CStringW& messageIdArg) {
  const Jvt::CStringW sessionId(sessionIdArg);
  const Jvt::CStringW messageId(messageIdArg);
  if (messageId.IsEmpty()) return 0;
  if (auto it = m_messageCache.find(sessionId); it != m_messageCache.end() && it->second) {
    if (auto found = it->second->find(messageId); found != it->second->end()) {
      // The file is asked for while the message still exists, and the map entry is erased last,
      // since found is used up to that point.
      if (found->second && found->second->PeekFile()) DeleteFileByMessageID(messageId);
      COrvaMessage::DeleteObject(found->second);
      it->second->erase(found);
    }
  }
  DeleteMessageSendInfo(messageId);
  if (!m_pMsgData) return 0;
  // The row is deleted also when the message was not cached. The result is that of the database,
  // so 0 means that no row was deleted or that there is no database, even if a cached copy has
  // just been removed.
  const int result = m_pMsgData->DeleteMessage(messageId);
  if (result == 0) JVT_LOG(1) << "[COrvaMessengerData::DeleteMessage] delete message from DB failed.";
  return result;
}

// A message that is not cached (an end-to-end acknowledgement of an old message) takes its new
// state in its stored row only.
int32_t COrvaMessengerData::PassThroughMessageOption(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                                     int32_t state) {
  if (!m_pMsgData || messageId.IsEmpty()) return 0;
  (void)sessionId;  // message ids are unique across sessions
  return m_pMsgData->SetMessageState(messageId, state);
}

int32_t COrvaMessengerData::RemoveMessageFromCache(const Jvt::CStringW& sessionIdArg,
                                                   const Jvt::CStringW& messageIdArg) {
  const Jvt::CStringW sessionId(sessionIdArg);  // copied as in DeleteMessage
  const Jvt::CStringW messageId(messageIdArg);
  // The same steps as in DeleteMessage, but the message row is not deleted, so a later query can
  // load the message again. Pointers to the cached object are invalid afterwards. The return value
  // is 0 in all cases and says nothing about whether a message was found.
  if (auto it = m_messageCache.find(sessionId); it != m_messageCache.end() && it->second) {
    if (auto found = it->second->find(messageId); found != it->second->end()) {
      if (found->second && found->second->PeekFile()) RemoveFileOfMessage(messageId);
      COrvaMessage::DeleteObject(found->second);
      it->second->erase(found);
    }
  }
  DeleteMessageSendInfo(messageId);
  return 0;
}

bool COrvaMessengerData::QueryMessages(const Jvt::CStringW& sessionId, std::vector<Jvt::CStringW>& outIds,
                                       int64_t startTime, int32_t count) {
  if (!m_pMsgData) return false;
  std::vector<orva_data::MessageDBRecordEx_s> rows;
  if (m_pMsgData->QueryMessages(sessionId, &rows, startTime, count) == 0) return false;
  SessionMessageMap* messages = GetSessionMessageMap(sessionId);
  if (!messages) return false;
  std::vector<IOrvaMessage*> toDecode;
  for (const auto& row : rows) {
    if (row.messageId.IsEmpty()) continue;
    // A cached message takes precedence over its row, since other code may hold a pointer to the
    // object. Its id is still reported, so outIds follows the order of the rows whether or not
    // they were cached before.
    if (messages->count(row.messageId) != 0) {
      outIds.push_back(row.messageId);
      continue;
    }
    COrvaMessage* message = ImpDataToMessage(row, 1);
    if (!message) continue;
    AddLoadedMessage(this, messages, message);
    outIds.push_back(row.messageId);
    // Rows stored in state 11 or 13 also arrive here as 3, because ImpDataToMessage has passed
    // them through StateAfterLoad. They are thus tried again along with those stored as 3.
    if (message->IsE2EV2Message() && message->GetMessageState() == 3) toDecode.push_back(message);
  }
  // Called once after the loop, when all the messages are in the cache and can be found there by
  // the code that decodes them.
  if (!toDecode.empty() && m_pSink) m_pSink->E2Ev2_TryDecodeMessageLocalOnly(toDecode, 0);
  return true;
}

void COrvaMessengerData::OnAsynQueryMessage(
    const std::map<Jvt::CStringW, std::vector<orva_data::MessageDBRecordEx_s>>& rows) {
  JVT_LOG(1) << "[COrvaMessengerData::OnAsynQueryMessage]";
  // Read before the loop because the flag is set while the first message is handled. Testing the
  // member itself inside the loop would give send info to that message at most and pass over the
  // rest of this batch.
  const bool scannedBefore = m_sendInfosScanned != 0;
  for (const auto& [sessionId, sessionRows] : rows) {
    for (const auto& row : sessionRows) {
      if (row.messageId.IsEmpty()) continue;
      COrvaMessage* message = ImpDataToMessage(row, 1);
      if (!message) continue;
      // The session is taken from the message and not from the key of the outer map.
      SessionMessageMap* messages = GetSessionMessageMap(message->GetSessionID());
      // The object already cached is kept and the one just built from the row is freed, as nothing
      // else owns it.
      if (!messages || messages->count(message->GetMessageID()) != 0) {
        COrvaMessage::DeleteObject(message);
        continue;
      }
      (*messages)[message->GetMessageID()] = message;
      if (!scannedBefore && EnsureMessageSendInfosParsed()) {
        m_sendInfosScanned = 1;
        if (NeedsMessageSendInfo(message)) {
          AddMessageSendInfo(message->GetMessageID(), message->GetSessionID(), 0,
                             message->GetMessageTime().ToInternalValue());
        }
      }
    }
  }
  // One notification for the whole batch, sent after the last row so that listeners find all of
  // the messages in the cache.
  if (IOrvaMessengerDataEvents* events = MessengerDataEventsOf(m_pSink)) events->NotifyMessagesLoaded();
}

COrvaMessage* COrvaMessengerData::MakeMessage(int32_t& outCreated, const Jvt::CStringW& sessionId,
                                              int32_t& outIsGroup) {
  COrvaMessage* message = NewSessionMessage(outCreated, sessionId, outIsGroup);
  // Gives a message made here its new id. ImpDataToMessage calls NewSessionMessage directly
  // instead and takes the id from the row.
  if (message) message->m_messageId = Jvt::JvtGUID().GetStr();
  return message;
}

COrvaMessage* COrvaMessengerData::NewSessionMessage(int32_t& outCreated, const Jvt::CStringW& sessionId,
                                                    int32_t& outIsGroup) {
  if (sessionId.IsEmpty()) return nullptr;
  // Creates the session when it is missing, and outCreated reports that. Loading a stored row can
  // therefore add a session to the model. If there is no session, outIsGroup keeps the value the
  // caller gave it.
  COrvaChatSession* session = GetOrCreateSession(outCreated, sessionId);
  if (!session) {
    JVT_LOG(1) << "[COrvaMessengerData::MakeMessage] return Fail. Cannot get session object.:" << sessionId;
    return nullptr;
  }
  outIsGroup = session->IsGroup() ? 1 : 0;
  // The object belongs to the caller until it is put into the cache, and its id is still empty at
  // this point.
  return new COrvaMessage(sessionId, session, nullptr);
}

bool COrvaMessengerData::AddMessage(COrvaMessage* message, int32_t& outSessionChanged, int32_t addToSession) {
  if (!message) return false;
  const Jvt::CStringW sessionId = message->GetSessionID();
  // A second message under the same id is refused, not replaced; ReplaceMessage is there for that.
  // When AddMessage returns false it has not put the object into the cache.
  if (FindMessage(sessionId, message->GetMessageID())) {
    JVT_LOG(1) << "[COrvaMessengerData::AddMessage] session " << sessionId << ", id " << message->GetMessageID()
               << " already in cache";
    return false;
  }
  const int64_t serverTime = message->GetServerTime();
  // A server time of 0 means that there is none yet, so such a message passes, and so do my own
  // notes whatever their age. With a boundary of 5000, a message of time 4000 is refused and one
  // of 5000 is accepted.
  if (!message->IsMyNote() && serverTime != 0 && serverTime < m_outdatedBoundary) {
    JVT_LOG(1) << "[COrvaMessengerData::AddMessage] message is outdated session: " << sessionId
               << " , xmpp id: " << message->GetMessageID();
    return false;
  }
  // Has to come before the export and the insertion, as both the row and the cache key take the id
  // from the message.
  if (message->m_messageId.IsEmpty()) message->m_messageId = Jvt::JvtGUID().GetStr();
  orva_data::MessageDBRecordEx_s row;
  SessionMessageMap* messages = GetSessionMessageMap(sessionId);
  // An empty session id gives no map, so such a message is refused before anything is written.
  if (!messages || !ExportMessageToRow(message, row)) return false;
  if (m_pMsgData) m_pMsgData->AddMessage(row);
  (*messages)[message->GetMessageID()] = message;

  if (addToSession) {
    int32_t created = 0;
    if (COrvaChatSession* session = GetOrCreateSession(created, sessionId)) {
      // The session may make the message its last one itself; what counts is whether the last
      // message is another one now.
      const Jvt::CStringW lastBefore = session->GetLastMessageId();
      session->AddMessage(message, 0);
      // Equal times count as later, so of two messages with the same time the one added last
      // becomes the last message. Types that do not count leave the last message as it is.
      if (message->GetMessageTime() >= session->GetLastMessageTime() && message->IsCountableMessageType()) {
        session->SetLastMessageId(message->GetMessageID());
        session->SetLastMessageTime(message->GetMessageTime());
      }
      // The flag is only ever set to 1 here, so the caller has to start it at 0.
      if (created || session->GetLastMessageId() != lastBefore) outSessionChanged = 1;
    }
  }
  // A new message brings back a session that was marked as deleted. The mark in memory is removed
  // first, also when there is no database, and this happens even if addToSession is 0.
  if (m_localMisc.MarkAsDelete_Remove(sessionId) && m_pMsgData) m_pMsgData->RemoveDeletedSession(sessionId);
  return true;
}

int32_t COrvaMessengerData::UpdateMessage(IOrvaMessage* message, int32_t flag, int32_t* outResult) {
  (void)flag;  // the database writes the whole row either way
  if (!message || !m_pMsgData) return 0;
  orva_data::MessageDBRecordEx_s row;
  if (!ExportMessageToRow(message, row)) return 0;
  const int32_t result = m_pMsgData->UpdateMessage(row);
  // Filled only when the write was attempted. On the early returns above it keeps the caller's
  // value, so the caller should set it beforehand.
  if (outResult) *outResult = result;
  return result;
}

// Writes the row as UpdateMessage does, for callers that need neither the flag nor the separate
// result. A return of 0 covers a missing message, a missing database and a refused write alike.
int32_t COrvaMessengerData::WriteMessageRow(IOrvaMessage* message) {
  if (!message || !m_pMsgData) return 0;
  orva_data::MessageDBRecordEx_s row;
  if (!ExportMessageToRow(message, row)) return 0;
  return m_pMsgData->UpdateMessage(row);
}

// The row is written first: a refused write leaves the cached copy in place and the new object
// with the caller, who frees it. Once written, the new object is the cached one (also when the
// old one was only in the database), so that it always has an owner.
bool COrvaMessengerData::ReplaceMessage(COrvaMessage* message) {
  if (!m_pMsgData || !message) return false;
  SessionMessageMap* messages = GetSessionMessageMap(message->GetSessionID());
  if (!messages) return false;
  const Jvt::CStringW messageId = message->GetMessageID();
  auto found = messages->find(messageId);
  COrvaMessage* old = found != messages->end() ? found->second : nullptr;
  // Must come before the write, so that the row also carries the previous message's time over from
  // the old object.
  if (old && old != message) message->SetPrevMessageTime(old->GetPrevMessageServerTime());
  if (UpdateMessage(message, 0) == 0) return false;
  // If the caller passes the object that is already cached, only its row is updated. Without this
  // test the object would be deleted and then stored again as a dangling pointer.
  if (old != message) {
    if (old && old->PeekFile()) RemoveFileOfMessage(messageId);
    COrvaMessage::DeleteObject(old);
    (*messages)[messageId] = message;
  }
  return true;
}

bool COrvaMessengerData::SaveMessageFile(IOrvaMessage* message) {
  if (!message || !message->PeekFile() || !m_pMsgData) return false;
  IOrvaFile* file = message->PeekFile();
  // The table of known files decides between a first save and an update. For an update the result
  // is not passed on: the function returns true once UpdateFile has been called.
  if (m_messageFiles.count(message->GetMessageID()) == 0) return SaveFile(file);
  UpdateFile(file);
  return true;
}

void COrvaMessengerData::ClearAllMessages() {
  // The listed sessions come first: each is emptied, saved in that state and loses its stored
  // messages. The second loop then frees the cached objects, including those of sessions not in
  // the list.
  for (COrvaChatSession* session : m_sessions) {
    if (!session) continue;
    session->ClearAllMessage();
    SaveSession(session, 0);
    if (m_pMsgData) m_pMsgData->DeleteSessionMessages(session->GetSessionID());
  }
  for (auto& [sessionId, messages] : m_messageCache) {
    if (!messages) continue;
    // Messages of sessions the data model no longer lists leave the database too.
    if (m_pMsgData && !FindChatSessionByID(sessionId)) m_pMsgData->DeleteSessionMessages(sessionId);
    for (auto& [messageId, message] : *messages) COrvaMessage::DeleteObject(message);
    delete messages;
  }
  // The maps were deleted in the loop above, so their entries have to go too; otherwise
  // GetSessionMessageMap would hand out a freed map. The send info and its order list are cleared
  // together so that neither refers to entries the other lacks.
  m_messageCache.clear();
  m_sendInfos.clear();
  m_sendInfoOrder.clear();
}

// Returns a new object the caller has to cache or free. Null means that the row has no message id
// or that its session could not be obtained.
COrvaMessage* COrvaMessengerData::ImpDataToMessage(const orva_data::MessageDBRecordEx_s& row, int32_t fromDB) {
  if (row.messageId.IsEmpty()) return nullptr;
  int32_t created = 0;
  int32_t isGroup = 0;
  // The row names the message: no new id for it (a stored session's sign-in reads thousands).
  COrvaMessage* message = NewSessionMessage(created, SessionIdOfRow(row), isGroup);
  if (!message) return nullptr;
  const Jvt::CStringW myJid = GetMyJID();
  message->m_messageId = row.messageId;
  message->m_messageTime = Jvt::Time::FromInternalValue(row.messageTime);
  message->m_senderName = row.senderName;
  message->m_featureBits = static_cast<uint64_t>(row.features);
  message->m_groupJid = row.groupJid;
  // The row stores only the other side's JID and a flag for the direction. My own JID is filled in
  // as sender or receiver accordingly, the reverse of what ExportMessageToRow does.
  if (row.isMine) {
    message->m_senderJid = myJid;
    message->m_receiverJid = row.peerJid;
  } else {
    message->m_senderJid = row.peerJid;
    message->m_receiverJid = myJid;
    message->m_stanzaText = row.stanza;
  }
  message->m_type = row.type;
  if (!row.body.IsEmpty()) message->m_body = row.body;
  message->m_serverTime = row.serverTime;
  if (COrvaMessage::IsFileMessageType(row.type)) {
    if (IOrvaFile* file = LoadFileOfMessage(row.messageId)) {
      message->SetFile(file);
      // Recorded so that SaveMessageFile later updates this file instead of saving it as a new
      // one.
      m_messageFiles[row.messageId] = file;
    }
  }
  message->m_state = StateAfterLoad(row.state);
  message->m_isReaded = row.read;
  message->m_prevServerTime = row.prevServerTime;
  message->m_editTime = row.editTime;
  message->m_giphyInfo = row.giphyInfo;
  message->m_fromDatabase = fromDB ? 1 : 0;
  message->m_atList = SplitAtList(row.atList);
  message->InitMessageExtension(row);
  return message;
}

bool COrvaMessengerData::ExportMessageToRow(IOrvaMessage* message, orva_data::MessageDBRecordEx_s& row) {
  if (!message) return false;
  // The cast is not checked, so each message passed in must really be a COrvaMessage.
  auto* m = static_cast<COrvaMessage*>(message);
  row.messageTime = m->GetMessageTime().ToInternalValue();
  row.senderName = m->GetSenderName();
  row.stanza = m->m_stanzaText;
  const bool mine = m->GetSenderJID() == GetMyJID();
  row.isMine = mine ? 1 : 0;
  if (mine) {
    // In a note to myself both sides are me, so my own JID is stored as the peer. Reading the row
    // back then gives me as both sender and receiver.
    row.peerJid = m->IsMyNote() ? m->GetSenderJID() : m->GetReceiverJID();
  } else {
    row.peerJid = m->GetSenderJID();
  }
  row.groupJid = m->GetGroupJID();
  row.type = m->GetMessageType();
  row.body = m->GetBody();
  row.state = m->GetMessageState();
  row.read = m->IsUnread() ? 0 : 1;
  row.messageId = m->GetMessageID();
  row.serverTime = m->m_serverTime;
  row.prevServerTime = m->GetPrevMessageServerTime();
  row.editTime = m->GetEditTime();
  // The bits go into a signed column and come back through the opposite cast in ImpDataToMessage,
  // so a set top bit is stored as a negative number without loss.
  row.features = static_cast<int64_t>(m->m_featureBits);
  row.atList = JoinAtList(m->GetAtList());
  m->WriteFlagsToRow(row);
  row.giphyInfo = m->GetGiphyInfo();
  // Stored for group messages too, although SessionIdOfRow looks at groupJid first and uses this
  // value only when that is empty.
  row.sessionId = m->GetSessionID();
  return true;
}

}  // namespace ns_orva_messager
