// The messenger object as the product makes it: every member of the module in its place of the
// member table, and whole lives of the messenger without a leak or a stale pointer (the
// program runs under AddressSanitizer and LeakSanitizer).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "kestrinptappmodule/3rdIntegration/PresenceFor3rdMgr.h"
#include "kestrinptappmodule/mmessager/FileIntegrationMgr.h"
#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMContactRanking.h"
#include "kestrinptappmodule/mmessager/MMEventDistributors.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMMessengerListeners.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMNewFriendData.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMPersonalGroupMgr.h"
#include "kestrinptappmodule/mmessager/MMReadStateMgr.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMSNSContext.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// Whether a member place holds an object of class T: the dynamic type for classes with a
// table of their own (where a wrong class in the place shows), the object's presence otherwise.
template <typename T>
bool Holds(void* p) {
  if (p == nullptr) return false;
  if constexpr (std::is_polymorphic_v<T>) return typeid(*static_cast<T*>(p)) == typeid(T);
  return true;
}

TEST(MessengerProductionMembersTest, EachClassInItsPlaceAndTheMembersToComeEmpty) {
  using Recent = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::RecentChat>;
  using Starred = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>;
  struct Place {
    M which;
    std::function<bool(void*)> holds;  // null: the place stays empty
  };
  const std::vector<Place> table = {
      {M::MsgEventDistributor, Holds<CMSGEventDistributor>},
      {M::FileEventDistributor, Holds<CFileEventDistributor>},
      {M::XmppWrapper, Holds<COrvaMMXmppWrapper>},
      {M::UcsWrapper, nullptr},
      {M::E2EContext, Holds<CMSGE2EContext>},
      {M::ContactCache, Holds<CMSGContactCache>},
      {M::DataSyncUtil, Holds<COrvaMSGDataSyncUtil>},
      {M::MUCMgr, Holds<CMUCMgr>},
      {M::MessengerData, Holds<COrvaMessengerData>},
      {M::SearchData, Holds<COrvaMessengerSearchData>},
      {M::PublicRoomSearchData, Holds<COrvaPublicRoomSearchData>},
      {M::NewFriendData, Holds<COrvaNewFriendData>},
      {M::GiphyInfoData, nullptr},
      {M::AutoRequestHelper, Holds<COrvaAutoRequestHelper>},
      {M::FileTransferManager, Holds<COrvaFileTransferManager>},
      {M::ReadStateMgr, Holds<CReadStateMgr>},
      {M::FileShareMessageTracker, Holds<FileShareMessageTracker>},
      {M::RevokeMsgReqTracker, Holds<RevokeMsgReqTracker>},
      {M::EditMsgReqTracker, Holds<EditMsgReqTracker>},
      {M::SNSContext, Holds<SNSContext>},
      {M::OptionBitState, Holds<OptionBitState>},
      {M::SyncableServiceHub, nullptr},
      {M::StickerReqTracker, Holds<StickerReqTracker>},
      {M::AddonCommandMsgTracker, Holds<AddonCommandMsgTracker>},
      {M::GiphyDownloadReqTracker, Holds<GiphyDownloadReqTracker>},
      {M::CallActionTracker, Holds<CallActionTracker>},
      {M::AvailableAlertNotifier, Holds<AvailableAlertNotifier>},
      {M::XMSHistoryMessageAdaptor, Holds<XMSHistoryMessageAdaptor>},
      {M::UnreadDataAdaptor, Holds<UnreadDataAdaptorImpl>},
      {M::FriendshipActionBuffer, Holds<FriendshipActionBuffer>},
      {M::RecentChatStore, Holds<Recent>},
      {M::StarSessionStore, Holds<Starred>},
      {M::OutdatedHistoryData, Holds<OutdatedHistoryData>},
      {M::PresenceFor3rdMgr, Holds<PresenceFor3rdMgr>},
      {M::MyDeviceListMgr, Holds<CMyDeviceListMgr>},
      {M::PersonalGroupMgr, Holds<CPersonalGroupMgr>},
      {M::FileIntegrationMgr, Holds<CFileIntegrationMgr>},
      {M::SyncFileAttachRequestTracker, Holds<SyncFileAttachRequestTracker>},
      {M::StarSessionListener, Holds<StarSessionEventListener>},
      // Made later: by the set-up after the application's start and by the service layer.
      {M::XMSEventListener, nullptr},
      {M::AtEventListener, nullptr},
      {M::MessageFilter, nullptr},
  };
  ASSERT_EQ(static_cast<size_t>(kMessengerMemberCount), table.size());
  COrvaMessenger messenger(ProductionMessengerMemberFactory());
  for (size_t i = 0; i < table.size(); ++i) {
    const Place& place = table[i];
    SCOPED_TRACE(MessengerMemberName(place.which));
    ASSERT_EQ(static_cast<int>(i), static_cast<int>(place.which)) << "the table follows the member order";
    void* p = messenger.member(place.which);
    if (place.holds) {
      EXPECT_TRUE(place.holds(p));
    } else {
      EXPECT_EQ(nullptr, p);
    }
  }
}

// Whole lives of the product's messenger: what each made is gone with it, and nothing of one
// life reaches into the next.
TEST(MessengerProductionMembersTest, ConstructAndDestroyRepeatedly) {
  for (int i = 0; i < 200; ++i) {
    COrvaMessenger messenger(ProductionMessengerMemberFactory());
    ASSERT_NE(nullptr, messenger.member(M::XmppWrapper));
  }
}

}  // namespace
}  // namespace ns_orva_messager
