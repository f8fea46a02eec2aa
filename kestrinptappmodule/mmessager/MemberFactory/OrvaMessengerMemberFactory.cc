// The product's messenger members.
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"

#include "kestrinptappmodule/3rdIntegration/PresenceFor3rdMgr.h"
#include "kestrinptappmodule/mmessager/FileIntegrationMgr.h"
#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMContactRanking.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMNewFriendData.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerMembers.h"
#include "kestrinptappmodule/mmessager/MMPersonalGroupMgr.h"
#include "kestrinptappmodule/mmessager/MMReadStateMgr.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"

namespace ns_orva_messager {
namespace {

// Each member is deleted as the very type Make created, so a member class whose destructor is
// not virtual (several have virtual operations for their sinks) is deleted whole.
template <typename T>
void DeleteMember(void* p) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  // The pointer must be the one Make stored for the same T. Going through void* does no base-class
  // adjustment, so casting to any other type, even a base of T, could give a wrong address.
  delete static_cast<T*>(p);
#pragma GCC diagnostic pop
}

// Pairs the new object with the deleter of exactly its own type, so the two cannot get out of
// step. The arguments are forwarded with their value category, as std::forward does.
template <typename T, typename... Args>
MessengerMemberObject Make(Args&&... args) {
  return {new T(static_cast<Args&&>(args)...), &DeleteMember<T>};
}

// Holds no state, so one object can serve any number of messengers. What it creates belongs to the
// caller, who frees each object through the deleter that comes with it.
class ProductionFactory final : public COrvaMessengerMemberFactory {
 public:
  // Maps the requested member to its concrete class. Most of the classes are built without
  // arguments; the messenger is passed on only where a constructor or the fallback needs it.
  MessengerMemberObject Create(MessengerMember which, COrvaMessenger* messenger) override {
    using M = MessengerMember;
    switch (which) {
      case M::XmppWrapper: return Make<COrvaMMXmppWrapper>();
      case M::UcsWrapper: return Make<COrvaUcsWrapper>();
      case M::E2EContext: return Make<CMSGE2EContext>();
      case M::ContactCache: return Make<CMSGContactCache>();
      case M::DataSyncUtil: return Make<COrvaMSGDataSyncUtil>();
      case M::MUCMgr: return Make<CMUCMgr>();
      case M::MessengerData: return Make<COrvaMessengerData>();
      case M::SearchData: return Make<COrvaMessengerSearchData>();
      case M::PublicRoomSearchData: return Make<COrvaPublicRoomSearchData>();
      case M::NewFriendData: return Make<COrvaNewFriendData>();
      case M::AutoRequestHelper: return Make<COrvaAutoRequestHelper>();
      case M::FileTransferManager: return Make<COrvaFileTransferManager>();
      case M::ReadStateMgr: return Make<CReadStateMgr>();
      case M::XMSHistoryMessageAdaptor:
        // The cast picks the sink base before the pointer passes through Make, so the adaptor
        // receives the address of that base part of the messenger. A null messenger stays null.
        return Make<XMSHistoryMessageAdaptor>(static_cast<IOrvaChatSessionSink*>(messenger));
      case M::UnreadDataAdaptor: return Make<UnreadDataAdaptorImpl>();
      case M::FriendshipActionBuffer: return Make<FriendshipActionBuffer>();
      // The recent-chat and starred-session stores are the same template with different constants,
      // hence two unrelated types, each with its own DeleteMember.
      case M::RecentChatStore: return Make<ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::RecentChat>>();
      case M::StarSessionStore: return Make<ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>>();
      case M::OutdatedHistoryData: return Make<OutdatedHistoryData>();
      case M::PresenceFor3rdMgr: return Make<PresenceFor3rdMgr>();
      case M::MyDeviceListMgr: return Make<CMyDeviceListMgr>();
      case M::PersonalGroupMgr: return Make<CPersonalGroupMgr>();
      case M::FileIntegrationMgr: return Make<CFileIntegrationMgr>();
      case M::SyncableServiceHub: return Make<SyncableServiceHub>();
      case M::GiphyInfoData: return Make<GiphyInfoData>();
      // Whatever has no case above is left to MakeOwnMessengerMember. Because of this default the
      // compiler does not warn about a new enumerator without a case; it silently ends up here.
      default: return MakeOwnMessengerMember(which, messenger);
    }
  }
  // The value becomes the filter's general level. This constructor leaves the filter without a
  // policy of its own, so it looks the settings up through the application on each check.
  MessengerMemberObject CreateMessageFilter(int32_t value, COrvaMessenger* messenger) override {
    return Make<ns_im_notification::MessageFilterImpl>(value, messenger);
  }
};

}  // namespace

COrvaMessengerMemberFactory* ProductionMessengerMemberFactory() {
  // Built on the first call, which C++ makes safe across threads, and shared by all later ones.
  // Callers get a borrowed pointer and must not delete it.
  static ProductionFactory factory;
  return &factory;
}

}  // namespace ns_orva_messager
