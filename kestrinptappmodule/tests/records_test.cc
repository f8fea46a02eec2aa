// The messenger records that carry logic of their own.
#include <gtest/gtest.h>

#include "kestrinptappmodule/mmessager/MMRecords.h"

namespace ns_orva_messager {
namespace {

TEST(MessengerRecordsTest, MessageKeyIsEmptyWhenEitherIdIs) {
  struct Case {
    const wchar_t* message;
    const wchar_t* session;
    bool empty;
  };
  const Case cases[] = {{L"", L"", true}, {L"m", L"", true}, {L"", L"s", true}, {L"m", L"s", false}};
  for (const Case& c : cases) {
    SessionMessageKey_s key{c.message, c.session};
    EXPECT_EQ(c.empty, key.IsEmpty()) << static_cast<const wchar_t*>(key.messageId);
  }
  EXPECT_TRUE((SessionMessageKey_s{L"m", L"s"} == SessionMessageKey_s{L"m", L"s"}));
  EXPECT_FALSE((SessionMessageKey_s{L"m", L"s"} == SessionMessageKey_s{L"s", L"m"}));
}

TEST(MessengerRecordsTest, SearchFilterNeedsATypeAndAText) {
  struct Case {
    int32_t type;
    const wchar_t* jid;
    const wchar_t* text;
    bool valid;
  };
  const Case cases[] = {{0, L"me@x", L"t", false}, {2, L"", L"", false}, {2, L"me@x", L"", true},
                        {1, L"", L"word", true}};
  for (const Case& c : cases) {
    SessionFilter_s f;
    f.type = c.type;
    f.jid = c.jid;
    f.text = c.text;
    EXPECT_EQ(c.valid, f.IsValid()) << c.type;
  }
}

}  // namespace
}  // namespace ns_orva_messager
