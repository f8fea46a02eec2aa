// The receive road's first step: every record the client hands the IM sink or the group-chat
// sink is sorted by kind and handed to the messenger slot for that kind, ordinary messages
// after their conversion into message objects; here too is decided when the client
// acknowledges a message to the server. Bodies never reach the log: only ids, kinds and lengths.
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include <json/json.h>

#include "util/json/json_parse.h"

namespace ns_orva_messager {

namespace {

// Both halves must be there: text in commonSyncA with a commonSyncB of 0 doesn't count as a sync
// action.
bool HasCommonSync(const tqn_xmpp::XmppMessageData& msg) { return !msg.commonSyncA.IsEmpty() && msg.commonSyncB != 0; }
// A kind of -1 stands for no preview, and a kind without preview text is ignored too, so such a
// record falls through to the later checks.
bool HasLinkPreview(const tqn_xmpp::XmppMessageData& msg) {
  return msg.linkPreviewKind != -1 && !msg.linkPreview.IsEmpty();
}
}  // namespace

// Part types 5, 20 and 23 are typed but not actions, so they go on down the dispatch like ordinary
// messages. Both receive methods ask this before ActorAllowed.
bool COrvaMMXmppWrapper::IsE2EAction(const tqn_xmpp::XmppMessageData& msg) {
  return msg.bodyPart.HasTypedPart() && !msg.bodyPart.IsType5Or20Or23();
}

// An addon JID alone isn't enough: the stamped sender must also be the sender the addon block
// names, compared without resources. OnIMReceived passes the answer to AddBuddy when it has to
// create the session.
bool COrvaMMXmppWrapper::IsFromAddonSender(const tqn_xmpp::XmppMessageData& msg) {
  return msg.addon.addonKind != -1 && !msg.addon.addonJid.IsEmpty() &&
         BareJid(msg.from) == BareJid(msg.addon.addonSenderJid);
}

// Cuts at the first slash, so "ann@host/pc" and "ann@host/phone" both become "ann@host", and a JID
// without a slash comes back unchanged. Sender comparisons rely on this, since one user may write
// from several resources.
Jvt::CStringW COrvaMMXmppWrapper::BareJid(const Jvt::CStringW& jid) {
  const int slash = jid.Find(L'/');
  return slash < 0 ? jid : jid.Left(slash);
}

// Comes back empty without a sink, so callers must be ready for an empty JID; ActorAllowed treats
// it as "not my device" and refuses sync actions. The token is fetched only because the sink hands
// out both together.
Jvt::CStringW COrvaMMXmppWrapper::MyJid() {
  Jvt::CStringW jid, token;
  if (m_sink != nullptr) m_sink->GetMyJidAndToken(jid, token);
  return jid;
}

// The server time is the key the client acknowledges by, so a record without one is passed over,
// as is one whose needAck is 0. Callers can therefore call this freely after handling a record;
// most of them leave history records out themselves.
void COrvaMMXmppWrapper::Acknowledge(const Jvt::CStringW& session, const tqn_xmpp::XmppMessageData& msg) {
  if (m_client == nullptr || msg.serverTime.IsEmpty() || msg.needAck == 0) return;
  m_client->AckMessage(session, msg.serverTime, 0);
}

// An action names its actor as text inside the record, which any sender can write: only the
// server-stamped sender may act, and the sync kinds are my own devices' alone.
bool COrvaMMXmppWrapper::ActorAllowed(const tqn_xmpp::XmppMessageData& msg, const Jvt::CStringW& myJid,
                                      const char* where) {
  // Both sides are compared as bare JIDs, so an action sent from another resource of the same user
  // still passes.
  const Jvt::CStringW sender = BareJid(msg.from);
  const char* refused = nullptr;
  // The chain stops at the first mismatch. A part that is valid and matches falls on to the next
  // test, so a record carrying both a good revoke and a forged edit is still refused, as "edit". A
  // file notice with an empty text1 names no actor and passes. An unknown own JID refuses every
  // sync, because nothing can then be shown to come from my own devices.
  if (msg.revoke.IsValid() && BareJid(msg.revoke.sender) != sender) refused = "revoke";
  else if (msg.edit.IsValid() && BareJid(msg.edit.sender) != sender) refused = "edit";
  else if (msg.at.IsValid() && BareJid(msg.at.senderJid) != sender) refused = "at";
  else if (msg.fileNotify.IsValid() && !msg.fileNotify.text1.IsEmpty() && BareJid(msg.fileNotify.text1) != sender)
    refused = "file notice";
  else if ((msg.subscriptionSync.kind != 0 || HasCommonSync(msg)) && (myJid.IsEmpty() || sender != BareJid(myJid)))
    refused = "sync";
  // Records without any of these actions end here too, so ordinary messages pass unchanged.
  if (refused == nullptr) return true;
  JVT_LOG(2) << "[COrvaMMXmppWrapper::" << where << "] dropped a " << refused
             << " action whose actor is not its sender, from:" << msg.from << " msgid:" << msg.messageId;
  return false;
}

int32_t COrvaMMXmppWrapper::HandOnReceived(COrvaMessage* message, const tqn_xmpp::XmppMessageData& msg,
                                           const Jvt::CStringW& ackSession) {
  // Callers must have checked m_sink and the message, as neither is tested here. For addon kind 8
  // the name comes from the converted message instead of the record, and phone and email are
  // blanked so that the record's values aren't shown beside that name.
  Jvt::CStringW name = msg.senderName, phone = msg.senderPhone, email = msg.senderEmail;
  if (msg.addon.addonKind == 8) {
    name = message->GetSenderName();
    phone.Empty();
    email.Empty();
  }
  // The acknowledgement hangs on the sink's answer: on 0 the server isn't told the message was
  // received. The method itself returns 0 either way, so its result says nothing about that.
  if (m_sink->E2E_HandleMessageReceived(message, name, phone, email, 0) != 0) Acknowledge(ackSession, msg);
  return 0;
}

// ---- IM sink ----

int32_t COrvaMMXmppWrapper::OnIMReceived(const tqn_xmpp::XmppMessageData& msg) {
  // Results here are 3 without a sink, 1 when the record can't be placed or converted, and 0 when
  // it was handled or deliberately dropped.
  if (m_sink == nullptr) return 3;
  // This comes before anything below changes the record, so OnBPIMReceived gets it as the client
  // delivered it.
  if (msg.bpMark == 2) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::OnIMReceived]BP IM received.";
    return OnBPIMReceived(msg);
  }
  // The dispatch marks the record itself (the repaired time, the owed acknowledgement): the
  // client's record is the dispatch's for the length of this call.
  tqn_xmpp::XmppMessageData& rec = const_cast<tqn_xmpp::XmppMessageData&>(msg);
  const Jvt::CStringW sender = BareJid(msg.from);
  Jvt::CStringW session = sender;
  const Jvt::CStringW myJid = MyJid();
  const bool history = !msg.historyMark.IsEmpty();
  // Only live records without a time of their own are repaired; offline and history records keep
  // what they carry.
  if (msg.offline == 0 && !history && msg.time == 0) {
    int64_t serverMs = 0;
    if (Jvt::StringToInt64(msg.serverTime.view(), &serverMs) && serverMs != 0) {
      const int64_t nowMs = Jvt::Time::MM_Now().ToInternalValue() / 1000;
      // The server time is in milliseconds, and a delay of ten minutes or more counts as late.
      // With a server time of 1700000000000 and a clock at 1700000600000 the difference is exactly
      // 600000, so the time becomes second 1700000000. A smaller delay, or a local clock behind
      // the server's, leaves it at 0.
      if (nowMs - serverMs >= 600 * 1000) {
        rec.time = Jvt::Time::FromTimeT(static_cast<time_t>(serverMs / 1000)).ToInternalValue();
        JVT_LOG(1) << "[COrvaMMXmppWrapper::OnIMReceived] adjust msg local time.";
      }
    }
  }
  // In an offline batch every twentieth record owes an acknowledgement: positions 20 and 40 set
  // needAck, 19 and 30 don't. Since msg and rec are the same object, the later Acknowledge calls
  // see the mark. A needAck already set by the client is never cleared here.
  if (msg.offline != 0 && (msg.type == 1 || msg.type == 4)) {
    int64_t x = 0, y = 0;
    if (ParsePosition(msg.offlinePos, x, y) && x >= 20 && x % 20 == 0) rec.needAck = 1;
  }
  // The session is the conversation, not always the sender. Group messages use the room, and my
  // own messages sent elsewhere use realTo, the peer they were written to, or they would land in a
  // chat with myself. Notes to myself do belong there, so isMyNote keeps the sender as session.
  if (msg.type == 4) {
    session = msg.conversation;
  } else if (sender == myJid && msg.isMyNote == 0) {
    if (msg.realTo.IsEmpty()) {
      JVT_LOG(1) << "[COrvaMMXmppWrapper::OnIMReceived] BIG ERROR! We received a message from ourself but no real-to!";
      return 1;
    }
    session = msg.realTo;
  }
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnIMReceived] from:" << msg.from << " session:" << session
             << " type:" << msg.type << " msgid:" << msg.messageId << " bodylen:" << msg.body.GetLength()
             << " offline:" << msg.offline << " pos:" << msg.offlinePos;
  // Error records stop before any action or conversion, so their content is never shown as a
  // message, and they aren't acknowledged.
  if (msg.errorCode != 0) {
    m_sink->OnMessageError(session, msg);
    return 0;
  }
  if (IsE2EAction(msg)) {
    if (history) return 0;
    m_sink->E2EActionReceived(session, msg);
    Acknowledge(session, msg);
    // Type 9 is the exception: after the action is reported, the record carries on and can still
    // become a message.
    if (!msg.bodyPart.IsType9()) return 0;
  }
  // This must stay ahead of the slot choice below, because the slots get the record with the actor
  // it claims. A refused live record is still acknowledged, just like a handled one.
  if (!ActorAllowed(msg, myJid, "OnIMReceived")) {
    if (!history) Acknowledge(session, msg);
    return 0;
  }
  using Slot = int32_t (IOrvaMMXmppSink::*)(const Jvt::CStringW&, const tqn_xmpp::XmppMessageData&);
  Slot slot = nullptr;
  // Most actions only matter live and are dropped when replayed from history. Edits and revokes
  // clear this flag, so they still reach the sink from history, though without an acknowledgement.
  bool dropInHistory = true;
  // The first match wins, so the order of this chain is a rule: a record with both a file notice
  // and a revoke reaches only the file slot. A new kind has to be placed with the kinds it can
  // appear beside in mind.
  if (msg.callInvite.action != 0) {
    if (history) return 0;
    if (msg.type == 2) {
      JVT_LOG(1) << "[COrvaMMXmppWrapper::OnIMReceived] msg type error for this call action.";
      return 0;
    }
    slot = &IOrvaMMXmppSink::CallActionReceived;
  } else if (msg.fileNotify.IsValid()) {
    slot = &IOrvaMMXmppSink::FileStatusSyncActionRcvd;
  } else if (HasLinkPreview(msg)) {
    slot = &IOrvaMMXmppSink::LinkPreviewNotifyRcvd;
  } else if (!msg.linkPreviewMeta.IsEmpty()) {
    slot = &IOrvaMMXmppSink::LinkPreviewMetaInfoRcvd;
  } else if (msg.pbxActionKind != -1) {
    slot = &IOrvaMMXmppSink::PbxActionInfoRcvd;
  } else if (msg.subscriptionSync.kind != 0) {
    slot = &IOrvaMMXmppSink::SubscriptionSyncActionRcvd;
  } else if (!msg.generalNotify.IsEmpty()) {
    slot = &IOrvaMMXmppSink::GeneralNotifyRcvd;
  } else if (msg.edit.IsValid()) {
    slot = &IOrvaMMXmppSink::EditMessageRequetRcvd;
    dropInHistory = false;
  } else if (msg.revoke.IsValid()) {
    slot = &IOrvaMMXmppSink::RevokeMessageRequetRcvd;
    dropInHistory = false;
  } else if (msg.at.IsValid()) {
    slot = &IOrvaMMXmppSink::OnAtMessageRequestReceived;
  } else if (HasCommonSync(msg)) {
    slot = &IOrvaMMXmppSink::OnCommonSyncActionReceived;
  }
  if (slot != nullptr) {
    if (history && dropInHistory) return 0;
    (m_sink->*slot)(session, msg);
    if (history) return 0;
    Acknowledge(session, msg);
    return 0;
  }
  // Giphy details are a side delivery: the record isn't used up and goes on to become a message.
  // If the conversion fails, only the details are lost.
  if (!msg.giphyId.IsEmpty()) {
    IMMessageData item;
    if (IMMessageDataFromRecord(&msg, item)) m_sink->AddGiphyInfo(item);
  }
  // The room road repeats several of these checks because the client can also enter it directly
  // through the group-chat sink.
  if (msg.type == 4) return OnChatMsgReceived(msg.conversation, msg);
  // Both the JID and the answer are needed. Any answer other than "accept" or "decline" calls
  // neither sink method, yet the record still ends here and doesn't become a chat message.
  if (!msg.subscriptionJid.IsEmpty() && !msg.subscriptionAnswer.IsEmpty()) {
    if (history) return 0;
    if (msg.subscriptionAnswer == L"accept") {
      m_sink->OnSubscriptionAccepted(msg.subscriptionJid, msg.body);
    } else if (msg.subscriptionAnswer == L"decline") {
      m_sink->OnSubscriptionDenied(msg.subscriptionJid, msg.body, 0, Jvt::CStringW());
    }
    // The reply's own acknowledgement goes by its message id, not its server time.
    if (m_client != nullptr && !msg.messageId.IsEmpty() && msg.needAck != 0)
      m_client->AckMessage(session, msg.serverTime, 0);
    return 0;
  }
  IOrvaMessage* made = m_sink->MakeMessage(session, 0);
  // No message usually means no session yet, so the buddy is added and the call is tried once
  // more. For my own message only the session JID is given, because the record's name, phone and
  // email go with its sender, not with the peer.
  if (made == nullptr) {
    if (sender == myJid) {
      m_sink->AddBuddy(Jvt::CStringW(), session, Jvt::CStringW(), Jvt::CStringW(), 1, 0);
    } else {
      m_sink->AddBuddy(msg.senderPhone, sender, msg.senderName, msg.senderEmail, 1, IsFromAddonSender(msg) ? 1 : 0);
    }
    made = m_sink->MakeMessage(session, 0);
    if (made == nullptr) {
      JVT_LOG(3) << "[COrvaMMXmppWrapper::OnIMReceived] From:" << msg.from
                 << " Cannot make message due to no such session.";
      return 1;
    }
  }
  COrvaMessage* message = dynamic_cast<COrvaMessage*>(made);
  if (message == nullptr) return 1;
  // The message was never handed on, so it has to be freed here. The record stays unacknowledged.
  if (!ConvertXmppMessage(&msg, Jvt::CStringW(), message)) {
    FreeUnplacedMessage(message);
    return 1;
  }
  return HandOnReceived(message, msg, session);
}

