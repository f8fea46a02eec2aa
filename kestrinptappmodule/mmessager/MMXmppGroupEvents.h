// The client's group events as the group-chat manager's records (request ids, GroupData).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/xenlink/xmpp_client.h"

namespace ns_orva_messager {

// What the client's group events need to reach the group-chat manager as its records: the
// client's events carry its own request ids and room records, the manager's answers its request
// ids and GroupData. One copy, used by the wrapper and by test wrappers over a real client.
class XmppGroupEventRecords {
 public:
  // A make request the client took under clientId for the manager's request managerId.
  void NoteMake(const Jvt::CStringW& clientId, const Jvt::CStringW& managerId) { m_makes[clientId] = managerId; }
  // A member-list request for the room (the manager keeps one per group).
  void NoteMemberList(const Jvt::CStringW& room, const Jvt::CStringW& requestId) { m_lists[room] = requestId; }
  // The member-list request pending for the room ("" when none).
  Jvt::CStringW MemberListRequest(const Jvt::CStringW& room) const;
  // The make's answer: false when the client id is no make of mine (then nothing is taken).
  bool TakeMakeAnswer(const Jvt::CStringW& clientId, const tqn_xmpp::XmppGroupInfo& group, GroupData& out);
  // The member list's answer as a whole list at version 0 with the option bits of the last room
  // list (roles 2, 1, other to 10, 20, 50): false when no request of mine waits for the room.
  bool TakeMemberListAnswer(const tqn_xmpp::XmppGroupInfo& group, GroupData& out);
  // The room list as the manager's records; remembers each room's option bits.
  std::vector<GroupInfo> RoomList(const std::vector<tqn_xmpp::XmppGroupInfo>& list);
  static GroupInfo GroupInfoOf(const tqn_xmpp::XmppGroupInfo& group);
  // The client answers a member list with 1 when the room refused it (I am no longer a member):
  // the manager's code for that is 12.
  static int32_t ManagerListResult(int32_t clientResult) { return clientResult == 0 ? 0 : 12; }
  static int32_t ManagerRole(int32_t clientRole) { return clientRole == 2 ? 10 : clientRole == 1 ? 20 : 50; }
  void Clear();
  // Forgets the makes and member lists waiting for an answer (a new sign-on: the manager
  // answers its pending requests itself when the connection goes).
  void ClearRequests() {
    m_makes.clear();
    m_lists.clear();
  }

  // The room-list version last pushed or fetched: what the room list answers under.
  Jvt::CStringW roomListVersion;

 private:
  std::map<Jvt::CStringW, Jvt::CStringW> m_makes;    // client id -> the manager's request id
  std::map<Jvt::CStringW, Jvt::CStringW> m_lists;    // room -> member request id
  std::map<Jvt::CStringW, uint64_t> m_options;       // room -> option bits of the last room list
};

}  // namespace ns_orva_messager
