#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"

#include <algorithm>
#include <string>

#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

// Where the end-to-end payload keeps the texts the message mirrors. A V1 payload (body kind 0)
// keeps its three texts in part A's text pair and first key text and its wide text in the
// eighth common text; a V2 payload (body kind 1) keeps its key records in part B's items, the
// cipher text at 28, the sender text at 60, the file-key text at 92 and its five file texts
// in the tail.
Jvt::CStringA& V2Cipher(tqn_xmpp::MessageBodyData& p) { return p.partB.n28; }
Jvt::CStringA& V2Sender(tqn_xmpp::MessageBodyData& p) { return p.partB.n60; }
Jvt::CStringA& V2FileKey(tqn_xmpp::MessageBodyData& p) { return p.partB.n92; }
const Jvt::CStringA& V2Cipher(const tqn_xmpp::MessageBodyData& p) { return p.partB.n28; }
const Jvt::CStringA& V2Sender(const tqn_xmpp::MessageBodyData& p) { return p.partB.n60; }
const Jvt::CStringA& V2FileKey(const tqn_xmpp::MessageBodyData& p) { return p.partB.n92; }

Jvt::CStringA* FileTexts(E2EPart_s& part, int i) {
  Jvt::CStringA* texts[5] = {&part.v2FileText1, &part.v2FileText2, &part.v2FileText3,
                             &part.v2FileText4, &part.v2FileText5};
  return texts[i];
}

Jvt::CStringA Narrow(const Jvt::CStringW& text) { return Jvt::WideToUTF8(text.view()); }
Jvt::CStringW Widen(const Jvt::CStringA& text) { return Jvt::UTF8ToWide(text.view()); }

MessengerAccessor g_messengerAccessor = nullptr;

orva_data::MessageExtension FromXmpp(const tqn_xmpp::XmppExtensionItem& item) {
  orva_data::MessageExtension out;
  out.v1 = item.values[0];
  out.v2 = item.values[1];
  out.v3 = item.values[2];
  out.v4 = item.values[3];
  out.text1 = item.text1;
  out.text2 = item.text2;
  return out;
}

}  // namespace

void SetMessageMessengerAccessor(MessengerAccessor accessor) { g_messengerAccessor = accessor; }
COrvaMessenger* MessageMessenger() { return g_messengerAccessor != nullptr ? g_messengerAccessor() : nullptr; }

bool CMessageExtension::AddItem(const orva_data::MessageExtension& item) {
  m_items.push_back(item);
  return true;
}

bool COrvaMessage::IsFileMessageType(int32_t type) {
  switch (type) {
    case 1: case 2: case 3: case 5: case 6: case 10: case 13: case 15:
      return true;
    default:
      return false;
  }
}

bool COrvaMessage::IsCountableType(int32_t type) {
  return (type >= 0 && type <= 6) || (type >= 10 && type <= 15) || type == 20 || type == 25 ||
         (type >= 50 && type <= 55) || type == 70 || type == 71 || type == 80 || type == 88;
}

bool COrvaMessage::IsReadByDefault(int32_t type) { return (type >= 20 && type <= 25) || type == 88; }

COrvaMessage::COrvaMessage(const Jvt::CStringW& sessionId, IOrvaMessageEventListener* listener,
                           IFileTransferInfoDelegate* transferSink)
    : m_sessionId(sessionId), m_listener(listener), m_transferInfo(transferSink) {}

COrvaMessage::~COrvaMessage() = default;

Jvt::CStringW COrvaMessage::GetSessionID() {
  if (m_listener != nullptr) return m_listener->GetListenerSessionID();
  return m_sessionId;
}

bool COrvaMessage::SetAsReaded(bool readed) {
  JVT_LOG(1) << "[COrvaMessage::SetAsReaded] ID:" << m_messageId << " Group:" << m_groupJid
             << " Sender:" << m_senderJid << " Receiver:" << m_receiverJid
             << " readed=" << (readed ? 1 : 0) << " m_isReaded=" << m_isReaded;
  const bool changed = readed && m_isReaded == 0;
  m_isReaded = readed ? 1 : 0;
  if (changed && m_listener != nullptr) {
    m_listener->OnMessageSetAsReaded(this);
    return true;
  }
  return changed;
}

