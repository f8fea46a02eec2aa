// The module's data objects besides meeting items and launch parameters: invitation items and
// the usage-metrics data object with its items.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/script.h"

namespace outside::websvc {

// The action's fields; the invitation text, the raw body, the meeting number, the schedule
// option, the type code and the phone-call mark are also what the readers of an instant message
// fill. Reading a message is scripted: the rule "DecodeInvitation" refused, or one without
// text, reads nothing; else its text holds "name=value" lines: kind, text, body, number, option,
// type, phone, usable (the mark CheckMessage gives, 1 when not named) and extra1 to extra3.
class InvitationItem final : public KV_webservice::IInvitationItem {
 public:
  explicit InvitationItem(Script* script = nullptr) : script_(script) {}
  void Release() override { delete this; }
  int32_t DecodeMessage(const Jvt::CStringW& message, const Jvt::CStringW& text) override;
  void CheckMessage(const Jvt::CStringW& text, int32_t* flag) override;
  Jvt::CStringW GetExtraText(int32_t n) const override {
    return n >= 1 && n <= 3 ? extra_[static_cast<size_t>(n - 1)] : Jvt::CStringW();
  }
  void SetSender(const Jvt::CStringW& v) override { sender_ = v; }
  void SetMeetingNumber(int64_t v) override { number_ = v; }
  void SetTypeCode(int32_t v) override { type_ = v; }
  void SetInvitationText(const Jvt::CStringW& v) override { text_ = v; }
  void SetRawBody(const Jvt::CStringW& v) override { body_ = v; }
  void SetKind(int32_t v) override { kind_ = v; }
  void SetScheduleOption(int64_t v) override { option_ = v; }
  void SetIsPhoneCall(int32_t v) override { phone_ = v; }
  Jvt::CStringW GetSender() const override { return sender_; }
  int64_t GetMeetingNumber() const override { return number_; }
  int32_t GetTypeCode() const override { return type_; }
  Jvt::CStringW GetInvitationText() const override { return text_; }
  Jvt::CStringW GetRawBody() const override { return body_; }
  int32_t GetKind() const override { return kind_; }
  int64_t GetScheduleOption() const override { return option_; }
  int32_t IsPhoneCall() const override { return phone_; }

 private:
  Script* script_;
  Jvt::CStringW sender_, text_, body_;
  std::array<Jvt::CStringW, 3> extra_;
  int64_t number_ = 0, option_ = 0;
  int32_t type_ = 0, kind_ = 0, phone_ = 0, usable_ = 0;
};

class MetricsItem final : public KV_webservice::IMetricsItem {
 public:
  void Release() override { delete this; }
  void SetImSent(int64_t v) override { c_[0] = v; }
  void SetImRcvd(int64_t v) override { c_[1] = v; }
  void SetGroupImSent(int64_t v) override { c_[2] = v; }
  void SetGroupImRcvd(int64_t v) override { c_[3] = v; }
  void SetE2eImSent(int64_t v) override { c_[4] = v; }
  void SetE2eImRcvd(int64_t v) override { c_[5] = v; }
  void SetFileSent(int64_t v) override { c_[6] = v; }
  void SetFileRcvd(int64_t v) override { c_[7] = v; }
  void SetImgSent(int64_t v) override { c_[8] = v; }
  void SetImgRcvd(int64_t v) override { c_[9] = v; }
  void SetEmojiSent(int64_t v) override { c_[10] = v; }
  void SetEmojiRcvd(int64_t v) override { c_[11] = v; }
  void SetVideoSent(int64_t v) override { c_[12] = v; }
  void SetVideoRcvd(int64_t v) override { c_[13] = v; }
  void SetVoiceSent(int64_t v) override { c_[14] = v; }
  void SetVoiceRcvd(int64_t v) override { c_[15] = v; }
  void SetLogin(int64_t v) override { c_[16] = v; }
  void SetLogout(int64_t v) override { c_[17] = v; }
  void SetCallSent(int64_t v) override { c_[18] = v; }
  void SetCallRcvd(int64_t v) override { c_[19] = v; }
  void SetJid(const Jvt::CStringW& v) override { jid_ = v; }
  void SetStartTime(int64_t v) override { start_ = v; }
  void SetEndTime(int64_t v) override { end_ = v; }
  void SetOsName(const Jvt::CStringW& v) override { os_ = v; }
  int64_t GetCounter(int32_t n) const override {
    return n >= 1 && n <= static_cast<int32_t>(c_.size()) ? c_[static_cast<size_t>(n - 1)] : 0;
  }
  Jvt::CStringW GetJid() const override { return jid_; }
  int64_t GetStartTime() const override { return start_; }
  int64_t GetEndTime() const override { return end_; }
  Jvt::CStringW GetOsName() const override { return os_; }

 private:
  std::array<int64_t, 20> c_{};
  Jvt::CStringW jid_, os_;
  int64_t start_ = 0, end_ = 0;
};

class MetricsData final : public KV_webservice::IMetricsData {
 public:
  MetricsData() = default;
  ~MetricsData() override {
    for (auto* item : items_) item->Release();
  }
  int64_t GetItemCount() const override { return static_cast<int64_t>(items_.size()); }
  KV_webservice::IMetricsItem* GetItemAt(int64_t index) override {
    return index >= 0 && index < GetItemCount() ? items_[static_cast<size_t>(index)] : nullptr;
  }
  int AppendItem(KV_webservice::IMetricsItem* item) override {
    if (item == nullptr) return 0;
    items_.push_back(item);
    return 1;
  }

 private:
  std::vector<KV_webservice::IMetricsItem*> items_;
};

}  // namespace outside::websvc
