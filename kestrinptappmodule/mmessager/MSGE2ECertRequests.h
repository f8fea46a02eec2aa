// The XMS requests of the encryption context: registering my certificate, binding a session key
// to the session's certificates and fetching my ciphered copy of a key. Each request is also
// its own answer; its completion hands it to the context's handler, which takes it over.
#pragma once

#include "outside/websvc/requests.h"
#include "outside/websvc/xms_requests.h"

namespace ns_orva_messager {

class CMSGE2EContext;

class XMS_MyRegCertRequest
    : public KV_webservice::XMS_RegMyCert,
      public KV_webservice::HandleCallback<CMSGE2EContext, KV_webservice::XMS_RegMyCert> {
 public:
  explicit XMS_MyRegCertRequest(CMSGE2EContext* owner);
  ~XMS_MyRegCertRequest() override;
  // Nothing when cancelled.
  void Complete() override;
};

class XMS_MyBindCertsWithKeyRequest
    : public KV_webservice::XMS_BindCertsWithKey,
      public KV_webservice::HandleCallback<CMSGE2EContext, KV_webservice::XMS_BindCertsWithKey> {
 public:
  explicit XMS_MyBindCertsWithKeyRequest(CMSGE2EContext* owner);
  ~XMS_MyBindCertsWithKeyRequest() override;
  void Complete() override;
};

class XMS_MyQueryKeyCipherRequest
    : public KV_webservice::XMS_QueryKeyCipher,
      public KV_webservice::HandleCallback<CMSGE2EContext, KV_webservice::XMS_QueryKeyCipher> {
 public:
  explicit XMS_MyQueryKeyCipherRequest(CMSGE2EContext* owner);
  ~XMS_MyQueryKeyCipherRequest() override;
  void Complete() override;
};

}  // namespace ns_orva_messager