int32_t COrvaMMXmppWrapper::OnBPIMReceived(const tqn_xmpp::XmppMessageData& msg) {
  if (m_sink == nullptr) return 3;
  // OnIMReceived has tested the mark already; this guards the direct calls, which get 5 for a
  // record of the wrong kind.
  if (msg.bpMark != 2) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::OnBPIMReceived]NOT a BP IM received.";
    return 5;
  }
  const Jvt::CStringW myJid = MyJid();
  Jvt::CStringW conversation;
  if (msg.type == 4) {
    conversation = msg.to;
    JVT_LOG(1) << "[COrvaMMXmppWrapper::OnBPIMReceived] session:" << conversation;
  } else if (BareJid(msg.from) != myJid) {
    conversation = BareJid(msg.from);
  } else if (msg.to != myJid) {
    conversation = msg.to;
  } else {
    conversation = myJid;
  }
  InternalHanldeMessageContext(msg, conversation);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnBPIMAbandoned(const tqn_xmpp::XmppMessageData& msg) {
  if (m_sink == nullptr) return 3;
  if (msg.bpMark == 2) {
    m_sink->SyncMessageDropped(msg);
    return 0;
  }
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnBPIMAbandoned] NOT BP IM abandoned.";
  return 5;
}

int32_t COrvaMMXmppWrapper::OnIMAbandoned(const tqn_xmpp::XmppMessageData& msg) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnIMAbandoned] msg:" << msg.serverTime;
  // Finds the session by the same rules as OnIMReceived, so the acknowledgement names the same
  // conversation. Nothing goes to the sink.
  Jvt::CStringW session = BareJid(msg.from);
  if (msg.type == 4) {
    session = msg.conversation;
  } else if (session == MyJid() && msg.isMyNote == 0) {
    if (msg.realTo.IsEmpty()) {
      JVT_LOG(1) << "[COrvaMMXmppWrapper::OnIMAbandoned] BIG ERROR! We received a message from ourself but no real-to!";
      return 1;
    }
    session = msg.realTo;
  }
  if (msg.historyMark.IsEmpty()) Acknowledge(session, msg);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnIMSlot3() { return 2; }
