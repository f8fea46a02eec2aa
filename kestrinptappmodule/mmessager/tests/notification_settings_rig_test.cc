// The notification settings of one user on two resources against the test server: each
// resource's settings manager is registered with its messenger as the application object does
// after the web sign-in; a window one resource sets reaches the other's manager as a push, and
// the application's listener there hears of it once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/testing/MessengerRigFixture.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "kestrinptappmodule/sync/SingleItemPrivateStoreSyncService.h"

namespace ns_im_notification {
namespace {

using ns_orva_messager::testing::MessengerRigUser;

class NSRigListener : public NotificationSettingMgrImpl::SettingEventListener {
 public:
  void OnDNDSettingApplied() override { ++dnd; }
  void OnSnoozeSettingApplied() override { ++snooze; }
  void OnDNDNowSettingApplied() override { ++dndNow; }
  int dnd = 0, snooze = 0, dndNow = 0;
};

// Whether the service (found by its class among S) has its data from the server.
template <typename... S>
bool NSRigClean(ns_orva_syncer::PSSyncableService* svc) {
  bool clean = false;
  ((dynamic_cast<S*>(svc) != nullptr ? (void)(clean = dynamic_cast<S*>(svc)->data()->state == ns_orva_syncer::Clean)
                                       : void()),
   ...);
  return clean;
}

class NotificationSettingsRigTest : public ns_orva_messager::testing::MessengerRigFixture {
 protected:
  // Every service of the manager fetched its data.
  static bool Synced(NotificationSettingMgrImpl& m) {
    using namespace ns_orva_syncer;
    for (PSSyncableService* s : m.AllServices()) {
      if (!NSRigClean<SingleItemPSSyncService<8>, SingleItemPSSyncService<9>, SingleItemPSSyncService<10>,
                      SingleItemPSSyncService<11>, SingleItemPSSyncService<12>, SingleItemPSSyncService<15>,
                      SingleItemPSSyncService<16>, SingleItemPSSyncService<18>, PrivateStoreSyncService<5>,
                      PrivateStoreSyncService<6>, PrivateStoreSyncService<7>, PrivateStoreSyncService<17>>(s))
        return false;
    }
    return true;
  }
  static ns_orva_syncer::SingleItemPSSyncService<ns_orva_syncer::Dnd>* DndService(NotificationSettingMgrImpl& m) {
    for (ns_orva_syncer::PSSyncableService* s : m.AllServices())
      if (auto* dnd = dynamic_cast<ns_orva_syncer::SingleItemPSSyncService<ns_orva_syncer::Dnd>*>(s)) return dnd;
    return nullptr;
  }
};

TEST_F(NotificationSettingsRigTest, AWindowSetOnOneResourceReachesTheOthersManagerOnce) {
  MessengerRigUser& pc = AddRigResource("a", "pc", "pc");
  MessengerRigUser& phone = AddRigResource("a", "phone", "phone");
  ASSERT_TRUE(SignIn(pc)) << Describe();
  ASSERT_TRUE(SignIn(phone)) << Describe();
  // Declared after the users: the managers leave the hubs before the messengers go.
  auto pcMgr = std::make_unique<NotificationSettingMgrImpl>();
  auto phoneMgr = std::make_unique<NotificationSettingMgrImpl>();
  NSRigListener app;
  pcMgr->AddListener(&app);
  pc.Use();
  pcMgr->RegisterWithMessenger(pc.messenger.get());
  phone.Use();
  phoneMgr->RegisterWithMessenger(phone.messenger.get());
  auto* pcDnd = DndService(*pcMgr);
  auto* phoneDnd = DndService(*phoneMgr);
  ASSERT_NE(nullptr, pcDnd);
  ASSERT_NE(nullptr, phoneDnd);
  ASSERT_TRUE(BeatUntil({&pc, &phone}, [&] { return Synced(*pcMgr) && Synced(*phoneMgr); })) << Describe();
  app = NSRigListener();

  phone.Use();
  ASSERT_TRUE(phoneMgr->adaptor()->ApplySettings(DndSetting_s{1, 22 * 60, 7 * 60}));
  ASSERT_TRUE(BeatUntil({&pc, &phone}, [&] { return app.dnd != 0; })) << Describe();
  // A few more turns: the push is told once, and nothing is stored back.
  for (int i = 0; i < 5; ++i) BeatUntil({&pc, &phone}, [] { return true; });
  EXPECT_EQ(1, app.dnd);
  EXPECT_EQ(0, app.snooze);
  EXPECT_EQ(0, app.dndNow);
  pc.Use();
  DndSetting_s got;
  ASSERT_TRUE(pcMgr->adaptor()->GetSettings(&got));
  EXPECT_EQ(1, got.enabled);
  EXPECT_EQ(22 * 60, got.startMinute);
  EXPECT_EQ(7 * 60, got.endMinute);
  EXPECT_EQ(ns_orva_syncer::Clean, pcDnd->data()->state);
  pc.Use();
  pcMgr.reset();
  phone.Use();
  phoneMgr.reset();
}

}  // namespace
}  // namespace ns_im_notification
