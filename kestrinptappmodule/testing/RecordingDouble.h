// What the tests' recording doubles of the application object's managers share: each double
// records "Class::Operation" into the list its test factory was given (or nowhere) and answers
// the neutral value of its result, or what KVPTAppDoubleAnswersForTesting() holds for the few
// answers tests choose. A double starts nothing, so stopping, unhooking and removing it are
// always safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IMeetingItem;
}  // namespace KV_webservice

// The doubles' answers that tests choose.
struct KVPTAppDoubleAnswers {
  bool browserLoads = false;
  bool meetingHelper = true;
  bool callServiceMgr = true;
  bool localShareStarts = true;
  bool forceUpdateTakesCommandLine = false;  // "mcv" of a newer version
  bool newerVersion = false;
  std::vector<Jvt::CStringW> memlogUploads;  // ids the memory-log upload starts
  bool ipcWindowMade = true;
  Jvt::CStringW phoneJid;        // the address-book helper's phone JID
  int32_t xmppConnected = 0;     // the messenger's XMPP wrapper reports a connection
  int64_t lastUpdateCheckTime = 0;  // the update manager's last check (0: none)
  int32_t updateCheckMinutes = 0;   // the update manager's check interval
  int dataHelperIdleCalls = 0;      // counted by the data helper's idle step
  // The conference-instance manager: its answers to a start and a join (0 failed, with
  // confFailReason), its two join states, and each start or join it was handed, as text.
  int32_t confStartOk = 0;
  int32_t confJoinOk = 0;
  int32_t confFailReason = 0;
  int32_t confJoinStates[2] = {0, 0};
  int32_t confStopOk = 0;
  // The conference-instance manager's combined call state (0 idle, 1 connecting, 2 in meeting).
  int32_t confCallState = 0;
  std::vector<std::string> confRequests;
  // The people record of each start ("kind=.. emails=.. session=..").
  std::vector<std::string> confStartParams;
  // Invitations into the running meeting: the meeting text the manager answers, its
  // can-be-P2P answer and the questions it got ("meeting id|count"), the feedback documents
  // it was handed and its answer to them.
  Jvt::CStringW confMeetingText;
  int32_t confCanBeP2P = 0;
  std::vector<std::string> confCanBeP2PAsked;
  std::vector<std::string> confFeedback;
  int32_t confFeedbackOk = 1;
  // The notification manager's invitation sender: each invitation as text, and its answers in
  // call order ({result, error code}; {1, 0} once they run out).
  std::vector<std::string> invitationsSent;
  std::vector<std::pair<int32_t, int32_t>> invitationAnswers;
  // The forced-update helper starts the installer for a group call.
  bool forceUpdateLaunchesInstaller = false;
  // Set: a join's text also holds the item's options and password and the record's texts.
  int confJoinDetail = 0;
  // The running meeting process: ended, its call-out state and its shared records (key|section).
  int32_t confInstanceEnded = 0;
  int32_t confCallOutInProgress = 0;
  int32_t confCallOutStatus = 0;
  std::vector<std::pair<std::wstring, std::wstring>> confRecords;
  // The data helper's social roster: JID, display name, picture.
  struct RosterBuddy {
    Jvt::CStringW jid, name, picture;
  };
  std::vector<RosterBuddy> roster;
  // The data helper's boolean setting 26.
  bool dataSetting26 = false;
  // The data helper's own buddy.
  Jvt::CStringW myJid, myDisplayName;
  // The running meeting: its item (not owned), number, id, share state and call-in numbers.
  KV_webservice::IMeetingItem* confActiveItem = nullptr;
  uint64_t confActiveNumber = 0;
  Jvt::CStringW confActiveId;
  int32_t confSharing = 0;
  Jvt::CStringW confCallIn1, confCallIn2;
  // The P2P helper's result: its flag, state, three addresses and port.
  int32_t p2pResult = 0;
  int32_t p2pState = 0;
  Jvt::CStringW p2pAddresses[3];
  uint16_t p2pPort = 0;
  // The auto-update manager's state and marks.
  int32_t updateCheckState = 0;
  int32_t updateForcedMode = 0;
  int32_t updatePausedForMeeting = 0;
  int32_t updateInstallAfterMeeting = 0;
  int32_t updateHasUpgradeModule = 0;
  // The arguments of the calls tests inspect, as "Class::Operation a|b|c", in call order.
  std::vector<std::string> detail;
  // The forced-update helper takes a join the meeting process refused.
  bool forceUpdateTakesJoin = false;
  // The system texts (empty: not available).
  Jvt::CStringW osVersionText, mediaSystemInfo;
  // The account record of each meeting join ("type|user id|token|access key", "null" without
  // one) and each account information the conference manager took ("kind|access key").
  std::vector<std::string> confJoinAccounts;
  std::vector<std::string> confAccountInfo;
  // The local-share service's answer to a URL action's direct share (0 accepted); whether the
  // forced-update helper takes a URL action of a newer version.
  int32_t directShareResult = 0;
  bool forceUpdateTakesUrl = false;
  // The local-share service: its sharing run's status and room name, its answers to a present
  // to room, a sound switch (0 switched) and a meeting check; the room detection: whether it
  // claims a room-address answer, and its answer to a detection and to its stop.
  int32_t localShareStatus = 0;
  Jvt::CStringW localShareRoomName;
  int32_t localSharePresentResult = 0;
  int32_t localShareAudioResult = 0;
  int32_t localShareVerifyResult = 0;
  int32_t detectClaimsRoomAddr = 0;
  int32_t detectAnswer = 0;
  // The sign-in helper: the plain text of each encrypted answer it can decrypt, and the states
  // it issued.
  std::map<std::string, std::string> fbDecrypt;
  std::vector<std::wstring> fbIssuedStates;
  // The forced-update helper takes a held-back request (its add-action operation), and the
  // launch type the local IPC window reads from a start's parameter text.
  bool forceUpdateTakesAction = false;
  int32_t ipcLaunchType = 0;
};

