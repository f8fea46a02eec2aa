// Meeting items: the fields Parlane sets and reads, extended information as compact JSON, and
// a versioned byte form (docs/websvc.md).
#pragma once

#include <map>
#include <string>

#include "outside/websvc/kv_webservice.h"

namespace outside::websvc {

class MeetingItem final : public KV_webservice::IMeetingItem {
 public:
  static constexpr uint16_t kVersion = 1;
  MeetingItem() = default;
  ~MeetingItem() override = default;

  void Release() override { delete this; }
  void SetMeetingID(const Jvt::CStringW& id) override { id_ = id; }
  void SetMeetingNumber(int64_t number) override { number_ = number; }
  void SetPassword(const Jvt::CStringW& password) override { password_ = password; }
  void SetMeetingOption(int64_t option) override { option_ = option; }
  void SetInviterInfo(const Jvt::CStringW& info) override { inviter_ = info; }
  Jvt::CStringW GetMeetingID() const override { return id_; }
  int64_t GetMeetingNumber() const override { return number_; }
  int64_t GetMeetingOption() const override { return option_; }
  void SetShareOnly(int64_t value) override { share_only_ = value; }
  void SetAudioOnly(int64_t value) override { audio_only_ = value; }
  void SetMeetingOption2(int64_t value) override { option2_ = value; }
  Jvt::CStringA GetExtendedInfo() const override;
  void SetExtendedInfo(const Jvt::CStringA& key, const Jvt::CStringA& value) override;
  int SaveToBytes(std::string* out) const override;
  Jvt::CStringW GetPassword() const override { return password_; }
  Jvt::CStringW GetInviterInfo() const override { return inviter_; }
  int64_t GetShareOnly() const override { return share_only_; }
  int64_t GetAudioOnly() const override { return audio_only_; }
  int64_t GetMeetingOption2() const override { return option2_; }

  // A new item from the byte form; null for malformed input.
  static MeetingItem* Decode(const uint8_t* data, size_t size);

 private:
  Jvt::CStringW id_, password_, inviter_;
  int64_t number_ = 0, option_ = 0, share_only_ = 0, audio_only_ = 0, option2_ = 0;
  std::map<std::string, std::string> ext_;
};

}  // namespace outside::websvc
