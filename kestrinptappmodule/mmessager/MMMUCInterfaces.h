// What the XMPP side tells the group chat manager (room lists, member lists, group changes and
// IQ results) and the personal-group manager, and the member sync the chat sessions ask for. Every slot in its place.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/xenlink/xmpp_client.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_messager {

// The answer to a fetch of the room-list version.
struct GroupListVersionResult_s {
  Jvt::CStringW requestId;
  int32_t result = 0;
  Jvt::CStringW version;
};

class IMSGXmppMUCSink {
 public:
  virtual void OnListGroup(const Jvt::CStringW& roomListVersion,
                           const std::vector<GroupInfo>& rooms) = 0;  // 0
  virtual void OnRoomListVersionPush(const Jvt::CStringW& version) = 0;  // 1
  virtual void OnFetchGroupListVersion(const GroupListVersionResult_s& result) = 0;  // 2
  virtual void OnListGroupUsers(int32_t result, const GroupData& response) = 0;  // 3
  virtual void OnMakeGroup(int32_t result, const GroupData& response) = 0;  // 4
  virtual void OnGroupInvitationReceived(const Jvt::CStringW& groupId,
                                         const Jvt::CStringW& inviterJid,
                                         const Jvt::CStringW& reason) = 0;  // 5
  virtual void OnGroupDNChanged(int32_t error, const Jvt::CStringW& groupId,
                                const Jvt::CStringW& actorJid, const Jvt::CStringW& subject,
                                const Jvt::Time& time) = 0;  // 6
  virtual void OnInviteBuddies(int32_t result, const GroupData& response) = 0;  // 7
  virtual void OnRemoveBuddies(int32_t result, const GroupData& response) = 0;  // 8
  virtual void NotifyGroupInfoUpdated(int32_t eventType, const GroupData& event) = 0;  // 9
  virtual void OnQuitFromGroup(const GroupData& response) = 0;  // 10
  virtual int64_t GetMUCVersionFetchTime() = 0;  // 11
  virtual void UpdateMUCVersionFetchTime() = 0;  // 12
  virtual void NotifyMUCError(const Jvt::CStringW& groupId, int32_t error,
                              const Jvt::CStringW& messageId) = 0;  // 13
  virtual void OnMUCIQHandled(const GroupData& result) = 0;  // 14
  virtual void OnGroupListReady() = 0;  // 15

 protected:
  ~IMSGXmppMUCSink() = default;
};

class ISyncGroupMemberMUC {
 public:
  virtual void SyncGroupInfo(const Jvt::CStringW& groupId, int32_t forceFull) = 0;  // 0
  virtual void AddToPendingSyncGroupInfoList(const Jvt::CStringW& groupId) = 0;  // 1

 protected:
  ~ISyncGroupMemberMUC() = default;
};

// The personal-group service's answers and pushes, as the personal-group manager takes them.
class IPersonalGroupXmppSink {
 public:
  virtual ~IPersonalGroupXmppSink() = default;  // 0
  virtual int32_t OnPersonalGroupResponse(const tqn_xmpp::PersonalGroupResponse_s& response) = 0;  // 1
  virtual int32_t NotifyPersonalGroupInfo(int32_t action,
                                          const tqn_xmpp::PersonalGroupInfo_s& info) = 0;  // 2
};

}  // namespace ns_orva_messager
