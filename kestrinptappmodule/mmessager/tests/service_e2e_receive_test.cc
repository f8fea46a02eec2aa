// The messenger's end-to-end receive hooks on the test user's signed-in messenger over the real
// data model and database: the E2E context's operations answered by a scripted context.
#include <gtest/gtest.h>

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedE2EContext.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"

namespace ns_orva_messager {
namespace e2e_receive_test {
namespace {

using M = MessengerMember;

class E2EReceiveTest : public testing::ServiceLayerFixture {};

TEST_F(E2EReceiveTest, ContextOperationsGoToTheMemberUnlessATestSetsAnother) {
  auto* member = messenger().member_as<CMSGE2EContext>(M::E2EContext);
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(messenger().E2EContextOps(), static_cast<IMessengerE2EContextOps*>(member));
  testing::ScriptedE2EContext scripted;
  messenger().SetE2EContextOps(&scripted);
  EXPECT_EQ(messenger().E2EContextOps(), &scripted);
  messenger().SetE2EContextOps(nullptr);
  EXPECT_EQ(messenger().E2EContextOps(), static_cast<IMessengerE2EContextOps*>(member));
}

}  // namespace
}  // namespace e2e_receive_test
}  // namespace ns_orva_messager
