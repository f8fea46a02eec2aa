// The messenger records: those that carry logic of their own, and the initial values of the
// parameter records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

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

// ---- Initial values of the parameter records.
//
// A record is read field by field through a structured binding, so a field added, dropped or
// moved shows as a changed word list. Words: "W" and "A" an empty wide and narrow text (W'x'
// with a text), "L" an empty list, set or map, "P" a null pointer, "T0" a null time and "Tnow"
// the current one, numbers as 32-bit words (a 64-bit number as its low and then its high word),
// "B" a block of another kind; a field of record type is spelled out in place.

// Converts to any field type; only ever named in unevaluated probes.
struct AnyField {
  template <typename T>
  operator T() const;
};

template <typename T, size_t... I>
constexpr bool BracesTake(std::index_sequence<I...>) {
  return requires { T{(static_cast<void>(I), AnyField{})...}; };
}

template <typename T, size_t N = 0>
constexpr size_t FieldCount() {
  if constexpr (N < 32 && BracesTake<T>(std::make_index_sequence<N + 1>())) {
    return FieldCount<T, N + 1>();
  } else {
    return N;
  }
}

template <typename T>
concept Container = requires(const T& c) {
  c.begin();
  c.size();
  c.empty();
} && !std::is_same_v<T, Jvt::CStringW> && !std::is_same_v<T, Jvt::CStringA>;

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

template <typename R>
std::string Fields(const R& r);

template <typename T>
std::string Word(const T& v) {
  if constexpr (std::is_same_v<T, Jvt::CStringW>) {
    return v.IsEmpty() ? "W" : "W'" + plat::text::wide_to_utf8(v.view()) + "'";
  } else if constexpr (std::is_same_v<T, Jvt::CStringA>) {
    return v.IsEmpty() ? "A" : "A'" + std::string(v.view()) + "'";
  } else if constexpr (std::is_same_v<T, Jvt::Time>) {
    return v.is_null() ? "T0" : v == Jvt::Time::Now() ? "Tnow" : "T?";
  } else if constexpr (std::is_pointer_v<T>) {
    return v == nullptr ? "P" : "P!";
  } else if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {
    const auto u = static_cast<uint64_t>(v);
    return std::to_string(static_cast<int32_t>(u & 0xffffffffu)) + " " + std::to_string(static_cast<int32_t>(u >> 32));
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(static_cast<int32_t>(v));
  } else if constexpr (Container<T>) {
    return v.empty() ? "L" : "L" + std::to_string(v.size());
  } else if constexpr (std::is_aggregate_v<T>) {
    return Fields(v);
  } else {
    return "B";
  }
}

template <typename R>
std::string Fields(const R& r) {
  constexpr size_t n = FieldCount<R>();
  static_assert(n >= 1 && n <= 24, "a record of 1 to 24 fields");
  if constexpr (n == 1) {
    const auto& [f1] = r;
    return Join({Word(f1)});
  }
  if constexpr (n == 2) {
    const auto& [f1, f2] = r;
    return Join({Word(f1), Word(f2)});
  }
  if constexpr (n == 3) {
    const auto& [f1, f2, f3] = r;
    return Join({Word(f1), Word(f2), Word(f3)});
  }
  if constexpr (n == 4) {
    const auto& [f1, f2, f3, f4] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4)});
  }
  if constexpr (n == 5) {
    const auto& [f1, f2, f3, f4, f5] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5)});
  }
  if constexpr (n == 6) {
    const auto& [f1, f2, f3, f4, f5, f6] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6)});
  }
  if constexpr (n == 7) {
    const auto& [f1, f2, f3, f4, f5, f6, f7] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7)});
  }
  if constexpr (n == 8) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8)});
  }
  if constexpr (n == 9) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9)});
  }
  if constexpr (n == 10) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10)});
  }
  if constexpr (n == 11) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11)});
  }
  if constexpr (n == 12) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12)});
  }
  if constexpr (n == 13) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12), Word(f13)});
  }
  if constexpr (n == 14) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12), Word(f13), Word(f14)});
  }
  if constexpr (n == 15) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12), Word(f13), Word(f14), Word(f15)});
  }
  if constexpr (n == 16) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12), Word(f13), Word(f14), Word(f15), Word(f16)});
  }
  if constexpr (n == 17) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12), Word(f13), Word(f14), Word(f15), Word(f16), Word(f17)});
  }
  if constexpr (n == 18) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12), Word(f13), Word(f14), Word(f15), Word(f16), Word(f17), Word(f18)});
  }
  if constexpr (n == 19) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12), Word(f13), Word(f14), Word(f15), Word(f16), Word(f17), Word(f18), Word(f19)});
  }
  if constexpr (n == 20) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12), Word(f13), Word(f14), Word(f15), Word(f16), Word(f17), Word(f18), Word(f19), Word(f20)});
  }
  if constexpr (n == 21) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12), Word(f13), Word(f14), Word(f15), Word(f16), Word(f17), Word(f18), Word(f19), Word(f20), Word(f21)});
  }
  if constexpr (n == 22) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12), Word(f13), Word(f14), Word(f15), Word(f16), Word(f17), Word(f18), Word(f19), Word(f20), Word(f21), Word(f22)});
  }
  if constexpr (n == 23) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12), Word(f13), Word(f14), Word(f15), Word(f16), Word(f17), Word(f18), Word(f19), Word(f20), Word(f21), Word(f22), Word(f23)});
  }
  if constexpr (n == 24) {
    const auto& [f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24] = r;
    return Join({Word(f1), Word(f2), Word(f3), Word(f4), Word(f5), Word(f6), Word(f7), Word(f8), Word(f9), Word(f10), Word(f11), Word(f12), Word(f13), Word(f14), Word(f15), Word(f16), Word(f17), Word(f18), Word(f19), Word(f20), Word(f21), Word(f22), Word(f23), Word(f24)});
  }
}

