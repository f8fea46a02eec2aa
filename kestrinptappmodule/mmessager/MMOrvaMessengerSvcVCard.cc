// Buddies' vCards over the messaging micro-service: one request per batch of buddies, and its
// completion, which parses each returned card with the XMPP client's vCard parser, checks it
// against the user it was asked for, applies the account state and hands every user one result.
// A failed answer still gives every posted user a result, with the reason as its status.
#include <json/json.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_db.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/xms_requests.h"
#include "outside/xenlink/xmpp_client.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {
namespace {
using M = MessengerMember;
}  // namespace

// Named (not anonymous): the unity batches join this file with others that have helpers of the
// same names.
namespace vcard_answer {

#define VCARD_LOG JVT_LOG(1) << "[COrvaMessenger::MicroService_OnRetrieveVcardInfo]"

// Result statuses of one user.
constexpr int32_t kVCardAccepted = 0;
constexpr int32_t kVCardUnusable = 1;
constexpr int32_t kVCardRequestFailed = 2;
constexpr int32_t kVCardNotModified = 3;
constexpr int32_t kVCardTimedOut = 4;
constexpr int32_t kVCardUserRemoved = 5;
constexpr int32_t kResultTimedOut = 5003;
// Account statuses (none: nothing is told).
constexpr int32_t kAccountNone = -1;
constexpr int32_t kAccountActive = 0;
constexpr int32_t kAccountInactive = 1;
constexpr int32_t kAccountGone = 2;
// The answer nests an object, its "data" array and their elements; the posted body as deep.
constexpr int kVCardAnswerDepth = 16;

// The record's fields this step writes and reads.
constexpr int kFieldJid = 0;
constexpr int kFieldAccountState = 12;
constexpr int kFieldLastModified = 13;

const Json::Value* AnswerMember(const Json::Value& object, std::string_view key) {
  return object.find(key.data(), key.data() + key.size());
}

Jvt::CStringW AnswerText(const Json::Value& text) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!text.getString(&begin, &end)) return {};
  return Jvt::UTF8ToWide(std::string_view(begin, static_cast<size_t>(end - begin)));
}

// The length of a value written back as JSON: elements are personal data, the log keeps only
// their size.
size_t AnswerLength(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value).size();
}

bool ParseAnswerJson(const Jvt::CStringA& text, Json::Value* out, std::string* error) {
  tqn::json::parse_options options;
  options.max_depth = kVCardAnswerDepth;
  return tqn::json::parse(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())), out, error,
                          options);
}

}  // namespace vcard_answer

void COrvaMessenger::GetJIDDomain(Jvt::CStringW& outDomain) {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  outDomain = wrapper != nullptr && wrapper->GetXmppClient() != nullptr ? wrapper->GetXmppDomain() : Jvt::CStringW();
}

// The data model moved a buddy from its old-scheme JID to the new one (its session, groups,
// messages and rows with it). The user interface re-reads both JIDs' buddies and the session
// list, whose one-to-one session now has the new id.
void COrvaMessenger::NotifyBuddyJIDUpgraded(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& oldJid,
                                            const Jvt::CStringW& newJid) {
  JVT_LOG(1) << "[COrvaMessenger::NotifyBuddyJIDUpgraded] PhoneNo:" << phoneNumber << " OldJID:" << oldJid
             << " NewJID:" << newJid;
  if (m_pUI == nullptr || newJid.IsEmpty() || oldJid == newJid) return;
  if (!oldJid.IsEmpty()) m_pUI->UI_Slot006(oldJid);
  m_pUI->UI_Slot006(newJid);
  m_pUI->Indicate_SessionListUpdated();
}

