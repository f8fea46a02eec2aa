#include "kestrinptappmodule/PTApp/KVPTAppPsoHooks.h"

#include <cstdarg>
#include <new>

#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/pso/KVPTWebServiceSinkExt.h"
#include "outside/jvt/main_store.h"

namespace pso_hooks {

namespace {

Jvt::CStringW& Language() {
  static Jvt::CStringW language;
  return language;
}
uint8_t g_defaultTopic = 0;

// The hook's fixed argument count; -1 for a hook nothing handles.
int CountOf(int32_t hook) {
  switch (hook) {
    case 2: case 11: case 20: case 21: return 1;
    case 6: return 2;
    case 7: return 5;
    default: return -1;
  }
}

void SetLanguage(const Jvt::CStringW* language) {
  if (language != nullptr) Language() = *language;
}

// The SSO sign-in address: the stored domain, a "/" unless it ends with one, the SAML path and
// the language when one is set. A domain that already holds the path is taken as it is.
void BuildSSOAddress(Jvt::CStringA* url, int32_t* handled) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props == nullptr || url == nullptr) return;
  Jvt::CStringW domain;
  if (props->GetStringValue(kSSODomainKey, &domain, kOrvaChatSection) == 0 || domain.IsEmpty()) {
    return;
  }
  *url = Jvt::WideToUTF8(domain.view());
  if (url->Find(kSamlLoginPath) < 0) {
    if (domain.Right(1) != L"/") *url += "/";
    *url += kSamlLoginPath;
    if (!Language().IsEmpty()) {
      *url += "&_lang_=";
      *url += Jvt::WideToUTF8(Language().view());
    }
  }
  if (handled != nullptr) *handled = 1;
}

// The URL-action filter: every parsed URL is kept in the two settings (events 80 and 81), then
// the one-shot ignore switch is read and emptied; "1" drops this action.
void FilterUrlAction(const void* action, const Jvt::CStringW* url, IKVPTAppSink* sink,
                     int32_t* proceed) {
  if (action == nullptr || sink == nullptr || proceed == nullptr) return;
  const Jvt::CStringW text = url != nullptr ? *url : Jvt::CStringW();
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  if (props != nullptr) {
    props->SetStringValue(kLoginActionUrlKey, text.GetString(), kOrvaChatSection, 0);
    sink->OnAppEvent(80, 0);
    props->SetStringValue(kNotifyActionUrlKey, text.GetString(), kOrvaChatSection, 0);
    sink->OnAppEvent(81, 0);
    Jvt::CStringW ignore;
    if (props->GetStringValue(kIgnoreUrlActionKey, &ignore, kOrvaChatSection) != 0) {
      props->SetStringValue(kIgnoreUrlActionKey, L"", kOrvaChatSection, 0);
      *proceed = ignore.CompareNoCase(L"1") == 0 ? 0 : 1;
      return;
    }
  }
  *proceed = 1;
}

}  // namespace

const Jvt::CStringW& WhiteLabelLanguage() { return Language(); }
uint8_t DefaultTopicFlag() { return g_defaultTopic; }

}  // namespace pso_hooks

void PsoFeatureSwitch(int32_t hook, int32_t count, ...) {
  using namespace pso_hooks;
  if (hook < 0 || hook > 28 || count != CountOf(hook)) return;
  void* a[5] = {};
  va_list ap;
  va_start(ap, count);
  for (int i = 0; i < count; ++i) a[i] = va_arg(ap, void*);
  va_end(ap);
  switch (hook) {
    case 2:
      SetLanguage(static_cast<const Jvt::CStringW*>(a[0]));
      break;
    case 6:
      BuildSSOAddress(static_cast<Jvt::CStringA*>(a[0]), static_cast<int32_t*>(a[1]));
      break;
    case 7:
      FilterUrlAction(a[1], static_cast<const Jvt::CStringW*>(a[2]),
                      static_cast<IKVPTAppSink*>(a[3]), static_cast<int32_t*>(a[4]));
      break;
    case 20:
      if (a[0] != nullptr) g_defaultTopic = *static_cast<const uint8_t*>(a[0]);
      break;
    case 21:
      if (a[0] != nullptr) {
        *static_cast<uint8_t*>(a[0]) = g_defaultTopic;
        g_defaultTopic = 0;
      }
      break;
    case 11:
      // The application object owns its sink: one it held before is freed.
      if (a[0] != nullptr) {
        auto** slot = static_cast<CKVPTApp::FeatureObject**>(a[0]);
        CKVPTApp::FeatureObject* sink = new (std::nothrow) CKVPTWebServiceSinkExt();
        if (sink != nullptr) {
          delete *slot;
          *slot = sink;
        }
      }
      break;
    default:
      break;
  }
}
