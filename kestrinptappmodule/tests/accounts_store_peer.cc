// A second process on the same account store: prints the active account's login type and key.
#include <cstdio>

#include "outside/jvt/main_store.h"
#include "platform/text/text.h"

int main() {
  Jvt::IOrvaAccountManager* accounts = Jvt::GetOrvaAccountManager();
  if (accounts == nullptr) return 2;
  Jvt::UserAccountRecord r;
  if (accounts->ReadActiveAccount(&r) == 0) {
    std::printf("none\n");
    return 0;
  }
  Jvt::CStringW key;
  r.GetSNSID(&key);
  std::printf("type=%d key=%s\n", r.loginType, plat::text::wide_to_utf8(key.view()).c_str());
  return 0;
}
