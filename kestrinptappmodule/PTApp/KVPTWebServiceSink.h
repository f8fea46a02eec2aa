// The application object's result sink of the web-service module: where a sign-in result becomes
// a signed-in session, a retry or an error the user sees, and where every other result goes to
// the object that asked for it. The sink holds no pointer to the application object: each
// operation reaches it through the module-wide pointer and does nothing (answers 0) without it.
// The white-label subclass overrides OnClientSync, SinkLogin (running this SinkLogin as its
// base handling) and SinkGetReleaseNote.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "outside/websvc/webservice_sink.h"

// Ownership of a sign-in response follows the record that holds it. The sign-in handling leaves
// the response in place and SinkLogin then deletes it and clears the field, so an override of
// HandleLoginResult must not delete it as well. Parking takes the response out of the record,
// which leaves that later delete nothing to free; the parked response is deleted once, after
// OnLoginResponse has handled it. Both bases live in one object, so the sink pointer handed out at
// start-up is valid just as long as this object lives.
class CKVPTWebServiceSink : public KV_webservice::IKVWebServiceSink,
                            public CKVPTApp::FeatureObject {
 public:
  // Takes no application object, because operations look it up when they are called; there is no
  // stored pointer here to refresh when that object goes away.
  CKVPTWebServiceSink();
  ~CKVPTWebServiceSink() override;

  // FeatureObject: start-up registers this object with the web-service module.
  KV_webservice::IKVWebServiceSink* WebServiceSink() override { return this; }
  // FeatureObject: the user agreed to the privacy terms: a sign-in result parked by
  // ParkLoginForConsent is handled now as if it had just arrived (its response deleted once).
  void OnLoginResponse(LoginResponseRecord& response) override;

  // Keeps a sign-in result (with its response object, which leaves the record) as the
  // application object's pending sign-in until the user answers the privacy question
  // (IJvtGDPRConfirmer): agreeing delivers it to OnLoginResponse, refusing drops it. A result
  // parked earlier and not answered is dropped. 0 without the application object (the record
  // keeps its response).
  static int ParkLoginForConsent(KV_webservice::LoginResult* record);

  // This operation and the end-point and UI event ones after it take no request id as an argument,
  // so they cannot be paired with one asker by id the way the list and meeting results further
  // down can.
  int SinkRefreshLoginNeeded() override;
  int SinkEndPointUpdated(int32_t flag, const EndPointsRecord* record) override;
  int SinkUIEvent40(int32_t ignored, int32_t value) override;
  int SinkUIEvent41(int32_t ignored, int32_t value) override;
  int SinkUIEvent42(int32_t ignored, int32_t value) override;
  int SinkUIEvent43(int32_t ignored, int32_t value) override;
  // Runs the sign-in handling only with an application object and its UI sink, then deletes
  // the record's response object and clears the field; otherwise the response stays.
  int SinkLogin(KV_webservice::LoginResult* record) override;
  // Two plain integers arrive here instead of a record, so unlike SinkLogin there is no response
  // object to delete on any path.
  int SinkLogout(int32_t ignored, int32_t result) override;
  // Reserved slots answer 0 without looking at their arguments. That is the same 0 the working
  // operations give when there is no application object, so the return value alone does not tell a
  // caller which case it met.
  int SinkReserved10(intptr_t, intptr_t, intptr_t) override { return 0; }
  int SinkReserved11(intptr_t, intptr_t, intptr_t) override { return 0; }
  // The pointer array is const but the items it points to are not: a slot cannot be replaced,
  // while a meeting item can still be changed through it. The array has no length of its own, so
  // reading is bounded by count: with count 3 the last valid slot is list[2], and with count 0 no
  // slot may be read.
  int SinkListMeeting(const Jvt::CStringW& requestId, int32_t result,
                      KV_webservice::IMeetingItem* const* list, int32_t count) override;
  // The list is a pointer to a vector, so it can be null, and the vector has its own size besides
  // count. Check the pointer first, and bound any indexing by the vector's size instead of relying
  // on count.
  int SinkListCMR(const Jvt::CStringW& requestId, int32_t result,
                  const std::vector<Jvt::MeetingHistoryItem*>* list, int32_t count) override;
  int SinkSyncLocalRec2Web(const void* value, int32_t result) override;
  int SinkDelLocalRecFrmWeb(const void* value, int32_t result) override;
  // Data flows the other way here: the caller passes two strings to be filled in, where the result
  // operations receive const values to read.
  int GetDeviceIdentity(Jvt::CStringW* deviceId, Jvt::CStringW* computerName) override;
  int SinkGetJoinMeetingURL(const Jvt::CStringW& requestId, int32_t result,
                            const Jvt::CStringW& url) override;
  int SinkScheduleMeeting(const Jvt::CStringW& requestId, int32_t result,
                          const KV_webservice::MeetingWebResult* webResult) override;
  int SinkStartInstantMeeting(const Jvt::CStringW& requestId, int32_t result, intptr_t,
                              intptr_t) override;
  int SinkPreScheduleMeeting(const Jvt::CStringW& requestId, int32_t result, intptr_t,
                             intptr_t) override;
  // The number and types of the parameters are part of the override. If the interface's slot
  // changes shape, the build stops here instead of quietly adding an unrelated virtual function.
  int SinkReserved21(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) override { return 0; }
  int SinkGetMeetingObject(const Jvt::CStringW& requestId, int32_t result,
                           KV_webservice::IMeetingItem* object) override;
  int SinkReserved23(intptr_t, intptr_t, intptr_t, intptr_t) override { return 0; }
  int SinkReserved24(intptr_t, intptr_t, intptr_t) override { return 0; }
  int SinkCheckMeetingStatus(const Jvt::CStringW& requestId, int32_t result,
                             intptr_t ignored) override;
  int SinkReserved26(intptr_t, intptr_t, intptr_t) override { return 0; }
  int SinkEditMeeting(const Jvt::CStringW& requestId, int32_t result,
                      const KV_webservice::MeetingWebResult* webResult) override;
  int SinkReserved28(intptr_t, intptr_t) override { return 0; }
  int SinkGetAccountInfo(const Jvt::CStringW& requestId, int32_t result,
                         const KV_webservice::IAccountInfo* info) override;
  // The meeting number needs its 64 bits: a ten-digit number such as 9876543210 is above
  // 2147483647, the largest int32_t, so copying it into a 32-bit variable would change it.
  int SinkDeleteMeeting(const Jvt::CStringW& requestId, int32_t result,
                        int64_t meetingNumber) override;
  int SinkReserved31(intptr_t, intptr_t, intptr_t) override { return 0; }
  int SinkDownloadFileResult(const Jvt::CStringW& requestId, const Jvt::CStringW& localPath,
                             int32_t result) override;
  int SinkReserved33(intptr_t, intptr_t) override { return 0; }
  // No request id comes with this answer. The first three arguments share one type, so a swapped
  // pair still compiles; keep the order newest version, download address, release notes.
  int SinkQueryVersionResult(const Jvt::CStringW& newestVersion, const Jvt::CStringW& downloadURL,
                             const Jvt::CStringW& releaseNotes,
                             const KV_webservice::VersionResultRecord* record,
                             int32_t result) override;
  int SinkReserved35(intptr_t, intptr_t) override { return 0; }
  int SinkSendClientLogs(const Jvt::CStringW& requestId, int32_t result) override;
  int SinkReserved37(intptr_t, intptr_t, intptr_t) override { return 0; }
  int SinkSendFeedback(const Jvt::CStringW& requestId, int32_t result) override;
  int SinkNotificationRegister(const Jvt::CStringW& requestId, int32_t result,
                               const Jvt::CStringW& data) override;
  int NotifyClientNeedForceUpdate() override;
  int SinkFetchNOSCredential(const Jvt::CStringW& requestId, int32_t result,
                             const Jvt::CStringW& credential) override;
  int Sink_GetMeetingInviteUrl(const Jvt::CStringW& requestId, int32_t result,
                               const Jvt::CStringW& url) override;
  int SinkReserved43(intptr_t, intptr_t, intptr_t, intptr_t) override { return 0; }
  // The second argument is declared as success where neighbouring operations have a result code,
  // so do not carry a test written for one over to the other without checking which values mean
  // success.
  int SinkGetReleaseNote(const Jvt::CStringW& requestId, int32_t success,
                         const KV_webservice::ReleaseNoteRecord* record) override;
  int PromptToInputUserNamePasswordForProxyServer(const Jvt::CStringW& host, int32_t port,
                                                  const Jvt::CStringW& description) override;
  int SinkRegisterPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                              int32_t needVerifySMS, const Jvt::CStringW& phoneNumber,
                              const Jvt::CStringW& countryCode, const Jvt::CStringW& token,
                              const Jvt::CStringW& jid) override;
  int SinkUnRegisterPhoneNumber(const Jvt::CStringW& requestId, int32_t result) override;
  int SinkVerifyPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                            const Jvt::CStringW& token, const Jvt::CStringW& jid) override;
  // The matches come by reference, so there is no null case as in SinkListCMR; finding nobody is
  // an empty vector.
  int SinkMatchPhoneNumbers(const Jvt::CStringW& requestId, int32_t result,
                            const std::vector<Jvt::ABMatchEntry>& matched) override;
  int SinkRefreshToken(const Jvt::CStringW& requestId, int32_t result,
                       const Jvt::CStringW& token) override;
  int SinkRevokeToken(const Jvt::CStringW& requestId, int32_t result) override;
  int SinkReserved52(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) override { return 0; }
  // A contact search's answer: to the messenger's search results.
  int SinkMessengerResult(const Jvt::CStringW& requestId, int32_t total,
                          const std::vector<KV_webservice::ContactSearchItem>& found) override;
  // The record is untyped, so the definition has to cast it to exactly the type the module builds
  // for this operation; the compiler cannot catch a mismatch.
  int SinkCertSigned(const Jvt::CStringW& requestId, int32_t result, const void* record) override;
  int OnModifiedPMI(const Jvt::CStringW& requestId, int32_t result,
                    const KV_webservice::MeetingWebResult* record) override;
  int SinkSetFourValues(int32_t a, int32_t b, int32_t c, int32_t d) override;
  // The account comes before the request id here and in SinkUpdateProfile, and the result comes
  // last, unlike the id-then-result order of most operations above.
  int SinkUploadPicture(const KV_webservice::ISignedInAccount* account,
                        const Jvt::CStringW& requestId, const Jvt::CStringW& localPath,
                        int32_t result) override;
  int SinkUpdateProfile(const KV_webservice::ISignedInAccount* account,
                        const Jvt::CStringW& requestId, int32_t result) override;
  int SinkGetUserProfile(const Jvt::CStringW& requestId, const KV_webservice::UserProfile* profile,
                         int32_t result) override;
  int SinkVanityURLUpdate(const Jvt::CStringW& userId, int32_t fieldType,
                          const Jvt::CStringW& value) override;
  int SinkRoomAccountTexts(int32_t result, const Jvt::CStringW& roomAddress,
                           const Jvt::CStringW& roomToken) override;
  int OrvaPresence_OnReportEvent(const Jvt::CStringW& requestId, int32_t result) override;
  // The two security strings are adjacent and of one type, so their order is not checked by the
  // compiler. The key is a pointer and can be null, unlike the strings passed by reference.
  int OrvaPresence_OnGetSecurityCode(const Jvt::CStringW& requestId, int32_t result,
                                     const Jvt::CStringW& securityCode,
                                     const Jvt::CStringW& securityString,
                                     const localshare_service::DirectShareEncryption* key,
                                     int32_t value) override;
  int OrvaPresence_OnGetRoomAddr(const Jvt::CStringW& requestId, int32_t result,
                                 const Jvt::CStringW& address, const Jvt::CStringW& roomAccountId,
                                 const Jvt::CStringW& roomName,
                                 const localshare_service::DirectShareEncryption* key) override;
  int OrvaPresence_OnUpdateInfo(const Jvt::CStringW& requestId, int32_t result) override;
  int SinkReserved66(intptr_t, intptr_t) override { return 0; }
  int SinkReserved67(intptr_t, intptr_t) override { return 0; }
  int OnBindPairingCode(const Jvt::CStringW& requestId, int32_t result) override;
  int SinkReserved69(intptr_t, intptr_t) override { return 0; }
  int SinkReserved70(intptr_t, intptr_t, intptr_t) override { return 0; }
  int SinkPendingRequestResult(const Jvt::CStringW& requestId, int32_t result,
                               intptr_t ignored) override;
  int OnQueryIPLocation(const Jvt::CStringW& text, const void* request, int32_t result,
                        int32_t type) override;
  int SinkWebServiceNotice(intptr_t a, intptr_t b) override;
  int SinkSendReport(const Jvt::CStringW& requestId, int32_t result) override;
  int SinkAddBuddyByEmail(const Jvt::CStringW& requestId, int32_t result,
                          const void* record) override;
  int SinkDoAppAction(intptr_t ignored1, intptr_t ignored2, const Jvt::CStringW& text) override;
  int SinkSendIMMetrics(const Jvt::CStringW& requestId, int32_t result) override;
  int SinkQuerySSOVanityURL(const Jvt::CStringW& requestId, int32_t result,
                            const Jvt::CStringW& url) override;
  // The file and message search operations from here on share an untyped answer. Which type lies
  // behind it depends on the operation alone, so handling copied from one to another must have its
  // cast changed too.
  int SinkListFileInfo(const Jvt::CStringW& requestId, int32_t result, const void* answer) override;
  int SinkShareFile(const Jvt::CStringW& requestId, int32_t result, const void* answer) override;
  int SinkUnshareFile(const Jvt::CStringW& requestId, int32_t result, const void* answer) override;
  int SinkRenameFile(const Jvt::CStringW& requestId, int32_t result, const void* answer,
                     intptr_t ignored) override;
  int SinkSearchFileContent(const Jvt::CStringW& requestId, int32_t result,
                            const void* answer) override;
  int SinkSearchMessageContent(const Jvt::CStringW& requestId, int32_t result,
                               const void* answer) override;
  int SinkPostTextRequest(const Jvt::CStringW& text, int32_t a, int32_t b) override;
  int SinkListFileAttachInfo(const Jvt::CStringW& requestId, int32_t result,
                             const void* answer) override;
  int SinkMessengerAndTelephoneResult(const Jvt::CStringW& requestId, int32_t result,
                                      const void* answer) override;
  // The token comes before the request id, the reverse of SinkRefreshToken. Both are wide strings,
  // so passing them in the usual order would compile and look up the asker by the token.
  int SinkServiceAccountAccessToken(const Jvt::CStringW& token, const Jvt::CStringW& requestId,
                                    int32_t result, int32_t interval) override;
  int SinkQueryIPLocation(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& ip,
                          const Jvt::CStringW& location) override;
  int SinkGetUserProfileAsOptionKeys(
      const Jvt::CStringW& requestId, int32_t result,
      const KV_webservice::UserProfileOptionKeysResponse* response) override;
  int SinkNetworkStateChanged(int32_t state, const Jvt::CStringW& address) override;
  int SinkProxyDetectComplete(int32_t value) override;
  int SinkQpnsURLRefreshed(const Jvt::CStringW& url, int32_t result) override;
  // The key is a narrow string while the other texts in this class are wide, so it needs a
  // conversion before it is combined or compared with them.
  int SinkRefreshQAK(int32_t result, const Jvt::CStringA& key) override;
  int SinkUIEvent73() override;

  // Stores each "key=value" piece of the service's configuration text in "OrvaChat".
  static void ParseGlobalConfiguration(const Jvt::CStringW& text);

  // Read-only view of the private counter, also usable by subclasses. It gives 0 on a new object
  // and 2 once two refresh sign-ins have been scheduled in a row.
  int32_t retryCount() const { return m_loginRetryCount; }

 protected:
  // The sign-in result's handling (the record's response stays with the record).
  virtual void HandleLoginResult(KV_webservice::LoginResult& record);

 private:
  // Private, so a subclass cannot raise events through it even though it can override the sign-in
  // handling. Both arguments are int: the code goes first, and a swapped call would still compile.
  void RaiseUIEvent(int code, int value);

  // Refresh sign-ins scheduled in a row for result 1006 of a Google sign-in.
  int32_t m_loginRetryCount = 0;
};
