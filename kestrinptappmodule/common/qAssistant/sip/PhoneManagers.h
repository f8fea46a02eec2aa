// The telephone: the SIP helper-process manager with its SIP call service, the call service's
// configuration, the voicemail downloads, the PBX push listener and the call history, as the
// application object and the messenger use them. docs/telephone.md fixes the helper's messages,
// the push events and the call-history fields.
//
// Everything runs on the user-interface thread but the helper channel's listener, which only
// queues what it receives; the periodic step takes it from there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/common/qAssistant/sip/SipHelperProtocol.h"
#include "kestrinptappmodule/qpns/QpnsTypes.h"
#include "outside/jvt/ipc_channel.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_records.h"
#include "outside/websvc/push_records.h"
#include "outside/websvc/user_profile.h"

class IKVPTAppAPI;
namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
namespace ns_qpns {
class QpnsMgr;
}  // namespace ns_qpns
namespace ns_orva_syncer {
class CallSyncService;
}  // namespace ns_orva_syncer
namespace orva_data {
class IOrvaMessengerDB;
}  // namespace orva_data
namespace plat::process {
class process;
}  // namespace plat::process

namespace ns_phone {

// What the user interface hears of the telephone: the call sink. Dialling needs one.
class ISipCallSink {
 public:
  virtual ~ISipCallSink() = default;
  // 1 the helper is ready to call, 0 the phone service stopped (the helper ended, stopped
  // answering or was stopped).
  virtual void OnSipServiceStateChanged(int32_t state) = 0;
  virtual void OnSipCallStateChanged(const Jvt::CStringW& callId, const Jvt::CStringW& number,
                                     int32_t state) = 0;
  // The voicemail box changed on the service.
  virtual void OnVoiceMailChanged() = 0;
  // A voicemail's audio is in the user's data folder (result 0), or its download failed.
  virtual void OnVoiceMailDownloaded(const Jvt::CStringW& voiceMailId, const Jvt::CStringW& path,
                                     int32_t result) = 0;
  // The call history changed (a call ended, a push changed it).
  virtual void OnCallHistoryChanged() = 0;
};

class AudioFileDownloadCenter {
 public:
  AudioFileDownloadCenter() = default;
  virtual ~AudioFileDownloadCenter() = default;
  AudioFileDownloadCenter(const AudioFileDownloadCenter&) = delete;
  AudioFileDownloadCenter& operator=(const AudioFileDownloadCenter&) = delete;

  void SetWebService(KV_webservice::IKVWebServiceAPI* webService) { webService_ = webService; }
  // The folder the audio goes to (the user's data folder; ends with "/"). Empty: the messenger
  // database's user folder.
  void SetDataFolder(const Jvt::CStringW& folder) { folder_ = folder; }
  void SetSink(ISipCallSink* sink) { sink_ = sink; }

  // Starts the download of a voicemail's audio into "<folder>voicemail/<id>.audio": 1 when the
  // web-service module took it. 0 without the module or folder, for an id other than 1-64
  // characters of [A-Za-z0-9_.-] (not "." or ".."), or for a URL other than http(s).
  int32_t DownloadVoiceMail(const Jvt::CStringW& voiceMailId, const Jvt::CStringW& url);
  // Takes the answer of its pending audio download; ignores others.
  virtual void OnDownloadFileByUrl(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath,
                                   int32_t result);
  // The local file of a downloaded voicemail (empty when none).
  Jvt::CStringW GetVoiceMailPath(const Jvt::CStringW& voiceMailId) const;
  size_t PendingCount() const { return pending_.size(); }

 private:
  struct Pending {
    Jvt::CStringW voiceMailId;
    Jvt::CStringW path;
  };
  KV_webservice::IKVWebServiceAPI* webService_ = nullptr;
  ISipCallSink* sink_ = nullptr;
  Jvt::CStringW folder_;
  std::map<Jvt::CStringW, Pending> pending_;     // by request id
  std::map<Jvt::CStringW, Jvt::CStringW> done_;  // voicemail id -> local file
};

class SipCallConfiguration {
 public:
  SipCallConfiguration() = default;
  virtual ~SipCallConfiguration() = default;

