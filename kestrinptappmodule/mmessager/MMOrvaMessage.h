// One chat message in memory: identifiers, parties, times, body, type and state, flags, the
// mention list, the attached file, the extension items and the end-to-end part. The record
// decides support, automatic decryption, a second decoding attempt, mentions and keyword hits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessageExtension.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "outside/jvt/messenger_records.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {

class COrvaMessenger;
class IOrvaMessageEventListener;
class IFileTransferInfoDelegate;

// How messages reach the messenger (for my JID): the module core points it at
// PTApp_GetMessenger when it loads; without it there is no messenger.
using MessengerAccessor = COrvaMessenger* (*)();
void SetMessageMessengerAccessor(MessengerAccessor accessor);
// The messenger through that accessor; null without one.
COrvaMessenger* MessageMessenger();

// The texts needed to decode the message again later; the database row carries the same part.
using E2EPart_s = orva_data::MessageE2EPart_s;

// Message types the record tests.
enum : int32_t {
  MessageType_Text = 0,
  MessageType_PictureJpeg = 1,
  MessageType_Audio = 2,
  MessageType_Video = 3,
  MessageType_PicturePng = 5,
  MessageType_PictureGif = 6,
  MessageType_OtherFile = 10,
  MessageType_Robot = 11,
  MessageType_Giphy = 12,
  MessageType_CodeSnippet = 13,
  MessageType_CommonAppTemplate = 14,
  MessageType_CloudDriveFile = 15,
  MessageType_E2EText = 70,
  MessageType_E2EInvitation = 71,
  MessageType_Unknown = 100,
};

// Flag bits of the message and of its database row.
enum : uint32_t {
  MessageFlag_HasExtension = 0x1,
  MessageFlag_E2E = 0x2,
  MessageFlag_E2ESecond = 0x4,
  MessageFlag_Stored08 = 0x8,
  MessageFlag_ClientComposed = 0x10,
  MessageFlag_SendOption = 0x20,
  MessageFlag_E2EFileKey = 0x40,
  MessageFlag_Stored80 = 0x80,
  MessageFlag_NeededFeatures = 0x100,
  MessageFlag_MyNote = 0x200,
};

class CMessageExtension final : public IMessageExtension {
 public:
  bool AddItem(const orva_data::MessageExtension& item) override;  // 0
  const std::vector<orva_data::MessageExtension>& GetItems() const override { return m_items; }  // 1
  int32_t GetCount() const override { return static_cast<int32_t>(m_items.size()); }  // 2

 private:
  std::vector<orva_data::MessageExtension> m_items;
};

class COrvaMessage : public IOrvaMessage {
 public:
  COrvaMessage(const Jvt::CStringW& sessionId, IOrvaMessageEventListener* listener,
               IFileTransferInfoDelegate* transferSink);
  virtual ~COrvaMessage();
  COrvaMessage(const COrvaMessage&) = delete;
  COrvaMessage& operator=(const COrvaMessage&) = delete;

  // Frees a message made by the data model.
  static void DeleteObject(COrvaMessage* message) { delete message; }

  static bool IsFileMessageType(int32_t type);
  static bool IsCountableType(int32_t type);
  static bool IsReadByDefault(int32_t type);

