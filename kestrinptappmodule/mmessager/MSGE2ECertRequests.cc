/*
 * Three requests, each built with the CMSGE2EContext that sent it and that context's reply
 * handler. When a request finishes, Complete passes the object itself to the handler as the reply.
 * The owner is a raw pointer, so the context has to outlive its requests; it takes them back
 * through ReleaseRequests, which its destructor calls.
 */
#include "kestrinptappmodule/mmessager/MSGE2ECertRequests.h"

#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

XMS_MyRegCertRequest::XMS_MyRegCertRequest(CMSGE2EContext* owner)
    : KV_webservice::HandleCallback<CMSGE2EContext, KV_webservice::XMS_RegMyCert>(
          owner, &CMSGE2EContext::OnRegCertRequestDone) {
  // The address pairs this line with the destructor's, so a request that was never freed can be
  // found in the log.
  JVT_LOG(1) << "ns_orva_messager::XMS_MyRegCertRequest::XMS_MyRegCertRequest" << " -this-:"
             << static_cast<const void*>(this) << " ";
}

XMS_MyRegCertRequest::~XMS_MyRegCertRequest() {
  JVT_LOG(1) << "ns_orva_messager::XMS_MyRegCertRequest::~XMS_MyRegCertRequest" << " -this-:"
             << static_cast<const void*>(this) << " ";
}

// The handler takes the object over and may free it, so no member may be touched after Call.
void XMS_MyRegCertRequest::Complete() { Call(this); }

XMS_MyBindCertsWithKeyRequest::XMS_MyBindCertsWithKeyRequest(CMSGE2EContext* owner)
    : KV_webservice::HandleCallback<CMSGE2EContext, KV_webservice::XMS_BindCertsWithKey>(
          owner, &CMSGE2EContext::OnBindCertsToKeyRequestDone) {
  JVT_LOG(1) << "ns_orva_messager::XMS_MyBindCertsWithKeyRequest::XMS_MyBindCertsWithKeyRequest" << " -this-:"
             << static_cast<const void*>(this) << " ";
}

XMS_MyBindCertsWithKeyRequest::~XMS_MyBindCertsWithKeyRequest() {
  JVT_LOG(1) << "ns_orva_messager::XMS_MyBindCertsWithKeyRequest::~XMS_MyBindCertsWithKeyRequest" << " -this-:"
             << static_cast<const void*>(this) << " ";
}

// A bind that failed can be kept with its tracker to be sent again, so this object may live on
// after Call returns.
void XMS_MyBindCertsWithKeyRequest::Complete() { Call(this); }

XMS_MyQueryKeyCipherRequest::XMS_MyQueryKeyCipherRequest(CMSGE2EContext* owner)
    : KV_webservice::HandleCallback<CMSGE2EContext, KV_webservice::XMS_QueryKeyCipher>(
          owner, &CMSGE2EContext::OnQueryKeyCipherRequestDone) {
  JVT_LOG(1) << "ns_orva_messager::XMS_MyQueryKeyCipherRequest::XMS_MyQueryKeyCipherRequest" << " -this-:"
             << static_cast<const void*>(this) << " ";
}

XMS_MyQueryKeyCipherRequest::~XMS_MyQueryKeyCipherRequest() {
  JVT_LOG(1) << "ns_orva_messager::XMS_MyQueryKeyCipherRequest::~XMS_MyQueryKeyCipherRequest" << " -this-:"
             << static_cast<const void*>(this) << " ";
}

// The reply may be parked in a certificate memo; ReleaseRequests frees those still parked.
void XMS_MyQueryKeyCipherRequest::Complete() { Call(this); }

}  // namespace ns_orva_messager
