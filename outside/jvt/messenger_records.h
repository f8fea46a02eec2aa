// The records the messenger database exchanges with its callers. Each record owns its texts and
// lists; fields are in their declared order with their declared defaults. Texts are wide
// (Jvt::CStringW) unless marked narrow (Jvt::CStringA, UTF-8 or raw bytes); times are signed
// 64-bit values in the unit given per field. The database stores them field by field, never as
// the bytes of a struct.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace orva_data {

using Jvt::CStringA;
using Jvt::CStringW;

// Argument of InitDBFile.
struct MsgDBOpenInfo_s {
  CStringW text;          // empty in every use
  CStringW myJid;
  int32_t mode = 0;       // 1 for the desktop sign-in
  int32_t desktopFlag = 0;
};

struct SessionDBRecord_s {
  CStringW sessionId;
  int32_t isGroup = 0;
  int64_t lastMessageTime = 0;  // seconds since 1970
  CStringW lastMessageId;
  int32_t unreadCount = 0;
  int64_t readTime = 0;         // milliseconds
  int64_t sessionTime = 0;      // seconds since 1970
};

struct GroupDBRecord_s {
  CStringW groupId;
  CStringW name;
  CStringW ownerJid;
  CStringW version;
  int32_t optionLow = 0;
  std::set<CStringW> admins;
};

struct SubscribeReqDBRecord_s {
  int32_t requestId = -1;  // the database's index once stored
  CStringW peerJid;
  CStringW message;
  int32_t status = 0;
  int64_t requestTime = 0;  // as Jvt::Time keeps it
  int32_t kind = 0;
  int32_t flag = 0;
};

// One extension item of a message: a name and an XMPP extension's four values and two texts.
struct MessageExtension {
  CStringW name;
  int32_t v1 = 0, v2 = 0, v3 = 0, v4 = 0;
  CStringW text1;
  CStringW text2;
};

// The end-to-end part of a message row (the message's E2E part): two wide texts, ten narrow.
struct MessageDBRecord_s {
  CStringW reserved;
  CStringW cipherText;
  CStringA keyText1;
  CStringA keyText2;
  CStringA v1Text3;
  CStringA v2SenderText;
  CStringA keyText3;
  CStringA v2FileText1;
  CStringA v2FileText2;
  CStringA v2FileText3;
  CStringA v2FileText4;
  CStringA v2FileText5;
};
using MessageE2EPart_s = MessageDBRecord_s;

// The message row.
struct MessageDBRecordEx_s {
  int64_t messageTime = 0;  // Jvt::Time value (microseconds)
  CStringW senderName;
  CStringW peerJid;
  CStringW groupJid;
  int32_t isMine = 1;
  int32_t type = 100;
  CStringW body;
  int32_t state = 0;
  int32_t read = 0;
  CStringW messageId;  // also its XMPP guid
  CStringW serverTime;  // decimal milliseconds
  CStringW atList;      // JIDs, each followed by ";"
  CStringW stanza;
  int32_t flags = 0;    // 0x1 extension items, 0x2 end-to-end part
  int64_t prevServerTime = 0;
  int64_t editTime = 0;
  std::vector<MessageExtension> extensions;
  MessageDBRecord_s e2e;
  int64_t features = 0;
  CStringW giphyInfo;
  CStringW sessionId;
};

struct FileDownloadInfoDBRecord_s {
  CStringW text1;
  CStringW text2;
  int32_t number1 = 0;
  int32_t number2 = 0;
  int32_t state = 0;  // stored as given; the data model maps 1 -> 3 and 10 -> 12
  int64_t number3 = 0;  // the transferred size
  CStringW webFileId;
};

struct FileShareInfoDBRecord_s {
  CStringW webFileId;
  CStringW firstText;
  int64_t shareTime = 0;
  CStringW lastText;
};

// message id; session id; send time. (Keys of the second-stage read carry the message's flag
// word, low 32 bits, in the time field.)
struct MessageSendInfo_s {
  CStringW messageId;
  CStringW sessionId;
  int64_t sendTime = 0;
};

struct BuddyDBRecord_s {
  CStringW jid;
  CStringW telephone;
  CStringW firstName;
  CStringW lastName;
  CStringW email;
  CStringW localAvatarPath;
  CStringW pictureUrl;
  int32_t subscription = 0;
  int64_t kind = 0;
  int64_t vcardTime = 0;  // seconds since 1970
  CStringW vcardVersion;
  int32_t extraValue = 0;
  CStringW localBigPicturePath;
  CStringW bigPictureUrl;
  int32_t flags = 0;  // bit 0: E2E mode 2
  CStringW robotCommandsJson;
  CStringW unusedText1;
  CStringW unusedText2;
  CStringW organisationUnits;
  int64_t unusedValue = 0;
  CStringW unusedText3;
  CStringW keptVCardText;
  int64_t profileValue = 0;
  CStringW profileText;
  CStringW countryCode;
  CStringW profileTelephone;
  CStringW vcardField8;
  CStringW secondTelephone;
  CStringW pbxNumber;
  int64_t securityOption = 0;
  int64_t accountStatus = 0;
  CStringW savedText;
  CStringW screenName;
};

struct BuddyGroupRecord_s {
  int32_t localId = -1;
  CStringW name;
  CStringW groupId;  // the server's
  CStringW version;
  int32_t type = 0;
  int32_t options = 0;  // bit 0: large group
};

// One membership change of a buddy group: 0 add, 1 remove.
struct BuddyGroupMemberChange_s {
  int32_t localId = -1;
  CStringW jid;
  int32_t action = 0;
};

