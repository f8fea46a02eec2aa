// Meeting items: the fields Parlane sets and reads, extended information as compact JSON, and
// a versioned byte form (docs/websvc.md).
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "outside/websvc/kv_webservice.h"

namespace outside::websvc {

class MeetingItem final : public KV_webservice::IMeetingItem {
 public:
  // Version 2 added everything after the extended information; version 1 is still read.
  static constexpr uint16_t kVersion = 2;
  MeetingItem() = default;
  ~MeetingItem() override = default;

  void Release() override { delete this; }
  // How many items exist in the process: tests check that each item handed around is
  // released exactly once.
  static int LiveCountForTesting() { return LiveCount::count.load(); }
  void SetTopic(const Jvt::CStringW& v) override { topic_ = v; }
  void SetMeetingID(const Jvt::CStringW& id) override { id_ = id; }
  void SetMeetingNumber(int64_t number) override { number_ = number; }
  void SetOriginalMeetingNumber(int64_t v) override { original_number_ = v; }
  void SetScheduleFor(const Jvt::CStringW& v) override { schedule_for_ = v; }
  void SetPassword(const Jvt::CStringW& password) override { password_ = password; }
  void SetDuration(int32_t v) override { duration_ = v; }
  void SetStartTime(int64_t v) override { start_time_ = v; }
  void SetMeetingOption(int64_t option) override { option_ = option; }
  void SetInviterInfo(const Jvt::CStringW& info) override { inviter_ = info; }
  Jvt::CStringW GetTopic() const override { return topic_; }
  Jvt::CStringW GetMeetingID() const override { return id_; }
  int64_t GetMeetingNumber() const override { return number_; }
  int64_t GetOriginalMeetingNumber() const override { return original_number_; }
  Jvt::CStringW GetMeetingNumberText() const override;
  Jvt::CStringW GetHostId() const override { return host_id_; }
  Jvt::CStringW GetTimeZoneText() const override { return time_zone_; }
  int32_t GetDuration() const override { return duration_; }
  const int64_t* GetStartTime() const override { return &start_time_; }
  int64_t GetMeetingOption() const override { return option_; }
  void SetMeetingType(int32_t v) override { meeting_type_ = v; }
  int32_t GetMeetingType() const override { return meeting_type_; }
  void SetHasPassword(int32_t v) override { has_password_ = v; }
  Jvt::CStringW GetGoogleCalendarURL() const override { return google_url_; }
  const KV_webservice::MeetingJoinInfo* GetJoinInfo() const override { return &join_; }
  void SetJoinBeforeHost(int32_t v) override { join_before_host_ = v; }
  int32_t IsJoinBeforeHost() const override { return join_before_host_; }
  int32_t GetOrderingFlag() const override { return ordering_flag_; }
  int32_t IsPersonalMeeting() const override { return personal_; }
  void SetShareOnly(int64_t value) override { share_only_ = value; }
  void SetHostVideoOff(int32_t v) override { host_video_off_ = v; }
  int32_t IsHostVideoOff() const override { return host_video_off_; }
  void SetParticipantsVideoOff(int32_t v) override { participants_video_off_ = v; }
  int32_t IsParticipantsVideoOff() const override { return participants_video_off_; }
  void SetComputerAudioOff(int32_t v) override { computer_audio_off_ = v; }
  int32_t IsComputerAudioOff() const override { return computer_audio_off_; }
  void SetTelephoneAudioOff(int32_t v) override { telephone_audio_off_ = v; }
  int32_t IsTelephoneAudioOff() const override { return telephone_audio_off_; }
  void SetThirdPartyAudio(int32_t v) override { third_party_audio_ = v; }
  int32_t IsThirdPartyAudio() const override { return third_party_audio_; }
  void SetOnlySignedInUsers(int32_t v) override { only_signed_in_ = v; }
  void SetAudioOnly(int64_t value) override { audio_only_ = value; }
  void SetUsePMI(int32_t v) override { use_pmi_ = v; }
  int32_t IsUsePMI() const override { return use_pmi_; }
  Jvt::CStringW GetThirdPartyAudioInfo() const override { return third_party_info_; }
  void SetThirdPartyAudioInfo(const Jvt::CStringW& v) override { third_party_info_ = v; }
  void SetMeetingOption2(int64_t value) override { option2_ = value; }
  void SetUserName(const Jvt::CStringW& name) override { user_name_ = name; }
  Jvt::CStringW GetUserName() const override { return user_name_; }
  // Not part of the byte form: only the launch in this process reads it.
  const Jvt::CStringW& user_name() const { return user_name_; }
  Jvt::CStringA GetExtendedInfo() const override;
  void SetExtendedInfo(const Jvt::CStringA& key, const Jvt::CStringA& value) override;
  int SaveToBytes(std::string* out) const override;
  Jvt::CStringW GetPassword() const override { return password_; }
  Jvt::CStringW GetInviterInfo() const override { return inviter_; }
  int64_t GetShareOnly() const override { return share_only_; }
  int64_t GetAudioOnly() const override { return audio_only_; }
  int64_t GetMeetingOption2() const override { return option2_; }
  void SetMeetingIdentityOption(int64_t option) override { identity_option_ = option; }
  int64_t GetMeetingIdentityOption() const override { return identity_option_; }
  void SetFeedbackURL(const Jvt::CStringW& url) override { feedback_url_ = url; }
  Jvt::CStringW GetFeedbackURL() const override { return feedback_url_; }
  int32_t HasFeedbackURL() const override { return feedback_url_.IsEmpty() ? 0 : 1; }
  void SetLeaveNumberExcluded(int32_t v) override { leave_number_excluded_ = v; }
  int32_t IsLeaveNumberExcluded() const override { return leave_number_excluded_; }
  void SetRestrictJoinDomains(const Jvt::CStringW& v) override { restrict_domains_ = v; }
  void SetAlternateHosts(const std::vector<KV_webservice::MeetingAlternateHost>& v) override {
    alternate_hosts_ = v;
  }
  void SetTrackingFields(const std::vector<KV_webservice::MeetingTrackingField>& v) override {
    tracking_ = v;
  }
  void SetAutoRecordingMeetingLevel(int32_t v) override { auto_rec_level_ = v; }
  void SetAutoRecordingLocal(int32_t v) override { auto_rec_local_ = v; }
  void SetAutoRecordingCloud(int32_t v) override { auto_rec_cloud_ = v; }
  void SetMuteOnEntry(int32_t v) override { mute_on_entry_ = v; }
  void SetEnableMeetingToPublicEvent(int32_t v) override { public_event_ = v; }
  void SetEnableAudioWatermark(int32_t v) override { audio_watermark_ = v; }
  void SetHasAlternateHosts(int32_t v) override { has_alternate_hosts_ = v; }
  void SetAvailableDialinCountry(const KV_webservice::MeetingDialinCountry& v) override {
    dialin_ = v;
  }
  void SetSource(const Jvt::CStringW& v) override { source_ = v; }
  void SetTspAudioOption(const Jvt::CStringW& v) override { tsp_ = v; }
  void SetLanguage(const Jvt::CStringW& v) override { language_ = v; }
  void SetKeptValue(int32_t v) override { kept_ = v; }
  int32_t GetKeptValue() const override { return kept_; }
  Jvt::CStringW GetScheduleFor() const override { return schedule_for_; }
  int32_t HasPassword() const override { return has_password_; }
  int32_t IsOnlySignedInUsers() const override { return only_signed_in_; }
  Jvt::CStringW GetRestrictJoinDomains() const override { return restrict_domains_; }
  std::vector<KV_webservice::MeetingAlternateHost> GetAlternateHosts() const override {
    return alternate_hosts_;
  }
  std::vector<KV_webservice::MeetingTrackingField> GetTrackingFields() const override {
    return tracking_;
  }
  int32_t IsAutoRecordingMeetingLevel() const override { return auto_rec_level_; }
  int32_t IsAutoRecordingLocal() const override { return auto_rec_local_; }
  int32_t IsAutoRecordingCloud() const override { return auto_rec_cloud_; }
  int32_t IsMuteOnEntry() const override { return mute_on_entry_; }
  int32_t IsEnableMeetingToPublicEvent() const override { return public_event_; }
  int32_t IsEnableAudioWatermark() const override { return audio_watermark_; }
  int32_t HasAlternateHosts() const override { return has_alternate_hosts_; }
  KV_webservice::MeetingDialinCountry GetAvailableDialinCountry() const override { return dialin_; }
  Jvt::CStringW GetSource() const override { return source_; }
  Jvt::CStringW GetTspAudioOption() const override { return tsp_; }
  Jvt::CStringW GetLanguage() const override { return language_; }
  void SetHostId(const Jvt::CStringW& v) override { host_id_ = v; }
  void SetTimeZoneText(const Jvt::CStringW& v) override { time_zone_ = v; }
  void SetGoogleCalendarURL(const Jvt::CStringW& v) override { google_url_ = v; }
  void SetJoinInfo(const KV_webservice::MeetingJoinInfo& v) override { join_ = v; }
  void SetOrderingFlag(int32_t v) override { ordering_flag_ = v; }
  void SetPersonalMeeting(int32_t v) override { personal_ = v; }
  void SetPersonalMeetingCopy(int32_t v) override { personal_copy_ = v; }
  int32_t IsPersonalMeetingCopy() const override { return personal_copy_; }
  void SetExtendedInfoText(const Jvt::CStringA& text) override;
  Jvt::CStringA GetExtendedInfoText() const override;
  Jvt::CStringW GetJoinURL() const override { return ServiceText(27); }
  int32_t GetCallInType() const override;
  Jvt::CStringW GetCallInNumber() const override { return ServiceText(39); }
  Jvt::CStringW GetWebPage1() const override { return ServiceText(51); }
  Jvt::CStringW GetWebPage2() const override { return ServiceText(53); }
  Jvt::CStringW GetCallInText() const override { return ServiceText(110); }
  Jvt::CStringW GetSecondCallInNumber() const override { return ServiceText(119); }
  Jvt::CStringW GetMeetingInfoText() const override { return ServiceText(122); }
  Jvt::CStringW GetTeleconferenceURL() const override { return ServiceText(123); }
  Jvt::CStringW GetMeetingText126() const override { return ServiceText(126); }
  void SetServiceText(int32_t place, const Jvt::CStringW& text) override;
  void SetServiceValue(int32_t place, int32_t value) override;
  void SetPanelistKey(const Jvt::CStringW& v) override { panelist_key_ = v; }
  void SetWebinarToken(const Jvt::CStringW& v) override { webinar_token_ = v; }
  void SetKeepVoip(const Jvt::CStringW& v) override { keep_voip_ = v; }
  void SetCurrentBrowser(const Jvt::CStringW& v) override { browser_ = v; }
  int32_t IsWebinar() const override { return ServiceValue(94); }
  int32_t IsWebinarAttendee() const override { return ServiceValue(116); }
  void SetAppLaunch(const KV_webservice::MeetingAppLaunch& v) override { app_launch_ = v; }
  KV_webservice::MeetingAppLaunch GetAppLaunch() const override { return app_launch_; }
  void SetLaunchSource(const KV_webservice::MeetingLaunchSource& v) override { launch_source_ = v; }
  KV_webservice::MeetingLaunchSource GetLaunchSource() const override { return launch_source_; }
  void SetCallees(const std::vector<KV_webservice::MeetingCallee>& v) override { callees_ = v; }
  std::vector<KV_webservice::MeetingCallee> GetCallees() const override { return callees_; }
  void SetRoomCallout(const KV_webservice::MeetingRoomCallout& v) override { room_callout_ = v; }
  KV_webservice::MeetingRoomCallout GetRoomCallout() const override { return room_callout_; }
  // The texts of the places above that have no getter of their own (tests read them).
  const Jvt::CStringW& PanelistKey() const { return panelist_key_; }
  const Jvt::CStringW& WebinarToken() const { return webinar_token_; }
  const Jvt::CStringW& KeepVoip() const { return keep_voip_; }
  const Jvt::CStringW& CurrentBrowser() const { return browser_; }
  const KV_webservice::MeetingLaunchSource& LaunchSource() const { return launch_source_; }

