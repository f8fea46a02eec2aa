// The account-information answer of the web-service module: the account's identity, type and
// whether it can be upgraded. The operations keep their places in the module's table (in the
// comments); `AccountInfo` is the plain object the module fills from an answer.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {

class IAccountInfo {
 public:
  virtual ~IAccountInfo() = default;
  virtual Jvt::CStringW GetUserId() const = 0;     // 2
  virtual Jvt::CStringW GetAccountId() const = 0;  // 14
  virtual int32_t GetUserType() const = 0;         // 16
  virtual int32_t GetAccountType() const = 0;      // 17: the int stored after the user type
  virtual int32_t GetCanUpgrade() const = 0;       // 18
};

class AccountInfo final : public IAccountInfo {
 public:
  Jvt::CStringW userId, accountId;
  int32_t userType = 0, accountType = 0, canUpgrade = 1;

  Jvt::CStringW GetUserId() const override { return userId; }
  Jvt::CStringW GetAccountId() const override { return accountId; }
  int32_t GetUserType() const override { return userType; }
  int32_t GetAccountType() const override { return accountType; }
  int32_t GetCanUpgrade() const override { return canUpgrade; }
};

}  // namespace KV_webservice
