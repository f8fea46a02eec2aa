// The web-service stand-in's API object: the module's message-queue client, the API object and
// the interfaces at its positions, the request runner and the sinks' registrations. One object
// per module instance; every interface call and every completion runs on the UI loop unless its
// comment says otherwise.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "outside/jvt/message_queue.h"
#include "outside/websvc/calendar_wire.h"
#include "outside/websvc/exchange_api.h"
#include "outside/websvc/file_list.h"
#include "outside/websvc/file_web.h"
#include "outside/websvc/file_storage.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/keyvalue_request.h"
#include "outside/websvc/mark_web.h"
#include "outside/websvc/push_records.h"
#include "outside/websvc/pso_web.h"
#include "outside/websvc/room_web.h"
#include "outside/websvc/script.h"
#include "outside/websvc/text_coding.h"
#include "outside/websvc/transfer.h"
#include "outside/websvc/websocket.h"

namespace Jvt {
class MessageLoop;
}

namespace outside::websvc {

class WebService;

// A mark call while the runner holds it: the rule of "MarkMessage" answers it like a request
// (its `fill` sees this class and may set the result code); its completion tells the mark sink
// registered at that time.
class MarkCall final : public KV_webservice::BaseRequest {
 public:
  MarkCall(WebService* owner, KV_webservice::MarkMessageParam_s params);
  void Complete() override;

  KV_webservice::MarkMessageParam_s params;

 private:
  WebService* owner_;
};

// A rule that completes a message query (1003) at the next pump with the result code and the
// result map (its session count set to match).
Script::rule AnswerQueryMessages(std::map<Jvt::CStringW, std::vector<Jvt::CStringA>> result, int code = 0);

// A micro-service history search while the runner holds it: the rule of its search's name
// answers it like a request (the rule's text is the response, its code the result code); its
// completion hands the answer to the micro-service sink registered at that time.
class HistorySearchCall final : public KV_webservice::BaseRequest {
 public:
  HistorySearchCall(WebService* owner, std::string response)
      : response_(std::move(response)), owner_(owner) {}
  void Complete() override;

 private:
  std::string response_;
  WebService* owner_;
};

// A file request the module sent (file_web.cc): held by the runner under its id and answered
// by the rule of its name ("ShareFile", "UnshareFile", "RenameFile", "ListFileInfo",
// "ListFileByID", "ListFileAttachInfo", "FileStorage", "SearchFileContent"); a rule's `fill` sees this class and
// sets the answer, which the completion hands to every result sink registered then (a file
// storage request has no sink and delivers nothing), within the completion.
class FileCall final : public KV_webservice::BaseRequest {
 public:
  enum class kind : uint8_t {
    share, unshare, rename, list, list_by_id, attach_info, storage, content_search, message_search
  };
  FileCall(WebService* owner, kind what) : what(what), owner_(owner) {}
  void Complete() override;

  const kind what;
  KV_webservice::FileListAnswer list;          // list and list-by-id answers
  KV_webservice::FileActionAnswer action;      // share, unshare and rename answers
  KV_webservice::FileAttachInfoAnswer attachInfo;
  KV_webservice::FileContentSearchAnswer contentSearch;
  KV_webservice::FileContentSearchRequest_s searched;  // a content search's record
  // A message search's answer (rule "SearchMessageContent", to SinkSearchMessageContent).
  KV_webservice::MessageContentSearchResponse messageSearch;

 private:
  WebService* owner_;
};

// The stand-in's file-storage interface (file_storage.cc). Every call is logged in the script's
// call log as "FileStorage.<operation>" with the record's fields in order (key material by its
// length) and each request's record is kept. The rule of that name answers it: refused answers
// 0; otherwise the request goes out as "fs-<n>". A download runs for real when a source address
// is set (the file id appended to it), into the target path with the record's receiver, and its
// result (the record's option 2 as the preview flag) reaches the file-service sink on the UI
// loop; without a source, a rule delivered at the next pump (or a failing one) tells the sink
// the rule's code. A cancel answers 1 (0 when refused) and stops a running download of that id.
class FileStorage final : public KV_webservice::IOrvaFileStorage {
 public:
  explicit FileStorage(WebService* owner) : owner_(owner) {}

  // The sink of the results (none by default: the messenger's sink registers it), the download
  // source (empty: no real downloads) and the upload target (empty: no real uploads).
  void SetSink(KV_webservice::IOrvaFileServiceSink* sink) { sink_ = sink; }
  void SetDownloadSource(std::string base) { source_ = std::move(base); }
  // An upload with a target set sends the file's bytes to it for real (an HTTP POST); the
  // target's answer is the stored file's id, which the result at the sink carries as both the
  // object key and the web file id (a download source that serves the stored files by id gives
  // them back). A file that cannot be read or a failed POST completes with 1.
  void SetUploadTarget(std::string url) { upload_target_ = std::move(url); }

  std::vector<KV_webservice::FileUploadRecord> uploads;       // UploadFile and UploadNewVersion
  std::vector<KV_webservice::FileDownloadRecord> downloads;
  std::vector<KV_webservice::AttachmentDownloadRecord> attachments;
  std::vector<KV_webservice::PublicLinkRecord> links;

  int32_t UploadFile(const KV_webservice::FileUploadRecord& record, Jvt::CStringW& outRequestId,
                     Jvt::CStringW& outError) override;
  int32_t DownloadFile(const KV_webservice::FileDownloadRecord& record, Jvt::CStringW& outRequestId,
                       Jvt::CStringW& outError) override;
  int32_t DeleteWebFile(const Jvt::CStringW& ownerJid, const Jvt::CStringW& fileId, Jvt::CStringW& outRequestId,
                        const Jvt::CStringW& text) override;
  int32_t CancelFileRequest(const Jvt::CStringW& requestId, int32_t reason) override;
  int32_t DownloadAttachment(const KV_webservice::AttachmentDownloadRecord& record, Jvt::CStringW& outRequestId,
                             Jvt::CStringW& outError) override;
  int32_t UploadNewVersion(const KV_webservice::FileUploadRecord& record, Jvt::CStringW& outRequestId,
                           Jvt::CStringW& outError) override;
  int32_t GetPublicDownloadLink(const KV_webservice::PublicLinkRecord& record, Jvt::CStringW& outRequestId,
                                Jvt::CStringW& outError) override;
  // A cancel ends the request of the id, whichever it is (a download or an upload under way, a
  // scripted one still to complete): its completion never reaches the sink, as for any
  // cancelled request of the module. The reason is only logged. 1 unless the rule refuses it.
  // A handed-over local path is only logged.
  void HandOverLocalFile(const Jvt::CStringW& localPath) override;

