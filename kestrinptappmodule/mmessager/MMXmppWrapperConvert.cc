// A received record becomes a message object, with a file object for file messages; the
// content-kind and message-type tables, group messages, robot mention lists and the GIF item a
// record carries.
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "outside/jvt/jvt_log.h"
#include <json/json.h>

#include "util/json/json_parse.h"

namespace ns_orva_messager {

namespace {

// Text that does not parse as a number gives the fallback, so callers need no error path of their
// own.
int64_t DecimalOr(const Jvt::CStringW& text, int64_t fallback) {
  int64_t v = 0;
  return Jvt::StringToInt64(text.view(), &v) ? v : fallback;
}

}  // namespace

// Kinds 2 and 4 are not in this table and give 0, the value for no file; ConvertRecord assigns
// their file types itself. For the kinds listed, the three tables form a circle: kind 12 gives
// file type 4, then message type 5, then kind 12 again. A new kind has to be added to all three to
// keep that.
int32_t COrvaMMXmppWrapper::FileTypeOfContentKind(int32_t kind) {
  switch (kind) {
    case 3: return 1;
    case 5: return 100;
    case 12: return 4;
    case 13: return 5;
    case 14: return 6;
    case 16: return 7;
    default: return 0;
  }
}

// File types 2 and 3 have no entry and would come out as 100, which is why ConvertRecord picks the
// audio and video message types before asking this table.
int32_t COrvaMMXmppWrapper::MessageTypeOfFileType(int32_t fileType) {
  switch (fileType) {
    case 1: return 1;
    case 4: return 5;
    case 5: return 6;
    case 6: return 13;
    case 7: return 15;
    case 100: return 10;
    default: return 100;
  }
}

// Besides the file types' way back to their kinds, this covers message types 0, 2 and 3; whatever
// is not listed becomes kind 17.
int32_t COrvaMMXmppWrapper::ContentKindOfMessageType(int32_t messageType) {
  switch (messageType) {
    case 0: return 1;
    case 1: return 3;
    case 5: return 12;
    case 6: return 13;
    case 2: return 4;
    case 3: return 2;
    case 10: return 5;
    case 13: return 14;
    case 15: return 16;
    default: return 17;
  }
}

// Reads "index/total": "3/10" gives x = 3 and y = 10. A missing or leading slash, a part that is
// not a number, or an index above the total such as "5/3" gives false and leaves x and y
// unchanged.
bool COrvaMMXmppWrapper::ParsePosition(const Jvt::CStringW& text, int64_t& x, int64_t& y) {
  const int slash = text.Find(L'/');
  if (slash <= 0) return false;
  // Both halves are parsed into locals first, so a bad second half cannot leave x changed alone.
  int64_t a = 0, b = 0;
  if (!Jvt::StringToInt64(text.Left(slash).view(), &a) || !Jvt::StringToInt64(text.Mid(slash + 1).view(), &b))
    return false;
  if (b < a) return false;
  x = a;
  y = b;
  return true;
}

// For a message that was made but never handed on. The file pointer has to be read before
// SetFile(nullptr) detaches it, and the message is deleted last, when it no longer refers to the
// destroyed file.
void COrvaMMXmppWrapper::FreeUnplacedMessage(COrvaMessage* message) {
  if (message == nullptr) return;
  IOrvaFile* file = message->PeekFile();
  message->SetFile(nullptr);
  if (file != nullptr) file->Destroy();
  COrvaMessage::DeleteObject(message);
}

bool COrvaMMXmppWrapper::IMMessageDataFromRecord(const tqn_xmpp::XmppMessageData* msg, IMMessageData& out) {
  if (msg == nullptr) return false;
  out.gifId = msg->giphyId;
  out.secondText = msg->giphy2;
  out.keywords.clear();
  std::wstring list(msg->giphy3.view());
  size_t at = 0;
  // The comma list is cut into keywords and empty pieces are dropped, so "a,,b" gives "a" and "b".
  // With end set to the size on the last piece, at becomes size + 1 and the loop ends; an empty
  // list makes one pass and adds nothing.
  while (at <= list.size()) {
    size_t end = list.find(L',', at);
    if (end == std::wstring::npos) end = list.size();
    if (end > at) out.keywords.emplace_back(list.substr(at, end - at).c_str());
    at = end + 1;
  }
  // Missing or unreadable numbers become 0 and do not fail the conversion.
  auto number = [](const tqn_xmpp::NText& t) {
    int64_t v = 0;
    return Jvt::StringToInt64(t.view(), &v) ? v : 0;
  };
  out.firstUrl = msg->giphyWide[0];
  out.firstValue = number(msg->giphyNarrow[0]);
  out.secondUrl = msg->giphyWide[1];
  out.secondValue = number(msg->giphyNarrow[1]);
  out.thirdUrl = msg->giphyWide[2];
  out.thirdValue = number(msg->giphyNarrow[2]);
  return true;
}

// The reverse of IMMessageDataFromRecord. Without a gifId the record is left alone, since
// ConvertRecord recognises a GIF message by a non-empty giphyId.
void COrvaMMXmppWrapper::IMMessageDataToRecord(const IMMessageData& item, tqn_xmpp::XmppMessageData& msg) {
  if (item.gifId.IsEmpty()) return;
  msg.giphyId = item.gifId;
  msg.giphy2 = item.secondText;
  if (!item.keywords.empty()) {
    Jvt::CStringW joined;
    // A comma goes before each keyword but the first. A keyword that itself holds a comma would
    // come back as two when the list is split again.
    for (size_t i = 0; i < item.keywords.size(); ++i) {
      if (i) joined += L",";
      joined += item.keywords[i];
    }
    msg.giphy3 = joined;
  }
  msg.giphyWide[0] = item.firstUrl;
  msg.giphyNarrow[0] = Jvt::Int64ToString(item.firstValue);
  msg.giphyWide[1] = item.secondUrl;
  msg.giphyNarrow[1] = Jvt::Int64ToString(item.secondValue);
  msg.giphyWide[2] = item.thirdUrl;
  msg.giphyNarrow[2] = Jvt::Int64ToString(item.thirdValue);
}

bool COrvaMMXmppWrapper::ConvertXmppMessage(const tqn_xmpp::XmppMessageData* msg, const Jvt::CStringW& sessionId,
                                            COrvaMessage* message) {
  return ConvertRecord(msg, sessionId, message, false);
}

// Context conversion differs in a few places: offline and session positions are not read, an own
// message takes realTo only when addressed to myself, audio and video get no file name, and file
// type 6 depends on its storage id alone.
bool COrvaMMXmppWrapper::ConvertXmppMessageForContext(const tqn_xmpp::XmppMessageData* msg,
                                                      const Jvt::CStringW& sessionId, COrvaMessage* message) {
  return ConvertRecord(msg, sessionId, message, true);
}

// Fills the message step by step, so a false result can leave it partly filled and the caller must
// discard it, as MakeGroupChatMessage does. The order matters: identity and times come first, then
// the read check, then the file or text part, and the last matching rule decides the message type.
bool COrvaMMXmppWrapper::ConvertRecord(const tqn_xmpp::XmppMessageData* msg, const Jvt::CStringW& sessionId,
                                       COrvaMessage* message, bool forContext) {
  if (msg == nullptr || message == nullptr) return false;
  const Jvt::CStringW myJid = MyJid();
  const Jvt::CStringW sender = BareJid(msg->from);
  // The empty test matters: without my own JID, a record with no sender would otherwise count as
  // sent by me.
  const bool fromMe = !myJid.IsEmpty() && sender == myJid;
  message->m_senderJid = sender;
  message->m_receiverJid = BareJid(msg->to);
  // The sender's resource: the record's own text, else the one its sender JID carries.
  message->m_senderDetail = !msg->resource.IsEmpty() || sender.GetLength() >= msg->from.GetLength()
                                ? msg->resource
                                : msg->from.Mid(sender.GetLength() + 1);
  message->m_featureBits = static_cast<uint64_t>(msg->supportLevel);
  message->SetClientComposed(msg->msgFlagBit4 != 0);
  message->SetIsMyNote(msg->isMyNote != 0);
  // Asked after the record's feature bits have been stored in the message.
  if (!message->CouldReallySupport()) message->m_flags |= MessageFlag_NeededFeatures;
  if ((msg->msgFlags & 1) != 0) message->SetSendOption(true);
  // For an own message with no session given, realTo replaces the receiver. In context conversion
  // this applies just when sender and receiver are the same bare JID.
  if (sessionId.IsEmpty() && fromMe && (!forContext || sender == BareJid(msg->to))) message->m_receiverJid = msg->realTo;

  message->m_body = msg->body;
  // A record without a time is dated now; the same value later stamps the file.
  const Jvt::Time time = msg->time != 0 ? Jvt::Time::FromInternalValue(msg->time) : Jvt::Time::MM_Now();
  message->m_messageTime = time;
  message->m_senderName = msg->senderName;
  message->SetMessageState(3);
  message->m_offline = msg->offline;
  message->m_messageId = msg->messageId;
  message->m_serverTime = msg->serverTime;
  int64_t prev = 0;
  // An unreadable previous server time leaves the message's own value as it was.
  if (Jvt::StringToInt64(Jvt::WideToUTF8(msg->prevServerTime.view()).view(), &prev)) message->m_prevServerTime = prev;
  if (!forContext) {
    int64_t x = 0, y = 0;
    // The number after the slash is the sum and the one before it the index: "2/7" sets
    // m_offlineSum to 7 and m_offlineIndex to 2. Text that fails to parse resets both to 0.
    if (ParsePosition(msg->offlinePos, x, y)) {
      message->m_offlineSum = static_cast<int32_t>(y);
      message->m_offlineIndex = static_cast<int32_t>(x);
    } else {
      message->m_offlineSum = message->m_offlineIndex = 0;
    }
    x = y = 0;
    if (ParsePosition(msg->secondPos, x, y)) {
      message->m_sessionSum = static_cast<int32_t>(y);
      message->m_currentIndex = static_cast<int32_t>(x);
    } else {
      message->m_sessionSum = message->m_currentIndex = 0;
    }
  }
  message->m_atList = msg->atList;
  message->InitMessageExtension(msg->extensions);
  message->InitE2EPart(msg->bodyPart);
  // The sink is given the message itself, so this comes after its JIDs, ids and server time are
  // set.
  if (m_sink != nullptr && m_sink->IsMessageReadOnServer(message->GetSessionID(), message) != 0)
    message->SetAsReaded(true);

  const int32_t kind = msg->fileKind;
  const bool hasWeb = !msg->fileWebId.IsEmpty();
  const bool hasStorage = !msg->fileStorageId.IsEmpty();
  int32_t fileType = 0;
  bool ok = true;
  // Each file kind must carry an id that the file object will really receive below. A kind without
  // a case keeps fileType 0 and is handled as text.
  switch (kind) {
    case 2: fileType = 3; ok = hasWeb; break;
    case 3: case 12: case 13: fileType = kind == 3 ? 1 : FileTypeOfContentKind(kind); ok = hasWeb || hasStorage; break;
    case 4: fileType = 2; ok = hasWeb || hasStorage; break;
    case 5: fileType = 100; ok = hasWeb || hasStorage; break;
    // In context conversion the web id is not copied to a file of type 6, so the storage id has to
    // be there.
    case 14: fileType = 6; ok = forContext ? hasStorage : (hasWeb || hasStorage); break;
    // Type 7 never receives the web id either, so a web id alone is not enough.
    case 16: fileType = 7; ok = hasStorage; break;
    default: break;
  }
  // Refused before a file object is created, so there is no file to release on this path.
  if (!ok) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::ConvertXmppMessage] file message without its id, kind:" << kind
               << " msgid:" << msg->messageId;
    return false;
  }
  const Jvt::CStringW session = message->GetSessionID();
  if (fileType != 0) {
    IOrvaFile* file = nullptr;
    COrvaPictureFile* picture = nullptr;
    switch (fileType) {
      // The second pointer keeps the picture type at hand for the preview path and tag, which the
      // general file interface is not used for.
      case 1: case 4: case 5: file = picture = new COrvaPictureFile(session, fileType); break;
      case 2: file = new COrvaAudioFile(session); break;
      case 3: file = new COrvaVideoFile(session); break;
      case 6: file = new COrvaCodeSnippetFile(session); break;
      case 7: file = new COrvaIntegrationFile(session); break;
      default: file = new COrvaRawFile(session); break;
    }
    const bool media = fileType == 2 || fileType == 3;
    // The record's web id is the file's message-file id; its storage id the web-file id.
    if (fileType != 7 && !(forContext && fileType == 6)) file->SetMessageFileId(msg->fileWebId);
    if (!(forContext && media)) file->SetFileName(msg->fileName);
    file->SetWebFileId(msg->fileStorageId);
    if (media) {
      // A duration that cannot be read counts as 5.
      const int32_t length = static_cast<int32_t>(DecimalOr(msg->duration, 5));
      // File types 2 and 3 are created as audio and video objects above, and each cast picks out
      // its own kind.
      if (COrvaAudioFile* a = file->AsAudioFile()) a->SetMediaLength(length);
      if (COrvaVideoFile* v = file->AsVideoFile()) v->SetMediaLength(length);
    } else {
      file->SetFileSize(static_cast<uint64_t>(DecimalOr(msg->fileSize, 5)));
    }
    file->SetLocalPath(GenLocalFilePath(session, fileType, Jvt::CStringW()));
    if (picture != nullptr) picture->SetPicturePreviewPath(GenLocalFilePath(session, fileType, Jvt::CStringW()));
    // Whole seconds times 1000: the file's timestamp is in milliseconds but loses the fraction, so
    // 1700000000.250 s is stored as 1700000000000.
    file->SetTimestamp(static_cast<int64_t>(time.ToTimeT()) * 1000);
    file->SetMessageId(msg->messageId);
    file->isSentByMe = fromMe ? 1 : 0;
    file->SetOwnerJid(fromMe ? myJid : sender);
    if (picture != nullptr && msg->pictureFlag == 1) picture->pictureTag = 1;
    if (COrvaIntegrationFile* cloud = file->AsIntegrationFile()) {
      cloud->info.type = msg->integrationInfo.kind;
      cloud->info.fileId = msg->integrationInfo.texts[0];
      cloud->info.previewUrl = msg->integrationInfo.texts[1];
      cloud->info.downloadUrl = msg->integrationInfo.texts[2];
      cloud->info.thumbnailUrl = msg->integrationInfo.texts[3];
      cloud->info.fileName = msg->integrationInfo.texts[4];
      cloud->info.fileSize = msg->integrationInfo.size;
    }
    // From here the file is reached through the message, and FreeUnplacedMessage releases the two
    // together.
    message->SetFile(file);
    message->m_type = fileType == 2 ? MessageType_Audio : fileType == 3 ? MessageType_Video : MessageTypeOfFileType(fileType);
  } else {
    message->m_type = MessageType_Text;
    // An encrypted part changes the type even when there is no decrypted text; the body is
    // replaced only when e2eText holds something.
    if (msg->bodyPart.IsType9()) {
      message->m_type = MessageType_E2EText;
      if (!msg->e2eText.IsEmpty()) message->m_body = msg->e2eText;
    }
    // A kind of -1 or an empty JID means the record has no addon. Otherwise the addon's type
    // overrides the text or encrypted type chosen before.
    if (msg->addon.addonKind != -1 && !msg->addon.addonJid.IsEmpty()) {
      if (msg->addon.addonKind == 8) {
        message->m_type = MessageType_CommonAppTemplate;
        // Template messages may name another sender, which then replaces the JID and name taken
        // from the record.
        if (!msg->addon.addonSenderJid.IsEmpty()) {
          message->m_senderJid = msg->addon.addonSenderJid;
          message->m_senderName = msg->addon.addonSenderName;
        }
        UpdateMessageAtListByRobotInfo(sessionId, msg->addon, message);
      } else {
        message->m_type = MessageType_Robot;
      }
    }
  }
  // Tested last, so a GIF id wins over each type chosen above, a file type included; a file
  // already attached stays attached.
  if (!msg->giphyId.IsEmpty()) {
    message->m_giphyInfo = msg->giphyId;
    message->m_type = MessageType_Giphy;
  }
  return true;
}

