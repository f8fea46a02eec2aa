// The service addresses the module needs before the service tells it better (web addresses,
// gateways, XMPP hosts), read once from the section "OrvaServiceEndpoints" of the host's
// application context; each defaults to a name under ".invalid", so nothing reaches a real
// service by accident. Also the folder in which a launch configuration file may be written.
#pragma once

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
};

// Read on every call (the settings may change in tests).
KVPTAppEndpoints ReadKVPTAppEndpoints();

inline constexpr const wchar_t kEndpointsSection[] = L"OrvaServiceEndpoints";
