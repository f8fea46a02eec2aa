// The second process of the store tests: reads or writes the main store and reports on
// standard output.
//   store_peer read            prints the records the first process saved
//   store_peer block <key>     writes <key> inside a transaction block, prints "inside", waits
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "outside/jvt/main_store.h"
#include "platform/text/text.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "read") {
    Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
    Jvt::IOrvaAccountManager* accounts = Jvt::GetOrvaAccountManager();
    Jvt::IOrvaClientActionData* actions = Jvt::GetOrvaClientActionData();
    if (!props || !accounts || !actions) return 3;
    Jvt::CStringW v;
    if (props->GetStringValue(L"peer.key", &v, L"OrvaChat"))
      std::printf("prop=%s\n", plat::text::wide_to_utf8(v.view()).c_str());
    Jvt::UserAccountRecord r;
    if (accounts->ReadActiveAccount(&r))
      std::printf("active=%s password=%s\n", plat::text::wide_to_utf8(r.email.view()).c_str(),
                  r.password.GetString());
    std::vector<Jvt::ClientActionRecord> all;
    actions->QueryAllActions(&all);
    for (const auto& a : all)
      std::printf("action=%d:%s\n", a.id, plat::text::wide_to_utf8(a.param1.view()).c_str());
    std::fflush(stdout);
    return 0;
  }
  if (mode == "block" && argc == 3) {
    Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
    if (!props) return 3;
    Jvt::COrvaMainDBTransactionBlock block(0);
    const std::wstring key = plat::text::utf8_to_wide(argv[2]);
    for (int i = 0; i < 50; ++i) {
      const std::wstring k = key + L"." + std::to_wstring(i);
      props->SetStringValue(k.c_str(), L"uncommitted", L"OrvaChat", 0);
    }
    std::printf("inside\n");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  return 2;
}
