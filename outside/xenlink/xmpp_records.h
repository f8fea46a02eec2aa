// tqn_xmpp records: what crosses between the messenger and the XMPP client library.
//
// Every record is defined by its fields (never by byte offsets): both sides are built from this
// one declaration, and nothing here is copied as raw bytes across a process, file or network
// boundary (the client turns records into stanzas field by field). Unnamed places of the
// client's record are kept as `unused*` members with their initial values so that a caller
// that fills them still compiles and they still round-trip.
//
// Texts are the host library's strings: wide `Jvt::CStringW`, narrow `Jvt::CStringA`.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace tqn_xmpp {

using WText = Jvt::CStringW;
using NText = Jvt::CStringA;

// Three wide texts: the add-on command record (command data, session id, robot JID) and the
// private-storage item key.
struct StringTriple_s {
  WText first;
  WText second;
  WText third;
};

// Presence as the login record and the presence manager carry it.
struct PresenceRecord {
  int32_t presence = 0;
  int32_t status = 0;
  int32_t third = -1;
};

// The login record handed to Connect (operation 19) and PushDeviceData (operation 20).
struct XmppLoginInfo {
  XmppLoginInfo() = default;
  XmppLoginInfo(const WText& server_, int32_t port_, const WText& myJid_, const WText& token_,
                int64_t clientFeatures_);

  WText server;
  int32_t port = 0;
  WText myJid;
  WText token;  // never logged: only its length
  int64_t clientFeatures = 0;
  WText resource;
  int64_t secondFeatures = 0;
  PresenceRecord presence;
  WText deviceId;
  WText deviceToken;
  WText deviceName;
  WText deviceText4;
  int32_t value292 = 0;  // the wrapper sets it to 1
  WText myGroups;        // ";"-separated
  WText unusedText1;
  WText unusedText2;
  WText unusedText3;  // PushDeviceInfo tests it together with the device token
  int32_t deviceValue = 0;
  int32_t fallback = 0;
  uint8_t verifySsl = 0;  // the client verifies whatever this says
  std::vector<WText> sslList1;
  std::vector<WText> sslList2;
  std::string caFile;
  std::vector<WText> acceptedFingerprints;  // SHA-1, blank-separated upper-case hex pairs
  uint8_t enableCertPinning = 0;
  // My capability text ("key:value" pairs separated by ";"): carried by every available
  // presence of mine; empty: none.
  WText capability;
};

// One item of a message's extension list: four values and two texts.
struct XmppExtensionItem {
  int32_t values[4] = {0, 0, 0, 0};
  WText text1;
  WText text2;
};

// A history item carried by a message.
struct XmppHistoryItem {
  WText body;
  WText senderName;
  WText senderJid;
  int32_t time = 0;
};

struct E2EKeyInfo {
  int64_t value1 = 0;  // the key's 64-bit create time
  int32_t value2 = 0;  // not used
  NText text1;
  NText text2;
  NText text3;
  NText text4;
};

// Body part A.
struct MessageFileList {
  int32_t kind = 0;  // readers test 5 and 9
  int32_t value2 = 0;
  NText pairFirst;
  NText pairSecond;
  E2EKeyInfo key;
  WText text;
  int32_t last = 0;
};

// One item of part B's list: three texts, then four narrow texts (the first two at 28 and 60
// in the client's record are `n28` and `n60` here).
struct MessageBodyExtItem {
  WText text1;
  WText text2;
  WText text3;
  NText extra;
};

// Body part B.
struct MessageBodyExtPart {
  int32_t kind = 0;  // readers use 20 to 23
  std::vector<MessageBodyExtItem> items;
  NText n28;
  NText n60;
  NText n92;
  NText key124;  // the key group: three narrow texts and a wide text
  NText key156;
  NText key188;
  WText keyWide;
  NText n252;
  NText n284;
  int32_t value316 = 0;
  NText tail[6];  // from offset 320 in the client's record

  bool IsComplete() const;
};

struct MessageBodyData {
  WText common[8];
  int32_t bodyKind = 0;  // 0: part A in use; 1: part B
  MessageFileList partA;
  MessageBodyExtPart partB;

  WText GetKind0Text() const;   // the eighth common text for body kind 0, else empty
  bool HasTypedPart() const;    // an end-to-end body
  bool IsType5Or20Or23() const; // a ciphertext body
  bool IsType9() const;
};

struct CallInviteInfo {
  int32_t action = 0;
  NText rawText;
  NText caption;
  WText myDeviceId;
  WText destDeviceId;
  int32_t notifyOtherDevice = 0;
  WText groupName;
  int32_t groupMemberCount = 0;
};

struct SubscriptionSyncPart {
  int32_t kind = 0;
  WText text1;
  WText text2;
  WText text3;
  int32_t value1 = 0;
  int32_t value2 = 0;
  WText text4;
};

class FileNotifyParam {
 public:
  virtual ~FileNotifyParam() = default;
  virtual bool IsValid() const;  // kind != -1 and the second text present

