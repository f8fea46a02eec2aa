// Requests of the contact service (UCS) that the messenger's buddy-group sync derives from.
// Header only, like the message-service requests: the module fills the answer fields in the same
// object and runs Complete(); the stand-in's script fills them through its rule for the request
// type (5001 for the buddy-group sync), and its call log shows the cursor and the versions asked.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"
#include "outside/websvc/requests.h"

namespace KV_webservice {

// A request of the contact service.
class UcsBaseRequest : public BaseRequest {
 public:
  int ucsValue1 = 1;
  int ucsValue2 = 0;
};

// One member of an answered group. The texts are the member's as the contact service holds
// them: text1 its display name, text2 and text3 its first and last name, vcardText1 to 3 its
// e-mail, phone number and picture address (the texts a vCard carries).
struct UcsMemberItem {
  Jvt::CStringW jid;
  Jvt::CStringW text1;
  Jvt::CStringW text2;
  Jvt::CStringW text3;
  Jvt::CStringW vcardText1;
  Jvt::CStringW vcardText2;
  Jvt::CStringW vcardText3;
  int subtypeCode = 0;
  int removedFlag = 0;  // non-zero: the member's account is gone, not only its membership
};

// One group of an answered page: its snapshot (startVersion to currentVersion), its status and
// its member lists, the full list (items) or the differences (added, updated, deleted).
struct UcsGroupInfo {
  Jvt::CStringW name;
  Jvt::CStringW groupId;
  Jvt::CStringW currentVersion;
  Jvt::CStringW startVersion;
  int value = 0;
  int status = 0;  // 0 Forbidden, 1 NotExist, 2 Disband, 3 Active
  int groupAttribute = 0;
  int diffCount = 0;
  int memberCount = 0;
  std::vector<UcsMemberItem> items;
  std::vector<UcsMemberItem> added;
  std::vector<UcsMemberItem> updated;
  std::vector<UcsMemberItem> deleted;
};

// The groups changed since the versions given, one page from the cursor on. Each version is
// (group id, local version, target version, describe); the answer's nextCursor is the cursor of
// the next page, -1 or 0 when this page was the last.
class UCS_SyncBuddyGroup : public UcsBaseRequest {
 public:
  static constexpr int kType = 5001;
  UCS_SyncBuddyGroup() { requestType = kType; }

  std::vector<orva_data::StringQuad_s> versions;
  int cursor = 0;
  Jvt::CStringA text;

  int result = 0;
  int nextCursor = -1;
  int responseValue = 0;
  std::vector<std::unique_ptr<UcsGroupInfo>> groups;  // owned, freed with the request
};

}  // namespace KV_webservice
