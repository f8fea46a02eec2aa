// The contact-service wrapper as far as the messenger's set-ups drive it: its links to the
// messenger and the IM data, and the user's own groups of the sign-in. The buddy-group sync over
// the contact service comes with its own change; the messenger's member stays empty until then,
// and the messenger calls these only when the member exists. UI thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class IOrvaUcsWrapperSink;
class COrvaMessengerData;

class COrvaUcsWrapper {
 public:
  COrvaUcsWrapper() = default;
  virtual ~COrvaUcsWrapper() = default;
  COrvaUcsWrapper(const COrvaUcsWrapper&) = delete;
  COrvaUcsWrapper& operator=(const COrvaUcsWrapper&) = delete;

  // The set-up after the application's start: the messenger's sink and the IM data (not owned).
  void SetSink(IOrvaUcsWrapperSink* sink, COrvaMessengerData* buddyData) {
    m_pSink = sink;
    m_pBuddyData = buddyData;
  }
  IOrvaUcsWrapperSink* sink() const { return m_pSink; }
  COrvaMessengerData* buddyData() const { return m_pBuddyData; }

  // After each web sign-in: the ids of my groups and my account id. Both sets start anew; empty
  // ids and the account's own groups ("addon." or "qm." followed by the account id) stay out.
  void SetUserGroup(const std::vector<Jvt::CStringW>& groupIds, const Jvt::CStringW& accountId);
  // Whether the group was one of my groups at the sign-in.
  bool IsUserGroup(const Jvt::CStringW& groupId) const { return m_userGroupsAtSignIn.count(groupId) != 0; }
  const std::set<Jvt::CStringW>& userGroups() const { return m_userGroups; }

  // The messenger's connect result (0 connected), and the buddy groups whose topics to
  // subscribe (1) or unsubscribe (0) on the push channel. The push channel comes with the
  // contact-service change: until then both only say so in the log.
  virtual void OnConnectReturn(int32_t result);
  virtual void SubscribeBuddyGroup(const std::vector<Jvt::CStringW>& groupIds, int32_t subscribe);

 private:
  IOrvaUcsWrapperSink* m_pSink = nullptr;
  COrvaMessengerData* m_pBuddyData = nullptr;
  std::set<Jvt::CStringW> m_userGroupsAtSignIn;
  std::set<Jvt::CStringW> m_userGroups;
};

}  // namespace ns_orva_messager