inline KVPTAppDoubleAnswers& KVPTAppDoubleAnswersForTesting() {
  static KVPTAppDoubleAnswers answers;
  return answers;
}

namespace kvptapp_double {

class Recorder {
 public:
  Recorder(std::vector<std::string>* log, const char* cls) : log_(log), cls_(cls) {}

 protected:
  void Rec(const char* op) const {
    if (log_ != nullptr) log_->push_back(std::string(cls_) + "::" + op);
  }
  static KVPTAppDoubleAnswers& Answers() { return KVPTAppDoubleAnswersForTesting(); }
  // Records the operation's arguments' text into the answers' detail list (not into the log).
  void Detail(const char* op, const std::string& args) const {
    Answers().detail.push_back(std::string(cls_) + "::" + op + " " + args);
  }
  static std::string N(const Jvt::CStringW& w) {
    return std::string(Jvt::WideToUTF8(std::wstring_view(w.GetString(), w.GetLength())).GetString());
  }

 private:
  std::vector<std::string>* log_;
  const char* cls_;
};

template <typename T>
T Neutral() {
  return T{};
}
template <>
inline void Neutral<void>() {}

}  // namespace kvptapp_double

// An operation of a double that records its name and answers its neutral value.
#define KV_DOUBLE_OP(Ret, Name, Params) \
  Ret Name Params override {            \
    Rec(#Name);                         \
    return kvptapp_double::Neutral<Ret>(); \
  }
// An operation of a double that answers its neutral value without recording (queries).
#define KV_DOUBLE_QUERY(Ret, Name, Params) \
  Ret Name Params override { return kvptapp_double::Neutral<Ret>(); }
#define KV_DOUBLE_CTOR(D, NAME) \
  explicit D(std::vector<std::string>* log) : kvptapp_double::Recorder(log, NAME) {}
