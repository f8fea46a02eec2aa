// The account's option and policy queries. Each answers one of the option's two values (which
// one means "allowed" is fixed per query and is the user interface's concern), some 0 when
// nothing is known. Sources: the option record kept from the sign-in data, the application's
// account and web-policy words, and, until the application has loaded its options, my
// account's option flags cached in the messenger database.
#include <charconv>
#include <cstdint>
#include <string_view>

#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// A 64-bit decimal number at the start of the text; 0 when there is none or it overflows.
int64_t ReadNumber(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  return error == std::errc() ? value : 0;
}

}  // namespace

// The sign-in option word's bit, only while the record has its settings and the word (else
// nothing is known and the query answers its other value).
#define SIGN_IN_OPTION(Name, bit, whenSet, otherwise)                                           \
  int32_t COrvaMessenger::Name() {                                                             \
    const SignInOptionRecord_s& o = m_signInOptions;                                           \
    return o.settingsPresent && o.optionWordPresent && (o.optionWord & (bit)) != 0 ? (whenSet) \
                                                                                  : (otherwise); \
  }
SIGN_IN_OPTION(GetSignInOption0002, 0x2u, 1, 2)
SIGN_IN_OPTION(GetSignInOption0004, 0x4u, 1, 2)
SIGN_IN_OPTION(GetSignInOption0008, 0x8u, 1, 2)
SIGN_IN_OPTION(GetSignInOption0010, 0x10u, 1, 2)
SIGN_IN_OPTION(GetSignInOption0020, 0x20u, 1, 2)
SIGN_IN_OPTION(GetSignInOption0080, 0x80u, 2, 1)
SIGN_IN_OPTION(GetSignInOption0100, 0x100u, 2, 1)
SIGN_IN_OPTION(GetSignInOption0200, 0x200u, 1, 2)
SIGN_IN_OPTION(GetSignInOption0400, 0x400u, 1, 2)
#undef SIGN_IN_OPTION

// This one does not look at the settings-present flag.
int32_t COrvaMessenger::GetSignInOption0001() {
  return m_signInOptions.optionWordPresent && (m_signInOptions.optionWord & 0x1u) != 0 ? 1 : 2;
}

void* COrvaMessenger::GetSignInOptionRecord() { return &m_signInOptions.subRecord; }

int32_t COrvaMessenger::GetAccountOption4000() {
  if (m_pUtil != nullptr && m_pUtil->MM_IsOptionsLoaded() != 0) return m_pUtil->MM_GetOption2Bit14() == 2 ? 2 : 1;
  // Until the application has the options, the flags cached at the last sign-in answer.
  int64_t flags = 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data != nullptr && data->QueryMyOptionFlags(flags) != 0 && (static_cast<uint64_t>(flags) & 0x4000u) != 0)
    return 2;
  return 1;
}

int32_t COrvaMessenger::GetAccountOptionHigh100000() {
  if (m_pUtil != nullptr && m_pUtil->MM_IsOptionsLoaded() != 0) return m_pUtil->MM_GetOption2Bit52() == 2 ? 2 : 1;
  int64_t flags = 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data != nullptr && data->QueryMyOptionFlags(flags) != 0 &&
      ((static_cast<uint64_t>(flags) >> 32) & 0x100000u) != 0)
    return 2;
  return 1;
}

int32_t COrvaMessenger::GetAccountOption0200() {
  if (m_pUtil == nullptr) return 1;
  return m_pUtil->MM_GetOption2Bit9() == 2 ? 2 : 1;
}

int32_t COrvaMessenger::GetWebPolicy08() {
  if (m_pUtil == nullptr || m_pUtil->MM_IsOptionsLoaded() == 0) return 2;
  return (m_pUtil->MM_GetWebPolicyWord() & 0x8u) != 0 ? 1 : 2;
}

int32_t COrvaMessenger::GetFileTransferPolicy() {
  if (m_pUtil == nullptr || m_pUtil->MM_IsOptionsLoaded() == 0) return 1;
  return (m_pUtil->MM_GetWebPolicyWord() & 0x20u) != 0 ? 2 : 1;
}

int32_t COrvaMessenger::GetProfileOption10000000() {
  if (m_pUtil == nullptr) return 0;
  return m_pUtil->MM_GetAccountOptionBit60() == 2 ? 2 : 0;
}

int32_t ParseMessageRetentionText(const CStringA& numberText, MessageRetentionInfo_s& out) {
  if (numberText.IsEmpty()) return 0;
  const std::string_view text(numberText.GetString(), static_cast<size_t>(numberText.GetLength()));
  const size_t first = text.find(';');
  const std::string_view head = text.substr(0, first);
  if (head == "-1") return 0;
  std::string_view second;
  std::string_view third;
  if (first != std::string_view::npos) {
    const std::string_view rest = text.substr(first + 1);
    const size_t next = rest.find(';');
    second = rest.substr(0, next);
    if (next != std::string_view::npos) third = rest.substr(next + 1);
  }
  out.value1 = ReadNumber(head);
  out.value2 = ReadNumber(second);
  out.value3 = ReadNumber(third);
  return 1;
}

int32_t COrvaMessenger::GetMessageRetentionInfo(MessageRetentionInfo_s& outInfo) {
  const SignInOptionRecord_s& o = m_signInOptions;
  if (!o.numberTextPresent || ParseMessageRetentionText(o.numberText, outInfo) == 0) return 0;
  auto* outdated = member_as<OutdatedHistoryData>(M::OutdatedHistoryData);
  outInfo.eraseTime = outdated != nullptr ? outdated->GetEraseTime() : 0;
  return 1;
}

}  // namespace ns_orva_messager