  int32_t kind = -1;
  int32_t values[6] = {0, 0, 0, 0, 0, 0};
  WText text1;
  WText text2;
  WText text3;
  WText text4;
  std::vector<WText> list1;
  std::vector<WText> list2;
  int64_t value232 = 0;
  int32_t value240 = 0;
  int32_t value244 = 0;
  WText text5;
  int32_t tail[3] = {0, 0, 0};
};

struct RevokeMessageInfo {
  WText peerJid;
  WText sender;
  WText unused3;
  WText to;
  WText groupId;
  WText messageId;    // of the message to revoke
  WText messageTime;  // of that message
  WText actionTime;
  WText requestMessageId;
  WText extraTime;
  bool IsValid() const;  // message id and its time present
};

struct EditMessageInfo {
  WText messageId;
  WText messageTime;  // decimal server-time text
  WText newBody;
  std::vector<XmppExtensionItem> extensions;
  std::vector<WText> atList;
  WText fileId;
  WText fileSize;
  WText peerJid;
  WText sender;
  WText unused5;
  WText to;
  WText groupId;
  WText editTime;  // decimal milliseconds
  bool IsValid() const;  // message id and time present
};

struct AtMessageInfo {
  int64_t time = 0;
  WText sessionId;
  WText messageId;
  WText senderJid;
  WText text4;
  WText toJid;
  WText text6;
  WText text7;
  WText text8;
  std::vector<WText> mentions;
  bool IsValid() const;
};

struct AddonPart {
  int32_t addonKind = -1;  // -1 none, 8 robot
  WText addonJid;          // present: an add-on message
  WText text2;
  WText addonSenderJid;
  WText addonSenderName;
  NText addonMentionSet;  // base64 of a JSON array of JIDs
  int32_t addonMentionAll = 0;
};

struct IntegrationInfo {
  int32_t kind = 0;
  WText texts[5];
  int32_t size = 0;
};

struct SessionExtra {
  WText pushText;
  std::vector<WText> list;
  int32_t value = -1;
};

// The delivery context of one message of a message-service (XMS) result: the record's
// business-partner part, which the messenger reads to tell the history adaptor that the
// message is handled.
struct XMSMessageContext {
  std::string requestId;      // the id of the request that delivered the message
  std::string text2;
  int64_t messageTime = 0;    // the message's server time (ms), the adaptor's key
  int32_t requestType = 0;    // 4: the unsupported-message query
  int32_t requestSubType = 0;
  int64_t requestWord = 0;    // copied unchanged into the message key
  int32_t value7 = 0;
};

// The one record of every message, action and notice. Neither copied nor assigned as a whole.
struct XmppMessageData {
  XmppMessageData() = default;
  XmppMessageData(const XmppMessageData&) = delete;
  XmppMessageData& operator=(const XmppMessageData&) = delete;

  int32_t type = 32;  // 1 chat, 2 error, 4 groupchat; 32 not set
  WText from;
  WText conversation;
  WText to;
  WText body;
  int32_t outgoing = 0;
  WText timeText;
  int32_t offline = 0;
  int64_t time = 0;  // Jvt::Time value
  WText senderPhone;
  WText senderName;
  WText senderEmail;
  WText resource;
  WText receiverInfo;
  int32_t fileKind = 17;
  WText duration;
  WText fileWebId;
  WText fileStorageId;
  WText fileSize;
  WText fileName;
  int32_t needAck = 1;
  WText historyMark;
  int32_t unused544 = 0;
  int32_t msgFlagBit4 = 0;
  int32_t isMyNote = 0;
  int64_t supportLevel = 0;
  int32_t msgFlags = 0;
  int32_t unused572 = 0;
  WText messageId;
  WText serverTime;
  WText prevServerTime;
  WText offlinePos;
  WText secondPos;
  WText realTo;
  std::vector<WText> atList;
  int32_t unused792 = 0;
  WText unused796[5];
  int32_t unused956[3] = {0, 0, 0};
  WText unused968;
  int32_t commandType = -1;  // 2 add-on, 3 edit, 4 @-list, 5 common sync, 6 e2e extension
  int32_t e2eStoreKind = 0;
  WText commandText;
  WText commandNamespace;  // "orva:imcmd"
  WText e2eText;
  WText unused1104[2];
  NText unused1168;
  int32_t unused1200 = 0;
  WText unused1204;
  std::vector<WText> unused1236;
  int32_t unused1260 = 0;
  WText unused1264;
  int32_t unused1296 = 0;
  WText unused1300;
  std::vector<WText> unused1332;
  WText subscriptionJid;
  WText subscriptionAnswer;  // "accept" or "decline"
  WText giphyId;
  WText giphy2;
  WText giphy3;
  WText giphyWide[3];
  NText giphyNarrow[3];  // decimal 64-bit values
  std::vector<XmppHistoryItem> history;
  std::vector<XmppExtensionItem> extensions;
  MessageBodyData bodyPart;
  CallInviteInfo callInvite;
  SubscriptionSyncPart subscriptionSync;
  NText commonSyncA;
  int32_t commonSyncB = 0;
  int32_t generalNotifyKind = -1;
  WText generalNotifyText1;
  WText generalNotify;
  FileNotifyParam fileNotify;
  AddonPart addon;
  int32_t linkPreviewKind = -1;
  NText linkPreview;
  WText linkPreviewMeta;
  RevokeMessageInfo revoke;
  EditMessageInfo edit;
  AtMessageInfo at;
  int32_t bpMark = 1;
  XMSMessageContext xmsContext;
  StringTriple_s addonCommand;
  int32_t errorCode = 0;
  NText errorReason;
  int32_t unused4980 = 0;
  int32_t errorState = 0;
  int32_t pbxActionKind = -1;  // 6: a voice mail
  int32_t pbxUnreadCount = 0;
  WText pbxOperator;
  WText pbxVoiceMailId;
  IntegrationInfo integrationInfo;
  int32_t unused5236 = 0;
  SessionExtra sessionExtra;
  int32_t pictureFlag = 0;
};