  // Takes the account's SIP options and SIP account from its PBX configuration.
  virtual void UpdateFromPbxConfig(const KV_webservice::PbxConfig& config);
  // Keeps copies of the pushed PBX records.
  virtual void UpdateCloudPbxInfo(const KV_webservice::SipPhoneStatus& status,
                                  const KV_webservice::CloudPbxInfo& info);
  virtual int32_t IsSipCallAvailable();    // its third operation
  virtual int32_t IsCloudPbxEnabled();     // its fourth operation
  // The local switch that turns the cloud PBX off on this device.
  void SetCloudPbxSwitchedOff(bool off) { cloudPbxOff_ = off; }
  // Where the account's PBX configuration comes from (the account manager's GetPbxConfig);
  // while set, every query reads it first. Null answers count as no configuration.
  using PbxConfigSource = std::function<const KV_webservice::PbxConfig*()>;
  void SetPbxConfigSource(PbxConfigSource source) { source_ = std::move(source); }
  // Reads the source again (nothing without one).
  void Reload();

  const KV_webservice::SipPhoneStatus& GetSipPhoneStatus() const { return sipPhoneStatus_; }
  const KV_webservice::CloudPbxInfo& GetCloudPbxInfo() const { return cloudPbxInfo_; }

  // The SIP options' bits (docs/telephone.md).
  static constexpr uint64_t kPlainSipBit = 1u << 0;
  static constexpr uint64_t kCloudPbxBit = 1u << 2;

 private:
  KV_webservice::SipPhoneStatus sipPhoneStatus_;
  KV_webservice::CloudPbxInfo cloudPbxInfo_;
  uint64_t sipOptions_ = 0;
  bool sipAccountPresent_ = false;
  bool cloudPbxOff_ = false;
  PbxConfigSource source_;
};

class CallHistoryMgrImp;
class CSipCallServiceMgr;

// The PBX pushes (category 1) of the push-notification manager.
class SipInfoSyncHelper : public ns_qpns::QpnsCallBack {
 public:
  static constexpr uint64_t kCategory = 1;
  explicit SipInfoSyncHelper(CSipCallServiceMgr* owner) : owner_(owner) {}
  void OnStatus(int32_t statusType, int32_t result) override;
  void OnPushData(uint64_t category, const Jvt::CStringW& text) override;
  void OnSubResult(const Jvt::CStringW&, int32_t) override {}

 private:
  CSipCallServiceMgr* owner_;
};

// The helper-process side the call service talks through (OrvaAssistantAppMgr).
class ISipHelperLink {
 public:
  virtual ~ISipHelperLink() = default;
  // Queues one of our messages for the helper (code and archive fields, docs/telephone.md);
  // false when no helper is connected.
  virtual bool SendToHelper(uint32_t code, std::vector<uint8_t> fields) = 0;
  // Ends the helper (it stays ended until the application starts again).
  virtual void StopHelper() = 0;
};

class CSipCallServiceMgr {
 public:
  CSipCallServiceMgr();
  virtual ~CSipCallServiceMgr();
  CSipCallServiceMgr(const CSipCallServiceMgr&) = delete;
  CSipCallServiceMgr& operator=(const CSipCallServiceMgr&) = delete;

