// A crash reporter for the tests: it records the property it was given last.
#include <string>

namespace {
std::wstring g_last[3];
}  // namespace

extern "C" __attribute__((visibility("default"))) int crAddPropertyW(const wchar_t* name,
                                                                    const wchar_t* value,
                                                                    int flag) {
  g_last[0] = name != nullptr ? name : L"";
  g_last[1] = value != nullptr ? value : L"";
  g_last[2] = std::to_wstring(flag);
  return 12;
}

extern "C" __attribute__((visibility("default"))) const wchar_t* qcrash_test_last(int i) {
  return i >= 0 && i < 3 ? g_last[i].c_str() : L"";
}
