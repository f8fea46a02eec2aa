// The messenger object: its members' construction and destruction order, and the places of its
// tables that have no operation of their own.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMEventDistributors.h"
#include "kestrinptappmodule/mmessager/MMMessengerListeners.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMSNSContext.h"
#include "kestrinptappmodule/mmessager/MMSessionHelperInterfaces.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "outside/jvt/testing.h"

namespace ns_orva_messager {
namespace {

// Collects the host library's log lines while it lives.
class LogLines {
 public:
  // The capture keeps a pointer to this object, so it must stay at one address for as long as the
  // capture is installed.
  LogLines() {
    outside::jvt::testing::set_log_capture([this](int level, const char* line) {
      // The text is copied into a std::string, so the stored entry does not depend on how long the
      // library keeps its line pointer valid.
      lines_.push_back({level, line});
    });
  }
  // Runs before lines_ is destroyed, so no later log line can reach the lambda and push into a
  // dead vector. An earlier capture is not put back, so two LogLines must not overlap.
  ~LogLines() { outside::jvt::testing::set_log_capture(nullptr); }
  // Counts lines, not occurrences: a line holding part twice adds one. The level must be equal, so
  // the same text at another level is not counted.
  int count(const std::string& part, int level) const {
    int n = 0;
    for (const auto& [l, text] : lines_)
      if (l == level && text.find(part) != std::string::npos) ++n;
    return n;
  }
  const std::vector<std::pair<int, std::string>>& lines() const { return lines_; }

 private:
  std::vector<std::pair<int, std::string>> lines_;
};

// Members that write their making and destruction into one shared list.
struct Recorder final : COrvaMessengerMemberFactory {
  // The object placed in the messenger for each member. It carries its Recorder because the
  // deleter gets nothing but the pointer; the Recorder must therefore outlive the messenger.
  struct Double {
    Recorder* owner;
    std::string name;
  };
  // Makings and destructions share one vector, so a single comparison checks their order relative
  // to each other as well as within each kind.
  std::vector<std::string> events;
  // Compared with the enum value as an int; -1 lies below the member indexes, which start at 0, so
  // by default nothing throws.
  int throw_at = -1;  // the member whose making fails

