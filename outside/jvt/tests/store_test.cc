/*
 * Checks the main store's properties, accounts and stored actions through their three getters, on
 * one real database that the tests share. Rows stay behind between tests, so the tests keep apart
 * by login type, section and key, while the active account is a single setting for the whole
 * store. Further processes, the store_peer program and the sqlite3 shell, open the same database
 * to show what is committed, what survives a kill and what another program can read or change.
 * Some tests also close the store midway to show what lasts when it is opened again.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "outside/jvt/app_context.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/testing.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace {

using Jvt::CStringW;
using Jvt::UserAccountRecord;

// Builds a record whose tokens are distinctive strings, so that the tests can search the database
// files for them. The negative time, the non-ASCII screen name and the profile text are there for
// the whole-record comparison, which would show any of them lost or altered on the way.
UserAccountRecord account(int type, const wchar_t* email, const char* password) {
  UserAccountRecord r;
  r.loginType = type;
  r.email = email;
  r.screenName = L"Room \u00e9";
  r.password = password;
  r.localToken = "local-token-XYZZY-1";
  r.ssoToken = L"sso-token-QWERTY-2";
  r.accessKey = "access-key-PLUGH-3";
  r.tokenCreateTime = Jvt::Time::FromInternalValue(-5);
  r.role = 7;
  r.profile.texts[5] = L"last";
  return r;
}

std::string out_path(const char* name) { return tqn::test::tmp_path(name); }

// The bytes of one of the open database's files, read by another process: SQLite's locks are
// the process's own, so opening and closing the file here would drop the connection's locks, and
// another process's connection could then checkpoint and remove the write-ahead log under it
// (this process's later writes would go to a log nobody else reads).
std::string file_bytes(const std::string& path) {
  // The copy has one fixed name and is overwritten by each call, so its bytes are returned as a
  // string rather than as a path.
  const std::string copy = out_path("db_file_copy");
  if (tqn::test::run_program({"/bin/cp", path, copy}) != 0) return std::string();
  const auto b = tqn::test::read_bytes(copy);
  return std::string(b.begin(), b.end());
}

TEST(JvtStore, RecordsReadBackInASecondProcess) {
  auto* props = Jvt::GetOrvaAppPropData();
  auto* accounts = Jvt::GetOrvaAccountManager();
  auto* actions = Jvt::GetOrvaClientActionData();
  ASSERT_TRUE(props && accounts && actions);
  ASSERT_TRUE(props->SetStringValue(L"peer.key", L"v\u4e2d", L"OrvaChat", 0));
  // The 1 makes the account active as it is saved, and the peer finds it through ReadActiveAccount
  // alone.
  ASSERT_TRUE(accounts->SaveAccount(account(100, L"peer@example.invalid", "pw-peer"), 1));
  Jvt::ClientActionRecord a;
  a.type = 6;
  a.param1 = L"launch";
  const int32_t id = actions->AddAction(a);
  ASSERT_GT(id, 0);
  const std::string out = out_path("peer_read.txt");
  // This process still has the store open, so the peer sees the records only if each write was
  // committed when its call returned.
  tqn::test::peer_t peer(JVT_STORE_PEER, {"read"}, out);
  ASSERT_TRUE(peer.wait_exit());
  const std::string text = tqn::test::read_file(out);
  // U+4E2D comes out of the peer as its three UTF-8 bytes E4 B8 AD.
  EXPECT_NE(text.find("prop=v\xe4\xb8\xad\n"), std::string::npos) << text;
  EXPECT_NE(text.find("active=peer@example.invalid password=pw-peer"), std::string::npos) << text;
  EXPECT_NE(text.find("action=" + std::to_string(id) + ":launch"), std::string::npos) << text;
}

TEST(JvtStore, KilledInsideABlockLeavesNoWrites) {
  const std::string out = out_path("peer_block.txt");
  tqn::test::peer_t peer(JVT_STORE_PEER, {"block", "killed"}, out);
  // The peer prints "inside" after its 50 writes, so waiting for it ensures the kill lands after
  // them and before any commit.
  ASSERT_TRUE(peer.wait_output("inside"));
  // SIGKILL runs no destructors: the block can neither commit nor roll back, and dropping the
  // writes is left to the database.
  ASSERT_TRUE(peer.signal(SIGKILL));
  // The peer's lock on the database goes when the process ends; until then the write further down
  // could be held up.
  ASSERT_TRUE(peer.wait_exit());
  auto* props = Jvt::GetOrvaAppPropData();
  ASSERT_NE(props, nullptr);
  for (int i = 0; i < 50; ++i) {
    // The same names the peer built from its "killed" argument, "killed.0" to "killed.49".
    const std::wstring k = L"killed." + std::to_wstring(i);
    EXPECT_FALSE(props->KeyExists(k.c_str(), L"OrvaChat")) << i;
  }
  // Our own writes go on, and the file is sound.
  ASSERT_TRUE(props->SetStringValue(L"after", L"1", L"OrvaChat", 0));
  const std::string check = out_path("integrity.txt");
  // The sqlite3 shell prints a single "ok" line when it finds no damage and a list of problems
  // otherwise, hence the exact comparison below.
  tqn::test::peer_t sqlite(JVT_SQLITE3, {Jvt::MainDBPath(), "PRAGMA integrity_check;"}, check);
  ASSERT_TRUE(sqlite.wait_exit());
  EXPECT_EQ(tqn::test::read_file(check), "ok\n");
}

TEST(JvtStore, SecretsAreNeverStoredInTheClear) {
  auto* accounts = Jvt::GetOrvaAccountManager();
  ASSERT_NE(accounts, nullptr);
  const UserAccountRecord saved = account(101, L"secret@example.invalid", "Pa55-w0rd-SECRET");
  ASSERT_TRUE(accounts->SaveAccount(saved, 1));
  UserAccountRecord back;
  ASSERT_EQ(accounts->ReadAccount(101, L"secret@example.invalid", &back), 1);
  // Compares the whole record, so the secrets have to come back unsealed and unchanged, not merely
  // be absent from the files.
  EXPECT_TRUE(back == saved);
  const std::string db = Jvt::MainDBPath();
  // Recent commits may still be only in the write-ahead log, so searching the main file alone
  // could miss a secret.
  for (const std::string& file : {db, db + "-wal"}) {
    const std::string bytes = file_bytes(file);
    // The SSO token is a wide string and could have been written as UTF-16, so it is searched for
    // in both forms.
    for (const std::string& secret :
         {std::string("Pa55-w0rd-SECRET"), std::string("local-token-XYZZY-1"),
          std::string("sso-token-QWERTY-2"), plat::text::utf8_to_utf16le("sso-token-QWERTY-2"),
          std::string("access-key-PLUGH-3")})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << file;
  }
  // Owner-only files.
  struct stat sb {};
  ASSERT_EQ(::stat(db.c_str(), &sb), 0);
  // The mask 077 picks the group's and others' permission bits, all of which must be off.
  EXPECT_EQ(sb.st_mode & 077, 0u);
  // The folder is held to the same rule, which also covers the files SQLite creates beside the
  // database.
  ASSERT_EQ(::stat(Jvt::JvtDataFolder().c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 077, 0u);
}

// A stored action can carry a meeting's password for a later start: its texts are sealed at
// rest, read back whole, and a row whose bytes were changed is not handed out.
TEST(JvtStore, ActionTextsAreSealedAtRest) {
  auto* actions = Jvt::GetOrvaClientActionData();
  ASSERT_NE(actions, nullptr);
  Jvt::ClientActionRecord a;
  a.type = 6;
  a.param1 = L"join;pw=m33t-ACTION-SECRET";
  a.param5 = L"token-ACTION-XYZZY";
  a.createTime = 1700000000;
  const int32_t id = actions->AddAction(a);
  ASSERT_GT(id, 0);
  Jvt::ClientActionRecord back;
  ASSERT_EQ(actions->QueryAction(id, &back), 1);
  EXPECT_EQ(back.param1, a.param1);
  // A text that was never set reads back as empty, not as a failure to unseal.
  EXPECT_EQ(back.param2, CStringW(L""));
  EXPECT_EQ(back.param5, a.param5);
  EXPECT_EQ(back.createTime, a.createTime);
  const std::string db = Jvt::MainDBPath();
  for (const std::string& file : {db, db + "-wal"}) {
    const std::string bytes = file_bytes(file);
    for (const char* secret : {"m33t-ACTION-SECRET", "token-ACTION-XYZZY"})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << file;
  }
  // Another program changes a byte of the sealed text: the action is no longer handed out.
  const std::string changed = out_path("action_changed.txt");
  // The statement replaces all of p1 with 24 fixed bytes that no sealing produced. It runs in
  // another process, so the store gets no notice of the change.
  tqn::test::peer_t sqlite(JVT_SQLITE3,
                           {db, "UPDATE actions SET p1 = x'00112233445566778899aabbccddeeff0011223344556677' WHERE id = " +
                                    std::to_string(id) + ";"},
                           changed);
  ASSERT_TRUE(sqlite.wait_exit());
  // A row that fails to unseal answers 0, the same as a row that does not exist.
  EXPECT_EQ(actions->QueryAction(id, &back), 0);
  std::vector<Jvt::ClientActionRecord> all;
  // One damaged row does not fail the listing: the call still succeeds and leaves that row out.
  ASSERT_TRUE(actions->QueryAllActions(&all));
  for (const auto& r : all) EXPECT_NE(r.id, id);
  // Deleting goes by id and does not need the texts, so a damaged row can still be cleared away.
  EXPECT_TRUE(actions->DeleteAction(id));
}

TEST(JvtStore, QuotesAndSemicolonsAreData) {
  auto* props = Jvt::GetOrvaAppPropData();
  ASSERT_NE(props, nullptr);
  // Pasted into an SQL statement, the quote would end the string and the rest would run as
  // commands. Bound as a parameter, it is ordinary text.
  const wchar_t* key = L"k'; DROP TABLE props; --\"";
  const wchar_t* section = L"s'); DELETE FROM accounts; --";
  ASSERT_TRUE(props->SetStringValue(key, L"'v';", section, 0));
  CStringW v;
  ASSERT_EQ(props->GetStringValue(key, &v, section), 1);
  EXPECT_EQ(v.str(), L"'v';");
  // "k" is the key up to its quote; finding a value here would mean the key had been cut there.
  EXPECT_EQ(props->GetStringValue(L"k", &v, section), 0);
  // An empty write removes the entry.
  ASSERT_TRUE(props->SetStringValue(key, L"", section, 0));
  EXPECT_FALSE(props->KeyExists(key, section));
  // Entries of a section in key order; numbers.
  ASSERT_TRUE(props->SetInt64Value(L"b", INT64_MIN, L"order"));
  ASSERT_TRUE(props->SetBoolValue(L"a", true, L"order"));
  ASSERT_TRUE(props->AddKey(L"c", L"order"));
  std::vector<std::pair<CStringW, CStringW>> entries;
  // Written in the order b, a, c and returned as a, b, c. The key added without a value counts as
  // an entry too.
  ASSERT_TRUE(props->GetSectionValues(L"order", &entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first.str(), L"a");
  EXPECT_EQ(entries[1].first.str(), L"b");
  EXPECT_EQ(entries[2].first.str(), L"c");
  int64_t n = 0;
  ASSERT_EQ(props->GetInt64Value(L"b", &n, L"order"), 1);
  EXPECT_EQ(n, INT64_MIN);
  int32_t i = 0;
  // The low 32 bits of INT64_MIN are all zero, so a truncating read would look like a valid 0;
  // only the return value tells the two apart.
  EXPECT_EQ(props->GetIntValue(L"b", &i, L"order"), 0);  // out of 32-bit range
  // Launch keys have their own key space.
  ASSERT_TRUE(props->SetLaunchValue(L"a", L"launch"));
  ASSERT_EQ(props->GetLaunchValue(L"a", &v), 1);
  EXPECT_EQ(v.str(), L"launch");
  bool b = false;
  // The launch value "a" written above has not replaced the "a" of this section.
  ASSERT_EQ(props->GetBoolValue(L"a", &b, L"order"), 1);
  EXPECT_TRUE(b);
}

// An empty email stands for the most recently saved account of the given type, both when making
// one active and when removing one. This test walks through that rule, then the cases where no
// account is left or active.
TEST(JvtStore, EmptyKeyRules) {
  auto* accounts = Jvt::GetOrvaAccountManager();
  ASSERT_NE(accounts, nullptr);
  // Clears what an earlier run may have left, as the counts below must be exact.
  ASSERT_TRUE(accounts->RemoveAccountsOfType(96));
  for (const wchar_t* e : {L"a@x.invalid", L"b@x.invalid", L"c@x.invalid"})
    ASSERT_TRUE(accounts->SaveAccount(account(96, e, "p"), 0));
  std::vector<UserAccountRecord> list;
  ASSERT_TRUE(accounts->ListAccounts(96, &list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].email.str(), L"c@x.invalid");  // most recently saved first
  ASSERT_TRUE(accounts->SetActiveAccount(96, L""));
  UserAccountRecord active;
  ASSERT_EQ(accounts->ReadActiveAccount(&active), 1);
  EXPECT_EQ(active.email.str(), L"c@x.invalid");
  // A save of an existing account makes it the most recent.
  ASSERT_TRUE(accounts->SaveAccount(account(96, L"a@x.invalid", "p2"), 0));
  ASSERT_TRUE(accounts->SetActiveAccount(96, L""));
  ASSERT_EQ(accounts->ReadActiveAccount(&active), 1);
  EXPECT_EQ(active.email.str(), L"a@x.invalid");
  // One removal per listed account empties the type.
  for (size_t k = 0; k < list.size(); ++k) EXPECT_TRUE(accounts->RemoveAccount(96, L""));
  // The list still holds three records here, so the call has to replace its contents rather than
  // add to them.
  ASSERT_TRUE(accounts->ListAccounts(96, &list));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(accounts->RemoveAccount(96, L""));
  // Removing the active account leaves none active; the store does not fall back to another
  // account, whatever types other tests have saved.
  EXPECT_EQ(accounts->ReadActiveAccount(&active), 0);
  // 102 makes none active.
  ASSERT_TRUE(accounts->SaveAccount(account(100, L"d@x.invalid", "p"), 1));
  ASSERT_EQ(accounts->ReadActiveAccount(&active), 1);
  ASSERT_TRUE(accounts->SetActiveAccount(102, L""));
  EXPECT_EQ(accounts->ReadActiveAccount(&active), 0);
  // GetSNSID by login type.
  CStringW key(L"keep");
  UserAccountRecord none;
  EXPECT_FALSE(none.GetSNSID(&key));
  // A failed GetSNSID leaves the caller's text as it was.
  EXPECT_EQ(key.str(), L"keep");
}

TEST(JvtStore, BlocksNestAndActionIdsSurviveRestarts) {
  auto* props = Jvt::GetOrvaAppPropData();
  auto* actions = Jvt::GetOrvaClientActionData();
  ASSERT_TRUE(props && actions);
  {
    Jvt::COrvaMainDBTransactionBlock outer(0);
    props->SetStringValue(L"outer", L"1", L"nest", 0);
    {
      Jvt::COrvaMainDBTransactionBlock inner(0);
      props->SetStringValue(L"inner", L"1", L"nest", 0);
    }
    // The inner block has ended but the outer has not: the write is visible on this connection,
    // whether or not it is committed yet.
    EXPECT_TRUE(props->KeyExists(L"inner", L"nest"));
  }
  // After closing, the next call opens the store again through the same pointers. Only committed
  // data can be found then, so both writes must have been kept when the outer block ended.
  outside::jvt::testing::close_main_store();
  EXPECT_TRUE(props->KeyExists(L"outer", L"nest"));
  EXPECT_TRUE(props->KeyExists(L"inner", L"nest"));
  Jvt::ClientActionRecord a;
  a.type = 1;
  const int32_t first = actions->AddAction(a);
  // The newest action is deleted and the store reopened before the next one is added. Numbering
  // from the highest id present would hand out the same id again, and a holder of the old id would
  // reach the wrong action.
  ASSERT_TRUE(actions->DeleteAction(first));
  outside::jvt::testing::close_main_store();
  const int32_t second = actions->AddAction(a);
  EXPECT_GT(second, first);  // ids are never reused
  Jvt::ClientActionRecord back;
  EXPECT_EQ(actions->QueryAction(first, &back), 0);
  ASSERT_EQ(actions->QueryAction(second, &back), 1);
  EXPECT_EQ(back.type, 1);
  EXPECT_TRUE(actions->DeleteAllActions());
  std::vector<Jvt::ClientActionRecord> all;
  ASSERT_TRUE(actions->QueryAllActions(&all));
  EXPECT_TRUE(all.empty());
  // Lets callers be tested for the case where the store is unavailable. It has to be switched off
  // again, or every later test would get null getters.
  outside::jvt::testing::set_null_getters(true);
  EXPECT_EQ(Jvt::GetOrvaAppPropData(), nullptr);
  outside::jvt::testing::set_null_getters(false);
}

}  // namespace
