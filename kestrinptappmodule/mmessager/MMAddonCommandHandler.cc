// The add-on command handler: the wait for each add-on command's delivery result.
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

// The send time starts the wait for this id, and sending the same id again restarts it. A command
// without an id isn't recorded, as no result could be matched to it.
void AddonCommandHandler::OnCommandSent(const Jvt::CStringW& xmppId, Jvt::Time now) {
  if (!xmppId.IsEmpty()) m_sent[xmppId] = now;
}

// Any result ends the wait, whatever the two unnamed codes say, and erasing an id that isn't
// waiting does nothing.
bool AddonCommandHandler::OnCommandSendResult(int32_t, const Jvt::CStringW& xmppId, int32_t) {
  m_sent.erase(xmppId);
  return false;
}

std::vector<Jvt::CStringW> AddonCommandHandler::TakeOverdue(Jvt::Time now) {
  std::vector<Jvt::CStringW> overdue;
  for (auto it = m_sent.begin(); it != m_sent.end();) {
    // A clock set back would stretch the wait by the size of the jump, so the entry starts again
    // from the new time.
    if (now < it->second) {
      it->second = now;
    } else if (now - it->second >= Jvt::TimeDelta::FromSeconds(kResultWaitSeconds)) {
      overdue.push_back(it->first);
      it = m_sent.erase(it);
      continue;
    }
    ++it;
  }
  return overdue;
}

void COrvaMessenger::TickAddonCommands(Jvt::Time now) {
  auto* tracker = member_as<AddonCommandMsgTracker>(MessengerMember::AddonCommandMsgTracker);
  // TakeOverdue has already dropped these ids, so each wait is reported at most once, and an id
  // the tracker doesn't hold is passed over silently.
  for (const Jvt::CStringW& xmppId : m_ownAddonCommandHandler.TakeOverdue(now)) {
    StringTriple_s command;
    if (tracker == nullptr || !tracker->Take(xmppId, command)) continue;
    JVT_LOG(2) << "[COrvaMessenger::TickAddonCommands] no delivery result, xmppId:" << xmppId
               << " session:" << command.s[1] << " robotJID:" << command.s[2];
    if (m_pUI != nullptr) m_pUI->Indicate_AddonCommandResult(xmppId, 0);
  }
}

}  // namespace ns_orva_messager
