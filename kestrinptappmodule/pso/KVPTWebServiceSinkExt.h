// The white-label edition's web-service result sink: the sign-in result the white-label way (the
// partner's error, a room list of several rooms for the user interface, the post-login tasks,
// the server-feature switch for the running meeting) around the base handling, and the SSO
// site synchronisation for the user service. Feature hook 11 makes it the application object's
// sink.
#pragma once

#include "kestrinptappmodule/PTApp/KVPTWebServiceSink.h"

class CKVPTWebServiceSinkExt : public CKVPTWebServiceSink {
 public:
  CKVPTWebServiceSinkExt() = default;
  ~CKVPTWebServiceSinkExt() override = default;

  void OnClientSync(const Jvt::CStringW& requestId, int32_t result,
                    const std::vector<Jvt::CStringW>* siteList) override;
  // Dropped entirely (the response stays with the record) without the white-label application
  // object or its user-interface sink.
  int SinkLogin(KV_webservice::LoginResult* record) override;
  int SinkGetReleaseNote(const Jvt::CStringW& requestId, int32_t success,
                         const KV_webservice::ReleaseNoteRecord* record) override;
};

inline constexpr wchar_t kAsyncServerFeatureDisableKey[] =
    L"com.orva.client.varnel.AsyncServerFeatureDisable";
