#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"

#include <string>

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
  e.whiteLabelWebAddress = Read(ctx, L"web", L"https://www.orva.invalid");
  e.govWebAddress = Read(ctx, L"web.gov", L"https://www.orvagov.invalid");
  e.govDomain = Read(ctx, L"domain.gov", L"orvagov.invalid");
  e.chinaWebAddress1 = Read(ctx, L"web.cn1", L"https://www.orva-cn.invalid");
  e.chinaWebAddress2 = Read(ctx, L"web.cn2", L"https://www2.orva-cn.invalid");
  const Jvt::CStringW suffixes = Read(ctx, L"domain.suffixes", L".orva.invalid;.orvagov.invalid");
  std::wstring item;
  for (wchar_t c : std::wstring(suffixes.view()) + L";") {
    if (c != L';') {
      item += c;
    } else if (!item.empty()) {
      e.domainSuffixes.emplace_back(item);
      item.clear();
    }
  }
  e.mainDomainSuffix = Read(ctx, L"domain.main", L".orva.invalid");
  e.supportSite = Read(ctx, L"page.support", L"https://support.orva.invalid");
  e.socialNetworkPage = Read(ctx, L"page.social", L"https://social.orva.invalid/orva");
  e.signUpPage = Read(ctx, L"page.signup", L"https://www.orva.invalid/signup");
  e.forgotPasswordPage = Read(ctx, L"page.forgotpassword", L"https://www.orva.invalid/forgot_password");
  e.supportArticle = Read(ctx, L"page.article", L"https://support.orva.invalid/article");
  e.googleTokenRefreshAddress =
      Read(ctx, L"google.token.refresh", L"https://oauth.orva.invalid/token");
  e.facebookChatDomain = Read(ctx, L"chat.facebook", L"chat.facebook.invalid");
  e.calendarOwnDomain1 = Read(ctx, L"calendar.domain1", L".orva.invalid");
  e.calendarOwnDomain2 = Read(ctx, L"calendar.domain2", L".orvagov.invalid");
  e.calendarPartnerHosts = {Read(ctx, L"calendar.partner1", L"meet1.fenlowe.invalid"),
                            Read(ctx, L"calendar.partner2", L"meet2.fenlowe.invalid"),
                            Read(ctx, L"calendar.partner3", L"meet3.fenlowe.invalid"),
                            Read(ctx, L"calendar.partner4", L"meet4.fenlowe.invalid")};
  return e;
}