// The message-file row.
struct FileDBRecord_s {
  CStringW fileName;
  int32_t type = 0;
  CStringW messageFileId;
  CStringW localPath;
  int32_t mediaLength = 0;
  int64_t fileSize = 0;  // sizes are 64-bit: files of 2 GiB and more are common
  CStringW previewPath;
  int32_t previewDownloaded = 0;
  int32_t downloaded = 0;
  CStringW sessionId;
  int32_t mediaAux = 0;
  int32_t state = 0;
  int64_t transferredSize = 0;
  int64_t timestamp = 0;
  CStringW messageId;
  CStringW webFileId;
  int32_t sentByMe = 0;
  CStringW owner;
  CStringW integrationJson;
  int32_t interrupted = 0;
  int32_t pictureTag = 0;
};

// The web-file row.
struct WebFileInfo_s {
  CStringW fileName;
  CStringW extension;
  CStringW webFileId;
  int64_t fileSize = 0;
  int64_t timestamp = 0;
  int64_t second = 0;
  CStringW owner;
  uint64_t flags = 1;
  uint64_t kind = 0;
  CStringW integrationJson;
};

// The session key record of the encryption context; only the key is ever protected.
struct E2ESessionKey_s {
  CStringW sessionId;
  CStringW threadId;
  CStringW ownerJid;
  CStringA key;
  int64_t createTime = 0;
  int32_t value1 = 0;
  CStringW text1;
  CStringW text2;
  int32_t value2 = 0;
  int32_t value3 = 0;
};

struct StringQuad_s {
  CStringW s[4];
};

struct WideStringPair_s {
  CStringW first;
  CStringW second;
};

struct StringTriple_s {
  CStringW s[3];
};

struct PeerDeviceInfo_s {
  CStringW jid_;
  CStringW device_id_;
  CStringW csn_;
  CStringW cert_;
  CStringW private_pem_;
  CStringW pem_password_;
  int64_t add_time_ = 0;  // seconds since 1970; historic certificates only
};
using PeerDeviceMap = std::map<CStringW, PeerDeviceInfo_s>;  // by CSN

struct DeviceListVersion_s {
  CStringW jid_;
  int64_t sync_time_ = 0;  // seconds since 1970
  CStringW version_;
};

// Eleven 32-bit fields.
struct FriendshipInfo_s {
  int32_t refresh = 0;
  int32_t IsFriend = 0;
  int32_t HasSharedBG = 0;
  int32_t SharedMUC = 0;
  int32_t sentOneToOne = 0;
  int32_t recvOneToOne = 0;
  int32_t sentGroup = 0;
  int32_t recvGroup = 0;
  int32_t reserved = 0;
  int32_t presenceRequests = 0;
  int32_t vcardRequests = 0;
};

struct TmpPresenceChange_s {
  std::vector<CStringW> added;
  std::vector<CStringW> removed;
  int32_t version = -1;
};

struct SearchItem_s {
  int32_t type = 0;
  CStringW text;
  int64_t time = 0;  // milliseconds; the item's identity
};

struct AtEventDBRecord_s {
  CStringW sessionId;
  CStringW atMsgId;
  CStringW atEventId;
  CStringW atList;  // JIDs joined by ";"
  int64_t msgTime = 0;
};

struct HistoryBlock_s {
  int32_t id = -1;
  int32_t reserved = 0;
  int64_t begin = 0;  // server time, ms
  int64_t end = 0;
};

// A fetched window of a file list (file-sync range).
struct SyncedRange {
  int32_t id = -1;
  int64_t from = 0;  // ms
  int64_t to = 0;
};

struct PSSyncRow_s {
  CStringW id;
  CStringW storageNs;
  CStringW element;
  CStringW elementNs;
  CStringW attributes;           // one JSON object
  CStringW containerAttributes;  // one JSON object
};

struct CallHistoryInfo {
  int32_t value1 = 0;
  int32_t value2 = 0;
  CStringW texts[8];  // [0] the call id
  int32_t value3 = 0;
  int32_t value4 = 0;
  int32_t value5 = 0;
  int64_t value6 = 0;
};

struct MarkUnreadItem_s {
  CStringW sessionId;
  CStringW messageId;
  int64_t serverTime = 0;  // the mark's identity
  uint64_t flags = 0;      // 1 unread, 2 starred
  int32_t fifth = 0;
};

// Second stage of a message read, by message id.
struct MessageExtraData_s {
  CStringW text;
  std::vector<MessageExtension> extensions;
  MessageE2EPart_s e2e;
};

// Every message read's result: session id -> message id -> row.
using MessageSessionResult = std::map<CStringW, std::map<CStringW, MessageDBRecordEx_s>>;
using MessageExtraDataMap = std::map<CStringW, MessageExtraData_s>;

// Inputs of the local searches.
struct SearchMessageIndexParam_s {
  CStringW sessionId;  // empty: any
  CStringW senderId;   // empty: any
  CStringW keyword;
};
struct SearchFileIndexParam_s {
  CStringW sessionId;
  CStringW senderId;
  CStringW keyword;
  int32_t fileType = -1;  // -1: any
};
// A message hit: session id, message id, the matched column's name, the position list
// (offsets()'s groups of four, in wide-text characters, ascending offset).
struct MessageIndexHit_s {
  CStringW sessionId;
  CStringW messageId;
  CStringW column;
  CStringW positions;
};
// A file hit: file id, the matched text, the position list.
struct FileIndexHit_s {
  CStringW fileId;
  CStringW text;
  CStringW positions;
};

// Block-all settings: five integers.
struct BlockAllSettings_s {
  int32_t v[5] = {0, 0, 0, 0, 0};
};

// A row handed to AddMessagesToLocalSearchIndex.
struct LocalSearchIndexRow_s {
  CStringW sessionId;
  CStringW messageId;
  CStringW senderJid;
  CStringW body;
  int64_t time = 0;
};

}  // namespace orva_data
