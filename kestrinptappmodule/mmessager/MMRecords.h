// Messenger records that several subsystems fill or read: buddies and groups, outgoing
// messages and files, transfers, history and message-service queries, marks.
//
// Fields are in their declared order with their declared defaults; texts are the host
// library's wide (Jvt::CStringW) or narrow (Jvt::CStringA) strings. A 64-bit number stands where
// a record keeps a time, a size or an offset; where the fields' meanings are not known yet they
// carry plain names (text1, value1) until the operations that fill them give them theirs. None of these records
// crosses a process, file or network boundary as bytes: the database and the XMPP client take
// them field by field. Records that cross the host library's or the XMPP client's boundary live
// there (the mark-unread record, message extension items, the four- and three-text records,
// vCards) and are named here for the messenger's users.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_records.h"
#include "outside/websvc/content_search.h"
#include "outside/xenlink/xmpp_records.h"

namespace KV_webservice {
class IDuplicateFileResponse;
}  // namespace KV_webservice

namespace ns_orva_messager {

using Jvt::CStringA;
using Jvt::CStringW;

class IOrvaFile;
class IOrvaMessage;
class IMessageExtension;
class COrvaChatSession;
class COrvaMessage;

// Records of the host library's messenger database, under the messenger's names.
using orva_data::MarkUnreadItem_s;   // a mark: session, message, server time, flags
using orva_data::MessageExtension;   // one extension item: name, four values, two texts
using orva_data::StringQuad_s;
using orva_data::StringTriple_s;

// A code and two texts (results of the web service's file and sticker requests).
struct CodeTextPair {
  int32_t code = 0;
  CStringW text1;
  CStringW text2;
};

// The buddy information record handed to the data model's add-or-update.
struct BuddyInfo_s {
  CStringW jid;
  CStringW phoneNumber;
  CStringW pictureUrl;
  CStringW firstName;
  CStringW lastName;
  int32_t subscriptionType = -1;  // -1 unknown; 9 is stored as 1
  int32_t kind = 0;               // 1 robot
  CStringW vcardText;
  CStringW phoneNumber2;
  CStringW email;
  CStringW pbxNumber;
  CStringW savedText;
  CStringW vcardText2;
  CStringW extensionJson;
  int32_t accountStatus = -1;  // -1 unknown
  int32_t roomSystem = 0;      // 1: a group's room-system member (role 60)
};

// One member of a group update of the contact service.
struct GroupBuddyInfo_s {
  CStringW jid;
  CStringW displayName;
  CStringW screenName;
  CStringW firstName;
  CStringW lastName;
  int32_t subscription = 0;
  int32_t action = 0;  // 0 or 1 added, 2 removed, 3 refresh
  int32_t accountDeactivated = 0;
  CStringW avatarUrl;
  CStringW convertedText;
  BuddyInfo_s buddy;  // further buddy fields, copied unchanged
};

// The group-info record of the contact service.
struct BuddyGroupInfo_s {
  int32_t personal = 0;  // 1 for the account's own groups (types 0, 4, 50)
  CStringW version;
  CStringW serverGroupId;
  CStringW name;
  CStringW typeText;  // the type as decimal text
  CStringW combinedVersion;  // version ":" version
  int32_t hasCombinedVersion = 0;
  int32_t option = 0;  // bit 0: large group
  int32_t fullList = 0;  // the first package of a full member list
  int32_t localId = 0;
  std::vector<GroupBuddyInfo_s> members;
};

// One member change of a contact-service group page (MMUcsWrapper.h). The texts mean what the
// contact service's member texts mean (KV_webservice::UcsMemberItem); the profile texts come
// only from a buddy the messenger knows already.
struct BuddyMemberAction {
  CStringW jid;
  CStringW text1;       // display name
  CStringW vcardText1;  // e-mail
  CStringW text2;       // first name
  CStringW text3;       // last name
  int32_t subscription = 8;
  int32_t subtype = 0;  // 1 and 2 as the service says, 0 otherwise
  int32_t action = 0;   // 0 add, 1 update, 2 delete, 3 refresh the vCard (UpdateVcard)
  CStringW profile1;    // the kept vCard text
  CStringW vcardText2;  // phone number
  CStringW vcardText3;  // picture address
  int32_t removedFlag = 0;
  CStringW profile2;  // second phone number
  CStringW profile3;  // PBX number
  CStringW profile4;  // saved text
  CStringW profile5;  // extension JSON
};

// One group of a contact-service page as the messenger applies it (ToBuddyGroupInfo,
// MMUcsWrapper.h, turns it into the data model's BuddyGroupInfo_s).
struct BuddyGroupUpdate {
  int32_t personal = 0;
  CStringW version;
  CStringW groupId;
  CStringW name;
  CStringW type;
  CStringW combinedVersion;
  int32_t groupAttribute = 0;
  int32_t value1 = 0;
  int32_t value2 = 0;
  std::vector<BuddyMemberAction> actions;
};

// One member of a group chat.
struct GroupMemberInfo_s {
  CStringW jid;
  CStringW second;
  CStringW name;
  CStringW phoneNumber;
  CStringW newJid;  // set by JID-upgrade events
  CStringW contact1;
  CStringW contact2;
  CStringW contact3;
  int32_t role = 50;  // 10 owner, 50 member, 60 room-system member
  int32_t isNewMember = 0;
  int32_t isRemoved = 0;
  int32_t value = 0;
};

struct GroupInfo {
  CStringW _name;
  CStringW groupID;
  CStringW version;
  CStringW versionDiff;  // base version ":" new version
  CStringW p2pIMSession;
  uint64_t _room_option = 0;
  CStringW chunkMarker;
  int32_t _name_modified = 0;
  int32_t _option_modified = 0;
};

// A group-chat result as the group-chat manager hands it on.
struct GroupData {
  CStringW requestID;
  int32_t result = 0;
  int32_t result2 = 0;
  CStringW operatorJid;
  CStringW operatorName;
  Jvt::Time time;
  CStringW msgID;
  CStringW msgtm;         // ms as decimal text
  CStringW prevMsgtime;   // ms as decimal text
  GroupInfo groupInfo;
  std::vector<GroupMemberInfo_s> members;
  int32_t historyMsg = 0;
  int32_t noVersionFetch = 0;
  int32_t accountRemoved = 0;
};

// A membership action's notice (make, invite, remove, admins) as the group-chat manager hands
// it to the messenger for the length of the call.
struct GroupActionInfo_s {
  int32_t code = 0;  // 0 success
  orva_data::WideStringPair_s operatorPair;  // JID, display name
  CStringW groupId;
  CStringW text;  // left empty by the group-chat manager
  std::vector<orva_data::WideStringPair_s> members;
  Jvt::Time time;
  std::vector<orva_data::WideStringPair_s> refusedMembers;  // make group, invite
  CStringW messageId;
  CStringW requestId;  // invitation results only
  int64_t tmServerside = 0;  // ms
  int64_t prevMsgtime = 0;   // ms
  int32_t result2 = 0;
};

// A group's name or option change as the group-chat manager reports it.
struct GroupEditInfo_s {
  CStringW operatorJid;
  CStringW operatorName;
  CStringW groupId;
  CStringW messageId;
  CStringW name;  // after the change
  CStringW requestId;
  Jvt::Time time;
  int64_t tmServerside = 0;  // ms
  int64_t prevMsgtime = 0;   // ms
  uint64_t option = 0;       // after the change
  int32_t _name_modified = 0;
  int32_t _option_modified = 0;
};

// The preview image an encrypted picture message carries: its bytes (not owned), their length
// and a format value.
struct ImagePreview_s {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  int32_t format = 0;
};

// One member of a buddy-group update as the XMPP wrapper delivers it (ten texts, four numbers);
// the messenger turns it into a BuddyInfo_s.
struct BuddyGroupMemberRecord_s {
  CStringW jid;
  CStringW displayName;
  CStringW furtherName;
  CStringW email;
  CStringW phone;
  CStringW pictureUrl;
  CStringW text7;
  CStringW text8;
  CStringW text9;
  CStringW text10;
  int32_t subtype = 0;
  int32_t number2 = 0;  // with number3: e-mail and phone come from the member's account
  int32_t number3 = 0;
  int32_t number4 = 0;
};

// A notice of the XMPP client's IM manager (a peer's input state) the messenger passes to the
// user interface.
using tqn_xmpp::IMManagerNotice_s;

// One entry of the server's availability-alert list: a JID and its expiry (ms as text).
struct AvailableAlertEntry_s {
  CStringW jid;
  CStringW expiryText;
};

// The fields of a server certificate the XMPP client could not verify, as the wrapper splits
// them out of the client's summary.
struct CertSummaryInfo {
  CStringA sn;
  CStringA fingerPrint;
  CStringA caFingerPrint;
  CStringA subject;
  CStringA issuer;
  CStringA requestHost;
  CStringA dnsNames;  // the summary's "DNS Names" entry, kept apart from the subject
};

// A session's read time as the server reports it at sign-on.
struct SessionAckTime_s {
  CStringW sessionId;
  int64_t time = 0;        // ms
  int32_t unreadCount = 0; // the session's messages after that time
};

// A sticker to send, upload or drop: kind 0 a stored web file, 1 a local file, 2 a file by id.
struct StickerItem_s {
  int32_t kind = 0;
  CStringW fileId;
  CStringW localPath;
};

// One list request of the web file service: what is listed (action), for whom, how many files
// older than which time. The web provider fills it; the file-info sync utility adds my JID and
// the request id the service gave.
struct FileInfoRequest_s {
  CStringW requestId;             // the web request id, once sent
  int32_t action = 1024;          // 0-5 lists, 20-23 one file by id; 1024 lists nothing
  CStringW target;                // the session (actions 2 and 5) or the owner (0 and 3)
  CStringW myJid;
  int32_t count = 0;              // the largest number of files wanted
  int64_t fromTime = 0;           // ms since 1970: the page lists files older than this
  std::set<CStringW> extensions;  // file-name extensions; empty lists all
  CStringW fileId;                // actions 20-23
};

// Where a listed file was shared and when (ms since 1970).
struct FileInfoShare_s {
  CStringW sharee;
  int64_t time = 0;
};

// A text and code attribute of a listed file, passed on as the service sent it.
struct FileInfoAttribute_s {
  CStringW text;
  int32_t code = 0;
};

// One file of a list answer of the web file service.
struct FileInfo {
  CStringW webFileId;
  CStringW fileOwner;
  CStringW fileName;
  CStringW extension;
  int64_t fileSize = 0;
  int64_t createTime = 0;  // ms since 1970
  int64_t auxValue = 0;    // passed on unchanged
  std::vector<FileInfoShare_s> shares;
  std::vector<FileInfoAttribute_s> attributes;
};

// The file-content manager's server search of files.
struct FileSearchInput_s {
  CStringW extraText;
  CStringW sessionId;
  CStringW keyword;
  int32_t pageSize = 0;
  int32_t pageNumber = 0;
  int32_t imagesOnly = 0;
  int32_t option = 0;
};

// What the personal-group manager reports after a response of the server.
struct PersonalGroupResult_s {
  int32_t action = 0;
  CStringW groupId;
  CStringW requestId;
  int32_t result = 0;
  std::vector<CStringW> buddies;
  int64_t value1 = 0;
  int64_t value2 = 0;
  CStringW fromGroupId;
  CStringW toGroupId;
};

// What the personal-group manager reports after a change pushed by the server.
struct PersonalGroupNotify_s {
  int32_t action = 0;
  CStringW groupId;
  std::vector<CStringW> buddies;
  CStringW fromGroupId;
  CStringW toGroupId;
};

// The last command sent to a robot contact, kept as JSON ("jid", "cmd", "shortDes").
struct RobotCommand_s {
  CStringW jid;
  CStringW cmd;
  CStringW shortDes;
};

// The option record the messenger keeps from the sign-in data: what the option queries read.
struct SignInOptionRecord_s {
  bool settingsPresent = false;
  bool optionWordPresent = false;
  uint32_t optionWord = 0;
  std::vector<uint8_t> subRecord;  // handed out by address, kept as it is
  bool numberTextPresent = false;
  CStringA numberText;  // three decimal numbers joined by ";", the first -1 when unset
};

// The account's end-to-end settings as the sign-in data carries them (minutes), and the accounts
// (the account manager's identifiers) whose session keys last only half an hour: none unless
// configured.
struct E2ESettings_s {
  bool present = false;
  int32_t certLifetime = 0;
  int32_t sessionKeyLifetime = 0;
  std::vector<CStringW> shortKeyLifetimeAccounts;
};

// The account's message retention: three values of the option text and the history erase time.
struct MessageRetentionInfo_s {
  int64_t value1 = 0;
  int64_t value2 = 0;
  int64_t value3 = 0;
  int64_t eraseTime = 0;
};
// The retention numbers of the sign-in option text ("a;b;c", everything after the second ";"
// being the third; unreadable parts 0): 0 and `out` unchanged for an empty text or a first
// number of "-1", else 1 with the three values set (the erase time is the caller's).
int32_t ParseMessageRetentionText(const CStringA& text, MessageRetentionInfo_s& out);

// A cloud drive offered for sharing a file.
struct FileIntegrationDrive_s {
  int32_t type = 0;
  CStringW displayName;
  CStringW icon;
};

// A request to open a cloud drive's picker for sharing.
struct FileIntegrationShareRequest_s {
  int32_t type = 0;
  CStringW text;
  CStringW text2;
  int32_t word = 0;
};

// A code snippet edited for upload: the local file, its file id and the transfer's key text.
struct CodeSnippetEdit_s {
  int32_t word1 = 0;
  int32_t word2 = 0;
  CStringW localPath;
  CStringW fileId;
  CStringW keyText;
};

// The messenger's message-reference record used as the group record of call actions.
struct GroupRecord {
  CStringW groupId;
  CStringW groupName;
  int64_t memberCount = 0;
};

struct MarkMessageItem_s {
  CStringW sessionId;
  CStringW messageId;  // the message's XMPP guid
  int64_t serverTime = 0;
  int32_t flags = 0;
  int32_t flags2 = 0;
};

// The key of a chat message.
struct SessionMessageKey_s {
  CStringW messageId;
  CStringW sessionId;
  bool IsEmpty() const { return messageId.IsEmpty() || sessionId.IsEmpty(); }
  friend bool operator==(const SessionMessageKey_s& a, const SessionMessageKey_s& b) {
    return a.messageId == b.messageId && a.sessionId == b.sessionId;
  }
};

// A message by session and id with a 32-bit kind (for a revoke: the quiet flag).
struct MessageRef_s {
  CStringW sessionId;
  CStringW messageId;
  int32_t kind = 0;
};

// A cloud-drive file.
struct IntegrationFileInfo {
  int32_t type = 0;  // 1 "dropbox", 2 "onedrive", 3 "gdrive", 4 "box", 0 unknown
  CStringW fileId;
  CStringW previewUrl;
  CStringW downloadUrl;
  CStringW thumbnailUrl;
  CStringW fileName;
  int64_t fileSize = 0;  // 64-bit: cloud-drive files of 2 GiB and more are common
};

// A cloud-drive list entry.
struct FileIntegrationItem_s {
  int32_t type = 0;
  CStringW name;
  CStringW icon;
  int32_t flag = 0;
};

// A request to save a chat file to a cloud drive, as the cloud-drive manager keeps it while it
// waits for the link and then for the drive's answer. The caller fills the first four fields.
struct IntegrationRequest {
  int32_t type = 0;  // the drive's code: 1 "dropbox", 2 "onedrive", 3 "gdrive", 4 "box"
  CStringW sessionId;
  CStringW messageId;
  int32_t isPreview = 0;  // a preview link instead of a save page
  CStringW launchUrl;     // the drive's URL format from the setting
  CStringW nonce;         // made with the save page's address; the drive answers it as "cnonce"
  CStringW fileName;
};

// The drive's answer to a save request: 0 saved, 2 to 5 the drive's failures "1001" to "1004",
// 1 anything else.
struct IntegrationSaveResult {
  int32_t type = 0;
  CStringW sessionId;
  CStringW messageId;
  int32_t result = 0;
};

// Embedded (quoted or forwarded) messages of an outgoing message.
struct EmbeddedMessage_s {
  CStringW body;
  CStringW senderName;
  CStringW senderJid;
  int64_t time = 0;  // seconds since 1970
};
struct EmbeddedMessages_s {
  int32_t value = 0;
  std::vector<EmbeddedMessage_s> entries;
};

// Where the file of an outgoing message comes from: a number, seven texts and a number.
struct SendFileAttachment_s {
  int32_t sourceKind = 0;  // 0 local file, 1 and 2 on the server, 3 a sticker
  CStringW targetSessionId;
  CStringW fileName;
  CStringW fileSize;  // decimal text, as the user interface gives it
  CStringW fileId2;
  CStringW webFileId;  // also the sticker id
  SessionMessageKey_s sourceMessage;  // kind 2
  int32_t fallbackFileType = 0;
  CStringW ownerJid;  // the sharer: the signed-in user
};

// One message of a one-to-one history sent into a new group.
struct GroupChatHistoryItem_s {
  CStringW body;
  CStringW senderName;
  CStringW senderJid;
  Jvt::CTime time;  // built from the GMT broken-down time of the message
};

// What the user interface fills for one outgoing message; the messenger only reads it.
struct SendMessageRequest_s {
  int32_t type = 0;  // 0 text, 1 picture, 2 audio, 3 video, 5 PNG, 6 GIF, 10 file, 13 snippet, 15 cloud
  int32_t isE2E = 0;
  int32_t isE2EInvitation = 0;
  int32_t flag20 = 0;  // message flag 0x20
  int32_t isMyNote = 0;  // message flag 0x200
  CStringW sessionId;
  CStringW body;
  CStringW e2ePlainText;
  std::vector<CStringW> textList;
  EmbeddedMessages_s embeddedMessages;
  IMessageExtension* extension = nullptr;  // taken over by the message
  CStringW localPath;
  int32_t duration = 0;
  SendFileAttachment_s share;
  const uint8_t* previewData = nullptr;
  int32_t previewLength = 0;
  int32_t previewFormat = 1;  // 1 jpg, 4 png, 5 gif
  IntegrationFileInfo extFileInfo;
  CStringW giphyId;
  int32_t isPictureFlag = 0;
  std::vector<GroupChatHistoryItem_s> historyItems;  // a history sent into a new group
};
// The service layer's name of the same record.
using SendFileParam_s = SendMessageRequest_s;

// Filled on success: session id, message id, message id again, the upload or share request id.
using SendMessageResult_s = StringQuad_s;

// Upload parameters of a message file.
struct SendMessageParam_s {
  CStringW filePath;
  CStringW myJid;
  CStringW sessionId;
  CStringW messageId;
  int64_t resumeOffset = 0;
  int32_t pictureOrAudio = 0;
  int32_t uploadFileType = 1;  // 5 a sticker, 6 end-to-end
  std::vector<StringTriple_s> attachments;
  int32_t isEncrypted = 0;
  CStringA fileKey;
  CStringA fileKeyInfo;
  void* context = nullptr;  // set by the upload
  // A new version of an edited file: the file's id, the transfer's key text, the path's
  // extension and three words (0, then the edit's two).
  CStringW fileId;
  CStringW keyText;
  CStringW extension;
  int32_t versionWord0 = 0;
  int32_t versionWord1 = 0;
  int32_t versionWord2 = 0;
};

// Download parameters of a message or web file. With the 64-bit resume offset taking the first
// two, these are the six 32-bit flags the service layer counts after the texts: flag5 is its
// fifth, checkTransferPolicy its sixth.
struct DownloadFileParam_s {
  CStringW messageFileId;
  CStringW webFileId;
  CStringW targetPath;
  CStringW text4;
  CStringW sessionId;
  int64_t resumeOffset = 0;
  int32_t rawFile = 0;
  int32_t pictureOrAudio = 0;
  int32_t flag5 = 0;  // 1 for an audio clip
  int32_t checkTransferPolicy = 1;
  CStringA fileKey;
  CStringA fileKeyInfo;
};

// A file share request.
struct FileItemInfo_s {
  int32_t sourceKind = 0;  // 1 by web file id, 2 by message
  CStringW fileId;
  CStringW receiver;  // the target session
  CStringW sourceSessionId;
  CStringW sourceMessageId;
};

// A transfer registered with the transfer manager; it copies the record and reads the file,
// the file id and the download flag. The file object is deleted by the manager when the
// transfer cannot be registered.
struct FileTransferParam_s {
  IOrvaFile* file = nullptr;
  CStringW fileId;  // the file name or file id, as the caller fills it
  int32_t isDownload = 0;
  int32_t flag2 = 0;
  CStringW key;
  int64_t size = 0;
  CStringW path;
};

// A file or sticker event as the messenger hands it to the file-event listener and the sticker
// manager.
struct FileTransferEventInfo {
  int32_t source = 0;  // 1 local, 2 sync
  int32_t kind = 0;    // 1 fetch, 2 new upload, 3 set, 4 discard, 5 send, 6 download, 7 preview
  CStringW requestId;
  CodeTextPair sticker;     // its code is the request's result
  CodeTextPair newSticker;
  CodeTextPair syncSticker;
  std::vector<CodeTextPair> stickers;
  CStringW text1;
  CStringW text2;
  const KV_webservice::IDuplicateFileResponse* makeStickerResponse = nullptr;  // not owned
};

// A chat session's history request.
struct HistorySyncParam_s {
  CStringW requestId;
  CStringW fromMessageId;
  CStringW sessionId;
  int64_t fromTime = 0;  // ms
  int32_t kind = 0;  // 0 a page of one session, 1 all sessions, 2 a plain search
  int32_t result = -1;  // 0 answered; 5 finished with failure or after its result was delivered
  int32_t first = 0;
  int32_t requestedCount = 0;
  int32_t returnedCount = 0;
  COrvaChatSession* owner = nullptr;
};

// What the user interface hears when a history query ends: the outcome (0 success, else the
// service's code), the request, its session, the first-request flag, the ids of the messages
// the page linked and a trailing word (0).
struct HistorySyncResult_s {
  int32_t outcome = 0;
  CStringW requestId;
  CStringW sessionId;
  int32_t first = 0;
  std::set<CStringW> messageIds;
  int32_t trailing = 0;
};

// A message-service history query.
struct XMSFetchParam_s {
  int32_t kind = 0;
  CStringW sessionId;
  int64_t anchorTime = 0;  // ms
  int64_t secondTime = 0;
  int32_t count = 0;
  int32_t option = 0;
  HistorySyncParam_s* history = nullptr;  // optional, not owned
};

// A message-service message id.
struct XMSMessageID_s {
  int32_t kind = 0;
  CStringA requestId;
  int64_t value = 0;  // the replay step keeps its flags here
};

// One filter of a server search (the web-service module's record).
using KV_webservice::SessionFilter_s;

// One message on its way out, owned by the send for its duration: the attachment (null for a
// message without a file), the share's source kind, the message, whether the wrapper took it,
// and the upload and share request ids.
struct PreparedSendMessage_s {
  IOrvaFile* attachment = nullptr;
  int32_t sourceKind = 0;
  COrvaMessage* message = nullptr;
  int32_t onWire = 0;
  CStringW uploadRequestId;
  CStringW shareRequestId;
  // A failed send frees both objects: the message lets go of the attachment first, so that
  // the attachment is deleted once, here.
  void Release();
};

// The messenger's two option-bit values (1 or 2 each, 0 unknown).
struct OptionBitState {
  int32_t stored = 0;
  int32_t current = 0;
};

// A subscription sync action for my own devices (kind 0: nothing to send).
struct SubscriptionSyncParam_s {
  int32_t kind = 0;
  CStringW text1;
  CStringW text2;
  CStringW text3;
  tqn_xmpp::FileNotifyParam fileStatus;
};

// What the web sign-in hands the messenger (the fields it reads, in order).
struct WebLoginInfo_s {
  CStringW myJid;
  CStringW text2;
  CStringW text3;
  CStringW text4;  // non-empty switches the E2E initialisation on
  int32_t e2eValue = 0;
  std::vector<CStringW> myGroups;
  int32_t value = 0;
  std::vector<uint8_t> further;  // further sign-in data, kept as it is
};
using MessengerLoginInfo = WebLoginInfo_s;

// The peer of an outgoing buddy request: the name and e-mail the request shows.
// An edit the user interface asks for: the message's XMPP id, the new body, the message
// extension (may be absent), the new mention list and the file (used when its id is present and
// its size is not 0).
struct EditMessageRequest_s {
  CStringW messageId;
  CStringW newBody;
  const IMessageExtension* extension = nullptr;
  std::vector<CStringW> atList;
  CStringW fileId;
  int64_t fileSize = 0;
};

struct PeerBuddyInfo_s {
  CStringW peerName;
  CStringW peerEmail;
};

// A group to make: its members, its name and the one-to-one session it grows from.
struct GroupMakeParam_s {
  std::vector<CStringW> memberJids;
  CStringW name;
  CStringW sessionText;  // the one-to-one session turned into the group, or empty
  int32_t flags = 16;    // 0x10 without 0x8: reuse a group with exactly these members
  int32_t word2 = 0;
};
// The name `MakeGroup` knows it by.
using MakeGroupParam_s = GroupMakeParam_s;

// A group's name and its four switches, as the group-chat manager reads and writes them.
struct GroupSummary_s {
  CStringW name;
  int32_t isPublic = 0;                         // public same-organisation channel
  int32_t isRestrictSameOrg = 0;                // same organisation only
  int32_t isNewMemberCanSeeMessageHistory = 0;  // new members see the history
  int32_t isPlainGroupChat = 0;
};

// The user's signature (the status text contacts see), at most 240 characters.
struct SignatureInfo_s {
  CStringW text;
};

// A search of the public GIF service.
struct GiphySearchParam_s {
  CStringW keyword;
  CStringW secondText;
  int64_t number = 0;
};

// A GIF download the user interface asks for (kind 0 normal, 1 big picture).
struct GiphyDownloadParam_s {
  CStringW gifId;
  CStringW contextText;
  CStringW url;
  int32_t kind = 0;
};

// A GIF item of the GIF cache and of a message: its id, a second text, the local copy, three
// image variants (address and size figure each), the big picture's local copy and the keywords.
// A record carries all but the two local paths.
struct IMMessageData {
  CStringW gifId;
  CStringW secondText;
  CStringW localPath;
  CStringW firstUrl;
  int64_t firstValue = 0;
  CStringW secondUrl;
  int64_t secondValue = 0;
  CStringW thirdUrl;
  int64_t thirdValue = 0;
  CStringW bigPicturePath;
  std::vector<CStringW> keywords;
};

// What the user interface hears of a revoke.
struct RevokeNotice_s {
  CStringW actorJid;
  CStringW senderJid;      // of the revoked message
  int32_t messageType = 0; // of the revoked message
  CStringW sessionId;
  CStringW messageId;      // the revoked message
  int64_t actionTime = 0;  // ms
  int64_t messageTime = 0; // ms, the revoked message's server time
  CStringW requestMessageId;
  int64_t actionTime2 = 0;
  int64_t time3 = 0;       // from the revoke part's tenth text
};

// What a PBX (telephone) action tells the user interface and the application.
struct PbxInfo_s {
  int32_t voiceMail = 0;  // 1 for a voicemail action (6)
  uint32_t unreadCount = 0;
  CStringW operatorText;
  CStringW voiceMailId;
};

// What the user interface hears of an edit.
struct EditNotice_s {
  CStringW actorJid;
  CStringW sessionId;
  CStringW messageId;
  int64_t actionTime = 0;   // ms
  int64_t messageTime = 0;  // ms
};

// A chat or call the user interface is told is unavailable.
struct CallUnavailable_s {
  CStringW sessionId;
  int32_t reason = 0;
  int64_t meetingNumber = 0;
};

// A call action as the user interface shows it.
struct CallActionIndication_s {
  CStringW callerJid;
  CStringW callerName;
  CStringW receiverJid;
  CStringW groupId;  // group sessions only
  CStringW sessionId;
  Jvt::Time time;    // whole seconds
  int32_t state = 100;
  CStringW messageId;
  int64_t serverTime = 0;     // ms
  int64_t prevMsgTime = 0;    // ms
  int64_t meetingNumber = 0;
  int32_t isVideoCall = 0;
};

// One of my devices as the user interface shows it.
struct MyDeviceInfo_s {
  CStringW deviceName;
  CStringW deviceId;
  CStringW resource;
  int32_t resourceClass = 0;     // 1 desktop, 2 phone, 3 pad, 0 other
  int32_t isCurrentSession = 0;
  int32_t canSignOut = 0;
  int32_t presence = 0;
  int32_t status = 0;
};

// A file action the user interface hears of (renamed, deleted, unshared, edited).
struct FileActionInfo_s {
  int32_t _action = -1;  // 0 renamed, 1 deleted, 2 unshared, 3 updated
  int64_t _time = 0;
  int64_t _prev_msg_time = 0;
  CStringW _file_id;
  CStringW _action_owner;
  CStringW _file_name;
  CStringW _msg_id;
  std::set<CStringW> _related_sessions;
  int64_t _file_size = 0;
  int64_t _value = 0;
  std::vector<SessionMessageKey_s> _msg_keys;
  int32_t _count1 = 0;
  int32_t _count2 = 0;
};

// A server search of message contents: keyword, paging and the sessions it looks in.
struct MessageSearchInput_s {
  CStringW keyword;
  int32_t pageSize = 0;
  int32_t pageNumber = 0;
  std::vector<SessionFilter_s> filters;
};

// A list of GIFs for the user interface: a search's (with its keyword and second text) or the
// hot list's.
struct GiphyListResult_s {
  int32_t result = 0;
  CStringW requestId;
  std::vector<IMMessageData> items;
  CStringW keyword;
  CStringW secondText;
};
// The GIF results' name of the same record (the picture-search request's own item record is
// KV_webservice::GiphyResultItem_s).
using GiphyResultItem_s = GiphyListResult_s;

// A finished GIF download for the user interface.
struct GiphyDownloadResult_s {
  int32_t result = 0;
  CStringW requestId;
  CStringW url;
  CStringW localPath;
  CStringW contextText;
  CStringW gifId;
};

// A page of history messages the message service returned, for the user interface.
struct HistoryMessagesResult_s {
  int32_t result = 0;
  CStringA requestId;
  CStringW sessionId;
  int32_t sessionListChanged = 0;  // bit 0 of the event's flags
  std::vector<CStringW> messageIds;
  int32_t messageCount = 0;
};

// One message found by a server search of message contents.
struct ContentSearchResult_s {
  CStringW messageId;
  CStringW sessionId;
  CStringW senderJid;
  CStringW body;
  int64_t time = 0;
  CStringW matchedText;
  CStringW extraText;
  std::vector<std::pair<int64_t, int64_t>> highlights;
};

// The messenger's own reading of a message-content search answer: the found messages and the
// server's total.
struct ContentSearchResultSet_s {
  std::vector<ContentSearchResult_s> results;
  int64_t totalCount = 0;
};

// One file found by a server search of file contents.
struct FileContentSearchResult_s {
  CStringW fileId;
  CStringW fileName;
  CStringW ownerJid;
  CStringW sessionId;
  int64_t time = 0;
  CStringW matchedText;
};

// A temporary-presence request of the contact cache (action 1 subscribe, 2 unsubscribe, 3 list).
struct TmpPresenceReq_s {
  int32_t action = 0;
  std::vector<CStringW> _jids;  // empty for a list request
  CStringW _expireTime;         // ms since the epoch as decimal text; subscribe requests only
  int64_t sendTime = 0;         // seconds; subscribe requests only
};

// The answer to a temporary-presence request as the messenger hands it to the contact cache.
struct TPV2PresenceRsp_s {
  std::vector<CStringW> _list;        // subscribed JIDs, or the JIDs the server dropped
  std::vector<CStringW> _jidsExpire;  // per JID of _list, ms since the epoch as text
  int64_t _ttlBasedSecond = 0;
};

// What one history request asks for.
struct HistoryRequestItem_s {
  CStringW sessionId;
  int32_t isGroup = 0;
  int64_t begin = 0;
  int64_t end = 0;  // history up to this server time
  int32_t maxCount = 50;
  CStringW text;
};

// A server-side deletion of one message (message id set) or of a session's history.
struct SessionHistoryQuery_s {
  CStringW sessionId;
  int32_t isGroup = 0;
  int64_t startTime = 0;  // ms
  int64_t endTime = 0;    // ms
  int32_t count = 50;
  CStringW messageId;
};

// Marks pushed by another of my devices, by session.
struct MarkPushRecord_s {
  int32_t value = 0;  // 0: ignored
  std::map<CStringW, std::vector<MarkMessageItem_s>> marks;
};

// A contact found by the web search, as the messenger data takes it.
struct WebSearchBuddyInfo_s {
  CStringW jid;
  CStringW pbxText;
  CStringW phoneNumber2;
  CStringW countryCode;
  CStringW phoneNumber;
};

// A contact's profile as the profile service gives it.
struct BuddyUserProfile_s {
  CStringW jid;
  int64_t profileValue = 0;
  CStringW profileText;
  CStringW countryCode;
  CStringW phoneNumber;
  CStringW email;
  CStringW firstName;
  CStringW lastName;
};

// ---- Parameter records of the messenger's file, profile and buddy operations.

// A download-info row of the file storage.
struct FileDownloadInfoRow_s {
  CStringW text1;
  CStringW text2;
  int32_t value1 = 0;
  int32_t value2 = 0;
  CStringW webFileId;
};

// An attachment download of the file service (`FS_DownloadAttachment`).
struct FSDownloadAttachmentParam_s {
  CStringW text1;
  CStringW text2;
  CStringW text3;
  CStringW text4;
  int32_t value1 = 0;
  int32_t value2 = 0;
  CStringW text5;
};

// A file upload of the file service (`FileOP_UploadFile`).
struct FileUploadParam_s {
  CStringW text1;
  CStringW text2;
  CStringW text3;
  CStringW text4;
  CStringW text5;
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  int32_t value5 = 0;
};

// A file or sticker share and an unshare (`DoShareSticker`, `DoShareFile`, `FileOP_UnshareFile`).
struct FileShareParam_s {
  CStringW text1;
  CStringW text2;
  std::set<CStringW> texts;
  CStringW text3;
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
};

// A list request of the file-info service (`FileInfo_DoRequest`).
struct FileInfoRequestParam_s {
  int32_t action = 0;
  CStringW text1;
  CStringW text2;
  CStringW text3;
  CStringW text4;
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  std::map<CStringW, CStringW> options;
  CStringW text5;
  int32_t value4 = 0;
  int32_t value5 = 0;
};

// A public download link of a file (`FS_GetPublicDownloadLink`).
struct PublicDownloadLinkParam_s {
  CStringW text1;
  CStringW text2;
  CStringW text3;
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
};

// A copy of a message extension item: two numbers unset (-1), a number, the item (not owned)
// and two texts.
struct ExtensionItem_s {
  int32_t value1 = -1;
  int32_t value2 = -1;
  int32_t value3 = 0;
  const void* item = nullptr;
  CStringW text1;
  CStringW text2;
};

// The query of messenger slot 235.
struct Slot235Query_s {
  CStringW text1;
  int32_t value1 = 0;
  int32_t value2 = 0;
  std::vector<CStringW> list;
  CStringW text2;
  int32_t value3 = 0;
  int32_t value4 = 0;
  int32_t value5 = 0;
  int32_t value6 = 0;
  int32_t value7 = 0;
};

// A personal file search (`FileSearch_DoRequestSearchPersonal`).
struct FileSearchParam_s {
  CStringW text1;
  CStringW text2;
  CStringW text3;
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  int32_t value5 = 0;
  CStringW text4;
};

// A new version of a web file (`MM_OnUpdateFile`): its file id and second text, a list, its
// further texts and its size.
struct FileUpdateInfo_s {
  CStringW fileId;
  CStringW text2;
  int32_t value1 = 0;
  std::vector<CStringW> list;
  int32_t value2 = 0;
  CStringW text3;
  CStringW text4;
  int64_t fileSize = 0;
};

// A user's profile as the user interface hears of it (`OnFetchUserProfileRequestDone`): the
// result code, the request id, the user's JID and the profile's optional fields.
struct UserProfileInfo_s {
  int32_t result = 0;
  CStringW requestId;
  CStringW jid;
  CStringW text1;
  CStringW text2;
  CStringW text3;
  CStringW text4;
  int32_t value1 = 0;
  int32_t value2 = 0;
  CStringW text5;
};

// The further fields of a fetched profile.
struct UserProfileExtra_s {
  CStringW text1;
  CStringW text2;
  CStringW text3;
  CStringW text4;
  CStringW text5;
  int32_t value1 = 0;
  int32_t value2 = 0;
  CStringW text6;
  CStringW text7;
  CStringW text8;
};

// A subscription event: the subscription part of the message and its file-status notice.
struct SubscriptionNotifyParam_s {
  tqn_xmpp::SubscriptionSyncPart notice;
  tqn_xmpp::FileNotifyParam fileStatus;
};

// A buddy request of messenger slots 47, 62 and 63.
struct BuddyRequestParam_s {
  CStringW jid;
  CStringW text2;
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
};

// A message kept until its conversation key arrives (`E2E_EnqueNoKeyMessage`), stamped when made.
struct NoKeyMessage_s {
  Jvt::Time time = Jvt::Time::Now();
  CStringW text1;
  CStringW text2;
  CStringW text3;
};

// An unshare of a file (`FileOP_UnshareFile`) waiting for its answer: the web file, the sessions
// it leaves, the kind (1 an unshare) and a second word 0.
struct UnshareFileParam_s {
  CStringW fileId;
  std::set<CStringW> texts;
  int32_t value1 = 0;
  int32_t value2 = 0;
};

}  // namespace ns_orva_messager
