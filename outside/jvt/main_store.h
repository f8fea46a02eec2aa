// The main store: one SQLite database "jvtmain.db" in the library's data folder (owner-only,
// WAL), shared by several processes, behind the stores below. Every statement is prepared with
// bound values: keys and texts are data, never SQL. Operations are numbered by their place in
// the interface (comments "N:").
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "outside/jvt/account_record.h"
#include "outside/jvt/jvt_string.h"

namespace Jvt {

// --- property store ---
class IOrvaAppPropData {
 public:
  // 0: the section's entries in key order.
  virtual bool GetSectionValues(const wchar_t* section,
                                std::vector<std::pair<CStringW, CStringW>>* out) = 0;
  // 1: writes a text (flags reserved, 0); an empty value removes the entry.
  virtual bool SetStringValue(const wchar_t* key, const wchar_t* value, const wchar_t* section,
                              int flags) = 0;
  // 2: reads a text; 1 when read.
  virtual int GetStringValue(const wchar_t* key, CStringW* value, const wchar_t* section) = 0;
  // 3: reads a 32-bit number; 1 when read (and a number).
  virtual int GetIntValue(const wchar_t* key, int32_t* value, const wchar_t* section) = 0;
  // 4-7: write a 32-bit number, a boolean, a 64-bit number; remove an entry.
  virtual bool SetIntValue(const wchar_t* key, int32_t value, const wchar_t* section) = 0;
  virtual bool SetBoolValue(const wchar_t* key, bool value, const wchar_t* section) = 0;
  virtual bool SetInt64Value(const wchar_t* key, int64_t value, const wchar_t* section) = 0;
  virtual bool RemoveValue(const wchar_t* key, const wchar_t* section) = 0;
  // 8, 9: read a boolean, a 64-bit number; 1 when read.
  virtual int GetBoolValue(const wchar_t* key, bool* value, const wchar_t* section) = 0;
  virtual int GetInt64Value(const wchar_t* key, int64_t* value, const wchar_t* section) = 0;
  // 10, 11: launch keys, in a key space of their own (no section).
  virtual bool SetLaunchValue(const wchar_t* key, const wchar_t* value) = 0;
  virtual int GetLaunchValue(const wchar_t* key, CStringW* value) = 0;
  // 12: whether the key exists; 13: adds the key (empty value) unless it exists.
  virtual bool KeyExists(const wchar_t* key, const wchar_t* section) = 0;
  virtual bool AddKey(const wchar_t* key, const wchar_t* section) = 0;

 protected:
  ~IOrvaAppPropData() = default;
};

// --- account store ---
class IOrvaAccountManager {
 public:
  // 0: makes sure a save of this type creates an account (nothing to do in this store).
  virtual bool PrepareAccount(int32_t login_type) = 0;
  // 1: the account of a login type and key (e-mail); 1 when found.
  virtual int ReadAccount(int32_t login_type, const wchar_t* key, UserAccountRecord* out) = 0;
  // 2: the type's accounts, most recently saved first; true when the list was produced.
  virtual bool ListAccounts(int32_t login_type, std::vector<UserAccountRecord>* out) = 0;
  // 3: makes the account of that type and key active (an empty key: the type's most recently
  // saved account); 102 makes none active.
  virtual bool SetActiveAccount(int32_t login_type, const wchar_t* key) = 0;
  // 4: removes the account of that type and key (an empty key: the most recently saved one).
  virtual bool RemoveAccount(int32_t login_type, const wchar_t* key) = 0;
  // 5: saves the record under its type and key; flag 1 also makes it active.
  virtual bool SaveAccount(const UserAccountRecord& record, int flag) = 0;
  // 6: removes every account of the type.
  virtual bool RemoveAccountsOfType(int32_t login_type) = 0;
  // 7: the active account; 1 when one is active.
  virtual int ReadActiveAccount(UserAccountRecord* out) = 0;
  // 8: the same, read straight from the data level.
  virtual int ReadActiveAccountFromData(UserAccountRecord* out) = 0;

 protected:
  ~IOrvaAccountManager() = default;
};

// --- client action store ---
struct ClientActionRecord {
  int32_t type = 0;
  int32_t reserved = -1;
  CStringW param1, param2, param3, param4, param5;
  int64_t createTime = 0;  // seconds since 1970
  int32_t id = -1;         // set by the store
};

class IOrvaClientActionData {
 public:
  // 0: stores the action; its id (survives restarts), -1 on failure.
  virtual int32_t AddAction(const ClientActionRecord& action) = 0;
  // 1: 1 when found.
  virtual int QueryAction(int32_t id, ClientActionRecord* out) = 0;
  // 2, 3, 4
  virtual bool DeleteAction(int32_t id) = 0;
  virtual bool QueryAllActions(std::vector<ClientActionRecord>* out) = 0;
  virtual bool DeleteAllActions() = 0;

 protected:
  ~IOrvaClientActionData() = default;
};

// One main-database transaction for the object's lifetime. Blocks nest (savepoints); the
// outermost commits when it ends. The argument is reserved (0). Blocks are per thread.
class COrvaMainDBTransactionBlock {
 public:
  explicit COrvaMainDBTransactionBlock(int reserved = 0);
  ~COrvaMainDBTransactionBlock();
  COrvaMainDBTransactionBlock(const COrvaMainDBTransactionBlock&) = delete;
  COrvaMainDBTransactionBlock& operator=(const COrvaMainDBTransactionBlock&) = delete;
  // Ends the block now (as the destructor would); a second call does nothing.
  void End();

 private:
  bool open_ = false;
};

// Null when the database cannot be opened (the caller skips the step).
IOrvaAppPropData* GetOrvaAppPropData();
IOrvaAccountManager* GetOrvaAccountManager();
IOrvaClientActionData* GetOrvaClientActionData();

// The database file.
std::string MainDBPath();

}  // namespace Jvt