 private:
  // Logs the call and answers it by its rule: 0 when refused, else 1 with a fresh id, the
  // completion `deliver` (given the rule's code) posted when the rule asks for one.
  int32_t Request(const std::string& op, const std::string& args, Jvt::CStringW& outRequestId,
                  const std::function<void(KV_webservice::IOrvaFileServiceSink*, const Jvt::CStringW&,
                                           const Script::rule&)>& deliver);

  WebService* owner_;
  KV_webservice::IOrvaFileServiceSink* sink_ = nullptr;
  std::string source_;
  std::string upload_target_;
  int32_t next_ = 0;
  // The scripted requests whose completion is still to come (a cancel takes it away).
  std::set<std::string> awaiting_;
};

class WebService final : public Jvt::IJvtMessageQueueClient,
                         public KV_webservice::IKVWebServiceAPI,
                         public KV_webservice::IKVWebServiceMain,
                         public KV_webservice::IKVWebServiceReport,
                         public KV_webservice::IKVWebServiceMeeting,
                         public KV_webservice::IKVWebServiceLogin,
                         public KV_webservice::IKVWebServiceRequestRunner,
                         public KV_webservice::IKVWebServiceNetwork,
                         public KV_webservice::IKVGoogleAPI,
                         public KV_webservice::ExchangeWebServiceAPI,
                         public KV_webservice::IKVWebServiceMeetingCheck,
                         public KV_webservice::IKVWebServicePresence,
                         public KV_webservice::IKVWebServiceLaunch,
                         public KV_webservice::IKVMeetingWebAPI,
                         public KV_webservice::IKVPbxWebAPI,
                         public KV_webservice::IKVRoomWebAPI,
                         public KV_webservice::IOrvaPSOWebAPI,
                         public KV_webservice::IOrvaMarkMessageAPI,
                         public KV_webservice::IOrvaActionLaunchWebAPI,
                         public KV_webservice::IKVXmppMicroServiceAPI,
                         public KV_webservice::IOrvaFileWebAPI {
 public:
  WebService();
  ~WebService() override;

  Script& script() { return script_; }
  // Pending requests of the runner (tests).
  size_t PendingCount() const { return pending_.size(); }
  // Transfer settings (proxy, time-outs of the synchronous request); any thread.
  void SetTransferSettings(const transfer_settings& s);
  transfer_settings GetTransferSettings() const;
  size_t DownloadCount() const { return downloads_.size(); }
  size_t UploadCount() const { return uploads_.size(); }
  // Web-socket channels not yet ended (tests).
  size_t SocketCount() const { return channels_.size(); }
  // The error number of the last failed ParseURLAction (0 after a success).
  int LastParseError() const { return last_parse_error_; }
  // Scripted file-storage progress: reports each (total, done) pair to the receiver, in order,
  // from a module thread of its own, as a transfer's worker does. Each report runs under the
  // job's lock: TakeRequest of that id, Detach and the module's end wait for a report in flight,
  // and none follows. Answers 0 for a null receiver or an empty id.
  int ReportProgressFromModuleThread(const Jvt::CStringW& requestId,
                                     KV_webservice::IQPAdvDownloadingProgress* receiver,
                                     std::vector<std::pair<uint64_t, uint64_t>> reports);
  // Posts fn for every download sink registered when it runs, on the UI loop.
  void DeliverToDownloadSinks(std::function<void(KV_webservice::IKVDownloadResultSink*)> fn);
  // Posts fn for every registered result sink (webservice_sink.h) when it runs, on the UI loop;
  // fn calls the sink's operation by its place.
  void Deliver(std::function<void(KV_webservice::IKVWebServiceSink*)> fn);
  // Calls fn for every registered result sink now (a completion on the UI loop does).
  void CallSinks(const std::function<void(KV_webservice::IKVWebServiceSink*)>& fn);
  size_t SinkCount() const { return sinks_.size(); }
  // The object the client gave at place 42 of the main interface (SetFeatureObject), or null.
  void* FeatureObject() const { return feature_; }

  // The file-storage interface (main place 10) and its records; null while a test took it away.
  KV_webservice::IOrvaFileStorage* GetFileStorage() override {
    return file_storage_present_ ? &file_storage_ : nullptr;
  }
  FileStorage& file_storage() { return file_storage_; }
  void SetFileStoragePresent(bool present) { file_storage_present_ = present; }

  // IJvtMessageQueueClient
  void AsyncMessageReceived(const char* id, void* reserved1, void* reserved2) override;
  int SyncMessageReceived(const char* id, void* reserved1, const Jvt::JvtMQ_Msg* msg,
                          void* reserved2) override;
  const char* GetModuleID() override { return KV_webservice::kWebServiceModuleId; }
  void* QueryInterfaceByClassID(const char* class_id) override;

  // IKVWebServiceAPI
  KV_webservice::IKVWebServiceMain* GetMain() override { return this; }
  KV_webservice::IKVWebServiceMeeting* GetMeeting() override { return this; }
  KV_webservice::IKVWebServiceLogin* GetLogin() override { return this; }
  KV_webservice::IKVWebServiceMeetingCheck* GetMeetingCheck() override { return this; }
  KV_webservice::IKVWebServiceNetwork* GetNetwork() override { return this; }
  KV_webservice::IKVWebServiceReport* GetReport() override { return this; }
  KV_webservice::IKVWebServicePresence* GetPresence() override { return this; }
  KV_webservice::IKVWebServiceRequestRunner* GetRequestRunner() override { return this; }
  KV_webservice::IKVWebServiceLaunch* GetLaunch() override { return this; }
  // Main place 46 (integration_url.cc): null while a test took it away.
  KV_webservice::IOrvaActionLaunchWebAPI* GetOrvaActionLaunchWebAPI() override {
    return action_launch_present_ ? this : nullptr;
  }
  void SetActionLaunchWebAPIPresent(bool present) { action_launch_present_ = present; }
  // The save page's address: "<launch URL without its trailing '/'>/<drive>/<nonce>", the nonce
  // 16 bytes of OpenSSL's RAND as 32 lower-case hex digits. Refused (false, outputs untouched):
  // an empty or non-lower-case-alphanumeric drive name, a launch URL that is not http(s), has a
  // query or fragment, or holds characters outside printable ASCII, and a failing RAND. Logged
  // as "Gen3rdParyIntegrationUrl" with the drive name only. A rule answering `value` makes its
  // text the nonce (an empty one too: a module that answers success without a nonce).
  bool Gen3rdParyIntegrationUrl(const Jvt::CStringW& typeName, const Jvt::CStringW& launchUrl,
                                Jvt::CStringW* nonce, Jvt::CStringW* baseUrl) override;
  KV_webservice::IKVMeetingWebAPI* GetMeetingWebAPI() override { return this; }
  // The PBX interface: null while a test took it away.
  KV_webservice::IKVPbxWebAPI* GetPbxWebAPI() override { return pbx_present_ ? this : nullptr; }
  void SetPbxWebAPIPresent(bool present) { pbx_present_ = present; }
  // The room's requests (room_web.cc): each is logged under its own name (the stored token by
  // length) and answered by the rule of that name: refused 0, else 1 with a fresh "rw-<n>" id.
  // Nothing is delivered; tests hand the answers to the application object.
  KV_webservice::IKVRoomWebAPI* GetRoomWebAPI() override { return this; }
  // The partner interface (pso_web.cc): the sink it was given is kept (PSOSink, tests); a client
  // sync is logged as "ClientSync" with "kind|parameter" and answered by that rule: refused 0,
  // else 1 with a fresh "pso-<n>" id. Nothing is delivered; tests hand the answers over.
  KV_webservice::IOrvaPSOWebAPI* GetPSOWebAPI() override { return this; }
  void SetSink(KV_webservice::IOrvaPSOWebAPISink* sink) override { pso_sink_ = sink; }
  KV_webservice::IOrvaPSOWebAPISink* PSOSink() const { return pso_sink_; }
  int StartClientSync(const Jvt::CStringW& kind, const Jvt::CStringW& parameter,
                      Jvt::CStringW* requestId) override;
  // The phone registration (while present; SetPhoneRegistrationPresent): each request is logged
  // under "PSO_<name>" with its values joined by "|" and answered by that rule's number ("value"),
  // 0 when refused, else 1. A local-token sign-in is logged as "PSOLocalTokenLogin" with the
  // type and the extra pairs (the token by length) and answered 0 when refused, else 1. The
  // error extraction is logged as "PSOExtractLoginError" with the result value and answers the
  // rule's text (refused or empty: 0).
  KV_webservice::IOrvaPSOPhoneRegistration* GetPhoneRegistration() override;
  void SetPhoneRegistrationPresent(bool present) { pso_phone_present_ = present; }
  int LoginWithLocalToken(const KV_webservice::PSOLocalTokenRequest& request) override;
  // The mark interface (mark_web.cc): a call is logged as "MarkMessage" with
  // "operation|session:time:flags,..." and answered by that rule: refused gives its code (1 when
  // the rule has none) and no id; otherwise 0 with a fresh GUID id, and the call waits in the
  // runner as a MarkCall, delivered as a request of that rule is (TakeRequest takes it back).
  KV_webservice::IOrvaMarkMessageAPI* GetMarkMessageAPI() override { return this; }
  // The micro-service interface (micro_service.cc): null while a test took it away. A search
  // is logged under its name ("SearchHistoryA", ...) as "session|time|count|eraseTime" and
  // answered by that rule: refused 0, else 1 with a fresh GUID id, the call then waiting in the
  // runner as a HistorySearchCall (a rule with a number answers the id "hs-<number>" and holds
  // nothing). Micro-service requests and searches are named by decimal numbers. The notices are logged as "NotifyXMSSecretPresent" and
  // "NotifyTokenRefreshSucceeded" with 1 or 0.
  KV_webservice::IKVXmppMicroServiceAPI* GetXmppMicroServiceAPI() override {
    return micro_service_present_ ? this : nullptr;
  }
  void SetMicroServicePresent(bool present) { micro_service_present_ = present; }
  int SearchHistoryA(Jvt::CStringW* requestId, const Jvt::CStringW& sessionId, int64_t time, int32_t count,
                     int64_t eraseTime) override;
  int SearchHistoryB(Jvt::CStringW* requestId, const Jvt::CStringW& sessionId, int64_t time, int32_t count,
                     int64_t eraseTime) override;
  int SearchHistoryC(Jvt::CStringW* requestId, const Jvt::CStringW& sessionId, int64_t time, int32_t count,
                     int64_t eraseTime) override;
  void NotifyXMSSecretPresent(bool present) override;
  void NotifyTokenRefreshSucceeded(bool succeeded) override;
  KV_webservice::IXmppMicroServiceSink* MicroServiceSink() const { return xmpp_sink_; }
  void SetMarkSink(KV_webservice::IOrvaMarkMessageSink* sink) override { mark_sink_ = sink; }
  // The file interface (file_web.cc; null while a test took it away). A creation is logged
  // under its name ("CreateShareFileRequest", ...) with the record's fields joined by "|" (lists
  // by ",", the account text by length) and refused (null) by that rule. A send is logged as
  // "SendFileRequest" with the request's name and answered by the rule of that name: refused 0,
  // else 1 with a fresh GUID id, the request then waiting in the runner as a FileCall. A
  // file-content search keeps its record in the call (`searched`) for the rule's `fill`.
  KV_webservice::IOrvaFileWebAPI* GetFileWebAPI() override { return file_web_present_ ? this : nullptr; }
  void SetFileWebAPIPresent(bool present) { file_web_present_ = present; }
  KV_webservice::FileWebRequest* CreateShareFileRequest(const KV_webservice::ShareFileParam_s& param) override;
  KV_webservice::FileWebRequest* CreateRenameFileRequest(const KV_webservice::RenameFileParam_s& param) override;
  KV_webservice::FileWebRequest* CreateListFileInfoRequest(const KV_webservice::ListFileInfoParam_s& param) override;
  KV_webservice::FileWebRequest* CreateListFileByIDRequest(const Jvt::CStringW& fileId) override;
  KV_webservice::FileWebRequest* CreateListFileAttachInfoRequest(const Jvt::CStringW& fileId) override;
  KV_webservice::FileWebRequest* CreateFileStorageRequest(const KV_webservice::FileStorageParam_s& param) override;
  KV_webservice::FileWebRequest* CreateFileContentSearchRequest(
      const KV_webservice::FileContentSearchRequest_s& param) override;
  int32_t SendFileRequest(KV_webservice::FileWebRequest* request, Jvt::CStringW* requestId) override;
  void FreeFileRequest(KV_webservice::FileWebRequest* request) override;
  // A message search is created as "CreateMessageContentSearchRequest" (the record's fields in
  // order, the filters as "type:flag:jid:text" joined by ",") and sent under the rule
  // "SearchMessageContent"; every created record is kept (MessageContentSearches).
  KV_webservice::FileWebRequest* CreateMessageContentSearchRequest(
      const KV_webservice::MessageContentSearchRequest_s& param) override;
  const std::vector<KV_webservice::MessageContentSearchRequest_s>& MessageContentSearches() const {
    return message_searches_;
  }
  // Created file requests not yet freed (tests).
  size_t OpenFileRequests() const { return open_file_requests_; }
  KV_webservice::IOrvaMarkMessageSink* MarkSink() const { return mark_sink_; }
  int32_t MarkMessages(const KV_webservice::MarkMessageParam_s& params,
                       Jvt::CStringW* requestId) override;
  int ExtractLoginError(intptr_t result, Jvt::CStringW* errorText, int32_t flag) override;
  int GetUserProfileAsOptionKeys(Jvt::CStringW* requestId, const Jvt::CStringW& optionKey) override;
  int GetScheduleForList(const std::vector<ScheduleForUser>& users,
                         const Jvt::CStringW& argument) override;
  int RoomLogin(const Jvt::CStringW& argument, Jvt::CStringW* requestId) override;
  int ServiceAccountGetAccessToken(const Jvt::CStringW& storedToken,
                                   const Jvt::CStringW& presenceSetting,
                                   Jvt::CStringW* requestId) override;
  int QueryPluginVersion(int32_t kind, Jvt::CStringW* requestId) override;
  // IKVPbxWebAPI: the payload form of docs/websvc.md (logged by length); the rule
  // "ParseCloudPbxConfig" refused fails it.
  int ParseCloudPbxConfig(const Jvt::CStringA& payload, KV_webservice::SipPhoneStatus* status,
                          KV_webservice::CloudPbxInfo* info) override;
  // IKVMeetingWebAPI (meeting_web.cc): each request is scripted under its own name; one that is
  // not refused answers 1 with the request id "mw-<n>" and delivers nothing (tests hand the
  // results to the receivers). An item is logged as "key=value" fields joined by "|", its
  // password by length.
  int ListMeetingUpcoming(const int64_t* from, const int64_t* to, int32_t option,
                          Jvt::CStringW* requestId) override;
  int ListCMR(Jvt::CStringW* requestId) override;
  int SyncLocalRec2Web(Jvt::CStringW* requestId) override;
  int GetMeetingObject(Jvt::CStringW* requestId, const int64_t* number) override;
  int ScheduleMeeting(KV_webservice::IMeetingItem* item, const Jvt::CStringW& timeZone,
                      const Jvt::CStringW& timeZoneWin, Jvt::CStringW* requestId) override;
  int GetMeetingInfo(int64_t number, Jvt::CStringW* requestId) override;
  int GetMeetingStatus(const KV_webservice::MeetingStatusQuery& query,
                       Jvt::CStringW* requestId) override;
  int EditMeeting(int32_t zero, KV_webservice::IMeetingItem* item, const Jvt::CStringW& timeZone,
                  const Jvt::CStringW& timeZoneWin, Jvt::CStringW* requestId) override;
  int DeleteMeeting(int64_t number, Jvt::CStringW* requestId) override;
  int DeleteMeetingFromPlugin(int64_t number, const Jvt::CStringW& source,
                              Jvt::CStringW* requestId) override;
  int ModifyPMI(int32_t a, int32_t b, int32_t c, int32_t d, Jvt::CStringW* requestId) override;
  int BindPairingCode(int64_t number, const Jvt::CStringW& code, const Jvt::CStringW& password,
                      const KV_webservice::PairingJoinParams& params,
                      Jvt::CStringW* requestId) override;
  // Main 71 and 72: the strict base64 of a byte form the factory reads (logged by length);
  // the rule "GetSignInQuery"'s text.
  int DecodeMeetingItemText(const char* text, size_t length, char** buffer,
                            size_t* size) override;
  int GetSignInQuery(Jvt::CStringA* out, int flag) override;
  // IKVWebServiceLaunch: scripted as "LaunchMeetingApp" (the nonce by its length).
  int LaunchMeetingApp(const KV_webservice::MeetingAppLaunch& record,
                       const Jvt::CStringW& domain) override;
  // IKVWebServiceLaunch: scripted as "LaunchChat" (docs/websvc.md).
  int LaunchChat(const Jvt::CStringW& domain, const Jvt::CStringW& nonce) override;

  // IKVWebServiceMeetingCheck: scripted as "CheckMeeting16" (its number answers).
  int CheckMeeting16(const Jvt::CStringW& first, const Jvt::CStringW& second) override;
  // Places 0, 9 and 14: logged as "MeetingCheckPlace0" ... with their values, answered by
  // their rules (refused 0, a value its number, else 1).
  int MeetingCheckPlace0(int32_t a, int32_t b, int32_t flag, const Jvt::CStringW& text) override;
  int MeetingCheckPlace9(int32_t a, const Jvt::CStringW& text) override;
  int MeetingCheckPlace14(int32_t a, int32_t b, const Jvt::CStringW& text) override;
  // Scripted as "VerifyMeetingNumber": its number answers; the request id is a fresh one.
  int VerifyMeetingNumber(const Jvt::CStringW& first, const Jvt::CStringW& number,
                          Jvt::CStringW* requestId) override;
  // IKVWebServicePresence: scripted as "SendPresenceRequest" (refused answers 0).
  int SendPresenceRequest(const KV_webservice::PresenceRequestRecord& request,
                          Jvt::CStringW* out) override;
  // Scripted as "QueryRoomAddress" (refused answers 0; else 1 and a fresh request id).
  int QueryRoomAddress(const Jvt::CStringW& pairingCode, Jvt::CStringW* requestId) override;
  // Scripted as "ReportEvent" (refused answers 0; else 1 and a fresh request id); logged as the
  // kind, the alert count and each alert's name and value type.
  int ReportEvent(const KV_webservice::EventReport& report, Jvt::CStringW* requestId) override;

  // IKVWebServiceMain
  int ParseURLAction(const Jvt::CStringW& url, KV_webservice::PTJoinParam* out) override;
  int GetLastParseError() override { return last_parse_error_; }
  int RegisterSink(KV_webservice::IKVWebServiceSink* sink) override;
  int UnregisterSink(KV_webservice::IKVWebServiceSink* sink) override;
  int GetReleaseNote(Jvt::CStringW* requestId, int32_t flag) override;
  // Percent-decodes the text ("%XX"; a broken escape or UTF-8 fails); a scripted "DecodeText"
  // value answers that text instead, a refusal fails.
  int DecodeText(const Jvt::CStringA& in, Jvt::CStringA* out, int flag) override;
  int RegisterAppInstance(KV_webservice::IOrvaAppInstance* sink) override;
  int SetWebDomain(const Jvt::CStringW& domain) override;
  Jvt::CStringW GetWebDomain(int flag) override;
  int RegisterActionLaunchSink(KV_webservice::IOrvaActionLaunchSink* sink) override;
  int Detach(int flag) override;
  int RegisterGoogleAPISink(KV_webservice::IOrvaGoogleAPISink* sink) override;
  KV_webservice::IKVGoogleAPI* GetGoogleAPI() override { return this; }
  KV_webservice::ExchangeWebServiceAPI* GetExchangeWebServiceAPI() override;
  // The registered Exchange calendar helper (tests deliver its results through it).
  KV_webservice::IOrvaExchangeWebServiceSink* ExchangeSink() const {
    return static_cast<KV_webservice::IOrvaExchangeWebServiceSink*>(helper28_);
  }
  // ExchangeWebServiceAPI: each request is scripted under its own name; the password, the
  // access token and bodies are logged by length. A configuration whose EWS address is not
  // https is refused with a level-3 line, and so is every request until an https one comes.
  int32_t EWS_SetConfiguration(const Jvt::CStringW& userName, const Jvt::CStringW& password,
                               const Jvt::CStringW& ewsUrl,
                               const Jvt::CStringW& accessToken) override;
  int32_t EWS_SetAuthenticationMethod(int32_t method) override;
  int32_t EWS_GetAuthenticationMethods(const Jvt::CStringW& extra) override;
  int32_t EWS_FindItem(const Jvt::CStringW& roomEmail, const Jvt::CStringW& extra,
                       const Jvt::CStringW& impersonation) override;
  int32_t EWS_GetItems(const std::vector<KV_webservice::ExchangeCalendarItem>& items,
                       const Jvt::CStringW& extra, const Jvt::CStringW& impersonation) override;
  int32_t EWS_CreateItem(const Jvt::CStringW& body, const Jvt::Time& start, const Jvt::Time& end,
                         const Jvt::CStringW& roomEmail, const Jvt::CStringW& extra,
                         const Jvt::CStringW& subject, int32_t checkInStatus,
                         const Jvt::CStringW& impersonation, int32_t flag,
                         const Jvt::CStringW& scheduledBy,
                         const std::vector<Jvt::CStringW>& attendees) override;
  int32_t EWS_UpdateItem(const Jvt::CStringW& name, const Jvt::CStringW& value,
                         const Jvt::CStringW& extra, const Jvt::CStringW& id,
                         const Jvt::CStringW& changeKey, const Jvt::CStringW& extra2,
                         const Jvt::CStringW& impersonation) override;
  int32_t EWS_DeleteItem(const Jvt::CStringW& id, const Jvt::CStringW& changeKey,
                         const Jvt::CStringW& extra, const Jvt::CStringW& impersonation) override;
  int32_t EWS_DeleteRecurringItem(const Jvt::CStringW& id, const Jvt::CStringW& changeKey,
                                  const Jvt::CStringW& extra,
                                  const Jvt::CStringW& impersonation) override;
  int32_t EWS_UpdateItems(const std::vector<KV_webservice::ExchangeCalendarItem>& items,
                          const Jvt::CStringW& impersonation) override;
  // Sends the Exchange requests over HTTPS to the configured EWS address instead of only
  // scripting them (the module entry switches it on; in-process tests choose). Each request is
  // still logged and a script rule that refuses it still refuses it.
  void UseCalendarWire(bool on) { calendar_wire_ = on; }
  // IKVGoogleAPI: scripted as "GetAccessTokenEx"; the request id is "ga-<n>".
  int GetAccessTokenEx(const Jvt::CStringW& refreshToken, const Jvt::CStringW& refreshUrl,
                       Jvt::CStringW* requestId) override;
  // The Google calendar operations (google_wire.cc): over the wire to the Google base address
  // when the calendar wire is on, else only scripted; tokens and descriptions logged by length.
  int32_t GA_ListCalendarEvents(const Jvt::CStringW& accessToken,
                                const Jvt::CStringW& calendarId) override;
  int32_t GA_GetCalendarList(const Jvt::CStringW& accessToken,
                             const Jvt::CStringW& pageToken) override;
  int32_t GC_Events_Insert(const Jvt::CStringW& accessToken, const Jvt::CStringW& calendarId,
                           const KV_webservice::GoogleCalendarEventData& event,
                           const std::vector<Jvt::CStringW>& attendees) override;
  int32_t GC_Events_Update(const Jvt::CStringW& accessToken, const Jvt::CStringW& calendarId,
                           const KV_webservice::GoogleCalendarEventData& event) override;
  int32_t GC_Events_Patch(const Jvt::CStringW& accessToken, const Jvt::CStringW& calendarId,
                          const Jvt::CStringW& eventId, const Jvt::CStringW& name,
                          const Jvt::CStringW& value) override;
  int32_t GC_Events_Delete(const Jvt::CStringW& accessToken, const Jvt::CStringW& calendarId,
                           const Jvt::CStringW& eventId) override;
  int32_t GC_Events_Batch(const Jvt::CStringW& accessToken, const Jvt::CStringW& calendarId,
                          const std::vector<KV_webservice::GoogleCalendarEventData>& events) override;
  // The Google base address (an endpoint setting); requests to a non-https one are refused.
  void SetGoogleBaseAddress(const std::string& url) { google_base_ = url; }
  int RegisterHelper28(void* helper) override;
  int RegisterMessengerSink(KV_webservice::IOrvaFileServiceSink* sink) override;
  int RegisterXmppMicroServiceSink(KV_webservice::IXmppMicroServiceSink* sink) override;
  int RegisterHelper41(void* helper) override;
  int SetFeatureObject(void* feature) override;
  Jvt::IOrvaCryptoUtil* GetWebServiceUtility() override;
  int RegisterMeetingSideSink(KV_webservice::IOrvaMeetingSideSink* sink) override;
  void* GetClientData() override;
  int DownloadFile(const Jvt::CStringW& url, const Jvt::CStringW& path,
                   Jvt::CStringW* requestId) override;
  int DownloadFileWithProgress(const Jvt::CStringW& url, const Jvt::CStringW& path,
                               KV_webservice::IQPAdvDownloadingProgress* progress,
                               Jvt::CStringW* requestId) override;
  int PauseDownload(const Jvt::CStringW& requestId) override;
  int SyncUrlRequest(const Jvt::CStringA& url, const char* const* headers, int count,
                     const Jvt::CStringA& body, Jvt::CStringA* outBody) override;
  int RegisterDownloadSink(KV_webservice::IKVDownloadResultSink* sink) override;
  int UnregisterDownloadSink(KV_webservice::IKVDownloadResultSink* sink) override;
  int SetWebSocketSink(KV_webservice::IKVWebSocketSink* sink) override;
  int OpenWebSocket(const Jvt::CStringA& url, int* channelId) override;
  int CloseWebSocket(int channelId) override;
  int SendWebSocket(int channelId, const uint8_t* data, size_t size, int binary) override;
  KV_webservice::ILaunchConfParam* CreateLaunchConfParam() override;
  int Base64Encode(const Jvt::CStringA& text, char** out) override;
  void FreeBuffer(void* buffer) override;
  Jvt::CStringA GetQueryText() override;
  Jvt::CStringA GetDeviceId() override;
  // 35: the rule "GetServiceValue" answers its number (0 by default).
  int GetServiceValue() override;
  // 65: scripted as "SearchContacts" (both keys logged, "|" between; refused answers 0, else 1
  // and a fresh "fw-<n>" request id). A rule that delivers answers the search at sink operation
  // 53: the rule's text holds the people found, one a line, each "jid|email|first name|last
  // name|picture|phone|second phone|country code|PBX number" (missing fields empty, a line
  // without a JID skipped, at most 500 people), its code the number matched (the count found
  // when it is smaller).
  int SearchContacts(const Jvt::CStringW& firstKey, const Jvt::CStringW& secondKey,
                     Jvt::CStringW* requestId) override;
  int GetMeetingCredential(Jvt::CStringA* credential, int64_t* expiresAt) override;
  int CheckProxy(const Jvt::CStringA& url) override;
  KV_webservice::IMetricsData* CreateMetricsData() override;
  void ReleaseMetricsData(KV_webservice::IMetricsData* data) override;
  KV_webservice::IMetricsItem* CreateMetricsItem() override;
  // Scripted as "SendIMMetrics" (refused or no data object answers 0; else 1 and a fresh
  // request id); logged as the item count and each item's JID and period. A rule with a
  // delivery answers its code to every sink's SinkSendIMMetrics on the UI loop.
  int SendIMMetrics(KV_webservice::IMetricsData* data, Jvt::CStringW* requestId) override;
  // Scripted as "SignDeviceCert", refused unless a signer is set or the rule's text holds the
  // signed certificate; logged as the request id and the request's length. A rule with a
  // delivery answers its code and the signer's (or the rule's) PEM to every sink's
  // SinkCertSigned on the UI loop; an empty PEM from the signer answers the rule's code or 1.
  int SignDeviceCert(const Jvt::CStringA& requestPem, const Jvt::CStringW& requestId) override;
  // Signs a request (PEM) as the service would; an empty text when it cannot.
  void SetCertSigner(std::function<std::string(const std::string& requestPem)> signer) {
    cert_signer_ = std::move(signer);
  }

  // IKVWebServiceMeeting
  KV_webservice::IMeetingItem* CreateMeetingItem(const void* data, size_t size) override;
  void ReleaseMeetingItem(KV_webservice::IMeetingItem* item) override;
  KV_webservice::IMeetingItem* MeetingItemFromListEntry(const void* entry) override;
  KV_webservice::IInvitationItem* CreateInvitationItem() override;
  void DestroyInvitationItem(KV_webservice::IInvitationItem* item) override;
  // The lent item's join address is the rule "CallActionJoinURL"'s text; its post-meeting page
  // (kind 1) the rule "PostMeetingURL"'s text; a meeting's join address (kind 0) the web
  // domain + "/j/" + the number. Taking back an item with an action logs "SendCallAction".
  KV_webservice::CallActionItem* LendCallActionItem() override;
  void ReturnCallActionItem(KV_webservice::CallActionItem* item) override;
  KV_webservice::IMeetingItem* DecodeMeetingItem(const uint8_t* data, size_t size) override;
  // The rule "GetMeetingItemValue"'s number; the setter logs.
  int32_t GetMeetingItemValue() override;
  void SetMeetingItemValue(int32_t value) override;
  int ReadMeetingItemFromFile(const Jvt::CStringW& path, KV_webservice::IMeetingItem** out,
                              int32_t* inOut) override;
  // Accepted unless the rule "InviteByEmail" refuses.
  int InviteByEmail(const Jvt::CStringW& meetingId, const Jvt::CStringW& inviter,
                    const Jvt::CStringW& addresses, Jvt::CStringW* out) override;
  // 1 for an address ParseURLAction takes.
  int IsWebActionURL(const Jvt::CStringW& url) override;
  void NotifyMeetingStarted() override;
  void NotifyMeetingEnded() override;
  void SetInMeeting(int32_t inMeeting) override;
  // The key/value request builder (keyvalue_request.h); null while a test took it away.
  KV_webservice::IKeyValueRequestBuilder* GetKeyValueRequestBuilder() override;
  void SetKeyValueRequestBuilderPresent(bool present) { kv_builder_present_ = present; }
  KeyValueRequestBuilder* KeyValueBuilder() { return &kv_builder_; }

  // IKVWebServiceLogin
  Jvt::CStringA GetServiceText() override;
  // Scripted as "RequestUserProfile" (refused answers 0; else 1 and a fresh request id).
  int RequestUserProfile(Jvt::CStringW* requestId) override;
  int Login(const Jvt::CStringW& email, const Jvt::CStringA& password, const Jvt::CStringW& empty1,
            int roomPresence, const Jvt::CStringW& empty2) override;
  int LoginWithToken(const Jvt::CStringW& token) override;
  int ActivationRequest(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName,
                        const Jvt::CStringW& email, Jvt::CStringW* requestId) override;
  int ForgotPasswordRequest(const Jvt::CStringW& email, Jvt::CStringW* requestId) override;
  int SetPasswordRequest(const Jvt::CStringA& password, const Jvt::CStringW& email,
                         const Jvt::CStringW& firstName, const Jvt::CStringW& lastName,
                         int value1, int value2, Jvt::CStringW* requestId) override;
  int LoginWithFacebookToken(const Jvt::CStringW& token) override;
  int LoginWithGoogleToken(const Jvt::CStringW& token) override;
  int LoginWithSSOTokenRequest(const Jvt::CStringW& token) override;
  int LogoutRequest(const Jvt::CStringW& a, const Jvt::CStringW& b) override;
  // Scripted as "RefreshWebService".
  int RefreshWebService(const Jvt::CStringW& text) override;

  // IKVWebServiceRequestRunner
  int RunRequest(KV_webservice::BaseRequest* request, int flag) override;
  KV_webservice::BaseRequest* TakeRequest(const Jvt::CStringW& requestId, int flag) override;

  // IKVWebServiceNetwork
  int ClickOnceNotice(const Jvt::CStringW& url) override;
  int StopNetwork() override;

  // The one-step forwards (app_forwarders.cc): each is logged under its own name with its
  // values ("|" between; passwords, tokens and reports by length) and answers by the rule of
  // that name: refused 0, a value its number (its text for a text query), else 1. An out
  // request id is a fresh "fw-<n>". Rules "QueryNetworkEntries" text "k,host,port,user,text;..."
  // gives the entries; "Base64DecodeBytes"/"Base64EncodeBytes" with a value force the out
  // length to its number (the buffer still comes back).
  int RequestPingList(Jvt::CStringW* requestId, int flag) override;
  int MainPlace74(int32_t a, int32_t b) override;
  int Base64EncodeBytes(const char* in, int length, char** out, int* outLength) override;
  Jvt::CStringW GetText76() override;
  int Base64DecodeBytes(const char* in, int length, char** out, int* outLength) override;
  int Query58(const Jvt::CStringW& text, int32_t value) override;
  int MessengerPassB(const Jvt::CStringW& first, const Jvt::CStringW& second, int32_t value) override;
  int MessengerPassA(const Jvt::CStringW& first, const Jvt::CStringW& second) override;
  // Scripted as "AddContactByEmail" (the address logged; refused answers 0, else 1 and a fresh
  // "fw-<n>" request id). A rule with a delivery answers its code and its text (the JID found)
  // to every sink's SinkAddBuddyByEmail on the UI loop.
  int AddContactByEmail(const Jvt::CStringW& email, Jvt::CStringW* requestId) override;
  int ConfirmCertItem(const Jvt::TLSCertItem& item, int32_t accept, int32_t permanent) override;
  Jvt::CStringA GetText81() override;
  Jvt::CStringW GetWebToken(int32_t flag) override;
  int SetHostList(const std::vector<Jvt::CStringW>& hosts) override;
  int SDKAuth(const Jvt::CStringW& a, const Jvt::CStringW& b, void* answer) override;
  int SendEmail(const Jvt::CStringW& to, const Jvt::CStringW& subject, const Jvt::CStringW& body,
                const Jvt::CStringW& attachment, const std::vector<Jvt::CStringW>& list,
                int32_t flag) override;
  int SendReport(const Jvt::CStringW& report, Jvt::CStringW* requestId) override;
  // The report interface: the feedback text is kept whole in the call's arguments (tests read
  // it back); its answer follows the script's rule for "SendFeedback".
  int SendFeedback(const Jvt::CStringW& text, Jvt::CStringW* requestId, int32_t zero,
                   int32_t value) override;
  int SetLanguageID(int32_t id) override;
  int QuerySSOVanityURL(const Jvt::CStringW& email, Jvt::CStringW* requestId) override;
  int QueryIPLocation(Jvt::CStringW* requestId) override;
  int SignInPlace6(int32_t a, int32_t b, int32_t c, int32_t d, const Jvt::CStringW& text,
                   Jvt::CStringW* out) override;
  int SignInPlace23(Jvt::CStringW* out) override;
  int UploadPicture(const Jvt::CStringW& path, Jvt::CStringW* requestId) override;
  int UpdateProfileName(const Jvt::CStringW& firstName, const Jvt::CStringW& lastName,
                        Jvt::CStringW* requestId) override;
  int SignInPlace27(Jvt::CStringW* out) override;
  int RefreshChatToken(const Jvt::CStringW& text, Jvt::CStringW* out) override;
  int SignOutAllDevices(const Jvt::CStringW& text, Jvt::CStringW* requestId) override;
  int SignInPlace34(int32_t a, int32_t b) override;
  int SignInPlace39(int32_t a, int32_t b) override;
  int SignInPlace40(int32_t a, int32_t b) override;
  int SignInPlace41(int32_t a, int32_t b, int32_t c) override;
  int QueryNetworkEntries(const Jvt::CStringA& kind,
                          std::vector<KV_webservice::NetworkEntry>* out) override;
  int NetworkPlace3(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) override;
  int NetworkPlace4(int32_t value, int32_t a, int32_t b, int32_t c, int32_t d) override;
  int SetProxyCredentials(const Jvt::CStringW& server, int32_t port, const Jvt::CStringW& user,
                          const Jvt::CStringW& password, int32_t value, int32_t flag) override;
  int NetworkPlace6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override;
  int NetworkPlace8(uint8_t* out) override;
  int PresencePlace0(int32_t a, int32_t b) override;
  int PresencePlace1() override;
  int SendProfileRecord(const KV_webservice::PresenceProfileRecord& record,
                        Jvt::CStringW* out) override;
  // Buffers handed back through FreeBuffer, null ones included (tests).
  int FreedBuffers() const { return freed_buffers_; }

 private:
  int Forward(const std::string& op, const std::string& args);
  int ForwardWithId(const std::string& op, const std::string& args, Jvt::CStringW* requestId);
  int Base64Bytes(bool encode, const char* in, int length, char** out, int* outLength);
  int forward_ids_ = 0;
  KV_webservice::IOrvaPSOWebAPISink* pso_sink_ = nullptr;
  int pso_ids_ = 0;
  KV_webservice::IOrvaMarkMessageSink* mark_sink_ = nullptr;
  // The partner edition's phone registration, scripted through script_.
  class PSOPhoneRegistration final : public KV_webservice::IOrvaPSOPhoneRegistration {
   public:
    explicit PSOPhoneRegistration(Script* script) : script_(script) {}
    int SendVCode(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override;
    int RegUser(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                intptr_t g) override;
    int ForgotPassword(intptr_t a, intptr_t b) override;
    int GetValidationCode(intptr_t a) override;

   private:
    int Answer(const std::string& op, const std::string& args);
    Script* script_;
  };
  PSOPhoneRegistration pso_phone_{&script_};
  bool pso_phone_present_ = true;
  int freed_buffers_ = 0;
  struct pending_t;
  // Holds an accepted request under a fresh id and schedules its delivery by `rule`.
  void Hold(KV_webservice::BaseRequest* request, const Script::rule& rule);
  void Finish(const std::string& id, int code, bool fill);
  int ScriptedSend(const std::string& op, const std::string& args);
  // A meeting request: scripted, and on success the next "mw-<n>" id into requestId.
  int MeetingWebSend(const std::string& op, const std::string& args, Jvt::CStringW* requestId);
  int meeting_requests_ = 0;

  void StopDownloads();
  void StopSockets();
  struct progress_job;
  void StopProgress(const std::string& id);  // every job for an empty id
  std::map<std::string, std::unique_ptr<progress_job>> progress_jobs_;
  // Runs fn on the UI loop for a channel still open then (nothing after a detach).
  void PostSocketEvent(Jvt::MessageLoop* loop, const std::weak_ptr<bool>& alive, int channel,
                       std::function<void()> fn);

  struct channel_t {
    std::unique_ptr<WebSocketChannel> socket;
    bool connected = false;
  };
  std::map<int, channel_t> channels_;
  int next_channel_ = 0;

  Script script_;
  KeyValueRequestBuilder kv_builder_{&script_};
  bool kv_builder_present_ = true;
  mutable std::mutex settings_mu_;
  transfer_settings settings_;
  std::map<std::string, std::unique_ptr<Download>> downloads_;
  std::map<std::string, std::unique_ptr<pending_t>> pending_;
  std::set<KV_webservice::IKVWebServiceSink*> sinks_;
  std::function<std::string(const std::string&)> cert_signer_;
  std::set<KV_webservice::IKVDownloadResultSink*> download_sinks_;
  KV_webservice::IOrvaAppInstance* app_instance_ = nullptr;
  KV_webservice::IOrvaActionLaunchSink* action_sink_ = nullptr;
  KV_webservice::IOrvaGoogleAPISink* google_sink_ = nullptr;
  KV_webservice::IXmppMicroServiceSink* xmpp_sink_ = nullptr;
  KV_webservice::IOrvaMeetingSideSink* meeting_side_sink_ = nullptr;
  KV_webservice::IKVWebSocketSink* socket_sink_ = nullptr;
  void* helper28_ = nullptr;
  // The configured EWS address is not https: Exchange requests are refused (no credentials go
  // out in the clear).
  bool ews_refused_ = false;
  using ews_delivery = std::function<void(KV_webservice::IOrvaExchangeWebServiceSink*)>;
  using ews_work = std::function<ews_delivery(const ews::endpoint&, const transfer_settings&)>;
  int32_t EwsSend(const std::string& op, const std::string& args, ews_work work = {});
  bool calendar_wire_ = false;
  using google_delivery = std::function<void(KV_webservice::IOrvaGoogleAPISink*)>;
  using google_work = std::function<google_delivery(const transfer_settings&)>;
  int32_t GoogleSend(const std::string& op, const std::string& args, google_work work);
  std::string google_base_ = "https://calendar.invalid";
  int32_t google_requests_ = 0;
  std::unique_ptr<serial_worker> google_worker_;
  ews::endpoint ews_endpoint_;
  int32_t ews_requests_ = 0;
  std::unique_ptr<serial_worker> ews_worker_;
  void* helper41_ = nullptr;
  void* feature_ = nullptr;
  Jvt::CStringW web_domain_;
  int last_parse_error_ = 0;
  TextCoding text_coding_;
  bool action_launch_present_ = true;
  bool pbx_present_ = true;
  bool micro_service_present_ = true;
  bool file_web_present_ = true;
  size_t open_file_requests_ = 0;
  KV_webservice::FileWebRequest* CreateFileRequest(const char* op, std::string args, FileCall::kind what);
  std::vector<KV_webservice::MessageContentSearchRequest_s> message_searches_;
  int64_t xms_request_number_ = 1000000;
  int SearchHistory(const char* op, Jvt::CStringW* requestId, const Jvt::CStringW& sessionId, int64_t time,
                    int32_t count, int64_t eraseTime);
  // Completions check it so that nothing posted before a detach reaches a client.
  std::shared_ptr<bool> alive_;

  friend class FileStorage;
  // A real download under `id` (the downloads' map): `finished` runs with the result on the
  // loop that started it, unless it was paused, cancelled or the module ended meanwhile.
  void StartTransfer(const std::string& id, const std::string& url, const std::string& path,
                     KV_webservice::IQPAdvDownloadingProgress* progress, std::function<void(int)> finished);
  // A real upload under `id`, streamed from the file on a worker: `finished` runs on the loop
  // that started it with the result, the answer's body and the bytes sent, unless the module
  // ended meanwhile.
  void StartUpload(const std::string& id, const std::string& url, const std::string& path,
                   std::function<void(int, std::string, uint64_t)> finished);
  std::map<std::string, std::unique_ptr<Upload>> uploads_;
  FileStorage file_storage_{this};
  bool file_storage_present_ = true;
};

}  // namespace outside::websvc

// The module's entries (C linkage): the host loads libkvwebservice.so and registers the client.
extern "C" Jvt::IJvtMessageQueueClient* KVWebService_InitModule();
extern "C" int KVWebService_TermModule(Jvt::IJvtMessageQueueClient* module);
