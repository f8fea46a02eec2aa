// The feature hooks: code shared by every edition raises a numbered hook with an argument count
// and pointer-sized arguments, and the white-label layer decides what the hook does. Hooks run
// from 0 to 28; a higher number, or a count that is not the hook's own, does nothing (the
// arguments are then not read). The hooks this system raises:
//   2  (1): const Jvt::CStringW* language        copies it into the white-label language
//   6  (2): Jvt::CStringA* url, int32_t* handled builds the SSO sign-in address
//   7  (5): CKVPTApp*, const KV_webservice::PTJoinParam* action, const Jvt::CStringW* url,
//           IKVPTAppSink*, int32_t* proceed         the URL-action filter
//   11 (1): CKVPTApp::FeatureObject** sink        makes the white-label result sink the
//           application object's (nothing for a null address)
//   20 (1): const uint8_t* byte                   stores it in the default-topic flag
//   21 (1): uint8_t* byte                         hands the flag over and clears it
// Every hook runs on the host's UI thread; the two module-wide values are not locked.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

void PsoFeatureSwitch(int32_t hook, int32_t count, ...);

namespace pso_hooks {

// The white-label language (empty at load) and the default-topic flag (0 at load).
const Jvt::CStringW& WhiteLabelLanguage();
uint8_t DefaultTopicFlag();

inline constexpr wchar_t kOrvaChatSection[] = L"OrvaChat";
inline constexpr wchar_t kLoginActionUrlKey[] = L"com.orva.client.loginAction.url";
inline constexpr wchar_t kNotifyActionUrlKey[] = L"com.orva.client.notify.action.url";
inline constexpr wchar_t kIgnoreUrlActionKey[] = L"com.orva.client.ignore.url.action";
inline constexpr wchar_t kSSODomainKey[] = L"com.orvanet.client.sso.domain";
inline constexpr char kSamlLoginPath[] = "saml/login?from=client";

}  // namespace pso_hooks
