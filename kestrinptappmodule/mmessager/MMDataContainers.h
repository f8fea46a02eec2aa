// The data model's look-up interfaces that records and sessions program against: buddies by
// JID and number, chat groups by id, subscription requests by peer; and the buddy group as the
// user interface reads it. Every slot is in its table place.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace OrvaPhoneNumber {
class IQMPhoneNumberHelper;
}  // namespace OrvaPhoneNumber

namespace ns_im_notification {
class NotificationSettingMgrImpl;
}  // namespace ns_im_notification

namespace ns_orva_messager {

class IOrvaBuddy;
class IOrvaGroup;
class IOrvaSubscribeRequest;
class IOrvaChatSession;
class IOrvaMessage;
class IOrvaFile;
class COrvaVCardMgr;
class COrvaFileDownloadInfo;
class COrvaFileShareInfo;

// One number match: the buddy and which of its numbers matched (1 the vCard phone, ... 5 the
// full phone number).
using BuddyNumberMatch = std::pair<IOrvaBuddy*, int32_t>;

class IOrvaBuddyContainer {
 public:
  virtual Jvt::CStringW GetMyJID() = 0;  // 0
  // The look-up may create the buddy; excludeMyself answers null for my own JID.
  virtual IOrvaBuddy* GetBuddyByJID(const Jvt::CStringW& jid, int32_t excludeMyself) = 0;  // 1
  virtual IOrvaBuddy* GetBuddyByPhoneNumber(const Jvt::CStringW& number) = 0;  // 2
  virtual IOrvaBuddy* GetBuddyBySecondPhoneNumber(const Jvt::CStringW& number) = 0;  // 3
  virtual IOrvaBuddy* FindBuddyWithPbxNumber(OrvaPhoneNumber::IQMPhoneNumberHelper* helper,
                                             const Jvt::CStringW& number) = 0;  // 4
  virtual void FindBuddyWithNumber(const Jvt::CStringW& number,
                                   OrvaPhoneNumber::IQMPhoneNumberHelper* helper,
                                   std::vector<BuddyNumberMatch>& out) = 0;  // 5
  virtual COrvaVCardMgr* GetVCardMgr() = 0;  // 6
  virtual bool IsSameOrgBuddy(const Jvt::CStringW& jid) = 0;  // 7
  virtual bool IsNotSameOrgUnitReally(const Jvt::CStringW& jid) = 0;  // 8
  virtual bool GetTPV2Options(int64_t& out) = 0;  // 9
  virtual bool SetTPV2Options(int64_t value) = 0;  // 10

 protected:
  ~IOrvaBuddyContainer() = default;
};

class IOrvaGroupContainer {
 public:
  virtual IOrvaGroup* GetGroupByID(const Jvt::CStringW& groupId) = 0;  // 0
  virtual bool CheckGroupTimeStamp(const Jvt::CStringW& groupJid, int64_t now) = 0;  // 1
  virtual bool SetGroupTimeStamp(const Jvt::CStringW& groupJid, int64_t time) = 0;  // 2

