#include "skylent/app/windows/sk_resource.h"

#include "platform/text/text.h"

std::string sk_cut_utf8(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  // Step back over continuation bytes to the start of the character the cut falls in.
  size_t start = end;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
  if ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) return text.substr(0, end);  // not UTF-8 here
  return text.substr(0, start);
}

sk_resource& sk_resource::instance() {
  static sk_resource* r = new sk_resource;  // read by windows of other threads until the end
  return *r;
}

void sk_resource::set_passcode(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> g(lock_);
  passcode_ = sk_cut_utf8(text, kPasscodeChars - 1);
}

void sk_resource::set_wifi_name(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> g(lock_);
  wifi_name_ = sk_cut_utf8(text, kWifiChars - 1);
}

void sk_resource::set_service_name(const wchar_t* text) {
  if (!text) return;
  std::wstring s(text);
  if (s.size() > kServiceChars - 1) s.resize(kServiceChars - 1);
  std::lock_guard<std::mutex> g(lock_);
  service_name_ = std::move(s);
}

std::string sk_resource::passcode() {
  std::lock_guard<std::mutex> g(lock_);
  return passcode_;
}

std::string sk_resource::wifi_name() {
  std::lock_guard<std::mutex> g(lock_);
  return wifi_name_;
}

std::wstring sk_resource::wifi_name_wide() { return plat::text::utf8_to_wide(wifi_name()); }

std::wstring sk_resource::service_name() {
  std::lock_guard<std::mutex> g(lock_);
  return service_name_;
}

void sk_resource::reset_for_testing() {
  std::lock_guard<std::mutex> g(lock_);
  passcode_.clear();
  wifi_name_.clear();
  service_name_.clear();
}
