// The result sink the web-service module reports every result and unsolicited notice through
// (registered with IKVWebServiceMain::RegisterSink), and the records it hands over by pointer.
// The operations keep their places in the table (the comments give them); a place without a
// name of the service's is a reserved operation with a name of ours. The module calls the sink
// on the user-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/websvc/signed_in_account.h"

// Records of the room application's module that some results carry (the module only passes
// them through).
struct EndPointsRecord;
namespace Jvt {
// Forward declarations are enough here because the sink names these types only through pointers or
// as a vector's element type. A sink that reads their members must include the full definitions
// itself. Keep each class or struct keyword the same as in the definition: the Microsoft compiler
// puts it in the mangled name, and a mismatch can fail at link time.
class MeetingHistoryItem;
struct ABMatchEntry;
}  // namespace Jvt
namespace localshare_service {
struct DirectShareEncryption;
}  // namespace localshare_service

namespace KV_webservice {

// One person a contact search found (sink operation 53).
struct ContactSearchItem {
  // These records travel in a vector that the module fills and the sink reads, so both sides must
  // be built with the same fields in the same order. Adding or moving a field changes the element
  // size and the offsets.
  Jvt::CStringW jid;
  Jvt::CStringW email;
  Jvt::CStringW firstName;
  Jvt::CStringW lastName;
  Jvt::CStringW pictureUrl;
  Jvt::CStringW phoneNumber;
  Jvt::CStringW secondPhoneNumber;
  Jvt::CStringW countryCode;
  Jvt::CStringW pbxNumber;
};

// Used below only behind pointers, so incomplete types do. Include the real headers in the sink's
// source file before calling a method or reading a field.
class IMeetingItem;
class IAccountInfo;
struct MeetingWebResult;
struct UserProfile;
struct UserSubProfile;
struct UserProfileOptionKeysResponse;

// One room of a room-list sign-in answer (handed to the user interface unchanged).
struct RoomListEntry {
  // The defaulted comparison checks id, name and address in this order, so two entries with the
  // same id but different names are not equal. It also lets two whole room lists be compared with
  // ==.
  Jvt::CStringW roomId;
  Jvt::CStringW name;
  Jvt::CStringW address;
  bool operator==(const RoomListEntry&) const = default;
};

// The response object of a sign-in answer: the signed-in account, plus whether the answer is
// a room list (and the list), and the service's global-configuration text
// ("key=value;key=value..."). The result record owns it.
class LoginResponse : public SignedInAccount {
 public:
  // The flag is kept apart from the list, so a room-list answer with no rooms can still be
  // recognised: the flag is true while GetRoomList returns an empty vector. Do not replace this
  // test with a check for an empty list. These getters follow the virtual methods of
  // SignedInAccount in the table, so a virtual method added there moves them.
  virtual bool IsRoomListResponse() const { return roomListResponse; }
  // Returns a reference to the member, not a copy. It dangles once the sink deletes the response,
  // so copy the rooms that are needed later before that.
  virtual const std::vector<RoomListEntry>& GetRoomList() const { return roomList; }
  // Returns the text by value, so unlike the room list the caller's string outlives the response.
  // The text is not parsed here: "a=1;b=2" comes back as one string, and the caller splits it at
  // the semicolons and then at the equals signs.
  virtual Jvt::CStringW GetGlobalConfiguration() const { return globalConfiguration; }

