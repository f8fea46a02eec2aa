// The service addresses the module needs before the service tells it better (web addresses,
// gateways, XMPP hosts), read once from the section "OrvaServiceEndpoints" of the host's
// application context; each defaults to a name under ".invalid", so nothing reaches a real
// service by accident. Also the folder in which a launch configuration file may be written.
#pragma once

#include <vector>

#include "outside/jvt/jvt_string.h"

struct KVPTAppEndpoints {
  Jvt::CStringW devWebAddress;       // "web.dev"
  Jvt::CStringW devGatewayHost;      // "gateway.dev"
  Jvt::CStringW gatewayHost;         // "gateway"
  Jvt::CStringW devSecureGateway;    // "securegateway.dev"
  Jvt::CStringW secureGateway;       // "securegateway"
  Jvt::CStringW devXmppHost;         // "xmpp.dev"
  Jvt::CStringW xmppHost;            // "xmpp"
  Jvt::CStringW launchConfigFolder;  // "launch.config.folder" (default: the user's temp folder)
  // The clouds: the white-label (commercial) web server, the government cloud's web address
  // and domain, the China cloud's two web addresses.
  Jvt::CStringW whiteLabelWebAddress;  // "web"
  Jvt::CStringW govWebAddress;         // "web.gov"
  Jvt::CStringW govDomain;             // "domain.gov"
  Jvt::CStringW chinaWebAddress1;      // "web.cn1"
  Jvt::CStringW chinaWebAddress2;      // "web.cn2"
  // The service's own domain suffixes ("domain.suffixes", separated by ";") and the main one.
  std::vector<Jvt::CStringW> domainSuffixes;
  Jvt::CStringW mainDomainSuffix;      // "domain.main"
  // Pages of the service that are not built on the web domain.
  Jvt::CStringW supportSite;           // "page.support"
  Jvt::CStringW socialNetworkPage;     // "page.social"
  Jvt::CStringW signUpPage;            // "page.signup"
  Jvt::CStringW forgotPasswordPage;    // "page.forgotpassword"
  Jvt::CStringW supportArticle;        // "page.article"
  Jvt::CStringW googleTokenRefreshAddress;  // "google.token.refresh"
  Jvt::CStringW facebookChatDomain;         // "chat.facebook"
  // The service's two web domains as calendar event links name them (each with a leading ".")
  // and the four hosts of the partner editions' meeting service.
  Jvt::CStringW calendarOwnDomain1;             // "calendar.domain1"
  Jvt::CStringW calendarOwnDomain2;             // "calendar.domain2"
  std::vector<Jvt::CStringW> calendarPartnerHosts;  // "calendar.partner1" .. "calendar.partner4"
};

// Read on every call (the settings may change in tests).
KVPTAppEndpoints ReadKVPTAppEndpoints();

inline constexpr const wchar_t kEndpointsSection[] = L"OrvaServiceEndpoints";
