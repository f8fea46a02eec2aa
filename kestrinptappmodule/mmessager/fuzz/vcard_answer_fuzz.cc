// A vCard request's completion over arbitrary response texts, posted bodies and result codes,
// with and without an XMPP client. The cards go through a parser that answers from the text
// (a card is "+" followed by its JID, then ";" and its account state text), so the fuzzer
// reaches every step past the parse. Whatever the texts hold, the handling ends, every user gets
// at most one result, an account state is told only for a user whose result follows at once,
// and the request is freed once (the sanitizers see a leak or a second free otherwise).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppClient.h"
#include "outside/websvc/webservice.h"
#include "outside/xenlink/xmpp_records.h"

namespace {

using namespace ns_orva_messager;

bool ParseFromText(const Jvt::CStringA& text, tqn_xmpp::VCardInfo_s* out) {
  *out = tqn_xmpp::VCardInfo_s();
  const std::string card(text.GetString(), static_cast<size_t>(text.GetLength()));
  if (card.empty() || card[0] != '+') return false;
  const size_t semicolon = card.find(';');
  out->fields[0] = Jvt::UTF8ToWide(card.substr(1, semicolon == std::string::npos ? std::string::npos : semicolon - 1));
  if (semicolon != std::string::npos) out->fields[12] = Jvt::UTF8ToWide(card.substr(semicolon + 1));
  return true;
}

// Counts the results per user and checks that an account state comes right before its user's
// result.
class CountingMessenger final : public COrvaMessenger {
 public:
  CountingMessenger() : COrvaMessenger(ProductionMessengerMemberFactory()) {}
  void NotifyBuddyAccountStatus(const Jvt::CStringW& jid, int32_t status) override {
    if (!told.IsEmpty() || jid.IsEmpty() || status < 0 || status > 2) std::abort();
    told = jid;
    COrvaMessenger::NotifyBuddyAccountStatus(jid, status);
  }
  void OnFetchVCardResult(const tqn_xmpp::VCardInfo_s& vcard, int32_t result) override {
    const Jvt::CStringW& jid = vcard.fields[0];
    if (jid.IsEmpty() || result < 0 || result > 5 || ++results[jid] > 1) std::abort();
    if (!told.IsEmpty() && told != jid) std::abort();
    told = Jvt::CStringW();
    COrvaMessenger::OnFetchVCardResult(vcard, result);
  }
  std::map<Jvt::CStringW, int> results;
  Jvt::CStringW told;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t codes[] = {0, 0, 5003, 17, -1};
  const uint8_t mode = size > 0 ? data[0] : 0;
  const int32_t code = codes[mode % 5];
  // The response text, then a zero byte and the posted body.
  const std::string rest(size > 1 ? reinterpret_cast<const char*>(data + 1) : "", size > 1 ? size - 1 : 0);
  const size_t zero = rest.find('\0');
  const std::string response = rest.substr(0, zero);
  const std::string body = zero == std::string::npos ? std::string() : rest.substr(zero + 1);

  outside::websvc::WebService web;
  PTApp_SetServicesTestOverride(true, &web, nullptr);
  testing::ScriptedXmppClient* client = nullptr;
  auto previous = (mode & 8) != 0 ? testing::SetXmppClientFactory([]() -> tqn_xmpp::ITQNXmppClient* { return nullptr; })
                                  : testing::ScriptedXmppClient::Install(&client);
  auto messenger = std::make_unique<CountingMessenger>();
  testing::SetXmppClientFactory(previous);
  messenger->SetVCardParser(&ParseFromText);

  auto* request = new XMS_QueryFetchVCards(messenger.get());
  request->requestId = L"fuzz";
  request->resultCode = code;
  request->responseText = Jvt::CStringA(response.data(), static_cast<int>(response.size()));
  request->postedBody = Jvt::CStringA(body.data(), static_cast<int>(body.size()));
  request->Complete();  // the handler frees it
  if (!messenger->told.IsEmpty()) std::abort();
  messenger.reset();
  PTApp_SetServicesTestOverride(false, nullptr, nullptr);
  return 0;
}
