#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"

#include <string_view>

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

}  // namespace ns_orva_messager
