// The accounts tests' fixture: a fresh account manager on the host's real stores (every saved
// account and the settings the manager writes removed first), the fake clock, and the log lines
// the host library writes while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

namespace accounts_test {

namespace KW = KV_webservice;

template <typename T>
KW::Optional<T> Opt(const T& v) {
  KW::Optional<T> o;
  o.Set(v);
  return o;
}
inline KW::Optional<Jvt::CStringW> OptW(const wchar_t* v) { return Opt(Jvt::CStringW(v)); }

inline std::string N(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(store(), nullptr);
    store()->SetActiveAccount(Jvt::SNS_NONE, L"");
    for (int t : {0, 2, 95, 96, 97, 98, 99, 100, 101}) store()->RemoveAccountsOfType(t);
    Jvt::IOrvaAppPropData* p = props();
    ASSERT_NE(p, nullptr);
    for (const wchar_t* section : {L"OrvaChat", L"section.presence.room", L"0", L"2", L"100"}) {
      std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> all;
      p->GetSectionValues(section, &all);
      for (const auto& kv : all) p->RemoveValue(kv.first.GetString(), section);
    }
    outside::jvt::testing::set_log_capture([this](int level, const char* line) {
      std::lock_guard<std::mutex> g(mu_);
      lines_.emplace_back(std::to_string(level) + " " + line);
    });
  }
  void TearDown() override { outside::jvt::testing::set_log_capture(nullptr); }

  static Jvt::IOrvaAccountManager* store() { return Jvt::GetOrvaAccountManager(); }
  static Jvt::IOrvaAppPropData* props() { return Jvt::GetOrvaAppPropData(); }

  static Jvt::UserAccountRecord Account(int type, const wchar_t* email) {
    Jvt::UserAccountRecord r;
    r.loginType = type;
    r.email = email;
    r.userId = L"user-1";
    r.facebookId = L"-42@chat.example.test";
    r.profile.snsEmail = email;
    r.partnerUserId = L"partner-key";
    return r;
  }
  // Saves the account and makes it the active one.
  static void Activate(const Jvt::UserAccountRecord& r) {
    ASSERT_TRUE(store()->SaveAccount(r, 1));
    Jvt::CStringW key;
    r.GetSNSID(&key);
    ASSERT_TRUE(store()->SetActiveAccount(r.loginType, key.GetString()));
  }
  static Jvt::UserAccountRecord Active() {
    Jvt::UserAccountRecord r;
    EXPECT_NE(store()->ReadActiveAccount(&r), 0);
    return r;
  }
  static Jvt::CStringW Setting(const wchar_t* key, const wchar_t* section) {
    Jvt::CStringW v;
    props()->GetStringValue(key, &v, section);
    return v;
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(mu_);
    return lines_;
  }
  bool Logged(const std::string& text) {
    for (const std::string& l : Lines()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The text in a line of that level.
  bool LoggedAt(int level, const std::string& text) {
    for (const std::string& l : Lines()) {
      if (l.rfind(std::to_string(level) + " ", 0) == 0 && l.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  Jvt::Time Now() { return Jvt::Time::Now(); }

  plat::clock::fake_clock clock_;
  COrvaAccountManager mgr_;

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace accounts_test
