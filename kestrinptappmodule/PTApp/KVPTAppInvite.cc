// Invitations into the running meeting: address-book contacts, people by JID or as buddy items,
// and e-mail addresses. Each person's invitation goes out on its own through the notification
// manager; the outcome of all of them reaches the meeting process as one invitation result
// document, so the meeting shows who was reached. A meeting that is not yet in progress (being
// joined) gets nothing.
#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/qpappxml/QPXMLInvitationInfo.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/jvt_log.h"

namespace {

// The meeting an invitation is for, shared by every invitation of one call.
struct MeetingDetails {
  uint64_t number = 0;
  Jvt::CStringW id;
  Jvt::CStringW meetingText;   // the meeting's password text
  uint64_t itemValue = 0;      // the running meeting item's option word
  Jvt::CStringW itemText;      // and its host
};

InviteBuddyInfo NewInvitation(const Jvt::CStringW& jid, const Jvt::CStringW& invitationTemplate,
                              int32_t canBeP2P, const MeetingDetails& m) {
  InviteBuddyInfo info(jid, invitationTemplate, canBeP2P);
  // 64-bit values travel as their low and high halves.
  info.Set(static_cast<int32_t>(m.number & 0xFFFFFFFFu), static_cast<int32_t>(m.number >> 32),
           m.id, 6, 0, m.meetingText, static_cast<int32_t>(m.itemValue & 0xFFFFFFFFu),
           static_cast<int32_t>(m.itemValue >> 32), m.itemText);
  return info;
}

void ReadItem(KV_webservice::IMeetingItem* item, MeetingDetails* m) {
  if (item == nullptr) return;
  m->itemValue = static_cast<uint64_t>(item->GetMeetingOption());
  m->itemText = item->GetHostId();
}

Jvt::CStringA Utf8(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.view()); }

}  // namespace

// Whether the meeting is in progress (not just being joined); logs the refusal under `op`.
static bool MeetingInProgress(CTQNConfInstanceMgr* mgr, const char* op) {
  if (mgr != nullptr &&
      MergeMeetingJoinState(mgr->GetJoinState(0), mgr->GetJoinState(1)) == 2) {
    return true;
  }
  JVT_LOG(3) << "[CKVPTApp::" << op
             << "] Cannot invite buddy during conference is not on-call";
  return false;
}

// Hands the written document to the meeting process and logs the outcome under `op`.
static void SendInvitationFeedback(CTQNConfInstanceMgr* mgr, const QPAppXML::CQPXML_InvittionInfo_Writer& w,
                         const char* op) {
  std::string document;
  int sent = 0;
  if (w.GetText(&document) != 0 && mgr != nullptr) {
    sent = mgr->SendInvitationFeedbackMessage(document) != 0 ? 1 : 0;
  }
  JVT_LOG(1) << "[CKVPTApp::" << op << "] End, feedback sent:" << sent;
}

int CKVPTApp::InviteABContacts(const std::vector<Jvt::CStringW>& addresses,
                               const Jvt::CStringW& invitationTemplate) {
  JVT_LOG(1) << "[CKVPTApp::InviteABContacts] Begin ";
  if (m_KVWebService == nullptr) return 1;
  if (addresses.empty()) return 6;
  KV_webservice::IMeetingItem* item =
      m_confInstanceMgr != nullptr ? m_confInstanceMgr->GetActiveInstance() : nullptr;
  if (item == nullptr) return 1;
  MeetingDetails m;
  m.number = GetActiveMeetingNumber();
  m.meetingText = m_confInstanceMgr->GetMeetingText(Jvt::CStringW(), m.number);
  GetActiveMeetingID(&m.id);
  ReadItem(item, &m);
  JVT_LOG(1) << "[CKVPTApp::InviteABContacts] Meeting Number: " << m.number
             << " Invitation template:" << invitationTemplate;
  if (!MeetingInProgress(m_confInstanceMgr, "InviteABContacts")) return 6;
  const int32_t canBeP2P =
      m_confInstanceMgr->CanBeP2P(m.id, static_cast<int32_t>(addresses.size()));
  QPAppXML::CQPXML_InvittionInfo_Writer writer;
  for (const Jvt::CStringW& address : addresses) {
    InviteBuddyInfo info = NewInvitation(Jvt::CStringW(), invitationTemplate, canBeP2P, m);
    info.texts[0] = address;  // the contact's number or address
    int32_t error = 0;
    const int ok = ForwardToNotificationMgr(info, &error);
    writer.AddBuddy(Utf8(address), ok, error);
  }
  SendInvitationFeedback(m_confInstanceMgr, writer, "InviteABContacts");
  return 0;
}

// The e-mail part of an invitation: one `Email` result for the whole list.
static void InviteEmails(CKVPTApp* app, const Jvt::CStringW& meetingId,
                         const std::vector<Jvt::CStringW>& emails,
                         QPAppXML::CQPXML_InvittionInfo_Writer* writer) {
  if (emails.empty()) return;
  Jvt::CStringW joined;
  int32_t error = 0;
  const int ok = app->InviteUserbyEmail(meetingId, emails, &joined, &error);
  // A request refused before the list was joined still shows which addresses failed.
  if (joined.IsEmpty()) {
    for (size_t i = 0; i < emails.size(); ++i) {
      if (i != 0) joined += L";";
      joined += emails[i];
    }
  }
  writer->AddEmail(Utf8(joined), ok, error);
}

