#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"

#include <string_view>

#include "kestrinptappmodule/mmessager/MMNotBuilt.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

void COrvaUcsWrapper::SetUserGroup(const std::vector<Jvt::CStringW>& groupIds, const Jvt::CStringW& accountId) {
  m_userGroupsAtSignIn.clear();
  m_userGroups.clear();
  const std::wstring_view account = accountId.view();
  for (const Jvt::CStringW& id : groupIds) {
    if (id.IsEmpty()) continue;
    const std::wstring_view text = id.view();
    bool own = false;
    for (std::wstring_view prefix : {std::wstring_view(L"addon."), std::wstring_view(L"qm.")}) {
      own = own || (text.size() >= prefix.size() + account.size() && text.substr(0, prefix.size()) == prefix &&
                    text.substr(prefix.size(), account.size()) == account);
    }
    if (own) {
      JVT_LOG(1) << "[COrvaUcsWrapper::SetUserGroup], skip group:" << id;
      continue;
    }
    JVT_LOG(1) << "[COrvaUcsWrapper::SetUserGroup], insert group:" << id;
    m_userGroupsAtSignIn.insert(id);
    m_userGroups.insert(id);
  }
}

void COrvaUcsWrapper::OnConnectReturn(int32_t result) {
  (void)result;
  NotBuilt("COrvaUcsWrapper::OnConnectReturn");
}

void COrvaUcsWrapper::SubscribeBuddyGroup(const std::vector<Jvt::CStringW>& groupIds, int32_t subscribe) {
  (void)groupIds;
  (void)subscribe;
  NotBuilt("COrvaUcsWrapper::SubscribeBuddyGroup");
}

}  // namespace ns_orva_messager
