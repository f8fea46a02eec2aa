// A history search's answer over arbitrary texts and result codes: with no waiting record, the
// messenger's record of all sessions or a record without a session, with and without a user
// interface. The answer is parsed, merged and replayed into a counting scripted client; whatever
// it holds, the handling ends, every decorated message is handed over once, and every record
// is freed once (the sanitizers see a leak or a second free otherwise).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/mmessager/testing/RecordingMessengerUI.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppClient.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/webservice.h"

namespace {

size_t Count(const std::vector<std::string>& calls, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ns_orva_messager;
  static const int32_t codes[] = {KV_webservice::kXmsResultSuccess, KV_webservice::kXmsResultSuccess, 5003, 17, 0};
  const uint8_t mode = size > 0 ? data[0] : 0;
  const int32_t code = codes[(size > 1 ? data[1] : 0) % 5];
  const std::string text(size > 2 ? reinterpret_cast<const char*>(data + 2) : "", size > 2 ? size - 2 : 0);

  outside::websvc::WebService web;
  PTApp_SetServicesTestOverride(true, &web, nullptr);
  testing::ScriptedXmppClient* client = nullptr;
  auto previous = testing::ScriptedXmppClient::Install(&client);
  auto messenger = std::make_unique<COrvaMessenger>(ProductionMessengerMemberFactory());
  testing::SetXmppClientFactory(previous);
  testing::RecordingMessengerUI ui;
  if ((mode & 4) != 0) messenger->SetMsgUI(&ui);

  Jvt::CStringW id = L"fuzz";
  switch (mode % 4) {
    case 1:
      messenger->MicroService_FetchAllRecentHistoryMessage(id);
      break;
    case 2:
    case 3: {
      // A record no session names, of a page (kind 0) or of a plain search (kind 2).
      auto* record = new HistorySyncParam_s;
      record->kind = mode % 4 == 2 ? 0 : 2;
      record->first = (mode & 8) != 0 ? 1 : 0;
      XMSFetchParam_s param;
      param.kind = 1;
      param.sessionId = L"s@fuzz.invalid";
      param.history = record;
      if (messenger->MicroService_SearchHistoryMessage(id, param) == 0) delete record;
      break;
    }
    default:
      break;
  }
  const Jvt::CStringA body(text.c_str());
  client->calls.clear();
  messenger->MicroService_OnSearchHistoryMessage(id, code, &body);
  // Every decorated message reached the client, and the answer's record is gone.
  if (Count(client->calls, "DecorateHistory ") != Count(client->calls, "PassValue ")) std::abort();
  if (!messenger->GetHistoryRequests().empty()) std::abort();
  messenger->SetMsgUI(nullptr);
  messenger.reset();
  PTApp_SetServicesTestOverride(false, nullptr, nullptr);
  return 0;
}