  // False by default, so whoever fills in a room-list answer must set this as well as the list.
  // Filling roomList alone leaves IsRoomListResponse returning false.
  bool roomListResponse = false;
  std::vector<RoomListEntry> roomList;
  Jvt::CStringW globalConfiguration;
};

// The sign-in result record, passed to SinkLogin by pointer. `response` belongs to the record
// until the sink's handling deletes it (the sink then clears the field). `contacts`, when not
// null, lists the JIDs of the contacts the data helper marks; it stays the record's.
struct LoginResult {
  // Starts at -1, so a record that was never filled in differs from one whose result was set to 0.
  int32_t result = -1;
  // The record has no destructor, so letting it go does not free the response. Copying the record
  // copies just the pointer, and then both copies name the same object; it must still be deleted
  // once. Clearing the field after the delete keeps later code from using or deleting it again.
  LoginResponse* response = nullptr;
  // Null and an empty vector are different inputs, so test the pointer before looping. The sink
  // sees the list as const and must copy any JID it wants to keep beyond the record's life.
  const std::vector<Jvt::CStringW>* contacts = nullptr;
  Jvt::CStringW ssoURL;  // with result 2011
  // The rest of a successful answer: the user's texts, background picture, settings value,
  // sign-in token and profile (the account is the response).
  Jvt::CStringW userText1;
  Jvt::CStringW userText2;
  Jvt::CStringW backgroundPictureURL;
  int32_t settingsValue = 0;
  // A narrow string, while the other texts of this record are wide. Convert it before joining it
  // with them or passing it to an operation that takes a CStringW.
  Jvt::CStringA signInToken;
  // Null unless the sender sets it, so check before reading. It is a plain pointer that the record
  // does not free.
  const SignInProfileResult* profile = nullptr;
};

// The release-note answer: latest version, note, automatic-update information, a fourth text,
// the user's sub-profile (or null), a flag and the value passed with the sub-profile.
struct ReleaseNoteRecord {
  Jvt::CStringW latestVersion;
  Jvt::CStringW note;
  Jvt::CStringW autoUpdateInfo;
  Jvt::CStringW text4;
  // May be null even when the texts are filled in; check it separately.
  const UserSubProfile* subProfile = nullptr;
  int32_t flag = 0;
  // Starts at 0, so a 0 here does not tell whether the sender set it. Read it together with
  // subProfile.
  int32_t value = 0;
};

// The result record of a plug-in version request: its text is the request id.
struct VersionResultRecord {
  // SinkQueryVersionResult has no request id parameter of its own; this field is where the sink
  // finds the id to match the answer to its request. The field value is separate from that
  // operation's result argument.
  Jvt::CStringW requestId;
  int32_t value = 0;
};

// The first place of the sink's table and its destructor. A client-sync answer's site list holds
// each site's domain followed by its description.
class IKVWebServiceSinkExt {
 public:
  // Walk the list two strings at a time: four strings are two sites, with domains at indexes 0 and
  // 2 and descriptions at 1 and 3. Check the pointer for null first, and loop while i + 1 is below
  // the size so that an odd count cannot read past the end. The empty body lets a sink leave this
  // out.
  virtual void OnClientSync(const Jvt::CStringW& requestId, int32_t result,
                            const std::vector<Jvt::CStringW>* siteList) {
    (void)requestId, (void)result, (void)siteList;
  }  // 0
  // Virtual, so deleting a sink through either base pointer runs the real sink's destructor. The
  // numbering counts it as one place, as the Microsoft ABI does. Under the Itanium ABI a virtual
  // destructor takes two entries, and the operations after it would sit one place higher.
  virtual ~IKVWebServiceSinkExt() = default;  // 1
};

// Declaration order is the contract: a caller built against this table finds an operation by its
// place. Removing SinkReserved10, for example, would move SinkListMeeting from 12 to 11, and calls
// would land in the wrong method. Keep the names distinct too, since the Microsoft compiler groups
// overloads together in the table. A concrete sink must define every pure operation, the reserved
// ones included. Places 54, 56 and 60 have default bodies although their neighbours are pure.
class IKVWebServiceSink : public IKVWebServiceSinkExt {
 public:
  virtual int SinkRefreshLoginNeeded() = 0;                                            // 2
  virtual int SinkEndPointUpdated(int32_t flag, const EndPointsRecord* record) = 0;    // 3
  // The number in these four names is not the place in the table: event 40 is at place 4, and
  // SinkUIEvent73 is at 96. In the SinkReserved names the number is the place. The event's data is
  // in the second argument.
  virtual int SinkUIEvent40(int32_t ignored, int32_t value) = 0;                       // 4
  virtual int SinkUIEvent41(int32_t ignored, int32_t value) = 0;                       // 5
  virtual int SinkUIEvent42(int32_t ignored, int32_t value) = 0;                       // 6
  virtual int SinkUIEvent43(int32_t ignored, int32_t value) = 0;                       // 7
  virtual int SinkLogin(LoginResult* record) = 0;                                      // 8
  virtual int SinkLogout(int32_t ignored, int32_t result) = 0;                         // 9
  virtual int SinkReserved10(intptr_t a, intptr_t b, intptr_t c) = 0;                  // 10
  virtual int SinkReserved11(intptr_t a, intptr_t b, intptr_t c) = 0;                  // 11
  // The list is a plain array of pointers, so count is its only bound. The sink may call non-const
  // methods on the items but cannot replace the pointers in the array.
  virtual int SinkListMeeting(const Jvt::CStringW& requestId, int32_t result,
                              IMeetingItem* const* list, int32_t count) = 0;           // 12
  // Unlike SinkListMeeting this passes a vector, which knows its own size. Count is a separate
  // number that nothing here ties to that size, so loop over the vector, after checking the
  // pointer for null.
  virtual int SinkListCMR(const Jvt::CStringW& requestId, int32_t result,
                          const std::vector<Jvt::MeetingHistoryItem*>* list,
                          int32_t count) = 0;                                          // 13
  // The record is untyped, so the compiler cannot check the cast in the sink; it must match what
  // the module passes for this operation. The value comes before the result here.
  virtual int SinkSyncLocalRec2Web(const void* value, int32_t result) = 0;             // 14
  virtual int SinkDelLocalRecFrmWeb(const void* value, int32_t result) = 0;            // 15
  // Data flows the other way in this call: the module asks and the sink answers by writing into
  // the two strings the pointers name. The answer must be written before returning.
  virtual int GetDeviceIdentity(Jvt::CStringW* deviceId, Jvt::CStringW* computerName) = 0;  // 16
  virtual int SinkGetJoinMeetingURL(const Jvt::CStringW& requestId, int32_t result,
                                    const Jvt::CStringW& url) = 0;                     // 17
  virtual int SinkScheduleMeeting(const Jvt::CStringW& requestId, int32_t result,
                                  const MeetingWebResult* webResult) = 0;              // 18
  virtual int SinkStartInstantMeeting(const Jvt::CStringW& requestId, int32_t result,
                                      intptr_t a, intptr_t b) = 0;                     // 19
  virtual int SinkPreScheduleMeeting(const Jvt::CStringW& requestId, int32_t result,
                                     intptr_t a, intptr_t b) = 0;                      // 20
  virtual int SinkReserved21(intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                             intptr_t e) = 0;                                          // 21
  virtual int SinkGetMeetingObject(const Jvt::CStringW& requestId, int32_t result,
                                   IMeetingItem* object) = 0;                          // 22
  virtual int SinkReserved23(intptr_t a, intptr_t b, intptr_t c, intptr_t d) = 0;      // 23
  virtual int SinkReserved24(intptr_t a, intptr_t b, intptr_t c) = 0;                  // 24
  virtual int SinkCheckMeetingStatus(const Jvt::CStringW& requestId, int32_t result,
                                     intptr_t ignored) = 0;                            // 25
  virtual int SinkReserved26(intptr_t a, intptr_t b, intptr_t c) = 0;                  // 26
  virtual int SinkEditMeeting(const Jvt::CStringW& requestId, int32_t result,
                              const MeetingWebResult* webResult) = 0;                  // 27
  virtual int SinkReserved28(intptr_t a, intptr_t b) = 0;                              // 28
  virtual int SinkGetAccountInfo(const Jvt::CStringW& requestId, int32_t result,
                                 const IAccountInfo* info) = 0;                        // 29
  // The meeting number is 64 bits wide. Keep it so in the sink: a ten-digit number such as
  // 9000000000 does not fit in an int32_t, whose largest value is 2147483647.
  virtual int SinkDeleteMeeting(const Jvt::CStringW& requestId, int32_t result,
                                int64_t meetingNumber) = 0;                            // 30
  virtual int SinkReserved31(intptr_t a, intptr_t b, intptr_t c) = 0;                  // 31
  // The result comes last here. The request id and the path have the same type, so swapping them
  // compiles without a warning.
  virtual int SinkDownloadFileResult(const Jvt::CStringW& requestId,
                                     const Jvt::CStringW& localPath, int32_t result) = 0;  // 32
  virtual int SinkReserved33(intptr_t a, intptr_t b) = 0;                              // 33
  // The first three arguments are strings of one type, told apart by position alone. The request
  // id is in the record, so check that pointer before reading it.
  virtual int SinkQueryVersionResult(const Jvt::CStringW& newestVersion,
                                     const Jvt::CStringW& downloadURL,
                                     const Jvt::CStringW& releaseNotes,
                                     const VersionResultRecord* record,
                                     int32_t result) = 0;                              // 34
  virtual int SinkReserved35(intptr_t a, intptr_t b) = 0;                              // 35
  virtual int SinkSendClientLogs(const Jvt::CStringW& requestId, int32_t result) = 0;  // 36
  virtual int SinkReserved37(intptr_t a, intptr_t b, intptr_t c) = 0;                  // 37
  virtual int SinkSendFeedback(const Jvt::CStringW& requestId, int32_t result) = 0;    // 38
  virtual int SinkNotificationRegister(const Jvt::CStringW& requestId, int32_t result,
                                       const Jvt::CStringW& data) = 0;                 // 39
  virtual int NotifyClientNeedForceUpdate() = 0;                                       // 40
  virtual int SinkFetchNOSCredential(const Jvt::CStringW& requestId, int32_t result,
                                     const Jvt::CStringW& credential) = 0;             // 41
  virtual int Sink_GetMeetingInviteUrl(const Jvt::CStringW& requestId, int32_t result,
                                       const Jvt::CStringW& url) = 0;                  // 42
  virtual int SinkReserved43(intptr_t a, intptr_t b, intptr_t c, intptr_t d) = 0;      // 43
  virtual int SinkGetReleaseNote(const Jvt::CStringW& requestId, int32_t success,
                                 const ReleaseNoteRecord* record) = 0;                 // 44
  // There is no output parameter for a user name or password, so what the user types has to reach
  // the module by another route than these arguments.
  virtual int PromptToInputUserNamePasswordForProxyServer(const Jvt::CStringW& host,
                                                          int32_t port,
                                                          const Jvt::CStringW& description) = 0;  // 45
  // needVerifySMS is an integer, so test it for nonzero instead of comparing it with true. Four
  // strings of one type follow; token and jid come in the same order as in SinkVerifyPhoneNumber.
  virtual int SinkRegisterPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                                      int32_t needVerifySMS, const Jvt::CStringW& phoneNumber,
                                      const Jvt::CStringW& countryCode,
                                      const Jvt::CStringW& token,
                                      const Jvt::CStringW& jid) = 0;                   // 46
  virtual int SinkUnRegisterPhoneNumber(const Jvt::CStringW& requestId, int32_t result) = 0;  // 47
  virtual int SinkVerifyPhoneNumber(const Jvt::CStringW& requestId, int32_t result,
                                    const Jvt::CStringW& token, const Jvt::CStringW& jid) = 0;  // 48
  // Passed by reference, so there is no null case, but the vector may be empty. ABMatchEntry is
  // only declared in this header; include its definition before using the elements.
  virtual int SinkMatchPhoneNumbers(const Jvt::CStringW& requestId, int32_t result,
                                    const std::vector<Jvt::ABMatchEntry>& matched) = 0;  // 49
  virtual int SinkRefreshToken(const Jvt::CStringW& requestId, int32_t result,
                               const Jvt::CStringW& token) = 0;                        // 50
  virtual int SinkRevokeToken(const Jvt::CStringW& requestId, int32_t result) = 0;     // 51
  virtual int SinkReserved52(intptr_t a, intptr_t b, intptr_t c, intptr_t d,
                             intptr_t e) = 0;                                          // 52
  // 53: the answer to a contact search (main operation 65): its request id, the number of
  // people the search matched and the ones it found.
  virtual int SinkMessengerResult(const Jvt::CStringW& requestId, int32_t total,
                                  const std::vector<ContactSearchItem>& found) = 0;    // 53
  // The default body ignores the answer and returns 0. The casts to void just mark the parameters
  // as deliberately unused.
  virtual int SinkCertSigned(const Jvt::CStringW& requestId, int32_t result,
                             const void* record) {
    (void)requestId, (void)result, (void)record;
    return 0;
  }  // 54
  virtual int OnModifiedPMI(const Jvt::CStringW& requestId, int32_t result,
                            const MeetingWebResult* record) = 0;                       // 55
  virtual int SinkSetFourValues(int32_t a, int32_t b, int32_t c, int32_t d) {
    (void)a, (void)b, (void)c, (void)d;
    return 0;
  }  // 56
  // The account comes first, so the sink can tell whose picture this answer concerns, even if
  // another account has signed in since the request.
  virtual int SinkUploadPicture(const ISignedInAccount* account, const Jvt::CStringW& requestId,
                                const Jvt::CStringW& localPath, int32_t result) = 0;   // 57
  virtual int SinkUpdateProfile(const ISignedInAccount* account, const Jvt::CStringW& requestId,
                                int32_t result) = 0;                                   // 58
  virtual int SinkGetUserProfile(const Jvt::CStringW& requestId, const UserProfile* profile,
                                 int32_t result) = 0;                                  // 59
  // Identified by a user id and not by a request id, so it cannot be looked up among pending
  // requests.
  virtual int SinkVanityURLUpdate(const Jvt::CStringW& userId, int32_t fieldType,
                                  const Jvt::CStringW& value) {
    (void)userId, (void)fieldType, (void)value;
    return 0;
  }  // 60
  virtual int SinkRoomAccountTexts(int32_t result, const Jvt::CStringW& roomAddress,
                                   const Jvt::CStringW& roomToken) = 0;                // 61
  virtual int OrvaPresence_OnReportEvent(const Jvt::CStringW& requestId, int32_t result) = 0;  // 62
  // The encryption record is a pointer to a type that is only declared here, and it can be null by
  // its type. In this operation a number follows it; in OrvaPresence_OnGetRoomAddr it is the last
  // argument.
  virtual int OrvaPresence_OnGetSecurityCode(
      const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& securityCode,
      const Jvt::CStringW& securityString,
      const localshare_service::DirectShareEncryption* key, int32_t value) = 0;         // 63
  virtual int OrvaPresence_OnGetRoomAddr(const Jvt::CStringW& requestId, int32_t result,
                                         const Jvt::CStringW& address,
                                         const Jvt::CStringW& roomAccountId,
                                         const Jvt::CStringW& roomName,
                                         const localshare_service::DirectShareEncryption* key) = 0;  // 64
  virtual int OrvaPresence_OnUpdateInfo(const Jvt::CStringW& requestId, int32_t result) = 0;  // 65
  virtual int SinkReserved66(intptr_t a, intptr_t b) = 0;                              // 66
  virtual int SinkReserved67(intptr_t a, intptr_t b) = 0;                              // 67
  virtual int OnBindPairingCode(const Jvt::CStringW& requestId, int32_t result) = 0;   // 68
  virtual int SinkReserved69(intptr_t a, intptr_t b) = 0;                              // 69
  virtual int SinkReserved70(intptr_t a, intptr_t b, intptr_t c) = 0;                  // 70
  virtual int SinkPendingRequestResult(const Jvt::CStringW& requestId, int32_t result,
                                       intptr_t ignored) = 0;                          // 71
  // From here on every place has an empty body: a sink need not provide them.
  virtual int OnQueryIPLocation(const Jvt::CStringW& text, const void* request, int32_t result,
                                int32_t type) {
    (void)text, (void)request, (void)result, (void)type;
    return 0;
  }  // 72
  // The comma expression evaluates the casts, which do nothing, and yields its last operand, so
  // the call returns 0. The one-line bodies below work the same way. Mark overrides of these
  // places with override: without it, a wrong parameter type makes a new method, and the empty
  // body here keeps running without any compile error.
  virtual int SinkWebServiceNotice(intptr_t a, intptr_t b) { return (void)a, (void)b, 0; }  // 73
  virtual int SinkSendReport(const Jvt::CStringW& requestId, int32_t result) {
    return (void)requestId, (void)result, 0;
  }  // 74
  virtual int SinkAddBuddyByEmail(const Jvt::CStringW& requestId, int32_t result,
                                  const void* record) {
    return (void)requestId, (void)result, (void)record, 0;
  }  // 75
  // A result for the calendar plug-in (a text the room sends it as its action 9).
  virtual int SinkDoAppAction(intptr_t ignored1, intptr_t ignored2, const Jvt::CStringW& text) {
    return (void)ignored1, (void)ignored2, (void)text, 0;
  }  // 76
  virtual int SinkReserved77(intptr_t a, intptr_t b, intptr_t c) {
    return (void)a, (void)b, (void)c, 0;
  }  // 77
  virtual int SinkSendIMMetrics(const Jvt::CStringW& requestId, int32_t result) {
    return (void)requestId, (void)result, 0;
  }  // 78
  virtual int SinkQuerySSOVanityURL(const Jvt::CStringW& requestId, int32_t result,
                                    const Jvt::CStringW& url) {
    return (void)requestId, (void)result, (void)url, 0;
  }  // 79
  // The operations with an untyped answer (80 to 85, 87 and 88) nearly share one signature, so the
  // compiler will not notice a handler that casts to another operation's record. Keep the cast
  // beside the operation it belongs to.
  virtual int SinkListFileInfo(const Jvt::CStringW& requestId, int32_t result,
                               const void* answer) {
    return (void)requestId, (void)result, (void)answer, 0;
  }  // 80
  virtual int SinkShareFile(const Jvt::CStringW& requestId, int32_t result, const void* answer) {
    return (void)requestId, (void)result, (void)answer, 0;
  }  // 81
  virtual int SinkUnshareFile(const Jvt::CStringW& requestId, int32_t result,
                              const void* answer) {
    return (void)requestId, (void)result, (void)answer, 0;
  }  // 82
  virtual int SinkRenameFile(const Jvt::CStringW& requestId, int32_t result, const void* answer,
                             intptr_t ignored) {
    return (void)requestId, (void)result, (void)answer, (void)ignored, 0;
  }  // 83
  virtual int SinkSearchFileContent(const Jvt::CStringW& requestId, int32_t result,
                                    const void* answer) {
    return (void)requestId, (void)result, (void)answer, 0;
  }  // 84
  virtual int SinkSearchMessageContent(const Jvt::CStringW& requestId, int32_t result,
                                       const void* answer) {
    return (void)requestId, (void)result, (void)answer, 0;
  }  // 85
  virtual int SinkPostTextRequest(const Jvt::CStringW& text, int32_t a, int32_t b) {
    return (void)text, (void)a, (void)b, 0;
  }  // 86
  virtual int SinkListFileAttachInfo(const Jvt::CStringW& requestId, int32_t result,
                                     const void* answer) {
    return (void)requestId, (void)result, (void)answer, 0;
  }  // 87
  virtual int SinkMessengerAndTelephoneResult(const Jvt::CStringW& requestId, int32_t result,
                                              const void* answer) {
    return (void)requestId, (void)result, (void)answer, 0;
  }  // 88
  // The token comes before the request id here, the reverse of SinkRefreshToken. Both are wide
  // strings, so a mix-up compiles.
  virtual int SinkServiceAccountAccessToken(const Jvt::CStringW& token,
                                            const Jvt::CStringW& requestId, int32_t result,
                                            int32_t interval) {
    return (void)token, (void)requestId, (void)result, (void)interval, 0;
  }  // 89
  // A different operation from OnQueryIPLocation at place 72, with other arguments. Overriding one
  // does not catch calls to the other.
  virtual int SinkQueryIPLocation(const Jvt::CStringW& requestId, int32_t result,
                                  const Jvt::CStringW& ip, const Jvt::CStringW& location) {
    return (void)requestId, (void)result, (void)ip, (void)location, 0;
  }  // 90
  virtual int SinkGetUserProfileAsOptionKeys(const Jvt::CStringW& requestId, int32_t result,
                                             const UserProfileOptionKeysResponse* response) {
    return (void)requestId, (void)result, (void)response, 0;
  }  // 91
  virtual int SinkNetworkStateChanged(int32_t state, const Jvt::CStringW& address) {
    return (void)state, (void)address, 0;
  }  // 92
  virtual int SinkProxyDetectComplete(int32_t value) { return (void)value, 0; }  // 93
  // The URL comes first and the result second, while SinkRefreshQAK below takes its result first
  // and a narrow string after it.
  virtual int SinkQpnsURLRefreshed(const Jvt::CStringW& url, int32_t result) {
    return (void)url, (void)result, 0;
  }  // 94
  virtual int SinkRefreshQAK(int32_t result, const Jvt::CStringA& key) {
    return (void)result, (void)key, 0;
  }  // 95
  // The last place in the table. Add a new operation after this one, with a default body, so that
  // the existing places stay put and existing sinks still compile.
  virtual int SinkUIEvent73() { return 0; }  // 96
};

}  // namespace KV_webservice
