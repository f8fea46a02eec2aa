#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"

#include "outside/jvt/app_context.h"
#include "platform/paths/paths.h"
#include "platform/text/text.h"

namespace {

Jvt::CStringW Read(Jvt::IAppContext* ctx, const wchar_t* key, const wchar_t* fallback) {
  Jvt::CStringW v;
  if (ctx != nullptr && ctx->ReadString(key, &v, kEndpointsSection) && !v.IsEmpty()) return v;
  return fallback;
}

}  // namespace

KVPTAppEndpoints ReadKVPTAppEndpoints() {
  Jvt::IAppContext* ctx = Jvt::GetAppContext();
  KVPTAppEndpoints e;
  e.devWebAddress = Read(ctx, L"web.dev", L"dev.orva.invalid");
  e.devGatewayHost = Read(ctx, L"gateway.dev", L"gateway-dev.orva.invalid");
  e.gatewayHost = Read(ctx, L"gateway", L"gateway.orva.invalid");
  e.devSecureGateway = Read(ctx, L"securegateway.dev", L"securegateway-dev.orva.invalid");
  e.secureGateway = Read(ctx, L"securegateway", L"securegateway.orva.invalid");
  e.devXmppHost = Read(ctx, L"xmpp.dev", L"xmpp-dev.orva.invalid");
  e.xmppHost = Read(ctx, L"xmpp", L"xmpp.orva.invalid");
  const std::wstring temp = plat::text::utf8_to_wide(plat::paths::user_temp_dir());
  e.launchConfigFolder = Read(ctx, L"launch.config.folder", temp.c_str());
  return e;
}