 protected:
  ~IOrvaGroupContainer() = default;
};

// The message cache by session, the per-session texts and the send infos of unconfirmed
// outgoing messages.
class IOrvaMessageContainer {
 public:
  virtual IOrvaMessage* GetMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) = 0;  // 0
  virtual IOrvaMessage* FindMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) = 0;  // 1
  virtual IOrvaMessage* QueryMessageByServerTime(const Jvt::CStringW& sessionId, int64_t serverTime,
                                                 int32_t load) = 0;  // 2
  virtual int32_t DeleteMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) = 0;  // 3
  virtual bool IsMessageExists(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) = 0;  // 4
  virtual void SaveMessage(IOrvaMessage* message) = 0;  // 5
  virtual void UpdateFileOfMessage(IOrvaFile* file) = 0;  // 6
  // Ids of the newest `count` messages older than startTime (seconds; 0 for the newest), oldest
  // first.
  virtual bool QueryMessages(const Jvt::CStringW& sessionId, std::vector<Jvt::CStringW>& outIds,
                             int64_t startTime, int32_t count) = 0;  // 7
  virtual IOrvaMessage* QueryMessageByXMPPGuid(const Jvt::CStringW& sessionId,
                                               const Jvt::CStringW& guid) = 0;  // 8
  virtual IOrvaMessage* FindMessageByServerTime(const Jvt::CStringW& sessionId, int64_t serverTime) = 0;  // 9
  // Sets the stored state of a message that is not in the cache.
  virtual int32_t PassThroughMessageOption(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                           int32_t state) = 0;  // 10
  // An empty text removes the session's text.
  virtual bool SetSessionText(const Jvt::CStringW& sessionId, const Jvt::CStringW& text) = 0;  // 11
  virtual bool GetSessionText(const Jvt::CStringW& sessionId, Jvt::CStringW& outText) = 0;  // 12
  virtual int32_t RemoveMessageFromCache(const Jvt::CStringW& sessionId,
                                         const Jvt::CStringW& messageId) = 0;  // 13
  virtual void OnAsynQueryMessage(
      const std::map<Jvt::CStringW, std::vector<orva_data::MessageDBRecordEx_s>>& rows) = 0;  // 14
  virtual Jvt::CStringW GetMyJID() = 0;  // 15
  virtual bool GetAllMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>& outInfos,
                                      std::vector<int32_t>& outFlags) = 0;  // 16
  virtual bool GetFlaggedMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>& out) = 0;  // 17
  virtual bool GetUnflaggedMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>& out) = 0;  // 18
  virtual bool AddMessageSendInfo(const Jvt::CStringW& messageId, const Jvt::CStringW& sessionId,
                                  uint8_t flag, int64_t sendTime) = 0;  // 19
  virtual bool UpdateMessageSendInfo(const Jvt::CStringW& messageId, uint8_t flag,
                                     int64_t sendTime) = 0;  // 20
  virtual bool DeleteMessageSendInfo(const Jvt::CStringW& messageId) = 0;  // 21
  virtual bool DeleteMessageSendInfoArray(const std::vector<Jvt::CStringW>& messageIds) = 0;  // 22
  virtual bool ClearMessageSendInfoFlags() = 0;  // 23

 protected:
  ~IOrvaMessageContainer() = default;
};

class IOrvaSubscribeReqContainer {
 public:
  // The first request from that peer of that kind still waiting (status 0), or null.
  virtual IOrvaSubscribeRequest* FindSubscribeRequest(const Jvt::CStringW& jid,
                                                      int32_t requestKind) = 0;  // 0
  // Appends each waiting kind-1 peer once; true when any was appended.
  virtual bool GetPendingRequestJIDs(std::vector<Jvt::CStringW>& out) = 0;  // 1

 protected:
  ~IOrvaSubscribeReqContainer() = default;
};

class IOrvaChatSessionContainer {
 public:
  virtual ~IOrvaChatSessionContainer() = default;
  virtual IOrvaChatSession* FindChatSessionByID(const Jvt::CStringW& sessionId) = 0;  // 1
  // Refuses the contact-request session and room-system JIDs with null.
  virtual IOrvaChatSession* GetOrCreateSession(int32_t& outCreated,
                                               const Jvt::CStringW& sessionId) = 0;  // 2
  // The priority source is the notification settings manager, or null.
  virtual void SortSessions(int32_t* outChanged,
                            ns_im_notification::NotificationSettingMgrImpl* prioritySource) = 0;  // 3
};

class IOrvaFileInfoContainer {
 public:
  virtual ~IOrvaFileInfoContainer() = default;
  virtual Jvt::CStringW GetMyJID() = 0;  // 1
  virtual COrvaFileDownloadInfo* GetFileDownloadInfo(const Jvt::CStringW& webFileId) = 0;  // 2
  virtual COrvaFileShareInfo* GetFileShareInfo(const Jvt::CStringW& webFileId,
                                               int32_t rowLimit) = 0;  // 3
  virtual bool DuplicateFileDownloadInfo(const Jvt::CStringW& sourceWebFileId,
                                         const Jvt::CStringW& targetWebFileId) = 0;  // 4
};

class IOrvaBuddyGroup {
 public:
  virtual Jvt::CStringW GetId() const = 0;  // 0
  virtual const Jvt::CStringW& GetName() const = 0;  // 1
  virtual int32_t GetBuddyCount() const = 0;  // 2
  virtual IOrvaBuddy* GetBuddyAt(int32_t index) = 0;  // 3
  virtual int32_t GetType() const = 0;  // 4
  virtual bool IsTypeZero() const = 0;  // 5
  virtual Jvt::CStringW GetGroupId() const = 0;  // 6
  virtual bool HasFlagBit0() const = 0;  // 7
  virtual int32_t IsRobotsGroup() const = 0;  // 8
  virtual bool ContainsBuddy(const Jvt::CStringW& jid) const = 0;  // 9

 protected:
  ~IOrvaBuddyGroup() = default;
};

}  // namespace ns_orva_messager