  // IOrvaMessage
  const Jvt::CStringW& GetMessageID() const override { return m_messageId; }  // 0
  const Jvt::CStringW& GetMessageXmppID() const override { return m_messageId; }  // 1
  int32_t GetMessageType() const override { return m_type; }  // 2
  Jvt::CStringW GetSessionID() override;  // 3
  int32_t GetMessageState() const override { return m_state; }  // 4
  bool IsMyNote() const override { return (m_flags & MessageFlag_MyNote) != 0; }  // 5
  bool IsSending() const override { return m_state == 1; }  // 6
  bool IsSendFailed() const override { return m_state == 4 || m_state == 5; }  // 7
  int32_t IsOfflineMessage() const override { return m_offline; }  // 8
  int32_t IsContextMessage() const override { return m_context; }  // 9
  bool IsReadByDefaultType() const override { return IsReadByDefault(m_type); }  // 10
  bool IsUnread() const override { return m_isReaded == 0; }  // 11
  bool SetAsReaded(bool readed) override;  // 12
  bool IsPlayed() const override;  // 13
  void SetAsPlayed(bool played) override;  // 14
  const Jvt::CStringW& GetReceiverJID() const override { return m_receiverJid; }  // 15
  const Jvt::CStringW& GetSenderJID() const override { return m_senderJid; }  // 16
  const Jvt::CStringW& GetSenderName() const override { return m_senderName; }  // 17
  const Jvt::CStringW& GetGroupJID() const override { return m_groupJid; }  // 18
  const Jvt::Time& GetMessageTime() const override { return m_messageTime; }  // 19
  int64_t GetServerTime() const override;  // 20
  int64_t GetPrevMessageServerTime() const override { return m_prevServerTime; }  // 21
  int64_t GetEditTime() const override { return m_editTime; }  // 22
  const Jvt::CStringW& GetBody() const override { return m_body; }  // 23
  const Jvt::CStringW& GetGiphyInfo() const override { return m_giphyInfo; }  // 24
  const std::vector<Jvt::CStringW>& GetAtList() const override { return m_atList; }  // 25
  const std::vector<Jvt::CStringW>& SetAtList(const std::vector<Jvt::CStringW>& atList) override;  // 26
  bool IsAtAll() const override;  // 27
  bool IsAtMe() override;  // 28
  const std::vector<EmbeddedMessage_s>& SetEmbeddedMessages(
      const std::vector<EmbeddedMessage_s>& messages) override;  // 29
  const std::vector<EmbeddedMessage_s>& GetEmbeddedMessages() const override { return m_embedded; }  // 30
  void SetHasEmbeddedMessages(int32_t has) override { m_hasEmbedded = has; }  // 31
  int32_t HasEmbeddedMessages() const override { return m_hasEmbedded; }  // 32
  IOrvaFile* PeekFile() const override { return m_file; }  // 33
  Jvt::CStringW GetFileLocalPath() const override;  // 34
  Jvt::CStringW GetPicturePreviewPath() const override;  // 35
  bool IsFileAvailableLocally() const override;  // 36
  bool IsPicturePreviewDownloaded() const override;  // 37
  bool IsPicturePreviewPending() const override;  // 38
  bool GetAudioDuration(int32_t& outDuration) const override;  // 39
  bool GetVideoDuration(int32_t& outDuration) const override;  // 40
  bool GetFileSizeAndName(int64_t& outSize, Jvt::CStringW& outName) const override;  // 41
  bool HasFileInfo() const override;  // 42
  bool GetFileTransferProgress(FileTransferProgressInfo& out) override;  // 43
  bool GetFileType(int32_t& outType) const override;  // 44
  bool MarkFileItems(std::vector<FileItemInfo_s>& items) override;  // 45
  IMessageExtension* GetMessageExtension() override { return m_extension.get(); }  // 46
  bool IsE2EMessage() const override { return (m_flags & MessageFlag_E2E) != 0; }  // 47
  bool IsE2EV2Message() const override;  // 48
  bool HasStoredFlag08() const override { return (m_flags & MessageFlag_Stored08) != 0; }  // 49
  bool IsClientComposed() const override { return (m_flags & MessageFlag_ClientComposed) != 0; }  // 50
  bool HasSendOption() const override { return (m_flags & MessageFlag_SendOption) != 0; }  // 51
  bool HasStoredFlag80() const override { return (m_flags & MessageFlag_Stored80) != 0; }  // 52
  bool IsValid() const override { return true; }  // 53
  bool CouldReallySupport() override;  // 54
  bool IsUnsupportedNowSupported() override;  // 55
  bool HasE2EFileKey() const override { return (m_flags & MessageFlag_E2EFileKey) != 0; }  // 56
  bool SetMemberStates(const std::vector<MemberState_s>& states) override;  // 57
  int32_t GetNotifyVerdict() const override { return m_notifyVerdict; }  // 58
  bool FindKeywordRanges(const Jvt::CStringW& keyword, std::vector<TextRange_s>& out) const override;  // 59
  bool MapSearchHighlights(const SearchHighlightInfo_s& hit, std::vector<TextRange_s>& out) const override;  // 60
  Jvt::CStringW GetSenderUserName() const override;  // 61

  // Outside the interface.
  void SetMessageState(int32_t state);
  void SetBody(const Jvt::CStringW& text) { m_body = text; }
  void SetPrevMessageTime(int64_t serverTimeMs) { m_prevServerTime = serverTimeMs; }
  void SetServerTime(int64_t serverTimeMs);
  void SetIsMyNote(bool on) { SetFlag(MessageFlag_MyNote, on); }
  void SetClientComposed(bool on) { SetFlag(MessageFlag_ClientComposed, on); }
  void SetSendOption(bool on) { SetFlag(MessageFlag_SendOption, on); }
  IOrvaFile* GetFile();
  void SetFile(IOrvaFile* file);
  bool IsFileMessage() const { return IsFileMessageType(m_type); }
  bool IsCountableMessageType() const { return IsCountableType(m_type); }