  // Registers the PBX push listener with the application's push manager.
  virtual void SetPTAppAPI(IKVPTAppAPI* app);
  virtual void SetWebServiceAPI(KV_webservice::IKVWebServiceAPI* webService);
  virtual void OnMeetingStartedResult(int32_t result, const Jvt::CStringW& requestId);
  virtual void OnMeetingJoinedResult(int32_t result, const Jvt::CStringW& requestId);
  virtual void NotifyConfStateChanged(int32_t state);
  virtual int32_t IsPhoneCallInProgress(int32_t value);  // place 53 (0)
  virtual void OnOtherSameTypeDeviceLogin();
  virtual void OnNetWorkStateChanged(const Jvt::CStringW& address, int32_t state);
  virtual void HandleUrlActionForPBX(const Jvt::CStringW& number, int32_t kind);
  virtual SipCallConfiguration* GetConfiguration();
  virtual AudioFileDownloadCenter* GetAudioDownloadCenter();
  // A web-service result the messenger receives first and the telephone after it.
  virtual void WSResponse_SharedResult(const Jvt::CStringW& requestId, int32_t result,
                                       const void* answer);

  void SetCallSink(ISipCallSink* sink);
  ISipCallSink* GetCallSink() const { return sink_; }
  // Tests give these directly; otherwise they come from the application object.
  void SetCallHistoryMgr(CallHistoryMgrImp* history) { historyOverride_ = history; }
  void SetPushMgr(ns_qpns::QpnsMgr* qpns);
  SipInfoSyncHelper* GetPushListener() { return &pushListener_; }

  // What the helper manager calls.
  void SetHelperLink(ISipHelperLink* link) { link_ = link; }
  void OnHelperConnected();
  // The helper ended or stopped answering: every call counts as ended.
  void OnHelperStopped();
  // One message of the helper (its code and archive fields).
  void OnHelperMessage(uint32_t code, const uint8_t* fields, size_t size);
  // The periodic work: a kept dial goes out once the helper is ready and a sink listens.
  void PeriodicWork();
  bool IsReady() const { return ready_; }

  // What the PBX pushes do (SipInfoSyncHelper).
  void OnPbxProfileChanged();
  void OnVoiceMailChanged();
  void OnCallLogPushed(const std::vector<orva_data::CallHistoryInfo>& added,
                       const std::vector<Jvt::CStringW>& deleted);

 private:
  struct ActiveCall {
    Jvt::CStringW number;
    Jvt::CStringW name;
    int32_t direction = kSipCallOutgoing;
    Jvt::Time start;
    Jvt::Time connected;  // null while not answered
  };
  CallHistoryMgrImp* History();
  void Dial(const Jvt::CStringW& number, int32_t kind);
  void OnCallState(const Jvt::CStringW& callId, const Jvt::CStringW& number,
                   const Jvt::CStringW& name, int32_t direction, int32_t state);
  void EndCall(const Jvt::CStringW& callId, ActiveCall call, Jvt::Time end);
  void NotifyCallStatus();

  IKVPTAppAPI* app_ = nullptr;
  KV_webservice::IKVWebServiceAPI* webService_ = nullptr;
  ISipHelperLink* link_ = nullptr;
  ISipCallSink* sink_ = nullptr;
  CallHistoryMgrImp* historyOverride_ = nullptr;
  ns_qpns::QpnsMgr* qpns_ = nullptr;
  SipCallConfiguration configuration_;
  AudioFileDownloadCenter audioDownloads_;
  SipInfoSyncHelper pushListener_;
  bool ready_ = false;
  bool stopped_ = false;
  int32_t lastCallStatus_ = 0;
  Jvt::CStringW pendingNumber_;
  int32_t pendingKind_ = 0;
  std::map<Jvt::CStringW, ActiveCall> calls_;
};

// The SIP helper-process manager.
class OrvaAssistantAppMgr : private tqn_ipc::Channel::Listener, private ISipHelperLink {
 public:
  // Reads the helper program from the settings ("sip.helper.program" of "OrvaTelephone");
  // nothing starts yet.
  OrvaAssistantAppMgr();
  ~OrvaAssistantAppMgr() override;
  OrvaAssistantAppMgr(const OrvaAssistantAppMgr&) = delete;
  OrvaAssistantAppMgr& operator=(const OrvaAssistantAppMgr&) = delete;