  // Static so that its address fits the plain function pointer in MessengerMemberObject. The event
  // is written before the delete because it reads the name and owner from the object.
  static void Destroy(void* p) {
    auto* d = static_cast<Double*>(p);
    d->owner->events.push_back("destroy " + d->name);
    delete d;
  }
  // Used by Create() and also directly by the tests for members handed to set_member(); the direct
  // path does not look at throw_at.
  MessengerMemberObject Make(MessengerMember which) {
    events.push_back(std::string("make ") + MessengerMemberName(which));
    return {new Double{this, MessengerMemberName(which)}, &Destroy};
  }
  // The throw comes before Make(), so the failing member leaves neither a "make" nor a "destroy"
  // event.
  MessengerMemberObject Create(MessengerMember which, COrvaMessenger*) override {
    if (static_cast<int>(which) == throw_at) throw std::runtime_error("no memory");
    return Make(which);
  }
};

// Compares the complete event list of one messenger's life: 39 members made by the constructor,
// three set afterwards, one of those replaced, and the 42 that remain destroyed with the
// messenger.
TEST(MessengerMembersTest, MadeInCreationOrderAndDestroyedInTheDestructorsOrder) {
  // Both are declared outside the inner block: the messenger's destructor still writes to
  // rec.events and still logs, and both results are read after the block ends.
  Recorder rec;
  LogLines log;
  {
    COrvaMessenger messenger(&rec);
    // The members made later: the two listeners of the set-up and the message filter.
    messenger.set_member(MessengerMember::AtEventListener, rec.Make(MessengerMember::AtEventListener));
    messenger.set_member(MessengerMember::XMSEventListener, rec.Make(MessengerMember::XMSEventListener));
    messenger.set_member(MessengerMember::MessageFilter, rec.Make(MessengerMember::MessageFilter));
    // Replacing a member destroys the one it replaces.
    messenger.set_member(MessengerMember::MessageFilter, rec.Make(MessengerMember::MessageFilter));
    // The recording factory fills this place, which the default factory leaves null.
    EXPECT_NE(nullptr, messenger.member(MessengerMember::E2EContext));
  }
  // The names are those MessengerMemberName() gives, which can differ from the enumerators:
  // MsgEventDistributor reports as "CMSGEventDistributor".
  const std::vector<std::string> made = {
      "CMSGEventDistributor", "CFileEventDistributor", "COrvaMMXmppWrapper", "COrvaUcsWrapper",
      "CMSGE2EContext", "CMSGContactCache", "COrvaMSGDataSyncUtil", "CMUCMgr",
      "COrvaMessengerData", "COrvaMessengerSearchData", "COrvaPublicRoomSearchData",
      "COrvaNewFriendData", "GiphyInfoData", "COrvaAutoRequestHelper",
      "COrvaFileTransferManager", "CReadStateMgr", "FileShareMessageTracker",
      "RevokeMsgReqTracker", "EditMsgReqTracker", "SNSContext", "OptionBitState",
      "SyncableServiceHub", "StickerReqTracker", "AddonCommandMsgTracker",
      "GiphyDownloadReqTracker", "CallActionTracker", "AvailableAlertNotifier",
      "XMSHistoryMessageAdaptor", "UnreadDataAdaptorImpl", "FriendshipActionBuffer",
      "PrivateStoreSyncService<13>", "PrivateStoreSyncService<14>", "OutdatedHistoryData",
      "PresenceFor3rdMgr", "CMyDeviceListMgr", "CPersonalGroupMgr", "CFileIntegrationMgr",
      "SyncFileAttachRequestTracker", "StarSessionEventListener"};
  // The first 22 follow a list of their own and not reverse creation: RevokeMsgReqTracker is made
  // before SNSContext and is also destroyed before it. The three members set later appear among
  // them, which makes 39 + 3 = 42 names.
  const std::vector<std::string> destroyed = {
      // made with new, in the destructor's list
      "RevokeMsgReqTracker", "SNSContext", "OptionBitState", "SyncableServiceHub",
      "StickerReqTracker", "FileShareMessageTracker", "XMSHistoryMessageAdaptor",
      "AddonCommandMsgTracker", "UnreadDataAdaptorImpl", "EditMsgReqTracker",
      "MessageFilterImpl", "GiphyDownloadReqTracker", "FriendshipActionBuffer",
      "PrivateStoreSyncService<13>", "XMSMessageAdaptorEventListener", "AsynAtEventListener",
      "CallActionTracker", "AvailableAlertNotifier", "PresenceFor3rdMgr",
      "PrivateStoreSyncService<14>", "StarSessionEventListener", "SyncFileAttachRequestTracker",
      // embedded, in reverse creation order: the distributors last
      "CFileIntegrationMgr", "CPersonalGroupMgr", "CMyDeviceListMgr", "OutdatedHistoryData",
      "CReadStateMgr", "COrvaFileTransferManager", "COrvaAutoRequestHelper", "GiphyInfoData",
      "COrvaNewFriendData", "COrvaPublicRoomSearchData", "COrvaMessengerSearchData",
      "COrvaMessengerData", "CMUCMgr", "COrvaMSGDataSyncUtil", "CMSGContactCache",
      "CMSGE2EContext", "COrvaUcsWrapper", "COrvaMMXmppWrapper", "CFileEventDistributor",
      "CMSGEventDistributor"};
  std::vector<std::string> want;
  for (const auto& m : made) want.push_back("make " + m);
  want.push_back("make AsynAtEventListener");
  want.push_back("make XMSMessageAdaptorEventListener");
  want.push_back("make MessageFilterImpl");
  want.push_back("make MessageFilterImpl");
  // The replacement is built as an argument, before set_member() runs, so the second "make" comes
  // ahead of the old filter's "destroy".
  want.push_back("destroy MessageFilterImpl");
  for (const auto& m : destroyed) want.push_back("destroy " + m);
  // Whole vectors are compared, so a missing, extra or swapped event fails the test.
  EXPECT_EQ(want, rec.events);
  EXPECT_EQ(1, log.count("ns_orva_messager::COrvaMessenger::COrvaMessenger -this-:", 1));
  EXPECT_EQ(1, log.count("ns_orva_messager::COrvaMessenger::~COrvaMessenger -this-:", 1));
}

TEST(MessengerMembersTest, AFailedMemberUnwindsTheOnesMadeBefore) {
  Recorder rec;
  // ContactCache is the sixth member in creation order, so exactly five exist when its creation
  // throws.
  rec.throw_at = static_cast<int>(MessengerMember::ContactCache);
  // C++ does not run the destructor of an object whose constructor threw, so the five members have
  // to be released by the unwinding itself.
  EXPECT_THROW(COrvaMessenger messenger(&rec), std::runtime_error);
  const std::vector<std::string> want = {
      "make CMSGEventDistributor", "make CFileEventDistributor", "make COrvaMMXmppWrapper",
      "make COrvaUcsWrapper", "make CMSGE2EContext", "destroy CMSGE2EContext",
      "destroy COrvaUcsWrapper", "destroy COrvaMMXmppWrapper", "destroy CFileEventDistributor",
      "destroy CMSGEventDistributor"};
  EXPECT_EQ(want, rec.events);
}

// The default factory makes the messenger's own members, each of its class in its place, and
// leaves the places of other subsystems' classes empty.
TEST(MessengerMembersTest, TheDefaultFactoryMakesTheMessengersOwnMembers) {
  using M = MessengerMember;
  LogLines log;
  {
    COrvaMessenger messenger;
    // The messenger returns members as void*, which carries no type. Each probe casts to the class
    // expected in that place and reads a value that a newly made object must give.
    struct Own {
      M which;
      bool (*is)(void*);
    };
    const std::vector<Own> own = {
        {M::MsgEventDistributor, [](void* p) { return static_cast<CMSGEventDistributor*>(p)->size() == 0; }},
        {M::FileEventDistributor, [](void* p) { return static_cast<CFileEventDistributor*>(p)->size() == 0; }},
        {M::FileShareMessageTracker, [](void* p) { return static_cast<FileShareMessageTracker*>(p)->size() == 0; }},
        {M::RevokeMsgReqTracker, [](void* p) { return static_cast<RevokeMsgReqTracker*>(p)->size() == 0; }},
        {M::EditMsgReqTracker, [](void* p) { return static_cast<EditMsgReqTracker*>(p)->size() == 0; }},
        {M::SNSContext,
         [](void* p) { return static_cast<SNSContext*>(p)->GetOneToOneTemplate(2) == L"%1$@ sent you a voice message"; }},
        {M::OptionBitState, [](void* p) { return static_cast<OptionBitState*>(p)->stored == 0; }},
        {M::StickerReqTracker, [](void* p) { return static_cast<StickerReqTracker*>(p)->size() == 0; }},
        {M::AddonCommandMsgTracker, [](void* p) { return static_cast<AddonCommandMsgTracker*>(p)->size() == 0; }},
        {M::GiphyDownloadReqTracker, [](void* p) { return static_cast<GiphyDownloadReqTracker*>(p)->size() == 0; }},
        {M::CallActionTracker, [](void* p) { return !static_cast<CallActionTracker*>(p)->IsAccepted(1); }},
        {M::AvailableAlertNotifier, [](void* p) { return static_cast<AvailableAlertNotifier*>(p)->size() == 0; }},
        {M::SyncFileAttachRequestTracker,
         [](void* p) { return static_cast<SyncFileAttachRequestTracker*>(p)->size() == 0; }},
        {M::StarSessionListener,
         [](void* p) { return static_cast<StarSessionEventListener*>(p)->ui() == nullptr; }},
    };
    // Marks the places checked through own, so that the loop below can demand null from all the
    // others.
    std::vector<bool> made(kMessengerMemberCount, false);
    for (const Own& o : own) {
      void* p = messenger.member(o.which);
      // ASSERT and not EXPECT, because the probe on the next line dereferences the pointer.
      ASSERT_NE(nullptr, p) << MessengerMemberName(o.which);
      EXPECT_TRUE(o.is(p)) << MessengerMemberName(o.which);
      made[static_cast<int>(o.which)] = true;
    }
    // A member that the default factory starts to make fails here until it is added to own.
    for (int i = 0; i < kMessengerMemberCount; ++i) {
      if (!made[i]) {
        EXPECT_EQ(nullptr, messenger.member(static_cast<M>(i))) << MessengerMemberName(static_cast<M>(i));
      }
    }
  }
  // Made and destroyed once each.
  EXPECT_EQ(1, log.count("ns_orva_messager::CallActionTracker::CallActionTracker -this-:", 1));
  // Read after the block, since this line appears when the messenger destroys its members.
  EXPECT_EQ(1, log.count("ns_orva_messager::CallActionTracker::~CallActionTracker -this-:", 1));
  EXPECT_EQ(1, log.count("ns_orva_messager::SNSContext::~SNSContext -this-:", 1));
}

// The chat sessions' sink hands out the messenger as the message context and its end-to-end
// context member, null while that member does not exist.
TEST(MessengerMembersTest, ChatSessionSinkGivesTheMessageAndEndToEndContexts) {
  // Supplies the end-to-end context alone and passes every other member on to the default factory,
  // so the two messengers below differ in that one place.
  struct WithE2E final : COrvaMessengerMemberFactory {
    MessengerMemberObject Create(MessengerMember which, COrvaMessenger* m) override {
      if (which != MessengerMember::E2EContext) return DefaultMessengerMemberFactory()->Create(which, m);
      // The deleter casts back to the exact class that was created; deleting through void* would
      // not run its destructor.
      return {new CMSGE2EContext(), [](void* p) { delete static_cast<CMSGE2EContext*>(p); }};
    }
  } withE2E;
  COrvaMessenger plain;
  COrvaMessenger full(&withE2E);
  IOrvaChatSessionSink& plainSink = plain;
  IOrvaChatSessionSink& fullSink = full;
  // Compared after a cast to the interface, because a base subobject can have a different address
  // from the messenger itself.
  EXPECT_EQ(static_cast<IOrvaMsgContext*>(&plain), plainSink.GetMsgContext());
  EXPECT_EQ(nullptr, plainSink.ChatSessionSink_Slot22());
  EXPECT_EQ(static_cast<IOrvaMsgContext*>(&full), fullSink.GetMsgContext());
  // member_as() restores the concrete class first; only from there can the cast to
  // IE2EDataProtector find the right base address, which a void* could not give.
  EXPECT_EQ(static_cast<IE2EDataProtector*>(full.member_as<CMSGE2EContext>(MessengerMember::E2EContext)),
            fullSink.ChatSessionSink_Slot22());
  // Without this the comparison above would also pass if both sides were null.
  EXPECT_NE(nullptr, fullSink.ChatSessionSink_Slot22());
}

// The places with no operation of their own answer their fixed value through the table, quietly,
// on a messenger without any member.
TEST(MessengerPlacesTest, PlacesWithoutAnOperationAnswerTheirFixedValue) {
  LogLines log;
  COrvaMessenger messenger;  // this build makes only the messenger's own members
  IOrvaMessenger& table = messenger;
  // Construction logs lines of its own, so the count is taken after it as the baseline for the
  // silence check at the end.
  const size_t madeLines = log.lines().size();
  // The slot number serves only to name the failing row; the call goes through the member pointer.
  struct Place {
    int slot;
    int32_t (IOrvaMessenger::*op)();
    int32_t answer;
  };
  // Slot 107 is the one row that answers 1; the others answer 0.
  const Place places[] = {
      {105, &IOrvaMessenger::Messenger_Slot105, 0}, {107, &IOrvaMessenger::Messenger_Slot107, 1},
      {108, &IOrvaMessenger::Messenger_Slot108, 0}, {119, &IOrvaMessenger::Messenger_Slot119, 0},
      {125, &IOrvaMessenger::Messenger_Slot125, 0}, {126, &IOrvaMessenger::Messenger_Slot126, 0},
      {144, &IOrvaMessenger::Messenger_Slot144, 0}, {205, &IOrvaMessenger::Messenger_Slot205, 0},
      {225, &IOrvaMessenger::Messenger_Slot225, 0}, {227, &IOrvaMessenger::Messenger_Slot227, 0},
      {233, &IOrvaMessenger::Messenger_Slot233, 0}, {234, &IOrvaMessenger::Messenger_Slot234, 0},
      {235, &IOrvaMessenger::Messenger_Slot235, 0}, {244, &IOrvaMessenger::Messenger_Slot244, 0},
      {269, &IOrvaMessenger::Messenger_Slot269, 0}, {270, &IOrvaMessenger::Messenger_Slot270, 0},
      {271, &IOrvaMessenger::Messenger_Slot271, 0}, {276, &IOrvaMessenger::Messenger_Slot276, 0},
      {285, &IOrvaMessenger::Messenger_Slot285, 0},
  };
  for (const Place& p : places) EXPECT_EQ(p.answer, (table.*p.op)()) << "place " << p.slot;
  // Gives no value to compare, so what is checked here is that it runs without members and logs
  // nothing.
  table.OnHistoryLoadCompleted();
  EXPECT_EQ(0, static_cast<IOrvaMsgContext&>(messenger).MsgContext_Slot01());
  EXPECT_EQ(1, static_cast<IOrvaUcsWrapperSink&>(messenger).UCS_GetBuddyGroupSyncMode());
  // The messenger is still alive at this point, so the lines of its destruction are not yet in the
  // count.
  EXPECT_EQ(madeLines, log.lines().size());
}

}  // namespace
}  // namespace ns_orva_messager
