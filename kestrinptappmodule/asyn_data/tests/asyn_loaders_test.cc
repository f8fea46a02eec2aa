// The data model's loader hook: the real loaders by default, replaced by an installed factory,
// and the recording and inert doubles the data model's suites use.
#include <gtest/gtest.h>

#include <typeinfo>

#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "kestrinptappmodule/asyn_data/testing/AsynLoaderDoubles.h"

namespace ns_orva_messager {
namespace {

// Unbound loaders (real ones before InitDB, or inert ones) start nothing.
void ExpectIdle(AsynLoaders_s& l) {
  ASSERT_TRUE(l.messages && l.atEvents && l.sendInfos);
  l.messages->InitDB(nullptr, nullptr);
  Jvt::CStringW req;
  EXPECT_EQ(l.messages->QueryMessages({{L"s1", L"m1"}}, req), 0);
  EXPECT_EQ(l.messages->QueryMessagesForLocalSearchMigrate({L"s1"}, req), 0);
  EXPECT_TRUE(req.IsEmpty());
  EXPECT_EQ(l.atEvents->QueryAllAtEvents(), 0);
  EXPECT_EQ(l.sendInfos->AsyncQueryAllMessageSendInfos(), 0);
  EXPECT_EQ(l.sendInfos->GetLoadedSendInfos(), nullptr);
  l.messages->Reset();
  l.atEvents->Reset();
  l.sendInfos->Reset();
}

void ExpectReal(AsynLoaders_s& l) {
  ASSERT_TRUE(l.messages && l.atEvents && l.sendInfos);
  EXPECT_TRUE(typeid(*l.messages) == typeid(AsynMessageLoader));
  EXPECT_TRUE(typeid(*l.atEvents) == typeid(AsynAtEventLoader));
  EXPECT_TRUE(typeid(*l.sendInfos) == typeid(AsynMessageSendInfoLoader));
  ExpectIdle(l);
}

TEST(AsynLoaders, DefaultLoadersAreTheRealOnes) {
  AsynLoaders_s l = MakeAsynLoaders();
  ExpectReal(l);
  AsynLoaders_s inert = testing::MakeInertAsynLoaders();
  ExpectIdle(inert);
}

AsynLoaders_s OnlyAtEvents() {
  AsynLoaders_s l;
  l.atEvents = std::make_unique<testing::RecordingAtEventLoader>();
  return l;
}

TEST(AsynLoaders, FactoryNullLoadersBecomeRealAndNullRestoresDefault) {
  const AsynLoaderFactory before = SetAsynLoaderFactory(&OnlyAtEvents);
  EXPECT_EQ(before, nullptr);
  AsynLoaders_s l = MakeAsynLoaders();
  ASSERT_TRUE(l.messages && l.atEvents && l.sendInfos);
  EXPECT_EQ(l.atEvents->QueryAllAtEvents(), 1);  // the factory's own
  EXPECT_TRUE(typeid(*l.messages) == typeid(AsynMessageLoader));  // filled in: real
  EXPECT_EQ(SetAsynLoaderFactory(nullptr), &OnlyAtEvents);
  AsynLoaders_s after = MakeAsynLoaders();
  ExpectReal(after);
}

TEST(AsynLoaders, RecordingScopeHandsOutRecordersAndForgetsDestroyedOnes) {
  {
    testing::ScopedRecordingAsynLoaders scope;
    AsynLoaders_s l = MakeAsynLoaders();
    EXPECT_EQ(scope.made(), 1);
    ASSERT_EQ(scope.messages(), l.messages.get());
    ASSERT_EQ(scope.atEvents(), l.atEvents.get());
    ASSERT_EQ(scope.sendInfos(), l.sendInfos.get());

    std::vector<SessionLastMessage_s> pairs{{L"s1", L"m1"}, {L"s2", L"m2"}};
    Jvt::CStringW req;
    EXPECT_EQ(l.messages->QueryMessages(pairs, req), 1);
    EXPECT_FALSE(req.IsEmpty());
    ASSERT_EQ(scope.messages()->queries.size(), 1u);
    EXPECT_TRUE(scope.messages()->queries[0][1].lastMessageId == L"m2");
    // No sink bound: nothing is handed over and the query stays pending.
    EXPECT_FALSE(scope.messages()->Deliver({}));
    EXPECT_TRUE(scope.messages()->pending);
    // A reset forgets the pending query.
    l.messages->Reset();
    EXPECT_FALSE(scope.messages()->pending);

    scope.sendInfos()->loaded = true;
    scope.sendInfos()->rows.push_back({L"m1", L"s1", 5});
    ASSERT_NE(l.sendInfos->GetLoadedSendInfos(), nullptr);
    l.sendInfos->Reset();
    EXPECT_EQ(l.sendInfos->GetLoadedSendInfos(), nullptr);

    l.messages.reset();
    EXPECT_EQ(scope.messages(), nullptr);
  }
  AsynLoaders_s after = MakeAsynLoaders();
  ExpectReal(after);
}

}  // namespace
}  // namespace ns_orva_messager