// The buddy-list manager's roster-item update.
struct RosterItemRequest {
  explicit RosterItemRequest(const WText& jid_ = WText()) : jid(jid_) {}
  int32_t value1 = 1;
  WText jid;
  int32_t value2 = 1;
  WText text;
};

struct PersonalGroupRef_s {
  WText name;
  WText id;
  WText version;  // decimal 64-bit
};

struct PersonalGroupInfo_s {
  PersonalGroupRef_s group;
  std::vector<WText> buddies;
  PersonalGroupRef_s from;
  PersonalGroupRef_s to;
};

// Fourteen wide texts by index: 0 JID, 1 telephone, 2 second telephone, 3 first name, 4 last
// name, 5 screen name, 6 e-mail, 7 picture URL, 8 a further text, 9 organisation units (";"),
// 10-13 further texts (11 the PBX number).
struct VCardInfo_s {
  WText fields[14];
};

// The IM manager's notice (IM sink slot 4): the conversation it is about, the JIDs that told
// it and a value. A peer's input state is one: the peer's bare JID, the full JID of the session
// that typed (or stopped), and the state (the kInput... values).
struct IMManagerNotice_s {
  WText text;
  std::vector<WText> list;
  int32_t value = 0;
};
enum : int32_t { kInputActive = 0, kInputComposing = 1, kInputPaused = 2, kInputInactive = 3, kInputGone = 4 };

// ---- private-storage requests ----

using AttrMap = std::map<std::string, std::string>;

class PSRequest {
 public:
  enum { kFetch = 1, kStore = 2, kBatchFetch = 3, kBatchStore = 4 };
  explicit PSRequest(int32_t type_) : type(type_) {}
  PSRequest(const PSRequest&) = delete;
  PSRequest& operator=(const PSRequest&) = delete;
  virtual ~PSRequest() = default;
  virtual void Done() {}

  WText requestId;
  int32_t type;
  int32_t result = 0;
  std::string storageNamespace;  // "jabber:iq:private" or "orva:iq:notify"
};

class PSFetchRequest : public PSRequest {
 public:
  PSFetchRequest() : PSRequest(kFetch) {}
  std::vector<AttrMap> results;
  AttrMap containerAttributes;
  std::string element;
  std::string elementNamespace;
};

class PSStoreRequest : public PSRequest {
 public:
  PSStoreRequest() : PSRequest(kStore) {}
  int32_t operation = 0;  // 2 add, 3 remove, 4 update
  std::string action;     // "add", "remove", "update"
  int32_t flag = 1;
  std::string element;
  std::string elementNamespace;
  AttrMap extraAttributes;
  std::vector<AttrMap> items;
};

class BatchPSFetchRequest : public PSRequest {
 public:
  BatchPSFetchRequest() : PSRequest(kBatchFetch) {}
  std::vector<std::unique_ptr<PSFetchRequest>> subRequests;  // owned
};

class BatchPSStoreRequest : public PSRequest {
 public:
  BatchPSStoreRequest() : PSRequest(kBatchStore) {}
  std::vector<std::unique_ptr<PSStoreRequest>> subRequests;  // owned
};

// A request whose Done calls a member function of its owning service. The service pointer is
// kept already adjusted to the class that declares the handler, so no separate adjustment is
// needed.
template <typename Service, typename Request>
class HandleCallBack {
 public:
  using Handler = void (Service::*)(Request*);
  void SetCallBack(Service* s, Handler h) {
    service_ = s;
    handler_ = h;
  }

 protected:
  void Call(Request* r) {
    if (service_ && handler_) (service_->*handler_)(r);
  }

 private:
  Service* service_ = nullptr;
  Handler handler_ = nullptr;
};

// Implemented by the messenger's wrapper: hands a request to the client. Run* always takes the
// request over: one that cannot be sent is deleted without Done.
class PrivateStoreReqRunner {
 public:
  virtual ~PrivateStoreReqRunner() = default;
  virtual void RunBatchStore(BatchPSStoreRequest* req) = 0;
  virtual void RunBatchFetch(BatchPSFetchRequest* req) = 0;
  virtual void RunStore(PSStoreRequest* req) = 0;
  virtual void RunFetch(PSFetchRequest* req) = 0;
};

}  // namespace tqn_xmpp
