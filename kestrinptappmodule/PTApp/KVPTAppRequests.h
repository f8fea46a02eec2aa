// The application object's request classes: each request kind with a completion that calls an
// operation of CKVPTApp with the request (nothing when the request was cancelled). The
// operation owns the request from then on.
#pragma once

#include "outside/websvc/app_requests.h"
#include "outside/websvc/requests.h"

class CKVPTApp;

// Joins a request kind's data with a callback to the application object. The completion operations
// delete the request through a pointer to Kind, so Kind needs a virtual destructor.
template <typename Kind>
class MyRequest : public Kind, public KV_webservice::HandleCallback<CKVPTApp, Kind> {
 public:
  using handler = void (CKVPTApp::*)(Kind*);
  // Arguments after the operation go to Kind's constructor; the signage download, for example,
  // passes its 1 this way.
  template <typename... A>
  MyRequest(CKVPTApp* owner, handler fn, A&&... kindArgs)
      : Kind(static_cast<A&&>(kindArgs)...), KV_webservice::HandleCallback<CKVPTApp, Kind>(owner, fn) {}
  // The operation gets this same object, so the fields set before sending can be read beside the
  // answer. Nothing here may touch the object after the call, since the operation may have freed
  // it.
  void Complete() override { this->Call(this); }
};

// Defines a named class that inherits MyRequest's constructors. A new request kind needs one line
// below and a CKVPTApp operation taking a pointer to that kind.
#define KVPT_MY_REQUEST(Name, Kind)            \
  class Name : public MyRequest<Kind> {        \
   public:                                     \
    using MyRequest<Kind>::MyRequest;          \
  }

KVPT_MY_REQUEST(MyProfileAmendentRequest, KV_webservice::ProfileAmendentRequest);
KVPT_MY_REQUEST(MyUpdateSIPPhoneStatusRequest, KV_webservice::UpdateSIPPhoneStatusRequest);
KVPT_MY_REQUEST(MyUpdateDeviceInfoRequest, KV_webservice::UpdateDeviceInfoRequest);
KVPT_MY_REQUEST(MyResponseRemoteControlRequest, KV_webservice::ResponseToRemoteControl);
KVPT_MY_REQUEST(MyQueryPairingCodeRequest, KV_webservice::QRSetup_QueryParingCodeRequest);
KVPT_MY_REQUEST(MyGetQRSettingsRequest, KV_webservice::GetQRSettingsRequest);
KVPT_MY_REQUEST(MyUpdatePrivacyStatusRequest, KV_webservice::UpdatePrivacyStatusRequest);
KVPT_MY_REQUEST(DownloadDigitalSignageFromFileServer, KV_webservice::DownloadFromFileServer);
KVPT_MY_REQUEST(MyEWSGetAccessTokenRequest, KV_webservice::EWSGetAccessTokenRequest);
KVPT_MY_REQUEST(MyNotifyQR2RefreshSharingCodeRequest,
                KV_webservice::NotifyQR2RefreshSharingCodeRequest);
KVPT_MY_REQUEST(MyFetchInfo4ClusterSwitchRequest, KV_webservice::FetchInfo4ClusterSwitch);
KVPT_MY_REQUEST(MyGetMeetingDetailRequest, KV_webservice::GetMeetingDetailRequest);

#undef KVPT_MY_REQUEST