  void InitMessageExtension(const std::vector<tqn_xmpp::XmppExtensionItem>& items);
  void InitMessageExtension(const orva_data::MessageDBRecordEx_s& row);
  void ResetMessageExtension(const std::vector<tqn_xmpp::XmppExtensionItem>& items);
  void CopyExtensionToStanza(tqn_xmpp::XmppMessageData& stanza) const;
  // Appends an extension's items as a record carries them, field by field.
  static void AppendExtensionItems(const IMessageExtension& extension, std::vector<tqn_xmpp::XmppExtensionItem>& out);

  void InitE2EPart(const tqn_xmpp::MessageBodyData& payload);
  // The version-2 key an end-to-end message is sealed with: the key id its received payload
  // carries; a message without one (built from its stored part) names it by its part's first
  // key text.
  Jvt::CStringW E2Ev2KeyId() const;
  bool E2Ev2_PrepareToTryDecode();
  bool IsE2EMessage_NeedDecryptAutomatically();
  void ClearE2EPart() { m_e2ePart = E2EPart_s(); }
  void WriteFlagsToRow(orva_data::MessageDBRecordEx_s& row) const;
  void AddMemberState(const Jvt::CStringW& jid, int32_t state);

  // The record's fields, as the data model, the XMPP layer and the send path fill them.
  int32_t m_type = MessageType_Unknown;
  int32_t m_state = 0;
  int32_t m_isReaded = 0;
  int32_t m_offline = 0;
  int32_t m_context = 0;
  Jvt::CStringW m_senderJid;
  Jvt::CStringW m_senderDetail;
  Jvt::CStringW m_senderName;
  Jvt::CStringW m_receiverJid;
  Jvt::CStringW m_groupJid;
  Jvt::Time m_messageTime;
  Jvt::CStringW m_body;
  Jvt::CStringW m_keptText1;
  Jvt::CStringW m_keptText2;
  int32_t m_autoRequestPending = 0;  // 1 while an auto-request for the message is queued
  // The web service's ids of the file's upload or download and of its preview's download.
  Jvt::CStringW m_transferRequestId;
  Jvt::CStringW m_previewRequestId;
  Jvt::CStringW m_messageId;
  Jvt::CStringW m_serverTime;  // decimal milliseconds since 1970
  std::vector<Jvt::CStringW> m_atList;
  Jvt::CStringW m_sessionId;
  IOrvaFile* m_file = nullptr;  // owned by the data model's file map
  IOrvaMessageEventListener* m_listener = nullptr;
  IFileTransferInfoDelegate* m_transferInfo = nullptr;
  std::vector<EmbeddedMessage_s> m_embedded;
  // The system notification of the message: its template and the values of its placeholders.
  Jvt::CStringW m_snsText;
  std::vector<Jvt::CStringW> m_snsValues;
  int32_t m_snsCount = 0;
  // The notification text of an outgoing message and the user interface's text list.
  Jvt::CStringW m_notifyText;
  std::vector<Jvt::CStringW> m_textList;
  int32_t m_hasEmbedded = 0;
  std::unique_ptr<CMessageExtension> m_extension;
  tqn_xmpp::MessageBodyData m_e2ePayload;
  E2EPart_s m_e2ePart;
  Jvt::CStringW m_e2eV2KeyId;  // the key id of a received version-2 payload
  uint32_t m_flags = 0;
  int64_t m_prevServerTime = 0;
  int64_t m_editTime = 0;
  int32_t m_sessionSum = 0;
  int32_t m_currentIndex = 0;
  int32_t m_offlineSum = 0;
  int32_t m_offlineIndex = 0;
  Jvt::CStringW m_e2eSendBody;
  std::vector<MemberState_s> m_memberStates;
  Jvt::CStringW m_stanzaText;
  Jvt::CStringW m_idRecordSessionId;
  std::vector<Jvt::CStringW> m_idRecordMessageIds;
  uint64_t m_featureBits = 0;
  int32_t m_notifyVerdict = 0;
  Jvt::CStringW m_giphyInfo;
  int32_t m_fromDatabase = 0;

 private:
  void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
};

}  // namespace ns_orva_messager
