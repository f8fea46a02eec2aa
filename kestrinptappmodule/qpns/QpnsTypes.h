// What the push client's two layers and its users share: the callback interface, the
// connection's owner interface and the subscription request.
#pragma once

#include <cstdint>
#include <set>

#include "outside/jvt/jvt_string.h"

namespace Json {
class Value;
}  // namespace Json
namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

namespace ns_qpns {

// Topics in ascending order of their text, unique.
using QpnsTopicSet = std::set<Jvt::CStringW>;

// QpnsStatusType: the first value of OnStatus.
enum QpnsStatusType : int32_t { kQpnsStatusNone = 0, kQpnsStatusConnect = 1, kQpnsStatusDisconnect = 2 };

// Implemented by the parts that receive pushes.
class QpnsCallBack {
 public:
  virtual ~QpnsCallBack() = default;
  virtual void OnStatus(int32_t statusType, int32_t result) = 0;
  // The whole push frame as compact JSON text with its line feed.
  virtual void OnPushData(uint64_t category, const Jvt::CStringW& text) = 0;
  virtual void OnSubResult(const Jvt::CStringW& requestId, int32_t result) = 0;
};

struct QpnsSubRequest {
  int32_t isSub = 1;  // 1 subscribe, 0 unsubscribe
  Jvt::CStringW requestId;
  QpnsTopicSet topics;
};

// What the connection calls on its owner (the manager).
class IQpnsWrapperSink {
 public:
  virtual void OnStatus(int32_t statusType, int32_t result) = 0;
  virtual void OnSubTopic(const Jvt::CStringW& requestId, int32_t result) = 0;
  virtual void OnPushData(uint64_t category, const Json::Value& frame) = 0;
  virtual Jvt::CStringW GetJid() = 0;
  virtual Jvt::CStringW GetToken() = 0;
  virtual Jvt::CStringW GetResource() = 0;
  virtual Jvt::CStringW GetServerUrl() = 0;
  virtual Jvt::CStringW GetMail() = 0;
  virtual KV_webservice::IKVWebServiceAPI* GetWebService() = 0;

 protected:
  ~IQpnsWrapperSink() = default;
};

}  // namespace ns_qpns