bool COrvaMessage::IsPlayed() const {
  COrvaAudioFile* audio = m_file != nullptr ? m_file->AsAudioFile() : nullptr;
  return audio == nullptr || audio->IsPlayed();
}

void COrvaMessage::SetAsPlayed(bool played) {
  JVT_LOG(1) << "[COrvaMessage::SetAsPlayed] Message set as played:" << (played ? 1 : 0);
  COrvaAudioFile* audio = m_file != nullptr ? m_file->AsAudioFile() : nullptr;
  if (audio == nullptr) return;
  audio->SetPlayed(played);
  if (m_listener != nullptr) m_listener->OnMessageFileUpdated(m_file);
}

int64_t COrvaMessage::GetServerTime() const {
  int64_t value = 0;
  if (m_serverTime.IsEmpty() || !Jvt::StringToInt64(m_serverTime.view(), &value)) return 0;
  return value;
}

void COrvaMessage::SetServerTime(int64_t serverTimeMs) { m_serverTime = Jvt::Int64ToStringW(serverTimeMs); }

const std::vector<Jvt::CStringW>& COrvaMessage::SetAtList(const std::vector<Jvt::CStringW>& atList) {
  m_atList = atList;
  return m_atList;
}

bool COrvaMessage::IsAtAll() const {
  if (m_groupJid.IsEmpty()) return false;
  const Jvt::CStringW all = m_groupJid + L".atall";
  return std::find(m_atList.begin(), m_atList.end(), all) != m_atList.end();
}

bool COrvaMessage::IsAtMe() {
  if (m_groupJid.IsEmpty()) return false;
  // Read at each call: the messenger comes and goes with the signed-in user.
  Jvt::CStringW myJid;
  if (COrvaMessenger* messenger = g_messengerAccessor != nullptr ? g_messengerAccessor() : nullptr) {
    if (IOrvaBuddy* me = messenger->GetMyself()) myJid = me->GetJid();
  }
  if (myJid.IsEmpty()) return false;
  return std::find(m_atList.begin(), m_atList.end(), myJid) != m_atList.end();
}

const std::vector<EmbeddedMessage_s>& COrvaMessage::SetEmbeddedMessages(
    const std::vector<EmbeddedMessage_s>& messages) {
  m_embedded = messages;
  return m_embedded;
}

Jvt::CStringW COrvaMessage::GetFileLocalPath() const {
  return m_file != nullptr ? m_file->GetLocalPath() : Jvt::CStringW();
}

Jvt::CStringW COrvaMessage::GetPicturePreviewPath() const {
  COrvaPictureFile* picture = m_file != nullptr ? m_file->AsPictureFile() : nullptr;
  return picture != nullptr ? picture->GetPicturePreviewPath() : Jvt::CStringW();
}

bool COrvaMessage::IsFileAvailableLocally() const {
  return m_file != nullptr && m_file->IsDownloaded();
}

bool COrvaMessage::IsPicturePreviewDownloaded() const {
  COrvaPictureFile* picture = m_file != nullptr ? m_file->AsPictureFile() : nullptr;
  return picture != nullptr && picture->IsPicturePreviewDownloaded();
}

bool COrvaMessage::IsPicturePreviewPending() const {
  COrvaPictureFile* picture = m_file != nullptr ? m_file->AsPictureFile() : nullptr;
  return picture != nullptr && picture->IsPicturePreviewDownloading();
}

bool COrvaMessage::GetAudioDuration(int32_t& outDuration) const {
  COrvaAudioFile* audio = m_file != nullptr ? m_file->AsAudioFile() : nullptr;
  if (audio == nullptr) return false;
  outDuration = audio->GetMediaLength();
  return true;
}