  // Whether it holds its SIP call-service manager (always).
  virtual bool HasCallServiceMgr();
  virtual CSipCallServiceMgr* GetSipCallServiceMgr();
  virtual void SetCallServiceApp(IKVPTAppAPI* app);
  virtual void SetCallServiceWebService(KV_webservice::IKVWebServiceAPI* webService);
  // Asks the helper process to exit and reaps it.
  virtual void OnAppWillTerm();
  // Starts the helper when due, the heartbeat, crash detection, the call service's periodic
  // work, requested termination.
  virtual void PeriodicStep();

  // The helper's process id while one runs, else 0.
  uint32_t GetHelperProcessId() const;
  const Jvt::CStringW& GetHelperProgram() const { return program_; }
  // Heartbeats the helpers answered since the manager was made.
  uint64_t GetAnsweredHeartbeats() const { return heartbeatsAnswered_; }

  // Heartbeat period, and how long the helper may stay silent before it counts as stopped.
  static constexpr int64_t kHeartbeatSeconds = 5;
  static constexpr int64_t kSilenceSeconds = 15;
  // How long an asked helper may take to exit before it is killed.
  static constexpr int64_t kExitGraceSeconds = 3;

 private:
  // tqn_ipc::Channel::Listener (the channel thread): queued for the periodic step.
  void OnMessageReceived(Jvt::JvtMQ_Msg* msg, uint32_t type_id) override;
  void OnChannelConnected(int32_t peer_pid) override;
  void OnChannelError() override;
  // ISipHelperLink
  bool SendToHelper(uint32_t code, std::vector<uint8_t> fields) override;
  void StopHelper() override;

  void StartHelper();
  void DrainReceived();
  // The helper is gone: reaped, the channel closed, the call service told once.
  void HelperGone(const char* why);
  void KillAndReap();

  struct Received {
    std::mutex lock;
    std::vector<std::pair<Jvt::JvtMQ_Msg*, uint32_t>> messages;
    bool connected = false;
    bool broken = false;
  };

  CSipCallServiceMgr service_;
  Jvt::CStringW program_;
  std::unique_ptr<plat::process::process> helper_;
  std::unique_ptr<tqn_ipc::CIPCChannelThread> channel_;
  Received received_;
  bool started_ = false;    // one start per application run
  bool connected_ = false;
  bool exitAsked_ = false;
  uint64_t heartbeatsAnswered_ = 0;
  Jvt::Time startedAt_;
  Jvt::Time lastHeard_;
  Jvt::Time lastHeartbeat_;
  Jvt::Time exitDeadline_;
};

class CallHistoryMgrImp {
 public:
  CallHistoryMgrImp();
  virtual ~CallHistoryMgrImp();
  CallHistoryMgrImp(const CallHistoryMgrImp&) = delete;
  CallHistoryMgrImp& operator=(const CallHistoryMgrImp&) = delete;

  // The messenger database after the web sign-in (null unbinds).
  virtual void BindDatabase(orva_data::IOrvaMessengerDB* db);
  // Every record (newest last as stored); empty while unbound.
  std::vector<orva_data::CallHistoryInfo> GetCallHistory();
  // Adds a record through the sync service: 1 when applied.
  int32_t AddCallHistory(const orva_data::CallHistoryInfo& record);
  // Deletes the record with that call id: 1 when found and applied.
  int32_t DeleteCallHistory(const Jvt::CStringW& callId);
  // The missed calls not yet seen ("call_history_misssed_call_count" of the database).
  int32_t GetMissedCallCount();
  int32_t AddMissedCall();
  int32_t ClearMissedCallCount();

  ns_orva_syncer::CallSyncService* GetSyncService() { return sync_; }

 private:
  ns_orva_syncer::CallSyncService* sync_ = nullptr;
  orva_data::IOrvaMessengerDB* db_ = nullptr;
};

}  // namespace ns_phone
