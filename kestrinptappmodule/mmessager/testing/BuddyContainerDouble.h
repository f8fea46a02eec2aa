// A buddy container for tests: buddies in a map by JID, owned; look-ups counted; optionally a
// look-up of an unknown JID creates its buddy, as the data model's does.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"

namespace ns_orva_messager::testing {

// The map owns the buddies and callers get plain pointers, which stay valid until the same JID is
// added again or the container goes away.
class BuddyContainerDouble : public IOrvaBuddyContainer {
 public:
  // Adds (or replaces) the buddy of a JID and returns it.
  COrvaBuddy* Add(const Jvt::CStringW& jid) {
    auto buddy = std::make_unique<COrvaBuddy>();
    buddy->SetJidAndPhoneNumber(jid, Jvt::CStringW());
    // Taken before the move, which leaves `buddy` empty. The assignment below destroys any earlier
    // buddy of this JID.
    COrvaBuddy* raw = buddy.get();
    buddies[jid] = std::move(buddy);
    return raw;
  }
  // For the test's own use: neither counts as a look-up nor creates a buddy.
  COrvaBuddy* Find(const Jvt::CStringW& jid) {
    auto it = buddies.find(jid);
    return it == buddies.end() ? nullptr : it->second.get();
  }

  Jvt::CStringW GetMyJID() override { return myJid; }
  IOrvaBuddy* GetBuddyByJID(const Jvt::CStringW& jid, int32_t excludeMyself) override {
    // Counted whether or not the buddy is found. The flag is only noted in `lookupFlags`; it
    // doesn't change the result.
    ++lookups;
    lookupFlags.push_back(excludeMyself);
    if (COrvaBuddy* b = Find(jid)) return b;
    // An empty JID never creates a buddy, even with `createOnLookup` set.
    return createOnLookup && !jid.IsEmpty() ? Add(jid) : nullptr;
  }
  IOrvaBuddy* GetBuddyByPhoneNumber(const Jvt::CStringW& number) override {
    // Walks the buddies in JID order and returns the first match. An empty number matches nobody;
    // otherwise it could hit buddies made by Add(), which passes an empty phone number.
    for (auto& [jid, b] : buddies)
      if (!number.IsEmpty() && b->GetPhoneNumber() == number) return b.get();
    return nullptr;
  }
  IOrvaBuddy* GetBuddyBySecondPhoneNumber(const Jvt::CStringW& number) override {
    for (auto& [jid, b] : buddies)
      if (!number.IsEmpty() && b->GetAltPhoneNumber() == number) return b.get();
    return nullptr;
  }
  IOrvaBuddy* FindBuddyWithPbxNumber(OrvaPhoneNumber::IQMPhoneNumberHelper*,
                                     const Jvt::CStringW&) override {
    return nullptr;
  }
  void FindBuddyWithNumber(const Jvt::CStringW&, OrvaPhoneNumber::IQMPhoneNumberHelper*,
                           std::vector<BuddyNumberMatch>&) override {}
  COrvaVCardMgr* GetVCardMgr() override { return nullptr; }
  bool IsSameOrgBuddy(const Jvt::CStringW&) override { return false; }
  bool IsNotSameOrgUnitReally(const Jvt::CStringW&) override { return false; }
  bool GetTPV2Options(int64_t& out) override {
    out = tpv2Options;
    return true;
  }
  bool SetTPV2Options(int64_t value) override {
    tpv2Options = value;
    return true;
  }

  std::map<Jvt::CStringW, std::unique_ptr<COrvaBuddy>> buddies;
  Jvt::CStringW myJid;
  bool createOnLookup = false;
  int lookups = 0;
  std::vector<int32_t> lookupFlags;
  int64_t tpv2Options = 2;
};

}  // namespace ns_orva_messager::testing