bool COrvaMessage::GetVideoDuration(int32_t& outDuration) const {
  COrvaVideoFile* video = m_file != nullptr ? m_file->AsVideoFile() : nullptr;
  if (video == nullptr) return false;
  outDuration = video->GetMediaLength();
  return true;
}

bool COrvaMessage::GetFileSizeAndName(int64_t& outSize, Jvt::CStringW& outName) const {
  if (m_file == nullptr) return false;
  if (m_file->AsRawFile() != nullptr || m_file->AsCodeSnippetFile() != nullptr ||
      m_file->AsIntegrationFile() != nullptr) {
    outSize = static_cast<int64_t>(m_file->GetFileSize());
    outName = m_file->GetFileName();
    return true;
  }
  if (m_file->AsPictureFile() != nullptr) {
    outSize = static_cast<int64_t>(m_file->GetFileSize());
    return true;
  }
  return false;
}

bool COrvaMessage::HasFileInfo() const {
  return m_file != nullptr && (!m_file->GetFileName().IsEmpty() || !m_file->GetFileText().IsEmpty());
}

bool COrvaMessage::GetFileTransferProgress(FileTransferProgressInfo& out) {
  if (m_transferInfo == nullptr) return false;
  if (m_transferInfo->GetTransferInfo(this, out)) return true;
  if (m_file == nullptr) return false;
  out.state = m_file->GetState();
  out.speed = 0;
  out.errorKind = 0;
  out.doneBytes = static_cast<int64_t>(m_file->GetTransferredSize());
  // In 64 bits: a file above some 42 MB would wrap the product in 32.
  const int64_t size = static_cast<int64_t>(m_file->GetFileSize());
  int64_t percent = 0;
  if (size > 0 && out.doneBytes > 0) {
    percent = out.doneBytes >= size ? 100 : out.doneBytes * 100 / size;
  }
  out.percent = static_cast<int32_t>(std::min<int64_t>(percent, 100));
  return true;
}

bool COrvaMessage::GetFileType(int32_t& outType) const {
  if (m_file == nullptr) return false;
  outType = m_file->GetFileType();
  return true;
}

bool COrvaMessage::MarkFileItems(std::vector<FileItemInfo_s>& items) {
  // The items would be compared with a list that is always empty here: nothing is marked.
  return m_file != nullptr && !items.empty();
}

bool COrvaMessage::IsE2EV2Message() const {
  return (m_flags & MessageFlag_E2E) != 0 && !m_e2ePart.v2SenderText.IsEmpty();
}

bool COrvaMessage::CouldReallySupport() {
  const bool supported = (m_featureBits >> 32) == 0 && (m_featureBits & 0xFFFFFFFFu) <= 4095;
  if (!supported) {
    JVT_LOG(1) << "[COrvaMessage::CouldReallySupport] msg NOT supported, session:" << m_sessionId
               << ", msgid:" << m_messageId << ", feature:" << static_cast<uint64_t>(m_featureBits);
  }
  return supported;
}

bool COrvaMessage::IsUnsupportedNowSupported() {
  return (m_flags & MessageFlag_NeededFeatures) != 0 && CouldReallySupport();
}

bool COrvaMessage::SetMemberStates(const std::vector<MemberState_s>& states) {
  m_memberStates = states;
  return true;
}

bool COrvaMessage::FindKeywordRanges(const Jvt::CStringW& keyword, std::vector<TextRange_s>& out) const {
  if (keyword.IsEmpty() || m_body.IsEmpty()) return false;
  Jvt::CStringW key = keyword;
  Jvt::CStringW body = m_body;
  key.MakeLower();
  body.MakeLower();
  const int length = key.GetLength();
  int pos = 0;
  while (pos < body.GetLength()) {
    const int hit = body.Find(key.GetString(), pos);
    if (hit < 0) break;
    out.push_back(TextRange_s{hit, hit + length - 1});
    pos = hit + length;
  }
  return true;
}

