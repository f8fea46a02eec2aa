// The sandbox's system facets: LSA secrets, LogonUserW over crypt hashes, sessions, power
// schemes and the powercfg stand-in, the group policy object and the service table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"
#include "tools/sandbox/machine.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace {

using namespace plat::winsys;
namespace reg = plat::registry;
using tqn::sandbox::machine_builder;

// A salted SHA-512 crypt hash; openssl refuses an empty password, so that one is a fixed hash.
std::string Hash(const std::string& password) {
  if (password.empty()) return "$6$s4ndb0x$t2d9ocIUps9i9ADQGI0I0W7kh0Gq/Kygy2urEMmiu5VJMqopbkEl9qZOw0JHHfKypk5P1uvFwzu.SLduM11Y4.";
  std::string h = tqn::test::sh_out("printf '%s\\n' '" + password + "' | openssl passwd -6 -salt s4ndb0x -stdin");
  while (!h.empty() && h.back() == '\n') h.pop_back();
  return h;
}

class SystemFacets : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root_ = tqn::test::tmp_path("sysroot" + std::to_string(++n));
    tqn::sandbox::user_entry bob;
    bob.key = "bob";
    bob.sid = "S-1-5-21-1004336348-1177238915-682003330-1002";
    bob.password_hash = Hash("Corr3ct horse");
    builder_.user(bob);
    tqn::sandbox::user_entry blank;
    blank.key = "kiosk";
    blank.sid = "S-1-5-21-1004336348-1177238915-682003330-1003";
    blank.password_hash = Hash("");
    builder_.user(blank);
    builder_.powercfg(SANDBOX_PROGRAM);
    ASSERT_TRUE(builder_.build(root_));
    ASSERT_TRUE(set_root(root_));
  }
  void AsAdmin(bool elevated) {
    sid_pin_.set(tqn::sandbox::kAdminSid);
    elevated_pin_.set(elevated ? "1" : "0");
  }

  std::string root_;
  machine_builder builder_;
  tqn::test::env_pin root_pin_{kRootEnv, nullptr};
  tqn::test::env_pin reg_pin_{kRegistryRootEnv, nullptr};
  tqn::test::env_pin sid_pin_{kSidEnv, nullptr};
  tqn::test::env_pin elevated_pin_{kElevatedEnv, nullptr};
  tqn::test::env_pin session_pin_{kSessionEnv, nullptr};
  tqn::test::env_pin image_pin_{kImageEnv, nullptr};
};

lsa_unicode_string Counted(const std::wstring& s) {
  lsa_unicode_string u;
  u.length = static_cast<uint16_t>(2 * s.size());
  u.maximum_length = static_cast<uint16_t>(u.length + 2);
  u.buffer = s.c_str();
  return u;
}