  // A new item from the byte form; null for malformed input.
  static MeetingItem* Decode(const uint8_t* data, size_t size);

 private:
  Jvt::CStringW ServiceText(int32_t place) const;
  int32_t ServiceValue(int32_t place) const;

  // The fields version 2 added, in their byte-form order, for a writer or a reader.
  template <class Io, class Self>
  static void Version2(Io& io, Self& m);

  Jvt::CStringW id_, password_, inviter_;
  int64_t number_ = 0, option_ = 0, share_only_ = 0, audio_only_ = 0, option2_ = 0;
  int64_t identity_option_ = 0;
  std::map<std::string, std::string> ext_;
  Jvt::CStringW user_name_;  // in memory only
  // The service's texts and values by place (in memory only).
  std::map<int32_t, Jvt::CStringW> service_texts_;
  std::map<int32_t, int32_t> service_values_;
  // Version 2.
  Jvt::CStringW topic_, schedule_for_, host_id_, time_zone_, google_url_, third_party_info_,
      restrict_domains_, source_, tsp_, language_;
  int64_t original_number_ = 0, start_time_ = 0;
  int32_t duration_ = 0, meeting_type_ = 0, has_password_ = 0, join_before_host_ = 0,
          ordering_flag_ = 0, personal_ = 0, host_video_off_ = 0, participants_video_off_ = 0,
          computer_audio_off_ = 0, telephone_audio_off_ = 0, third_party_audio_ = 0,
          only_signed_in_ = 0, use_pmi_ = 0, auto_rec_level_ = 0, auto_rec_local_ = 0,
          auto_rec_cloud_ = 0, mute_on_entry_ = 0, public_event_ = 0, audio_watermark_ = 0,
          has_alternate_hosts_ = 0, kept_ = 0;
  KV_webservice::MeetingJoinInfo join_;
  std::vector<KV_webservice::MeetingAlternateHost> alternate_hosts_;
  std::vector<KV_webservice::MeetingTrackingField> tracking_;
  KV_webservice::MeetingDialinCountry dialin_;
  // In memory only: the copy mark, and a whole extended-information text that is not a JSON
  // object of texts (kept as set; the byte form carries the entries).
  int32_t personal_copy_ = 0;
  bool ext_text_set_ = false;
  std::string ext_text_;
  // In memory only: what a web join or start fills.
  Jvt::CStringW panelist_key_, webinar_token_, keep_voip_, browser_;
  // In memory only: what the meeting's end and leave read.
  Jvt::CStringW feedback_url_;
  int32_t leave_number_excluded_ = 0;
  KV_webservice::MeetingAppLaunch app_launch_;
  KV_webservice::MeetingLaunchSource launch_source_;
  std::vector<KV_webservice::MeetingCallee> callees_;  // in memory only
  KV_webservice::MeetingRoomCallout room_callout_;  // in memory only
  // Counts the items alive (copies included).
  struct LiveCount {
    LiveCount() { ++count; }
    LiveCount(const LiveCount&) { ++count; }
    LiveCount& operator=(const LiveCount&) { return *this; }
    ~LiveCount() { --count; }
    static inline std::atomic<int> count{0};
  };
  LiveCount live_;
};

}  // namespace outside::websvc
