// The identifier the web-service module asks for on a machine without a network adapter: the
// program runs in a network namespace of its own (only loopback), so there is no MAC address
// and the room device id stands in.
#include <gtest/gtest.h>

#include <memory>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/services.h"
#include "tools/testing/netns.h"

namespace ptapp_test {
namespace {

class DeviceIdNetnsTest : public PTAppTest {};

TEST_F(DeviceIdNetnsTest, WithoutAMacTheRoomDeviceIdIsTheIdentifier) {
  ASSERT_TRUE(tqn::test::in_private_netns());
  ASSERT_TRUE(Jvt::GetMacAddress().IsEmpty());
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  Jvt::CStringW id;
  EXPECT_EQ(app.GetDeviceIdentifier(&id), 1);
  EXPECT_EQ(W(id), W(app.m_confInstanceMgr->GetRoomDeviceId()));
  EXPECT_FALSE(id.IsEmpty());
}

}  // namespace
}  // namespace ptapp_test
