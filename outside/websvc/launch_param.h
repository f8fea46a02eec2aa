// Launch parameters (ILaunchConfParam): the launch type, typed values by name and the record
// store, with their byte form (docs/websvc.md) carried as base64.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "outside/websvc/kv_webservice.h"

namespace outside::websvc {

class LaunchConfParam final : public KV_webservice::ILaunchConfParam {
 public:
  // The byte form's version: 1 without a meeting item, 2 with one after the record items.
  static constexpr uint16_t kVersion = 1;
  static constexpr uint16_t kVersionWithItem = 2;

  LaunchConfParam() = default;
  ~LaunchConfParam() override { SetMeetingItem(nullptr); }
  LaunchConfParam(const LaunchConfParam&) = delete;
  LaunchConfParam& operator=(const LaunchConfParam&) = delete;

  void Release() override { delete this; }
  int GetLaunchType() const override { return launch_type_; }
  void SetLaunchType(int type) override { launch_type_ = type; }
  void SetInt(const char* name, int64_t value) override;
  void SetText(const char* name, const Jvt::CStringW& value) override;
  int64_t GetInt(const char* name, int64_t fallback) const override;
  Jvt::CStringW GetText(const char* name) const override;
  void SetRecordItem(const Jvt::CStringW& key, const Jvt::CStringW& value,
                     const Jvt::CStringW& section) override;
  int GetRecordItem(const Jvt::CStringW& key, Jvt::CStringW* value,
                    const Jvt::CStringW& section) const override;
  int SaveToBase64(Jvt::CStringA* out) const override;
  int LoadFromBase64(const Jvt::CStringA& text) override;
  KV_webservice::IMeetingItem* GetMeetingItem() const override { return item_; }
  KV_webservice::IMeetingItem* TakeMeetingItem() override {
    KV_webservice::IMeetingItem* item = item_;
    item_ = nullptr;
    return item;
  }
  void SetMeetingItem(KV_webservice::IMeetingItem* item) override {
    if (item_ != nullptr && item_ != item) item_->Release();
    item_ = item;
  }

  // Everything the parameters hold, for programs that print them.
  const std::map<std::string, int64_t>& Ints() const { return ints_; }
  const std::map<std::string, std::wstring>& Texts() const { return texts_; }
  // (section, key) -> value.
  const std::map<std::pair<std::wstring, std::wstring>, std::wstring>& Records() const {
    return records_;
  }

  // The byte form itself.
  std::vector<uint8_t> Save() const;
  bool Load(const uint8_t* data, size_t size);

 private:
  using wkey = std::wstring;
  int launch_type_ = 0;
  std::map<std::string, int64_t> ints_;
  std::map<std::string, std::wstring> texts_;
  std::map<std::pair<wkey, wkey>, std::wstring> records_;  // (section, key) -> value
  KV_webservice::IMeetingItem* item_ = nullptr;
};

}  // namespace outside::websvc