bool COrvaMessage::MapSearchHighlights(const SearchHighlightInfo_s& hit,
                                       std::vector<TextRange_s>& out) const {
  const std::wstring& snippet = hit.snippet.str();
  const std::wstring& body = m_body.str();
  if (snippet.empty() || body.empty()) return false;
  const std::wstring& prefix = hit.prefix.str();
  const std::wstring& suffix = hit.suffix.str();
  int64_t offset = 0;
  switch (hit.kind) {
    case 1:
      if (snippet.compare(0, prefix.size(), prefix) == 0 && snippet.size() >= prefix.size()) {
        const std::wstring core = snippet.substr(prefix.size());
        const size_t last = body.find_last_of(core);
        if (last == std::wstring::npos || last != body.size() - 1) return false;
        offset = static_cast<int64_t>(body.size()) - static_cast<int64_t>(core.size()) -
                 static_cast<int64_t>(prefix.size());
      }
      break;
    case 2:
      if (snippet.size() < suffix.size()) return false;
      if (snippet.compare(snippet.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const std::wstring core = snippet.substr(0, snippet.size() - suffix.size());
        if (body.find_first_of(core) != 0) return false;
      }
      break;
    case 3:
      if (snippet.size() < suffix.size()) return false;
      if (snippet.size() >= prefix.size() + suffix.size() &&
          snippet.compare(0, prefix.size(), prefix) == 0 &&
          snippet.compare(snippet.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const std::wstring core = snippet.substr(prefix.size(), snippet.size() - prefix.size() - suffix.size());
        const size_t at = body.find(core);
        if (at == std::wstring::npos) return false;
        offset = static_cast<int64_t>(at) - static_cast<int64_t>(prefix.size());
      }
      break;
    default:
      break;
  }
  // The ranges go to the user interface as indexes into the body: a shift that would carry one
  // outside the body answers false rather than hand out a wrong index.
  std::vector<TextRange_s> mapped;
  for (const TextRange_s& r : hit.ranges) {
    const int64_t start = r.start + offset;
    const int64_t end = r.end + offset;
    if ((start < 0 || end >= static_cast<int64_t>(body.size()))) return false;
    mapped.push_back(TextRange_s{static_cast<int32_t>(start), static_cast<int32_t>(end)});
  }
  out.insert(out.end(), mapped.begin(), mapped.end());
  return true;
}

Jvt::CStringW COrvaMessage::GetSenderUserName() const {
  const int at = m_senderJid.Find(L'@');
  if (at <= 0) return m_senderJid;
  return m_senderJid.Left(at);
}

void COrvaMessage::SetMessageState(int32_t state) {
  m_state = state;
  if ((state == 7 && !IsFileMessage()) || (state == 8 && m_e2ePart.v2SenderText.IsEmpty())) {
    ClearE2EPart();
  }
}

IOrvaFile* COrvaMessage::GetFile() {
  if (m_file != nullptr && !m_file->IsBoundToMessage()) m_file->SetBoundToMessage(true);
  return m_file;
}

void COrvaMessage::SetFile(IOrvaFile* file) {
  if (file != nullptr && !file->IsBoundToMessage()) file->SetBoundToMessage(true);
  m_file = file;
}

void COrvaMessage::InitMessageExtension(const std::vector<tqn_xmpp::XmppExtensionItem>& items) {
  if (m_extension) {
    JVT_LOG(3) << "[COrvaMessage::InitMessageExtension] Cannot init again.";
    return;
  }
  if (items.empty()) return;
  m_extension = std::make_unique<CMessageExtension>();
  for (const auto& item : items) m_extension->AddItem(FromXmpp(item));
}

void COrvaMessage::InitMessageExtension(const orva_data::MessageDBRecordEx_s& row) {
  m_flags = static_cast<uint32_t>(row.flags);
  if ((m_flags & MessageFlag_E2E) != 0) m_e2ePart = row.e2e;
  if (m_extension) {
    JVT_LOG(3) << "[COrvaMessage::InitMessageExtension] Cannot init again.";
    return;
  }
  if (row.extensions.empty()) return;
  m_extension = std::make_unique<CMessageExtension>();
  for (const auto& item : row.extensions) m_extension->AddItem(item);
}

void COrvaMessage::ResetMessageExtension(const std::vector<tqn_xmpp::XmppExtensionItem>& items) {
  m_extension.reset();
  InitMessageExtension(items);
}

void COrvaMessage::AppendExtensionItems(const IMessageExtension& extension,
                                        std::vector<tqn_xmpp::XmppExtensionItem>& out) {
  for (const auto& item : extension.GetItems()) {
    tqn_xmpp::XmppExtensionItem x;
    x.values[0] = item.v1;
    x.values[1] = item.v2;
    x.values[2] = item.v3;
    x.values[3] = item.v4;
    x.text1 = item.text1;
    x.text2 = item.text2;
    out.push_back(x);
  }
}

void COrvaMessage::CopyExtensionToStanza(tqn_xmpp::XmppMessageData& stanza) const {
  if (m_extension) AppendExtensionItems(*m_extension, stanza.extensions);
}

Jvt::CStringW COrvaMessage::E2Ev2KeyId() const {
  if (!m_e2eV2KeyId.IsEmpty()) return m_e2eV2KeyId;
  const Jvt::CStringA& key = !m_e2ePart.keyText1.IsEmpty() ? m_e2ePart.keyText1 : m_e2ePart.keyText2;
  return Jvt::UTF8ToWide(key.view());
}

void COrvaMessage::InitE2EPart(const tqn_xmpp::MessageBodyData& payload) {
  m_e2ePayload = payload;
  const int32_t version = payload.bodyKind;
  const int32_t v2Action = payload.partB.kind;
  // The wire's key id of a sealed text or file (the first key text of a sealed text is its
  // cipher): a message waiting for its key is queued under it and found when the key arrives.
  m_e2eV2KeyId = v2Action != 0 ? Jvt::UTF8ToWide(payload.partB.n28.view()) : Jvt::CStringW();
  if (v2Action != 0) {
    if (payload.IsType5Or20Or23() && !payload.partB.items.empty()) {
      const auto& key = payload.partB.items.front();
      m_e2ePart.keyText1 = Narrow(key.text1);
      m_e2ePart.keyText2 = Narrow(key.text2);
      m_e2ePart.keyText3 = Narrow(key.text3);
    } else {
      m_e2ePart.keyText2 = V2FileKey(payload);
      for (int i = 0; i < 5; ++i) *FileTexts(m_e2ePart, i) = payload.partB.tail[i];
    }
    m_e2ePart.cipherText = Widen(V2Cipher(payload));
    m_e2ePart.v2SenderText = V2Sender(payload);
  } else {
    m_e2ePart.keyText1 = payload.partA.pairFirst;
    m_e2ePart.keyText2 = payload.partA.pairSecond;
    m_e2ePart.cipherText = payload.GetKind0Text();
    m_e2ePart.v1Text3 = payload.partA.key.text1;
  }
  if (version == 0 && v2Action == 23) {
    JVT_LOG(0) << "[COrvaMessage::InitE2EPart] conflict! protocol version NOT match with action type.";
  }
  if (payload.IsType5Or20Or23()) {
    m_flags |= MessageFlag_E2E;
    if (!payload.partB.tail[0].IsEmpty()) m_flags |= MessageFlag_E2EFileKey;
  } else {
    JVT_LOG(0) << "[COrvaMessage::InitE2EPart] protocol v:" << version
               << " , action type:" << (version == 0 ? payload.partA.kind : v2Action);
  }
}

bool COrvaMessage::E2Ev2_PrepareToTryDecode() {
  const bool file = IsFileMessage();
  if (!file && m_state != 8 && m_state != 3 && m_state != 11 && m_state != 13) {
    JVT_LOG(1) << "[COrvaMessage::E2Ev2_PrepareToTryDecode] Wrong message state, state:" << m_state
               << " MSGID:" << m_messageId;
    return false;
  }
  if (!IsE2EV2Message()) {
    if ((m_flags & MessageFlag_E2E) == 0) return false;
    if (m_e2ePayload.HasTypedPart()) return true;
    tqn_xmpp::MessageBodyData p;
    p.bodyKind = 0;
    p.partA.kind = 5;
    p.partA.pairFirst = m_e2ePart.keyText1;
    p.partA.pairSecond = m_e2ePart.keyText2;
    p.partA.key.text1 = m_e2ePart.v1Text3;
    p.common[7] = m_e2ePart.cipherText;
    m_e2ePayload = p;
    return !m_e2ePart.cipherText.IsEmpty();
  }
  if (m_e2ePayload.partB.kind != 0 && m_e2ePayload.HasTypedPart()) return true;
  tqn_xmpp::MessageBodyData p;
  p.bodyKind = 1;
  V2Cipher(p) = Narrow(m_e2ePart.cipherText);
  V2Sender(p) = m_e2ePart.v2SenderText;
  if (file) {
    p.partB.kind = 23;
    V2FileKey(p) = m_e2ePart.keyText2;
    for (int i = 0; i < 5; ++i) p.partB.tail[i] = *FileTexts(m_e2ePart, i);
  } else {
    p.partB.kind = 20;
    tqn_xmpp::MessageBodyExtItem key;
    key.text1 = Widen(m_e2ePart.keyText1);
    key.text2 = Widen(m_e2ePart.keyText2);
    key.text3 = Widen(m_e2ePart.keyText3);
    p.partB.items.push_back(key);
  }
  m_e2ePayload = p;
  return m_e2ePayload.HasTypedPart();
}

bool COrvaMessage::IsE2EMessage_NeedDecryptAutomatically() {
  if (m_offline == 0 || !m_e2ePayload.IsType5Or20Or23()) return true;
  int32_t limit = 0;
  if (m_offlineSum <= 499) {
    limit = 500;
  } else if (m_offlineSum <= 999) {
    limit = 30;
  } else if (m_offlineSum <= 1999) {
    limit = 10;
  }
  const bool answer = m_offlineSum != 0 && m_currentIndex != 0 && m_sessionSum != 0 &&
                      static_cast<int64_t>(m_sessionSum) - m_currentIndex < limit;
  JVT_LOG(0) << "[COrvaMessage::IsE2EMessage_NeedDecryptAutomatically] msgId:" << m_messageId
             << "    bRet:" << (answer ? 1 : 0) << " Session Auto DecryptSum:" << limit
             << "   CurIndex:" << m_currentIndex << "    sessionSum:" << m_sessionSum
             << " offlineSum:" << m_offlineSum;
  return answer;
}

void COrvaMessage::WriteFlagsToRow(orva_data::MessageDBRecordEx_s& row) const {
  uint32_t flags = static_cast<uint32_t>(row.flags);
  if ((m_flags & MessageFlag_E2E) != 0) {
    flags |= MessageFlag_E2E;
    if ((m_flags & MessageFlag_E2ESecond) != 0) flags |= MessageFlag_E2ESecond;
    row.e2e = m_e2ePart;
  }
  flags |= m_flags & (MessageFlag_E2EFileKey | MessageFlag_SendOption | MessageFlag_ClientComposed |
                      MessageFlag_Stored08 | MessageFlag_Stored80 | MessageFlag_NeededFeatures |
                      MessageFlag_MyNote);
  if (m_extension && m_extension->GetCount() > 0) {
    flags |= MessageFlag_HasExtension;
    row.extensions = m_extension->GetItems();
  }
  row.flags = static_cast<int32_t>(flags);
}

void COrvaMessage::AddMemberState(const Jvt::CStringW& jid, int32_t state) {
  if (jid.IsEmpty()) return;
  for (MemberState_s& member : m_memberStates) {
    if (member.jid == jid) {
      if (state == 7) member.state = 7;
      return;
    }
  }
  m_memberStates.push_back(MemberState_s{jid, state});
}

}  // namespace ns_orva_messager
