// The messenger object's construction and destruction: its members in their creation order,
// deleted in the destructor's order.
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"

#include <iterator>

#include "kestrinptappmodule/mmessager/MMMessengerListeners.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MetricsCacheStore.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

// Indexed by the enum's value, so the entries must stay in the order of MessengerMember. One entry
// too few still compiles: the names after the gap shift and the last slot becomes null.
constexpr const char* kMemberNames[kMessengerMemberCount] = {
    "CMSGEventDistributor",
    "CFileEventDistributor",
    "COrvaMMXmppWrapper",
    "COrvaUcsWrapper",
    "CMSGE2EContext",
    "CMSGContactCache",
    "COrvaMSGDataSyncUtil",
    "CMUCMgr",
    "COrvaMessengerData",
    "COrvaMessengerSearchData",
    "COrvaPublicRoomSearchData",
    "COrvaNewFriendData",
    "GiphyInfoData",
    "COrvaAutoRequestHelper",
    "COrvaFileTransferManager",
    "CReadStateMgr",
    "FileShareMessageTracker",
    "RevokeMsgReqTracker",
    "EditMsgReqTracker",
    "SNSContext",
    "OptionBitState",
    "SyncableServiceHub",
    "StickerReqTracker",
    "AddonCommandMsgTracker",
    "GiphyDownloadReqTracker",
    "CallActionTracker",
    "AvailableAlertNotifier",
    "XMSHistoryMessageAdaptor",
    "UnreadDataAdaptorImpl",
    "FriendshipActionBuffer",
    "PrivateStoreSyncService<13>",
    "PrivateStoreSyncService<14>",
    "OutdatedHistoryData",
    "PresenceFor3rdMgr",
    "CMyDeviceListMgr",
    "CPersonalGroupMgr",
    "CFileIntegrationMgr",
    "SyncFileAttachRequestTracker",
    "StarSessionEventListener",
    "XMSMessageAdaptorEventListener",
    "AsynAtEventListener",
    "MessageFilterImpl",
};

using M = MessengerMember;

// These 20 members and the 22 of MessengerDeleteOrder() together cover all 42 slots without
// overlap. A new member must join exactly one of the two lists; in neither, DestroyMembers() would
// never free it.
constexpr M kEmbedded[] = {
    M::MsgEventDistributor, M::FileEventDistributor, M::XmppWrapper, M::UcsWrapper,
    M::E2EContext, M::ContactCache, M::DataSyncUtil, M::MUCMgr, M::MessengerData,
    M::SearchData, M::PublicRoomSearchData, M::NewFriendData, M::GiphyInfoData,
    M::AutoRequestHelper, M::FileTransferManager, M::ReadStateMgr, M::OutdatedHistoryData,
    M::MyDeviceListMgr, M::PersonalGroupMgr, M::FileIntegrationMgr,
};

}  // namespace

// A value outside the table, such as kCount (42), gives an empty string, never null.
const char* MessengerMemberName(MessengerMember which) {
  const int i = static_cast<int>(which);
  return i >= 0 && i < kMessengerMemberCount ? kMemberNames[i] : "";
}

bool IsEmbeddedMessengerMember(MessengerMember which) {
  for (M m : kEmbedded)
    if (m == which) return true;
  return false;
}

// Built on the first call and shared by later ones, so the returned reference stays valid between
// calls.
const std::vector<MessengerMember>& MessengerDeleteOrder() {
  static const std::vector<MessengerMember> order = {
      M::RevokeMsgReqTracker,     M::SNSContext,
      M::OptionBitState,          M::SyncableServiceHub,
      M::StickerReqTracker,       M::FileShareMessageTracker,
      M::XMSHistoryMessageAdaptor, M::AddonCommandMsgTracker,
      M::UnreadDataAdaptor,       M::EditMsgReqTracker,
      M::MessageFilter,           M::GiphyDownloadReqTracker,
      M::FriendshipActionBuffer,  M::RecentChatStore,
      M::XMSEventListener,        M::AtEventListener,
      M::CallActionTracker,       M::AvailableAlertNotifier,
      M::PresenceFor3rdMgr,       M::StarSessionStore,
      M::StarSessionListener,     M::SyncFileAttachRequestTracker,
  };
  return order;
}