int32_t COrvaMMXmppWrapper::OnIMSlot5() { return 2; }
int32_t COrvaMMXmppWrapper::OnIMSlot6() { return 2; }

// The client's notice (a peer's input state) goes on whole, with the value it carries.
int32_t COrvaMMXmppWrapper::OnInputStateChange(const tqn_xmpp::WText&, const tqn_xmpp::IMManagerNotice_s* state) {
  if (state == nullptr || m_sink == nullptr) return 3;
  m_sink->ForwardIMManagerNotice(*state, state->value);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnMessageSent(const tqn_xmpp::WText& messageId, const tqn_xmpp::WText& serverTime,
                                          const tqn_xmpp::WText& prevServerTime, int32_t sentCount) {
  if (m_sink != nullptr) m_sink->OnMessageSent(messageId, serverTime, prevServerTime, Jvt::Int64ToStringW(sentCount));
  return 0;
}

// The server's read positions after a sign-on: the first good notification. The client hands
// them as a JSON array of {"session": JID, "time": ms, "count": unread}; items that do not read are skipped.
int32_t COrvaMMXmppWrapper::OnInitSessionAckTimes(const tqn_xmpp::NText& data) {
  // Comes before every return, so a missing sink or unreadable data still counts as the server's
  // confirmation.
  NoteGoodNotification();
  if (m_sink == nullptr) return 0;
  std::vector<SessionAckTime_s> acks;
  Json::Value root;
  std::string error;
  if (!data.IsEmpty() &&
      tqn::json::parse(std::string_view(data.GetString(), static_cast<size_t>(data.GetLength())), &root, &error) &&
      root.isArray()) {
    for (const Json::Value& item : root) {
      // The object test must come first, as JsonCpp doesn't allow a lookup by key on a number or a
      // string.
      if (!item.isObject() || !item["session"].isString()) continue;
      SessionAckTime_s ack;
      ack.sessionId = Jvt::UTF8ToWide(item["session"].asString());
      const Json::Value& t = item["time"];
      // Accepts the time as a number or as text, so 1700000000000 and "1700000000000" read alike.
      // Any other type, or text that isn't a number, skips the item.
      if (t.isInt64()) ack.time = t.asInt64();
      else if (!t.isString() || !Jvt::StringToInt64(t.asString(), &ack.time)) continue;
      if (ack.sessionId.IsEmpty()) continue;
      const Json::Value& n = item["count"];
      // A missing, zero or negative count keeps the struct's default.
      if (n.isInt() && n.asInt() > 0) ack.unreadCount = n.asInt();
      acks.push_back(ack);
    }
  } else if (!data.IsEmpty()) {
    JVT_LOG(2) << "[COrvaMMXmppWrapper::OnInitSessionAckTimes] unreadable positions, length:" << data.GetLength();
  }
  // Called even when the list is empty, so the sink learns that the positions arrived.
  m_sink->OnInitSessionAckTimes(acks);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnIMValue9(const tqn_xmpp::NText& data) {
  if (m_sink != nullptr) m_sink->OnMsgEraseTimeFetched(data);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnRoomListVersionPush(const tqn_xmpp::WText& version) {
  // Kept before the sink is looked at, so the version isn't lost while no group-chat sink is set.
  m_groupEvents.roomListVersion = version;
  if (m_mucSink != nullptr) m_mucSink->OnRoomListVersionPush(version);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnFetchGroupListVersion(const tqn_xmpp::WText& reqId, const tqn_xmpp::WText& version) {
  // An empty version means the fetch failed: the stored version stays as it was, and the sink gets
  // result 1.
  if (!version.IsEmpty()) m_groupEvents.roomListVersion = version;
  if (m_mucSink == nullptr) return 0;
  GroupListVersionResult_s result;
  result.requestId = reqId;
  result.result = version.IsEmpty() ? 1 : 0;
  result.version = version;
  m_mucSink->OnFetchGroupListVersion(result);
  return 0;
}

int32_t COrvaMMXmppWrapper::OnReadPosition(const tqn_xmpp::WText& session, int64_t time) {
  if (m_sink != nullptr) m_sink->UpdateSessionAckTime(session, {Jvt::Int64ToStringW(time)});
  return 0;
}

int32_t COrvaMMXmppWrapper::OnSessionResetUnreadCount(const tqn_xmpp::WText& session) {
  if (m_sink != nullptr) m_sink->OnSessionResetUnreadCount(session, {}, 0);
  return 0;
}

// ---- group-chat sink slot 0 ----

int32_t COrvaMMXmppWrapper::OnChatMsgReceived(const tqn_xmpp::WText& room, const tqn_xmpp::XmppMessageData& msg) {
  if (m_sink == nullptr) return 3;
  const bool history = !msg.historyMark.IsEmpty();
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnChatMsgReceived] room:" << room << " from:" << msg.from
             << " msgid:" << msg.messageId << " bodylen:" << msg.body.GetLength();
  if (IsE2EAction(msg)) {
    if (history) return 0;
    m_sink->E2EActionReceived(room, msg);
    Acknowledge(room, msg);
    return 0;
  }
  if (msg.callInvite.action != 0) {
    if (history) return 0;
    if (msg.type == 2) {
      JVT_LOG(1) << "[COrvaMMXmppWrapper::OnChatMsgReceived] msg type error for this call action.";
      return 0;
    }
    m_sink->CallActionReceived(room, msg);
    Acknowledge(room, msg);
    return 0;
  }
  // A record carrying a batch is only a container; its entries are worked through by
  // ProcessGroupChatHistory, and nothing below applies to the container itself.
  if (!msg.history.empty()) {
    ProcessGroupChatHistory(room, msg);
    return 0;
  }
  if (!ActorAllowed(msg, MyJid(), "OnChatMsgReceived")) {
    if (!history) Acknowledge(room, msg);
    return 0;
  }
  using Slot = int32_t (IOrvaMMXmppSink::*)(const Jvt::CStringW&, const tqn_xmpp::XmppMessageData&);
  // The order differs from OnIMReceived: here a record with both an at part and an edit goes to
  // the at slot, there to the edit slot.
  Slot slot = nullptr;
  bool dropInHistory = true;
  if (msg.fileNotify.IsValid()) {
    slot = &IOrvaMMXmppSink::FileStatusSyncActionRcvd;
  } else if (!msg.linkPreviewMeta.IsEmpty()) {
    slot = &IOrvaMMXmppSink::LinkPreviewMetaInfoRcvd;
  } else if (HasLinkPreview(msg)) {
    slot = &IOrvaMMXmppSink::LinkPreviewNotifyRcvd;
  } else if (msg.revoke.IsValid()) {
    slot = &IOrvaMMXmppSink::RevokeMessageRequetRcvd;
    dropInHistory = false;
  } else if (msg.at.IsValid()) {
    slot = &IOrvaMMXmppSink::OnAtMessageRequestReceived;
  } else if (HasCommonSync(msg)) {
    slot = &IOrvaMMXmppSink::OnCommonSyncActionReceived;
  } else if (msg.edit.IsValid()) {
    slot = &IOrvaMMXmppSink::EditMessageRequetRcvd;
    dropInHistory = false;
  }
  if (slot != nullptr) {
    if (history && dropInHistory) return 0;
    (m_sink->*slot)(room, msg);
    Acknowledge(room, msg);
    return 0;
  }
  if (!msg.giphyId.IsEmpty()) {
    IMMessageData item;
    if (IMMessageDataFromRecord(&msg, item)) m_sink->AddGiphyInfo(item);
  }
  if (!msg.generalNotify.IsEmpty()) {
    if (history) return 0;
    m_sink->GeneralNotifyRcvd(room, msg);
    Acknowledge(room, msg);
    return 0;
  }
  COrvaMessage* message = MakeGroupChatMessage(room, msg);
  if (message == nullptr) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::OnChatMsgReceived] Room:" << room
               << " Cannot make message due to no such session.";
    return 1;
  }
  tqn_xmpp::AtMessageInfo at;
  // The at details are read from the message before it is handed to the sink, and reported only
  // afterwards, so the sink has met the message before the request that refers to it.
  const bool robot = msg.addon.addonKind == 8 && BuildAtMessageInfo(message, at);
  HandOnReceived(message, msg, room);
  if (robot && at.IsValid()) m_sink->OnAtMessageRequest(at);
  return 0;
}

}  // namespace ns_orva_messager
