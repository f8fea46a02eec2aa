// A received common sync action over arbitrary payloads, types and senders: whatever it holds,
// the handling ends, and the telephone is given up only for a well-formed login time of type 1
// from my own other device.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedMessagerUtil.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppClient.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/webservice.h"
#include "outside/xenlink/xmpp_records.h"

namespace {

using namespace ns_orva_messager;

// The signed-in user's JID and resource without an account database.
class SignedInMessenger final : public COrvaMessenger {
 public:
  // The production member factory is used, so just the two identity getters below are replaced;
  // their values decide which senders count as the user's own.
  SignedInMessenger() : COrvaMessenger(ProductionMessengerMemberFactory()) {}
  Jvt::CStringW GetMyJid() override { return L"me@fuzz.invalid"; }
  Jvt::CStringW GetMyResource() override { return L"a_pc"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Rows 0, 3 and 5 are the user's own JID, bare, with a resource appended and in capitals, each
  // from a resource other than a_pc. Row 1 is this very device, and row 6 names no resource.
  static const wchar_t* const senders[][2] = {
      {L"me@fuzz.invalid", L"b_pc"},     {L"me@fuzz.invalid", L"a_pc"}, {L"other@fuzz.invalid", L"b_pc"},
      {L"me@fuzz.invalid/b_pc", L"b_pc"}, {L"", L"b_pc"},               {L"ME@FUZZ.INVALID", L"c_pad"},
      {L"me@fuzz.invalid", L""},         {L"me@other.invalid", L"b_pc"}};
  const uint8_t mode = size > 0 ? data[0] : 0;
  // The signed cast lets the type be negative: byte 0xFF becomes -1. Without a second byte the
  // type is 1, the one that may give up the telephone.
  const int32_t type = size > 1 ? static_cast<int8_t>(data[1]) : 1;
  const std::string payload(size > 2 ? reinterpret_cast<const char*>(data + 2) : "", size > 2 ? size - 2 : 0);
  const size_t sender = mode % 8;

  outside::websvc::WebService web;
  PTApp_SetServicesTestOverride(true, &web, nullptr);
  ns_orva_messager::testing::ScriptedXmppClient* client = nullptr;
  // The scripted factory has to be in place while the messenger is constructed; the earlier one is
  // put back right after.
  auto previous = ns_orva_messager::testing::ScriptedXmppClient::Install(&client);
  auto messenger = std::make_unique<SignedInMessenger>();
  ns_orva_messager::testing::SetXmppClientFactory(previous);
  ns_orva_messager::testing::ScriptedMessagerUtil util;
  messenger->SetupAfterAppInit(&util, nullptr, nullptr, nullptr);
  messenger->SetSignInTime(Jvt::Time::FromInternalValue(int64_t{1700000000000} * 1000));

  tqn_xmpp::XmppMessageData record;
  record.from = senders[sender][0];
  record.resource = senders[sender][1];
  record.commonSyncA = Jvt::CStringA(payload.c_str());
  record.commonSyncB = type;
  const int32_t answer = messenger->OnCommonSyncActionReceived(L"me@fuzz.invalid", record);
  const bool ownDevice = sender == 0 || sender == 3 || sender == 5;
  if (answer != 0 && answer != 1) std::abort();
  // The check runs in one direction: the call demands an own-device sender, type 1 and answer 1,
  // but its absence is accepted, since a payload need not be well formed.
  if (util.count("MM_OnOtherSameTypeDeviceLogin") != 0 && (!ownDevice || type != 1 || answer != 1)) std::abort();
  if (!ownDevice && answer != 0) std::abort();
  messenger->CleanupBeforeAppTerm();
  // The messenger is destroyed here, while util and web still exist; left to scope exit, util
  // would go first because it was declared later.
  messenger.reset();
  PTApp_SetServicesTestOverride(false, nullptr, nullptr);
  return 0;
}