// The meeting details of the two buddy invitations: the given number (0: the running one), the
// given password (empty: the meeting's own text), the given id (empty: the running one).
static MeetingDetails DetailsForBuddies(CKVPTApp* app, const Jvt::CStringW& meetingId,
                                        uint64_t meetingNumber, const Jvt::CStringW& password) {
  MeetingDetails m;
  m.number = meetingNumber != 0 ? meetingNumber : app->GetActiveMeetingNumber();
  m.meetingText = password;
  if (m.meetingText.IsEmpty() && app->m_confInstanceMgr != nullptr) {
    m.meetingText = app->m_confInstanceMgr->GetMeetingText(meetingId, m.number);
  }
  m.id = meetingId;
  if (m.id.IsEmpty()) app->GetActiveMeetingID(&m.id);
  if (app->m_confInstanceMgr != nullptr) ReadItem(app->m_confInstanceMgr->GetActiveInstance(), &m);
  return m;
}

using InvitationWriter = QPAppXML::CQPXML_InvittionInfo_Writer;
using InviteEach = std::function<void(const MeetingDetails&, int32_t canBeP2P, InvitationWriter*)>;

// What both buddy invitations share: the web service and at least one invitee are needed and
// the meeting must be running; `inviteEach` then sends every buddy (given the meeting and
// whether it can stay peer to peer for all `buddyCount` + e-mail invitees), the e-mails follow
// and the result document goes back to the meeting.
static int InviteIntoRunningMeeting(CKVPTApp* app, size_t buddyCount,
                                    const std::vector<Jvt::CStringW>& emails,
                                    const Jvt::CStringW& meetingId, uint64_t meetingNumber,
                                    const Jvt::CStringW& invitationTemplate,
                                    const Jvt::CStringW& password, const InviteEach& inviteEach) {
  JVT_LOG(1) << "[CKVPTApp::InviteBuddiesToConf] Begin ";
  if (app->m_KVWebService == nullptr) return 1;
  // A list of null entries still counts: the check and the (empty) feedback run.
  if (buddyCount == 0 && emails.empty()) return 1;
  const MeetingDetails m = DetailsForBuddies(app, meetingId, meetingNumber, password);
  JVT_LOG(1) << "[CKVPTApp::InviteBuddiesToConf] : " << m.number << " " << invitationTemplate;
  if (!MeetingInProgress(app->m_confInstanceMgr, "InviteBuddiesToConf")) return 6;
  const int32_t canBeP2P =
      app->m_confInstanceMgr->CanBeP2P(m.id, static_cast<int32_t>(buddyCount + emails.size()));
  InvitationWriter writer;
  inviteEach(m, canBeP2P, &writer);
  InviteEmails(app, m.id, emails, &writer);
  SendInvitationFeedback(app->m_confInstanceMgr, writer, "InviteBuddiesToConf");
  return 0;
}

int CKVPTApp::InviteBuddiesToConf(const std::vector<ITQNBuddyItem*>& buddies,
                                  const std::vector<Jvt::CStringW>& emails,
                                  const Jvt::CStringW& meetingId, uint64_t meetingNumber,
                                  const Jvt::CStringW& invitationTemplate,
                                  const Jvt::CStringW& password) {
  return InviteIntoRunningMeeting(
      this, buddies.size(), emails, meetingId, meetingNumber, invitationTemplate, password,
      [&](const MeetingDetails& m, int32_t canBeP2P, InvitationWriter* writer) {
        for (ITQNBuddyItem* buddy : buddies) {
          if (buddy == nullptr) continue;
          InviteBuddyInfo info = NewInvitation(buddy->GetJID(), invitationTemplate, canBeP2P, m);
          int32_t error = 0;
          const int ok = ForwardToNotificationMgr(info, &error);
          writer->AddBuddy(Utf8(buddy->GetDisplayName()), ok, error);
        }
      });
}

int CKVPTApp::InviteBuddiesToConf(const std::vector<Jvt::CStringW>& jids,
                                  const std::vector<Jvt::CStringW>& emails,
                                  const Jvt::CStringW& meetingId, uint64_t meetingNumber,
                                  const Jvt::CStringW& invitationTemplate,
                                  const Jvt::CStringW& password) {
  return InviteIntoRunningMeeting(
      this, jids.size(), emails, meetingId, meetingNumber, invitationTemplate, password,
      [&](const MeetingDetails& m, int32_t canBeP2P, InvitationWriter* writer) {
        for (const Jvt::CStringW& jid : jids) {
          // The messenger's buddy, else a contact of the user's own directory, else the social
          // roster's buddy; a JID none of them knows is left out.
          Jvt::CStringW toJid, name, session;
          if (ns_orva_messager::IOrvaBuddy* buddy = FindMessengerBuddy(jid)) {
            toJid = jid;
            name = buddy->GetDisplayName();
          } else if (FindMessengerContact(jid) != 0) {
            toJid = jid;
            session = jid;
            ns_orva_messager::IOrvaBuddy* found =
                m_messenger != nullptr ? m_messenger->GetBuddyByJid(jid, 0, 1) : nullptr;
            name = found != nullptr ? found->GetDisplayName() : jid;
          } else if (ITQNBuddyItem* item =
                         m_dataHelper != nullptr ? m_dataHelper->GetBuddyByJid(jid, Jvt::CStringW()) : nullptr) {
            toJid = item->GetJID();
            name = item->GetDisplayName();
          } else {
            continue;
          }
          InviteBuddyInfo info = NewInvitation(toJid, invitationTemplate, canBeP2P, m);
          info.texts[1] = session;
          int32_t error = 0;
          const int ok = ForwardToNotificationMgr(info, &error);
          if (ok != 0 && m_metricsCache != nullptr) {
            // The invitation counts as one made in the IM metrics.
            ns_orva_messager::AddCountPairs(m_metricsCache, 1, 0, 0, 0);
          }
          writer->AddBuddy(Utf8(name), ok, error);
        }
      });
}