// Returns null when there is no sink, no message for the room, or the conversion fails. Otherwise
// the caller receives a message that is not yet placed anywhere by this method.
COrvaMessage* COrvaMMXmppWrapper::MakeGroupChatMessage(const Jvt::CStringW& room, const tqn_xmpp::XmppMessageData& msg) {
  if (m_sink == nullptr) return nullptr;
  IOrvaMessage* made = m_sink->MakeMessage(room, 0);
  // The second argument is tried as 0 first and as 1 only if that yields nothing.
  if (made == nullptr) made = m_sink->MakeMessage(room, 1);
  COrvaMessage* message = dynamic_cast<COrvaMessage*>(made);
  if (message == nullptr) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::MakeGroupChatMessage] Room:" << room
               << " Cannot make message due to no such session.";
    return nullptr;
  }
  if (!ConvertXmppMessage(&msg, room, message)) {
    FreeUnplacedMessage(message);
    return nullptr;
  }
  // Set after the conversion, which fills the sender and receiver but not the group.
  message->m_groupJid = room;
  return message;
}

// Builds the mention list from the addon's base64 text, which holds a JSON array of strings. A
// decoding or parsing failure is logged and adds no names, but the mention-all entry is still
// considered and the list is still set, possibly empty.
void COrvaMMXmppWrapper::UpdateMessageAtListByRobotInfo(const Jvt::CStringW& sessionId, const tqn_xmpp::AddonPart& addon,
                                                        COrvaMessage* message) {
  if (sessionId.IsEmpty() || message == nullptr) return;
  if (addon.addonKind == -1 || addon.addonJid.IsEmpty()) return;
  std::vector<Jvt::CStringW> list;
  if (!addon.addonMentionSet.IsEmpty()) {
    Jvt::CStringA decoded;
    if (m_sink == nullptr || !m_sink->Base64Decode(addon.addonMentionSet, decoded)) {
      JVT_LOG(3) << "[COrvaMMXmppWrapper::UpdateMessageAtListByRobotInfo] Base64Decode fail" << addon.addonMentionSet;
    } else {
      Json::Value root;
      std::string error;
      if (!tqn::json::parse(std::string_view(decoded.GetString(), static_cast<size_t>(decoded.GetLength())), &root,
                            &error)) {
        JVT_LOG(3) << "[COrvaMMXmppWrapper::UpdateMessageAtListByRobotInfo]parse json failed:" << error.c_str()
                   << ", json:" << decoded;
      } else if (root.isArray()) {
        for (const Json::Value& v : root) {
          // Array entries that are not strings are skipped, because asString on an object or array
          // would fail.
          if (v.isString()) list.push_back(Jvt::UTF8ToWide(v.asString()));
        }
      }
    }
  }
  if (addon.addonMentionAll != 0) list.push_back(sessionId + L".atall");
  message->SetAtList(list);
}

// Gives false and leaves out untouched for context messages and for messages that mention neither
// me nor everyone.
bool COrvaMMXmppWrapper::BuildAtMessageInfo(COrvaMessage* message, tqn_xmpp::AtMessageInfo& out) {
  if (message == nullptr || message->IsContextMessage() != 0) return false;
  if (!message->IsAtMe() && !message->IsAtAll()) return false;
  out.senderJid = message->GetSenderJID();
  out.time = message->GetServerTime();
  out.toJid = message->GetReceiverJID();
  out.sessionId = message->GetSessionID();
  out.messageId = message->GetMessageID();
  out.mentions = message->GetAtList();
  return true;
}

}  // namespace ns_orva_messager