bool COrvaMessenger::MicroService_RetrieveVcardInfo(const std::vector<VCardFetchItem_s>& items) {
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  KV_webservice::IKVWebServiceRequestRunner* module = ws != nullptr ? ws->GetRequestRunner() : nullptr;
  if (module == nullptr) return false;
  auto* request = new XMS_QueryFetchVCards(this);
  request->items = items;
  const size_t count = request->items.size();
  if (module->RunRequest(request, 1) != 0) {
    // The module owns the request from here; only its id is read.
    JVT_LOG(1) << "[COrvaMessenger::MicroService_RetrieveVcardInfo] Emit request:" << request->requestId
               << " req_VCards size:" << count;
    return true;
  }
  JVT_LOG(3) << "[COrvaMessenger::MicroService_RetrieveVcardInfo] Failed to emit request:" << request->requestId
             << " req_VCards size:" << count;
  delete request;
  return false;
}

void COrvaMessenger::MicroService_OnRetrieveVcardInfo(KV_webservice::XMS_FetchVCards* request) {
  using namespace vcard_answer;
  // The request goes after the handler's transaction block has ended.
  std::unique_ptr<KV_webservice::XMS_FetchVCards> owned(request);
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  const Jvt::CStringW& requestId = request->requestId;
  Jvt::CStringW domain;
  GetJIDDomain(domain);
  const auto fullJid = [&domain](const Json::Value& jid) { return AnswerText(jid) + L"@" + domain; };
  // Each user gets one result, the first one the answer gives for it.
  std::set<Jvt::CStringW> answered;
  const auto handOn = [this, &answered](const tqn_xmpp::VCardInfo_s& record, int32_t account, int32_t status) {
    const Jvt::CStringW& jid = record.fields[kFieldJid];
    if (jid.IsEmpty() || !answered.insert(jid).second) return;
    if (account != kAccountNone) NotifyBuddyAccountStatus(jid, account);
    OnFetchVCardResult(record, status);
  };

  int32_t failure = kVCardUnusable;
  const int32_t code = request->resultCode;
  if (code == kResultTimedOut) {
    VCARD_LOG << "xms_vcard---, time out, result:" << code;
    failure = kVCardTimedOut;
  } else if (code != 0) {
    VCARD_LOG << "xms_vcard---, failed, result:" << code;
    failure = kVCardRequestFailed;
  } else {
    Json::Value root;
    std::string error;
    const Json::Value* data = nullptr;
    if (!ParseAnswerJson(request->responseText, &root, &error)) {
      VCARD_LOG << "xms_vcard----, parse json failed:" << error << ", reqID:" << requestId;
    } else if (!root.isObject()) {
      VCARD_LOG << "xms_vcard--, response is not an object, reqID:" << requestId;
    } else if (const Json::Value* result = AnswerMember(root, "result"); result == nullptr || !result->isInt() ||
                                                                   result->asInt() != 0) {
      VCARD_LOG << "xms_vcard--, fail, json result:" << (result != nullptr && result->isInt() ? result->asInt() : -1);
    } else if ((data = AnswerMember(root, "data")) == nullptr) {
      VCARD_LOG << "xms_vcard--, json has no data, reqID:" << requestId;
    } else {
      auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
      if (wrapper == nullptr || wrapper->GetXmppClient() == nullptr || !data->isArray()) return;
      const VCardParser parse = m_vcardParser != nullptr ? m_vcardParser : &tqn_xmpp::ParseVCardData;
      for (const Json::Value& element : *data) {
        tqn_xmpp::VCardInfo_s record;
        int32_t account = kAccountNone;
        bool parsed = false, notModified = false, invalid = false, removed = false;
        if (!element.isObject()) {
          VCARD_LOG << "xms_vcard--, vcard item is not an object, reqID:" << requestId
                    << ", json length:" << AnswerLength(element);
          continue;
        }
        if (const Json::Value* gone = AnswerMember(element, "userRemoved"); gone != nullptr && gone->isBool()) {
          removed = gone->asBool();
          if (removed) account = kAccountGone;
        }
        const Json::Value* vcard = AnswerMember(element, "vcard");
        const Json::Value* lastModified = AnswerMember(element, "lastModified");
        const Json::Value* jid = AnswerMember(element, "jid");
        const Jvt::CStringW full = jid != nullptr && jid->isString() ? fullJid(*jid) : Jvt::CStringW();
        if (vcard != nullptr && lastModified != nullptr && jid != nullptr && !removed) {
          if (vcard->isString() && lastModified->isString()) {
            const char* begin = nullptr;
            const char* end = nullptr;
            vcard->getString(&begin, &end);
            parsed = parse(Jvt::CStringA(begin, static_cast<int>(end - begin)), &record);
          }
          if (parsed) {
            record.fields[kFieldLastModified] = AnswerText(*lastModified);
            const Jvt::CStringW& state = record.fields[kFieldAccountState];
            if (state.IsEmpty()) {
              account = kAccountActive;
            } else if (state == L"inactive") {
              account = kAccountInactive;
            } else if (state == L"hidden") {
              account = kAccountGone;
            }
          } else {
            invalid = true;
            VCARD_LOG << "xms_vcard--, ParseVCardData failed, reqID:" << requestId
                      << ", json length:" << AnswerLength(element) << ", jid:" << full;
          }
          if (!jid->isString()) {
            // Whose card it is cannot be told: it is applied to nobody.
            VCARD_LOG << "xms_vcard--, no json jid, vcard jid:" << record.fields[kFieldJid];
            record.fields[kFieldJid] = Jvt::CStringW();
            parsed = false;
            invalid = true;
          } else if (record.fields[kFieldJid].IsEmpty()) {
            VCARD_LOG << "xms_vcard--, vcard jid is empty, json jid:" << full;
            record.fields[kFieldJid] = full;
          } else if (record.fields[kFieldJid] != full) {
            VCARD_LOG << "xms_vcard--, jid mismatch, json jid:" << full << ", vcard jid:" << record.fields[kFieldJid];
            record.fields[kFieldJid] = full;
            parsed = false;
            invalid = true;
            // Another user's card says nothing of this user's account.
            account = kAccountNone;
          }
        } else if (jid != nullptr) {
          if (lastModified == nullptr || removed) {
            record.fields[kFieldJid] = full;
          } else if (jid->isString() && lastModified->isString()) {
            record.fields[kFieldJid] = full;
            record.fields[kFieldLastModified] = AnswerText(*lastModified);
            notModified = true;
          }
        } else if (vcard != nullptr && lastModified != nullptr) {
          invalid = true;
          VCARD_LOG << "xms_vcard--, no json jid, vcard jid:" << record.fields[kFieldJid];
        }

        int32_t status = kVCardUnusable;
        if (parsed) {
          status = kVCardAccepted;
        } else if (notModified) {
          status = kVCardNotModified;
        } else if (removed) {
          status = kVCardUserRemoved;
          VCARD_LOG << "xms_vcard--, Not exist user:" << record.fields[kFieldJid] << ", reqID:" << requestId;
        } else if (!invalid) {
          VCARD_LOG << "xms_vcard--, response json is invalid, reqID:" << requestId
                    << ", json length:" << AnswerLength(element) << ", jid:" << record.fields[kFieldJid];
        }
        handOn(record, account, status);
      }
      return;
    }
  }

  // The failure path: every user of the posted body gets the failure status.
  Json::Value posted;
  std::string error;
  if (!ParseAnswerJson(request->postedBody, &posted, &error)) {
    VCARD_LOG << "xms_vcard--, parse json failed:" << error << ", reqID:" << requestId;
    return;
  }
  if (!posted.isObject()) {
    VCARD_LOG << "xms_vcard--, PostData is not an object, reqID:" << requestId;
    return;
  }
  const Json::Value* jids = AnswerMember(posted, "jids");
  if (jids == nullptr || !jids->isArray()) return;
  for (const Json::Value& entry : *jids) {
    const Json::Value* jid = entry.isObject() ? AnswerMember(entry, "jid") : nullptr;
    if (jid == nullptr || !jid->isString()) continue;
    tqn_xmpp::VCardInfo_s record;
    record.fields[kFieldJid] = fullJid(*jid);
    handOn(record, kAccountNone, failure);
  }
}

#undef VCARD_LOG

}  // namespace ns_orva_messager
