#include "kestrinptappmodule/accounts/LoginType.h"

#include "outside/jvt/account_record.h"

int LoginTypeFromString(const Jvt::CStringW& text) {
  if (text == L"0") return 0;
  if (text == L"1" || text == L"2") return 2;
  for (int t : {97, 98, 99, 100, 101}) {
    if (text == Jvt::IntToStringW(t)) return t;
  }
  return Jvt::SNS_NONE;
}

bool IsTokenFresh(Jvt::Time tokenTime, int32_t lifetimeSeconds, Jvt::Time now) {
  const int64_t t = tokenTime.ToInternalValue();
  if (t == 0 || lifetimeSeconds == 0) return false;
  if (now.ToInternalValue() < t) return false;
  int64_t n = lifetimeSeconds;
  if (n > 30) n -= 30;
  const int64_t elapsed = (now.ToInternalValue() - t) / 1000000;
  return elapsed < n;
}
