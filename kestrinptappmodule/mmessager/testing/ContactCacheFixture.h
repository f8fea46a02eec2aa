// The contact cache on the fake clock with a scripted helper; the self-test's process-wide times
// start from zero in every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/testing/ContactCacheHelperDouble.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager::testing {

class ContactCacheTest : public ::testing::Test {
 protected:
  ContactCacheTest() {
    outside::jvt::testing::reset_server_time();
    CMSGContactCache::ResetSelfTestTimesForTesting();
    cache.SetHelper(&helper);
  }

  // Now in whole seconds of the messenger clock.
  static int64_t Now() { return static_cast<int64_t>(Jvt::Time::MM_Now().ToTimeT()); }
  void Advance(int64_t seconds) { clock.advance_ms(static_cast<uint64_t>(seconds) * 1000); }

  static Jvt::CStringW Jid(int i) {
    wchar_t buf[32];
    swprintf(buf, 32, L"u%03d@corp", i);
    return buf;
  }
  static std::vector<Jvt::CStringW> Jids(int from, int count) {
    std::vector<Jvt::CStringW> out;
    for (int i = from; i < from + count; ++i) out.push_back(Jid(i));
    return out;
  }
  static std::string S(const std::vector<Jvt::CStringW>& jids) {
    return ContactCacheHelperDouble::Join(jids);
  }
  // The id of the pending request with this action sent last ("" when none).
  Jvt::CStringW PendingId(int32_t action) const {
    Jvt::CStringW found;
    int best = -1;
    for (const auto& [id, req] : cache.PendingRequests()) {
      const int n = std::stoi(ContactCacheHelperDouble::Narrow(id).substr(1));
      if (req.action == action && n > best) {
        best = n;
        found = id;
      }
    }
    return found;
  }
  // Makes the second generation valid on a connected client.
  void EnableTPV2() {
    helper.clientFeatures = 0x2000;
    helper.webTPV2 = true;
    cache.SetXmppConnectResult(0);
  }

  plat::clock::fake_clock clock;
  ContactCacheHelperDouble helper;
  CMSGContactCache cache;
};

}  // namespace ns_orva_messager::testing