COrvaMessenger::COrvaMessenger() : COrvaMessenger(DefaultMessengerMemberFactory()) {}

// The factory gets `this` while the messenger is still being built: a member can look up only
// those with a lower enum value, since later slots are still empty. A null factory leaves every
// slot empty.
COrvaMessenger::COrvaMessenger(COrvaMessengerMemberFactory* factory) : m_memberFactory(factory) {
  // A member that cannot be made unwinds the ones made before it, newest first.
  int made = 0;
  // The destructor does not run for an object whose constructor throws, so the members made so far
  // must be freed here. If Create throws for ContactCache, `made` is 5 and slots 4 down to 0 are
  // destroyed.
  try {
    for (; made < kMessengerMembersAtConstruction; ++made) {
      const auto which = static_cast<MessengerMember>(made);
      if (which == MessengerMember::StarSessionListener) {
        JVT_LOG(1) << "ns_orva_messager::COrvaMessenger::COrvaMessenger" << " -this-:"
                   << static_cast<const void*>(this);
      }
      if (factory) members_[made] = factory->Create(which, this);
    }
  } catch (...) {
    while (made-- > 0) DestroyMember(static_cast<MessengerMember>(made));
    throw;
  }
}

COrvaMessenger::~COrvaMessenger() {
  JVT_LOG(1) << "ns_orva_messager::COrvaMessenger::~COrvaMessenger" << " -this-:"
             << static_cast<const void*>(this);
  // Cleared before any member goes, so a member that calls back during its own destruction finds
  // these links null.
  m_thirdMap15.clear();
  m_pUI = nullptr;
  m_pUtil = nullptr;
  m_pNotificationMgr = nullptr;
  // The history records go before the sessions that own some of them.
  CancelPendingXMSRequests(nullptr);
  // Must be called explicitly: the slots are plain pointer pairs, whose implicit destruction frees
  // nothing. Here the messenger's own fields are still intact for the members' destructors.
  DestroyMembers();
  // After the IM data, which reads my own record through the profile source.
  delete m_pProfileSource;
  m_pProfileSource = nullptr;
  delete m_pMetricsStore;
  m_pMetricsStore = nullptr;
  delete m_pMetricsSender;
  m_pMetricsSender = nullptr;
}

void COrvaMessenger::DestroyMembers() {
  // Members never installed, such as a message filter nobody set, have empty slots and are passed
  // over.
  for (MessengerMember m : MessengerDeleteOrder()) DestroyMember(m);
  // Runs from index 41 down to 0, so a later embedded member goes before the earlier ones it may
  // use.
  for (int i = kMessengerMemberCount; i-- > 0;) {
    const auto which = static_cast<MessengerMember>(i);
    if (IsEmbeddedMessengerMember(which)) DestroyMember(which);
  }
}

void COrvaMessenger::DestroyMember(MessengerMember which) {
  MessengerMemberObject& m = members_[static_cast<int>(which)];
  MessengerMemberObject gone = m;
  // The slot is emptied before the destroy function runs, so a lookup from inside it gets null and
  // a repeated call does nothing.
  m = MessengerMemberObject();
  if (gone.object && gone.destroy) gone.destroy(gone.object);
}

// Ownership passes to the messenger. The old object is destroyed before the new one is stored, so
// never pass the object the slot already holds.
void COrvaMessenger::set_member(MessengerMember which, MessengerMemberObject object) {
  DestroyMember(which);
  members_[static_cast<int>(which)] = object;
}

// The chat sessions reach the messenger's message context and its end-to-end context (null
// until the member exists).
IOrvaMsgContext* COrvaMessenger::GetMsgContext() { return this; }

// The slot stores a void pointer, so the factory must have put in exactly a CMSGE2EContext
// pointer, not one to a base class; the conversion to the returned interface happens after the
// cast.
IE2EDataProtector* COrvaMessenger::ChatSessionSink_Slot22() {
  return member_as<CMSGE2EContext>(MessengerMember::E2EContext);
}

}  // namespace ns_orva_messager