TEST_F(SystemFacets, LsaSecretsNeedAnElevatedTokenAndStayPrivate) {
  lsa_handle h = 0;
  EXPECT_EQ(lsa_open_policy(nullptr, POLICY_CREATE_SECRET, &h), STATUS_ACCESS_DENIED);
  EXPECT_EQ(lsa_nt_status_to_win_error(STATUS_ACCESS_DENIED), 5u);
  AsAdmin(true);
  ASSERT_EQ(lsa_open_policy(nullptr, POLICY_CREATE_SECRET, &h), STATUS_SUCCESS);
  const std::wstring name = L"DefaultPassword", secret = L"pa\u00dfword";
  const lsa_unicode_string n = Counted(name), d = Counted(secret);
  ASSERT_EQ(lsa_store_private_data(h, &n, &d), STATUS_SUCCESS);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(read_secret_for_testing(name, &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), plat::text::wide_to_utf16le(secret));
  struct stat st;
  ASSERT_EQ(::stat((root_ + "/lsa/DefaultPassword").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::wstring empty;
  const lsa_unicode_string e = Counted(empty);
  ASSERT_EQ(lsa_store_private_data(h, &n, &e), STATUS_SUCCESS);
  ASSERT_TRUE(read_secret_for_testing(name, &bytes));
  EXPECT_TRUE(bytes.empty());
  ASSERT_EQ(lsa_store_private_data(h, &n, nullptr), STATUS_SUCCESS);  // no data deletes
  EXPECT_FALSE(read_secret_for_testing(name, &bytes));
  const std::wstring bad = L"../x";
  const lsa_unicode_string b = Counted(bad);
  EXPECT_EQ(lsa_store_private_data(h, &b, &d), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(lsa_close(h), STATUS_SUCCESS);
  EXPECT_EQ(lsa_store_private_data(h, &n, &d), STATUS_INVALID_HANDLE);
}

TEST_F(SystemFacets, LogonUserChecksHashesAndTheBlankPasswordPolicy) {
  struct row {
    const wchar_t* user;
    const wchar_t* domain;
    const wchar_t* password;
    bool ok;
    uint32_t error;
  } rows[] = {
      {L"bob", L".", L"Corr3ct horse", true, 0},
      {L"BOB", L"ROOM-PC", L"Corr3ct horse", true, 0},
      {L"bob", L"", L"corr3ct horse", false, ERROR_LOGON_FAILURE},
      {L"bob", L"OTHER", L"Corr3ct horse", false, ERROR_LOGON_FAILURE},
      {L"nobody", L".", L"x", false, ERROR_LOGON_FAILURE},
      {L"alice", L".", L"", false, ERROR_LOGON_FAILURE},  // no way to check: no log-on
      {L"kiosk", L".", L"", false, ERROR_ACCOUNT_RESTRICTION},
      {L"kiosk", L".", L"x", false, ERROR_LOGON_FAILURE},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(plat::text::wide_to_utf8(r.user) + "/" + plat::text::wide_to_utf8(r.password));
    token_handle t = 0;
    EXPECT_EQ(logon_user(r.user, r.domain, r.password, LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &t), r.ok);
    EXPECT_EQ(last_error(), r.error);
    if (r.ok) {
      std::wstring sid;
      ASSERT_TRUE(token_user(t, &sid));
      EXPECT_EQ(sid, L"S-1-5-21-1004336348-1177238915-682003330-1002");
      close_handle(t);
    } else {
      EXPECT_EQ(t, 0u);
    }
  }
  // Without the policy the blank password logs on.
  {
    reg::system_scope system;
    reg::key_t k;
    ASSERT_EQ(reg::open_key(reg::hive::local_machine, "SYSTEM\\CurrentControlSet\\Control\\Lsa",
                            reg::key_all_access | reg::key_wow64_64, &k), 0);
    ASSERT_EQ(reg::delete_value(k, "LimitBlankPasswordUse"), 0);
  }
  token_handle t = 0;
  EXPECT_TRUE(logon_user(L"kiosk", L".", L"", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &t));
}

TEST_F(SystemFacets, SessionsAndTheirUsers) {
  EXPECT_EQ(get_system_metrics(SM_REMOTESESSION), 0);
  uint32_t session = 99;
  ASSERT_TRUE(process_id_to_session_id(0, &session));
  EXPECT_EQ(session, 1u);
  wchar_t* text = nullptr;
  uint32_t bytes = 0;
  ASSERT_TRUE(wts_query_session_information(nullptr, WTS_CURRENT_SESSION, WTSUserName, &text, &bytes));
  EXPECT_EQ(std::wstring(text), L"alice");
  EXPECT_EQ(bytes, 6 * sizeof(wchar_t));
  wts_free_memory(text);
  ASSERT_TRUE(wts_query_session_information(nullptr, WTS_CURRENT_SESSION, WTSDomainName, &text, &bytes));
  EXPECT_EQ(std::wstring(text), L"ROOM-PC");
  wts_free_memory(text);
  // The builder's registry values.
  reg::key_t k;
  ASSERT_EQ(reg::open_key(reg::hive::local_machine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI",
                          reg::key_read | reg::key_wow64_64, &k), 0);
  std::string v;
  ASSERT_EQ(reg::query_string(k, "LastLoggedOnUser", 260, &v), 0);
  EXPECT_EQ(v, "ROOM-PC\\alice");
  ASSERT_EQ(reg::query_string(k, "LastLoggedOnUserSID", 260, &v), 0);
  EXPECT_EQ(v, tqn::sandbox::kAliceSid);
}

TEST_F(SystemFacets, PowerSchemesKeepTheirValues) {
  guid_t* active = nullptr;
  ASSERT_EQ(power_get_active_scheme(nullptr, &active), 0u);
  EXPECT_EQ(*active, balanced_scheme());
  local_free(active);
  guid_t sub, set, unknown;
  ASSERT_EQ(clsid_from_string(L"{7516b95f-f776-4464-8c53-06167f40cc99}", &sub), S_OK);
  ASSERT_EQ(clsid_from_string(L"{3C0BC021-C8A8-4E07-A973-6B14CBCB2B7E}", &set), S_OK);
  ASSERT_EQ(clsid_from_string(L"{00000000-0000-0000-0000-000000000001}", &unknown), S_OK);
  EXPECT_EQ(clsid_from_string(L"{7516b95f-f776-4464-8c53-06167f40cc9}", &unknown), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid_from_string(L"7516b95f-f776-4464-8c53-06167f40cc99", &unknown), CO_E_CLASSSTRING);
  const guid_t hp = high_performance_scheme(), balanced = balanced_scheme();
  uint32_t v = 0;
  ASSERT_EQ(power_read_ac_value_index(nullptr, &hp, &sub, &set, &v), 0u);
  EXPECT_EQ(v, 900u);
  ASSERT_EQ(power_write_ac_value_index(nullptr, &hp, &sub, &set, 0), 0u);
  ASSERT_EQ(power_read_ac_value_index(nullptr, &hp, &sub, &set, &v), 0u);
  EXPECT_EQ(v, 0u);
  ASSERT_EQ(power_read_dc_value_index(nullptr, &hp, &sub, &set, &v), 0u);
  EXPECT_EQ(v, 600u);  // the DC value is its own
  ASSERT_EQ(power_read_ac_value_index(nullptr, &balanced, &sub, &set, &v), 0u);
  EXPECT_EQ(v, 600u);  // and each scheme keeps its own
  EXPECT_EQ(power_read_ac_value_index(nullptr, &unknown, &sub, &set, &v), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(power_set_active_scheme(nullptr, &unknown), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(power_set_active_scheme(nullptr, &hp), 0u);
  ASSERT_EQ(power_get_active_scheme(nullptr, &active), 0u);
  EXPECT_EQ(*active, hp);
  local_free(active);
  inject_failure_for_testing("PowerGetActiveScheme", 1);
  EXPECT_EQ(power_get_active_scheme(nullptr, &active), 1u);
  EXPECT_EQ(active, nullptr);
  inject_failure_for_testing("PowerGetActiveScheme", 0);
}

TEST_F(SystemFacets, PowercfgStandInSetsHibernationForAdministratorsOnly) {
  struct row {
    bool elevated;
    const wchar_t* params;
    const char* line;
    const char* hibernate;  // the value after the run, "" none
  } rows[] = {
      {false, L"/hibernate off", "/hibernate off\t1", ""},
      {true, L"/hibernate off", "/hibernate off\t0", "0"},
      {true, L"/hibernate on", "/hibernate on\t0", "1"},
      {true, L"/hibernate maybe", "/hibernate maybe\t1", "1"},
  };
  size_t lines = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    AsAdmin(r.elevated);
    launched_process p;
    ASSERT_TRUE(shell_execute(L"open", L"C:\\Windows\\System32\\powercfg.exe", r.params, &p));
    ++lines;
    std::string log;
    ASSERT_TRUE(tqn::test::wait_until([&] {
      log = tqn::test::read_file(root_ + "/powercfg.log");
      return static_cast<size_t>(std::count(log.begin(), log.end(), '\n')) == lines;
    }));
    EXPECT_NE(log.find(std::string(r.line) + "\n"), std::string::npos);
    uint32_t v = 77;
    reg::key_t k;
    uint32_t type = 0, size = 4;
    const bool have = reg::open_key(reg::hive::local_machine, "SYSTEM\\CurrentControlSet\\Control\\Power",
                                    reg::key_read | reg::key_wow64_64, &k) == 0 &&
                      reg::query_value(k, "HibernateEnabled", &type, &v, &size) == 0;
    EXPECT_EQ(have ? std::to_string(v) : std::string(), r.hibernate);
  }
}

TEST_F(SystemFacets, GroupPolicyObjectNeedsAnAdministrator) {
  group_policy_object* gpo = nullptr;
  EXPECT_EQ(co_create_instance(clsid_group_policy_object(), iid_group_policy_object(), &gpo), CO_E_NOTINITIALIZED);
  ASSERT_EQ(co_initialize_ex(COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(co_create_instance(clsid_group_policy_object(), clsid_group_policy_object(), &gpo), E_NOINTERFACE);
  ASSERT_EQ(co_create_instance(clsid_group_policy_object(), iid_group_policy_object(), &gpo), S_OK);
  EXPECT_EQ(gpo->OpenLocalMachineGPO(GPO_OPEN_LOAD_REGISTRY), E_ACCESSDENIED);
  gpo->Release();
  AsAdmin(true);
  ASSERT_EQ(co_create_instance(clsid_group_policy_object(), iid_group_policy_object(), &gpo), S_OK);
  ASSERT_EQ(gpo->OpenLocalMachineGPO(GPO_OPEN_LOAD_REGISTRY), S_OK);
  reg::key_t user;
  ASSERT_EQ(gpo->GetRegistryKey(GPO_SECTION_USER, &user), S_OK);
  reg::key_t sub;
  ASSERT_EQ(reg::create_key(reg::hive::local_machine, std::string(gpo_section_path(GPO_SECTION_USER)) + "\\Software\\P",
                            reg::key_write | reg::key_wow64_64, &sub, nullptr), 0);
  const uint8_t one[4] = {1, 0, 0, 0};
  ASSERT_EQ(reg::set_value(sub, "V", reg::reg_dword, one, 4), 0);
  const guid_t ext = clsid_group_policy_object(), tool = iid_group_policy_object();
  ASSERT_EQ(gpo->Save(false, true, &ext, &tool), S_OK);
  std::string text;
  ASSERT_EQ(reg::export_reg(reg::hive::local_machine, gpo_section_path(GPO_SECTION_USER), reg::key_read | reg::key_wow64_64,
                            &text), 0);
  EXPECT_NE(text.find("\"V\"=dword:00000001"), std::string::npos);
  EXPECT_EQ(gpo->GetRegistryKey(3, &user), E_INVALIDARG);
  gpo->Release();
  EXPECT_EQ(tqn::test::read_file(root_ + "/gpo.log"),
            "machine=0 add=1 extension={EA502722-A23D-11D1-A7D3-0000F87571E3} "
            "tool={EA502723-A23D-11D1-A7D3-0000F87571E3}\n");
  co_uninitialize();
}

TEST_F(SystemFacets, ServiceTable) {
  const sc_handle mgr = open_sc_manager(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
  ASSERT_NE(mgr, 0u);
  EXPECT_EQ(open_service(mgr, L"wuauserv", SERVICE_ALL_ACCESS), 0u);
  EXPECT_EQ(last_error(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(open_service(mgr, L"nosuch", SERVICE_QUERY_STATUS), 0u);
  EXPECT_EQ(last_error(), ERROR_SERVICE_DOES_NOT_EXIST);
  AsAdmin(true);
  const sc_handle svc = open_service(mgr, L"WUAUSERV", SERVICE_ALL_ACCESS);
  ASSERT_NE(svc, 0u);
  service_status st;
  ASSERT_TRUE(query_service_status(svc, &st));
  EXPECT_EQ(st.current_state, SERVICE_RUNNING);
  EXPECT_FALSE(start_service(svc, 0, nullptr));
  EXPECT_EQ(last_error(), ERROR_SERVICE_ALREADY_RUNNING);
  ASSERT_TRUE(control_service(svc, SERVICE_CONTROL_PAUSE, &st));
  EXPECT_EQ(st.current_state, SERVICE_PAUSED);
  ASSERT_TRUE(control_service(svc, SERVICE_CONTROL_CONTINUE, &st));
  ASSERT_TRUE(control_service(svc, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(st.current_state, SERVICE_STOPPED);
  EXPECT_FALSE(control_service(svc, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(last_error(), ERROR_SERVICE_NOT_ACTIVE);
  uint32_t needed = 0;
  EXPECT_FALSE(query_service_config(svc, nullptr, 0, &needed));
  EXPECT_EQ(last_error(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<uint8_t> buffer(needed);
  auto* cfg = reinterpret_cast<query_service_config_w*>(buffer.data());
  EXPECT_FALSE(query_service_config(svc, cfg, needed - 1, &needed));
  ASSERT_TRUE(query_service_config(svc, cfg, needed, &needed));
  EXPECT_EQ(cfg->start_type, SERVICE_AUTO_START);
  EXPECT_EQ(std::wstring(cfg->display_name), L"Windows Update");
  ASSERT_TRUE(change_service_config(svc, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE));
  EXPECT_FALSE(start_service(svc, 0, nullptr));
  EXPECT_EQ(last_error(), ERROR_SERVICE_DISABLED);
  // Another process sees the table.
  EXPECT_NE(service_table_text().find("start_type=4"), std::string::npos);
  EXPECT_TRUE(close_service_handle(svc));
  EXPECT_FALSE(query_service_status(svc, &st));
  EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(close_service_handle(mgr));
}

}  // namespace