template <typename R>
std::string Fresh() {
  return Fields(R());
}

TEST(MessengerRecordsTest, ParameterRecordsStartWithTheirListedValues) {
  plat::clock::fake_clock clock;  // a time taken at construction reads as "Tnow"
  struct Row {
    const char* record;
    std::string words;
    const char* want;
  };
  // The records as the messenger's operations list them. Where a record is kept as other
  // subsystems' descriptions give it, the comment says how the list reads.
  const Row rows[] = {
      {"FileDownloadInfoRow_s", Fresh<FileDownloadInfoRow_s>(), "W W 0 0 W"},
      // The host library's row keeps the size as 64 bits: one word more before the owner.
      {"WebFileInfo_s", Fresh<orva_data::WebFileInfo_s>(), "W W W 0 0 0 0 0 0 W 1 0 0 0 W"},
      {"XMSSearchParam_s", Fresh<XMSSearchParam_s>(), "0 W 0 0 0 0"},
      {"DownloadFileParam_s", Fresh<DownloadFileParam_s>(), "W W W W W 0 0 0 0 0 1 A A"},
      // The upload's context pointer follows the key texts; a new version's file id, key text,
      // extension and three words close it.
      {"SendMessageParam_s", Fresh<SendMessageParam_s>(), "W W W W 0 0 0 1 L 0 A A P W W W 0 0 0"},
      {"FSDownloadAttachmentParam_s", Fresh<FSDownloadAttachmentParam_s>(), "W W W W 0 0 W"},
      {"FileUploadParam_s", Fresh<FileUploadParam_s>(), "W W W W W 0 0 0 0 0"},
      {"FileShareParam_s", Fresh<FileShareParam_s>(), "W W L W 0 0 0"},
      {"FileInfoRequestParam_s", Fresh<FileInfoRequestParam_s>(), "0 W W W W 0 0 0 L W 0 0"},
      {"PublicDownloadLinkParam_s", Fresh<PublicDownloadLinkParam_s>(), "W W W 0 0 0"},
      {"ExtensionItem_s", Fresh<ExtensionItem_s>(), "-1 -1 0 P W W"},
      // The group member record (eight texts, role 50); the membership notice of the group-chat
      // manager keeps the name GroupActionInfo_s.
      {"GroupMemberInfo_s", Fresh<GroupMemberInfo_s>(), "W W W W W W W W 50 0 0 0"},
      {"SessionHistoryQuery_s", Fresh<SessionHistoryQuery_s>(), "W 0 0 0 0 0 50 W"},
      {"FileActionInfo_s", Fresh<FileActionInfo_s>(), "-1 0 0 0 0 W W W W L 0 0 0 0 L 0 0"},
      {"Slot235Query_s", Fresh<Slot235Query_s>(), "W 0 0 L W 0 0 0 0 0"},
      {"FileSearchParam_s", Fresh<FileSearchParam_s>(), "W W W 0 0 0 0 0 W"},
      {"FileIntegrationItem_s", Fresh<FileIntegrationItem_s>(), "0 W W 0"},
      {"FileUpdateInfo_s", Fresh<FileUpdateInfo_s>(), "W W 0 L 0 W W 0 0"},
      // As the chat session's history request uses it: from time, the kind (0 a page), result -1,
      // first flag, the two counts, the owning session.
      {"HistorySyncParam_s", Fresh<HistorySyncParam_s>(), "W W W 0 0 0 -1 0 0 0 P"},
      {"RevokeNotice_s", Fresh<RevokeNotice_s>(), "W W 0 W W 0 0 0 0 W 0 0 0 0"},
      {"EditNotice_s", Fresh<EditNotice_s>(), "W W W 0 0 0 0"},
      {"UserProfileInfo_s", Fresh<UserProfileInfo_s>(), "0 W W W W W W 0 0 W"},
      {"UserProfileExtra_s", Fresh<UserProfileExtra_s>(), "W W W W W 0 0 W W W"},
      {"GiphyResultItem_s", Fresh<GiphyResultItem_s>(), "0 W L W W"},
      {"GiphyDownloadResult_s", Fresh<GiphyDownloadResult_s>(), "0 W W W W W"},
      {"MyDeviceInfo_s", Fresh<MyDeviceInfo_s>(), "W W W 0 0 0 0 0"},
      // The time is the host library's time value.
      {"CallActionIndication_s", Fresh<CallActionIndication_s>(), "W W W W W T0 100 W 0 0 0 0 0 0 0"},
      {"MakeGroupParam_s", Fresh<MakeGroupParam_s>(), "L W W 16 0"},
      // The optional history record's pointer follows the count and option.
      {"XMSFetchParam_s", Fresh<XMSFetchParam_s>(), "0 W 0 0 0 0 0 0 P"},
      // As the send road reads it: the embedded messages are a number and a list, the extension a
      // pointer, the cloud-drive file's size 64 bits, and a history for a new group ends it.
      {"SendMessageRequest_s", Fresh<SendMessageRequest_s>(),
       "0 0 0 0 0 W W W L 0 L P W 0 0 W W W W W W W 0 W P 0 1 0 W W W W W 0 0 W 0 L"},
      {"SendFileAttachment_s", Fresh<SendFileAttachment_s>(), "0 W W W W W W W 0 W"},
      {"SubscriptionNotifyParam_s", Fresh<SubscriptionNotifyParam_s>(), "0 W W W 0 0 W B"},
      // The resource is given; the presence block is the capability (a number, a text, a
      // number), the update time follows.
      {"ResourcePresence_s", Fresh<BuddyResource_s>(), "-1 W'OrvaChat_pc' 0 0 0 0 W 0 T0"},
      {"XMSMessageID_s", Fresh<XMSMessageID_s>(), "0 A 0 0"},
      // The second number is the client that decorates the stanza.
      {"XMSMessageParam_s", Fresh<XMSMessageParam_s>(), "0 A 0 0 A W 0 P"},
      {"FileTransferParam_s", Fresh<FileTransferParam_s>(), "P W 0 0 W 0 0 W"},
      // The subscription type stays -1 (the data model keeps a known buddy's subscription for
      // it); the group-chat manager's room-system flag ends the record.
      {"BuddyInfo_s", Fresh<BuddyInfo_s>(), "W W W W W -1 0 W W W W W W W -1 0"},
      {"BuddyRequestParam_s", Fresh<BuddyRequestParam_s>(), "W W 0 0 0"},
      {"NoKeyMessage_s", Fresh<NoKeyMessage_s>(), "Tnow W W W"},
      {"FileItemInfo_s", Fresh<FileItemInfo_s>(), "0 W W W W"},
      {"MarkMessageItem_s", Fresh<MarkMessageItem_s>(), "W W 0 0 0 0"},
      {"MarkPushRecord_s", Fresh<MarkPushRecord_s>(), "0 L"},
      {"UnshareFileParam_s", Fresh<UnshareFileParam_s>(), "W L 0 0"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.want, r.words) << r.record;
}

}  // namespace
}  // namespace ns_orva_messager
