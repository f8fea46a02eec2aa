// The user interface's callback table for tests: every slot records its name, in call order,
// and answers a neutral value; the arguments of the slots the messenger core's tests read are
// kept. A withdrawn sink is caught by AddressSanitizer when anything calls it after it is gone.
#pragma once

#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedArgs.h"

namespace ns_orva_messager::testing {

// Stands in for the messenger's user interface by turning each callback into recorded data that a
// test reads back afterwards. Every slot ends up in Record, which appends its name to calls, and
// some slots also store their arguments, either in a vector of their own, in the shared last*
// fields, or as a formatted text line built by Line. The vectors only grow and the last* fields
// are overwritten by whichever slot wrote last, so one object describes a single run from its
// construction on. There is no lock, so callbacks and the test's reads must not overlap on
// different threads.
class RecordingMessengerUI : public IOrvaMessengerUI {
 public:
  RecordingMessengerUI() = default;
  virtual ~RecordingMessengerUI() = default;

  // How many times the named slot was called.
  int count(const std::string& name) const {
    // The match is on the exact method name, so with calls holding UI_Slot002, Indicate_DataReady,
    // UI_Slot002 the name "UI_Slot002" gives 2. A name that never occurs gives 0, and so does a
    // misspelled one, which matters to a test that expects no call.
    int n = 0;
    // The comparison binds tighter than the conditional, and the += is applied last, so n grows by
    // one for each equal name and by zero otherwise.
    for (const std::string& c : calls) n += c == name ? 1 : 0;
    return n;
  }

  // One entry per callback, repeats included. This is the only place that shows the order between
  // slots whose arguments go into different vectors.
  std::vector<std::string> calls;
  // Slot 119 adds one whole result per call, so its size equals
  // count("Indicate_HistoryMessagesReady").
  std::vector<HistoryMessagesResult_s> history;
  // Slots 56, 57 and 117 write this. The last* fields are never reset, so a value is meaningful
  // only once calls shows that one of its writers has run, and only until the next writer runs.
  Jvt::CStringA lastRequestId;
  // Slots 51, 56 and 117 put a session id here, but slot 169 puts a request id and slots 172 and
  // 173 put a group id. Check the last writer before comparing.
  Jvt::CStringW lastSessionId;
  // Written by slots 22, 56, 57, 117, 169 and 170, with a different meaning in some of them: slot
  // 22 stores its expire type and slot 170 its success value. The starting 0 looks the same as a
  // reported 0, so test the call count as well.
  int32_t lastResult = 0;
  // Slots 8, 9, 22, 56, 117, 193, 194, 196 and 197 each replace the whole list, so an empty list
  // from a later slot wipes the texts of an earlier one.
  std::vector<Jvt::CStringW> lastTexts;
  Jvt::CStringA lastReplyData;
  std::vector<int32_t> slot002Errors;  // the connect results, in order
  // The new-message announcements (slot 75) in order: session, sender, message id.
  struct NewMessage {
    // Slot 75 fills this by position from three strings of the same type. Swapping two names here
    // would still compile and would silently exchange the values.
    Jvt::CStringW sessionId, senderJid, messageId;
    // The defaulted comparison covers every member, so a field added later takes part in equality
    // without further work, and expected values in tests then have to supply it too.
    bool operator==(const NewMessage&) const = default;
    // For failure messages.
    friend void PrintTo(const NewMessage& m, std::ostream* os) {
      *os << "(" << Jvt::WideToUTF8(m.sessionId.view()).GetString() << ", "
          << Jvt::WideToUTF8(m.senderJid.view()).GetString() << ", "
          << Jvt::WideToUTF8(m.messageId.view()).GetString() << ")";
    }
  };
  std::vector<NewMessage> newMessages;
  // The message-state notices (slot 69) in order: session, message id, state.
  struct StateChange {
    // Slots 69 and 188 both build this record by position, each into its own vector, so a change
    // to the field order has to be carried into both.
    Jvt::CStringW sessionId, messageId;
    int32_t state = 0;
    bool operator==(const StateChange&) const = default;
    // GoogleTest finds this overload by argument-dependent lookup, which is why it can be a friend
    // defined inside the struct. A mismatch then prints as readable text such as (s1, m1, 2).
    friend void PrintTo(const StateChange& c, std::ostream* os) {
      *os << "(" << Jvt::WideToUTF8(c.sessionId.view()).GetString() << ", "
          << Jvt::WideToUTF8(c.messageId.view()).GetString() << ", " << c.state << ")";
    }
  };
  std::vector<StateChange> stateChanges;
  // The E2E message-state notices (slot 178) in order.
  std::vector<StateChange> e2eStateChanges;
  // The profiles slot 135 heard, in order.
  std::vector<UserProfileInfo_s> profiles;
  // The picture and file-transfer slots (6, 7, 28, 84, 86-94) in order, each as
  // "slot(text,...,number,...)" with a ratio as a whole percent.
  std::vector<std::string> transfers;
  // Stores only the detail line and does not touch calls, so a slot using it must also call Record
  // or count would miss it. The numbers default to none: Transfer("92", {r1}) stores "92(r1)".
  void Transfer(const char* slot, std::initializer_list<Jvt::CStringW> texts,
                std::initializer_list<int64_t> numbers = {}) {
    transfers.push_back(Line(slot, texts, numbers));
  }
  // The group-chat events (177-186) in order, in the same form; a time in ms, a record as its
  // group, code and member count (an edit: its group, name, code and option).
  std::vector<std::string> groupEvents;
  // Shared by transfers, groupEvents and editDownloads, so a change of format shows up in the
  // expected strings of all three. Texts come before numbers whatever the order of the slot's
  // parameters. Commas inside a text are not escaped, so the texts "a,b" and the pair "a", "b"
  // give the same line.
  static std::string Line(const char* slot, std::initializer_list<Jvt::CStringW> texts,
                          std::initializer_list<int64_t> numbers) {
    std::string line = std::string(slot) + "(";
    // One flag serves both loops, so the first number gets a comma only when a text came before
    // it: text a with number 5 gives "(a,5)", number 5 alone gives "(5)", and two empty lists give
    // "()".
    bool first = true;
    for (const Jvt::CStringW& t : texts) {
      // The std::string on the right makes the + a string concatenation, since the conditional
      // alone yields a plain character pointer. It also copies the UTF-8 bytes within this one
      // expression, so no pointer into the conversion's result is kept.
      line += (first ? "" : ",") + std::string(Jvt::WideToUTF8(t.view()).GetString());
      first = false;
    }
    for (int64_t n : numbers) {
      line += (first ? "" : ",") + std::to_string(n);
      first = false;
    }
    return line + ")";
  }
  // The cast drops the fraction, so adding 0.5 first rounds ratios of zero and above to the
  // nearest whole percent: 0.256 becomes 25.6, then 26.1, then 26. A ratio of 0.996 already gives
  // 100, so 100 in a line does not prove that the ratio reached 1.
  static int64_t Percent(double ratio) { return static_cast<int64_t>(ratio * 100 + 0.5); }

  void UI_Slot000() override {  // 0
    Record("UI_Slot000");
  }
  void Indicate_ConnectStarting() override {  // 1
    Record("Indicate_ConnectStarting");
  }
  void UI_Slot002(int32_t error) override {  // 2
    // Each call adds exactly one error and one name, so the nth entry here belongs to the nth
    // UI_Slot002 in calls.
    slot002Errors.push_back(error);
    Record("UI_Slot002");
  }
  void UI_Slot003() override {  // 3
    Record("UI_Slot003");
  }
  void Indicate_DataReady() override {  // 4
    Record("Indicate_DataReady");
  }
  void UI_Slot005() override {  // 5
    Record("UI_Slot005");
  }
  void UI_Slot006(const Jvt::CStringW& jid) override {  // 6
    // Transfer keeps the argument and Record the name, so the call appears both in transfers, as
    // "6(jid)", and in calls.
    Transfer("6", {jid});
    Record("UI_Slot006");
  }
  void UI_Slot007(const Jvt::CStringW& jid, int32_t result) override {  // 7
    // The 32-bit result widens to int64_t without loss, which the braced list accepts with no
    // cast. A result of 3 for jid a gives "7(a,3)".
    Transfer("7", {jid}, {result});
    Record("UI_Slot007");
  }
  void Indicate_OnlineBuddiesPresence(const std::vector<Jvt::CStringW>& jids) override {  // 8
    Record("Indicate_OnlineBuddiesPresence");
    // Assignment replaces the previous list instead of extending it, so two announcements in a row
    // leave only the JIDs of the second.
    lastTexts = jids;
  }
  void Indicate_BuddyGroupsRemoved(const std::vector<Jvt::CStringW>& groupIds) override {  // 9
    Record("Indicate_BuddyGroupsRemoved");
    lastTexts = groupIds;
  }
  // Where a slot casts its parameters to void, only its name is kept. The cast has no effect
  // beyond silencing the unused-parameter warning, and a test that needs the value has to have it
  // stored here first.
  void NotifyBuddyPresenceChanged(const Jvt::CStringW& jid) override {  // 10
    (void)jid;
    Record("NotifyBuddyPresenceChanged");
  }
  void UI_Slot011(const Jvt::CStringW& groupKey) override {  // 11
    (void)groupKey;
    Record("UI_Slot011");
  }
  void UI_Slot012(const Jvt::CStringW& groupKey) override {  // 12
    (void)groupKey;
    Record("UI_Slot012");
  }
  void UI_Slot013(const Jvt::CStringW& groupKey, const std::vector<Jvt::CStringW>& jids) override {  // 13
    (void)groupKey;
    (void)jids;
    Record("UI_Slot013");
  }
  void UI_Slot014(const Jvt::CStringW& groupKey, const std::vector<Jvt::CStringW>& jids) override {  // 14
    (void)groupKey;
    (void)jids;
    Record("UI_Slot014");
  }
  void UI_Slot015(const Jvt::CStringW& groupKey, const std::vector<Jvt::CStringW>& jids) override {  // 15
    (void)groupKey;
    (void)jids;
    Record("UI_Slot015");
  }
  void UI_Slot016(const std::vector<Jvt::CStringW>& changedGroups, int32_t finished) override {  // 16
    (void)changedGroups;
    (void)finished;
    Record("UI_Slot016");
  }
  void UI_Slot017(const Jvt::CStringW& jid, const std::vector<Jvt::CStringW>& groupKeys) override {  // 17
    (void)jid;
    (void)groupKeys;
    Record("UI_Slot017");
  }
  void UI_Slot018() override {  // 18
    Record("UI_Slot018");
  }
  void UI_Slot019() override {  // 19
    Record("UI_Slot019");
  }
  void UI_Slot020() override {  // 20
    Record("UI_Slot020");
  }
  void UI_Slot021() override {  // 21
    Record("UI_Slot021");
  }
  void Indicate_SubPresenceStatus(const std::vector<Jvt::CStringW>& jids, int32_t expireType) override {  // 22
    Record("Indicate_SubPresenceStatus");
    lastTexts = jids;
    // The expire type borrows lastResult, so after this slot the field does not hold a result
    // code.
    lastResult = expireType;
  }
  void UI_Slot023() override {  // 23
    Record("UI_Slot023");
  }
  void UI_Slot024(const Jvt::CStringW& jid, int32_t value) override {  // 24
    (void)jid;
    (void)value;
    Record("UI_Slot024");
  }
  void UI_Slot025(const Jvt::CStringW& key, int32_t value) override {  // 25
    // Slots 25 and 26 also write to transfers, so a test that compares the whole vector sees their
    // lines between those of the file slots, for example "25(k,1)".
    Transfer("25", {key}, {value});
    Record("UI_Slot025");
  }
  void UI_Slot026(const Jvt::CStringW& key, int32_t value) override {  // 26
    Transfer("26", {key}, {value});
    Record("UI_Slot026");
  }
  void UI_Slot027() override {  // 27
    Record("UI_Slot027");
  }
  void UI_Slot028(const Jvt::CStringW& text) override {  // 28
    Transfer("28", {text});
    Record("UI_Slot028");
  }
  void UI_Slot029(const Jvt::CStringW& eMail, int32_t result) override {  // 29
    (void)eMail;
    (void)result;
    Record("UI_Slot029");
  }
  void UI_Slot030(const Jvt::CStringW& jid, const Jvt::CStringW& requestText) override {  // 30
    (void)jid;
    (void)requestText;
    Record("UI_Slot030");
  }
  void UI_Slot031(const Jvt::CStringW& jid) override {  // 31
    (void)jid;
    Record("UI_Slot031");
  }
  void UI_Slot032(const Jvt::CStringW& jid) override {  // 32
    (void)jid;
    Record("UI_Slot032");
  }
  void UI_Slot033() override {  // 33
    Record("UI_Slot033");
  }
  void NotifySubscriptionRequestsChanged(const Jvt::CStringW& jid) override {  // 34
    (void)jid;
    Record("NotifySubscriptionRequestsChanged");
  }
  void UI_Slot035(const Jvt::CStringW& jid, int32_t flag) override {  // 35
    (void)jid;
    (void)flag;
    Record("UI_Slot035");
  }
  void UI_Slot036(const Jvt::CStringW& identifier, int32_t failed) override {  // 36
    (void)identifier;
    (void)failed;
    Record("UI_Slot036");
  }
  void UI_Slot037() override {  // 37
    Record("UI_Slot037");
  }
  void UI_Slot038() override {  // 38
    Record("UI_Slot038");
  }
  void UI_Slot039() override {  // 39
    Record("UI_Slot039");
  }
  void UI_Slot040() override {  // 40
    Record("UI_Slot040");
  }
  void UI_Slot041() override {  // 41
    Record("UI_Slot041");
  }
  void UI_Slot042() override {  // 42
    Record("UI_Slot042");
  }
  void UI_Slot043() override {  // 43
    Record("UI_Slot043");
  }
  void UI_Slot044() override {  // 44
    Record("UI_Slot044");
  }
  void UI_Slot045() override {  // 45
    Record("UI_Slot045");
  }
  void UI_Slot046() override {  // 46
    Record("UI_Slot046");
  }
  void NotifyGroupInfoSynced(const Jvt::CStringW& groupId) override {  // 47
    (void)groupId;
    Record("NotifyGroupInfoSynced");
  }
  void UI_Slot048() override {  // 48
    Record("UI_Slot048");
  }
  void Indicate_SavedSessionsUpdated() override {  // 49
    Record("Indicate_SavedSessionsUpdated");
  }
  void Indicate_SessionListSorted() override {  // 50
    Record("Indicate_SessionListSorted");
  }
  void NotifyAtEventsChanged(const Jvt::CStringW& sessionId) override {  // 51
    Record("NotifyAtEventsChanged");
    // Kept here, while the similar slots 52 and 55 drop their session id. After one of those,
    // lastSessionId still shows what an earlier slot left.
    lastSessionId = sessionId;
  }
  void NotifySessionUnreadCountReset(const Jvt::CStringW& sessionId) override {  // 52
    (void)sessionId;
    Record("NotifySessionUnreadCountReset");
  }
  void UI_Slot053() override {  // 53
    Record("UI_Slot053");
  }
  void UI_Slot054() override {  // 54
    Record("UI_Slot054");
  }
  void NotifySessionMessagesChanged(const Jvt::CStringW& sessionId) override {  // 55
    (void)sessionId;
    Record("NotifySessionMessagesChanged");
  }
  // Fills four of the last* fields in one go, so they describe the same answer as long as no other
  // writer has run since. lastReplyData is not touched.
  void UI_Slot056(const Jvt::CStringA& requestId, int32_t result, const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& list) override {  // 56
    Record("UI_Slot056");
    lastRequestId = requestId;
    lastSessionId = sessionId;
    lastResult = result;
    lastTexts = list;
  }
  // Carries no session and no list, so lastSessionId and lastTexts keep the values of an earlier
  // slot and must not be read as part of this answer.
  void UI_Slot057(const Jvt::CStringA& requestId, int32_t result, const Jvt::CStringA& replyData) override {  // 57
    Record("UI_Slot057");
    lastRequestId = requestId;
    lastResult = result;
    lastReplyData = replyData;
  }
  void UI_Slot058() override {  // 58
    Record("UI_Slot058");
  }
  void UI_Slot059() override {  // 59
    Record("UI_Slot059");
  }
  void UI_Slot060() override {  // 60
    Record("UI_Slot060");
  }
  void UI_Slot061() override {  // 61
    Record("UI_Slot061");
  }
  void NotifyUnreadCountReady(const std::vector<Jvt::CStringW>& sessionIds) override {  // 62
    (void)sessionIds;
    Record("NotifyUnreadCountReady");
  }
  void UI_Slot063() override {  // 63
    Record("UI_Slot063");
  }
  void UI_Slot064() override {  // 64
    Record("UI_Slot064");
  }
  void UI_Slot065() override {  // 65
    Record("UI_Slot065");
  }
  void NotifyMyDevicePresenceChanged(const MyDeviceInfo_s& device) override {  // 66
    Record("NotifyMyDevicePresenceChanged");
    // Every device is kept in order, whereas slot 67 drops its list and leaves only its name.
    presenceDevices.push_back(device);
  }
  // Declared after the slot that uses it, which is allowed because member function bodies are
  // compiled as if the class were already complete.
  std::vector<MyDeviceInfo_s> presenceDevices;
  void Indicate_MyDevicesChanged(const std::vector<MyDeviceInfo_s>& devices) override {  // 67
    (void)devices;
    Record("Indicate_MyDevicesChanged");
  }
  void UI_Slot068() override {  // 68
    Record("UI_Slot068");
  }
  void Indicate_MessageStateChanged(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t state) override {  // 69
    // Braces fill StateChange by position. This vector takes ordinary state notices only; those of
    // slot 188 go to e2eStateChanges, so a test for one kind is not disturbed by the other.
    stateChanges.push_back({sessionId, messageId, state});
    Record("Indicate_MessageStateChanged");
  }
  void UI_Slot070(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t result) override {  // 70
    (void)sessionId;
    (void)messageId;
    (void)result;
    Record("UI_Slot070");
  }
  // The preview results told (message id, result), in order.
  std::vector<std::pair<Jvt::CStringW, int32_t>> previewResults;
  void UI_Slot071(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t result) override {  // 71
    (void)sessionId;
    // The session id is dropped, so an entry names only the message and its result. Tests that use
    // several sessions need distinct message ids to tell the entries apart.
    previewResults.emplace_back(messageId, result);
    Record("UI_Slot071");
  }
  void UI_Slot072() override {  // 72
    Record("UI_Slot072");
  }
  void UI_Slot073(const Jvt::CStringW& sessionId) override {  // 73
    (void)sessionId;
    Record("UI_Slot073");
  }
  void UI_Slot074() override {  // 74
    Record("UI_Slot074");
  }
  void Indicate_NewMessageReceived(const Jvt::CStringW& sessionId, const Jvt::CStringW& senderJid, const Jvt::CStringW& messageId) override {  // 75
    newMessages.push_back({sessionId, senderJid, messageId});
    Record("Indicate_NewMessageReceived");
  }
  // Each notice as ScriptedArg gives it, then "|" and the value.
  std::vector<std::string> imManagerNotices;
  void UI_Slot076(const IMManagerNotice_s& notice, int32_t value) override {  // 76
    // ScriptedArg decides how the notice itself is written, so expected strings depend on that
    // helper. Only the end is formed here: a value of 1 makes the text end in "|1".
    imManagerNotices.push_back(ScriptedArg(notice) + "|" + std::to_string(value));
    Record("UI_Slot076");
  }
  void UI_Slot077() override {  // 77
    Record("UI_Slot077");
  }
  void Indicate_CallActionResponded(const CallActionIndication_s& action) override {  // 78
    (void)action;
    Record("Indicate_CallActionResponded");
  }
  void Indicate_OutGoingCallAction(const CallActionIndication_s& action) override {  // 79
    (void)action;
    Record("Indicate_OutGoingCallAction");
  }
  void UI_Slot080() override {  // 80
    Record("UI_Slot080");
  }
  void UI_Slot081() override {  // 81
    Record("UI_Slot081");
  }
  void OnSessionEvent(int32_t value1, int32_t value2, int32_t value3) override {  // 82
    (void)value1;
    (void)value2;
    (void)value3;
    Record("OnSessionEvent");
  }
  void UI_Slot083(const FileTransferParam_s& params, const SessionMessageKey_s& key, int32_t result) override {  // 83
    (void)params;
    (void)key;
    (void)result;
    Record("UI_Slot083");
  }
  void UI_Slot084(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, double ratio, int64_t complete, int64_t bitsPerSecond) override {  // 84
    // The ratio goes through Percent so that the line holds whole numbers only. Session s1,
    // message m1, ratio 0.5, 1024 complete and 2048 bits per second give "84(s1,m1,50,1024,2048)".
    Transfer("84", {sessionId, messageId}, {Percent(ratio), complete, bitsPerSecond});
    Record("UI_Slot084");
  }
  void UI_Slot085() override {  // 85
    Record("UI_Slot085");
  }
  void UI_Slot086(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, double ratio, int64_t complete, int64_t bitsPerSecond) override {  // 86
    // Has the same shape as the line of slot 84, but its texts are a request and a file id. The
    // leading slot number is what tells the two apart.
    Transfer("86", {requestId, fileId}, {Percent(ratio), complete, bitsPerSecond});
    Record("UI_Slot086");
  }
  void UI_Slot087(const Jvt::CStringW& requestId, double ratio, int64_t complete, int64_t bitsPerSecond) override {  // 87
    Transfer("87", {requestId}, {Percent(ratio), complete, bitsPerSecond});
    Record("UI_Slot087");
  }
  void UI_Slot088(const Jvt::CStringW& requestId, double ratio, int64_t complete, int64_t bitsPerSecond) override {  // 88
    // Slots 87 and 88 take identical arguments, so only the prefix "87" or "88" shows which one
    // was called.
    Transfer("88", {requestId}, {Percent(ratio), complete, bitsPerSecond});
    Record("UI_Slot088");
  }
  void UI_Slot089(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageKey) override {  // 89
    Transfer("89", {sessionId, messageKey});
    Record("UI_Slot089");
  }
  void UI_Slot090(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageKey) override {  // 90
    Transfer("90", {sessionId, messageKey});
    Record("UI_Slot090");
  }
  void UI_Slot091(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId) override {  // 91
    Transfer("91", {requestId, fileId});
    Record("UI_Slot091");
  }
  void UI_Slot092(const Jvt::CStringW& requestId) override {  // 92
    Transfer("92", {requestId});
    Record("UI_Slot092");
  }
  void UI_Slot093(const Jvt::CStringW& requestId) override {  // 93
    Transfer("93", {requestId});
    Record("UI_Slot093");
  }
  void UI_Slot094(const Jvt::CStringW& requestId, int32_t result) override {  // 94
    Transfer("94", {requestId}, {result});
    Record("UI_Slot094");
  }
  // The web-file deletions told, as "request|file|result".
  std::vector<std::string> deletions;
  void UI_Slot095(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, int32_t result) override {  // 95
    // Slots 99, 100, 101 and 158 take the same types of arguments but record only their names, so
    // an entry here can come from this slot alone. Request r1, file f1 and result 0 are joined as
    // three parts with two bars.
    deletions.push_back(ScriptedArg(requestId) + "|" + ScriptedArg(fileId) + "|" + std::to_string(result));
    Record("UI_Slot095");
  }
  void UI_Slot096(const Jvt::CStringW& shareRequestId, const Jvt::CStringW& webFileId, const Jvt::CStringW& targetSessionId, const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, int32_t status) override {  // 96
    (void)shareRequestId;
    (void)webFileId;
    (void)targetSessionId;
    (void)sessionId;
    (void)messageId;
    (void)status;
    Record("UI_Slot096");
  }
  void UI_Slot097(const Jvt::CStringW& shareRequestId, const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId, const Jvt::CStringW& secondKey, int32_t status) override {  // 97
    (void)shareRequestId;
    (void)sessionId;
    (void)messageId;
    (void)secondKey;
    (void)status;
    Record("UI_Slot097");
  }
  void UI_Slot098() override {  // 98
    Record("UI_Slot098");
  }
  void UI_Slot099(const Jvt::CStringW& requestId, const Jvt::CStringW& webFileId, int32_t result) override {  // 99
    (void)requestId;
    (void)webFileId;
    (void)result;
    Record("UI_Slot099");
  }
  void UI_Slot100(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, int32_t result) override {  // 100
    (void)requestId;
    (void)fileId;
    (void)result;
    Record("UI_Slot100");
  }
  void UI_Slot101(const Jvt::CStringW& requestId, const Jvt::CStringW& webFileId, int32_t result) override {  // 101
    (void)requestId;
    (void)webFileId;
    (void)result;
    Record("UI_Slot101");
  }
  void UI_Slot102() override {  // 102
    Record("UI_Slot102");
  }
  void UI_Slot103() override {  // 103
    Record("UI_Slot103");
  }
  void UI_Slot104() override {  // 104
    Record("UI_Slot104");
  }
  void UI_Slot105() override {  // 105
    Record("UI_Slot105");
  }
  void UI_Slot106(int32_t result, const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, const Jvt::CStringW& fileName) override {  // 106
    (void)result;
    (void)requestId;
    (void)fileId;
    (void)fileName;
    Record("UI_Slot106");
  }
  void NotifyWebFileRenamed(const Jvt::CStringW& fileId) override {  // 107
    (void)fileId;
    Record("NotifyWebFileRenamed");
  }
  void UI_Slot108() override {  // 108
    Record("UI_Slot108");
  }
  void UI_Slot109() override {  // 109
    Record("UI_Slot109");
  }
  void UI_Slot110(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override {  // 110
    (void)sessionId;
    (void)messageId;
    Record("UI_Slot110");
  }
  void NotifyFileAction(const FileActionInfo_s& info) override {  // 111
    (void)info;
    Record("NotifyFileAction");
  }
  void UI_Slot112(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, int32_t result, const std::vector<SessionMessageKey_s>& keys) override {  // 112
    (void)requestId;
    (void)fileId;
    (void)result;
    (void)keys;
    Record("UI_Slot112");
  }
  void UI_Slot113() override {  // 113
    Record("UI_Slot113");
  }
  void UI_Slot114(const Jvt::CStringW& requestId, int32_t result, const std::vector<FileContentSearchResult_s>& results) override {  // 114
    (void)requestId;
    (void)result;
    (void)results;
    Record("UI_Slot114");
  }
  void UI_Slot115(const Jvt::CStringW& requestId, int32_t result, const std::vector<ContentSearchResult_s>& results) override {  // 115
    (void)requestId;
    (void)result;
    (void)results;
    Record("UI_Slot115");
  }
  void UI_Slot116() override {  // 116
    Record("UI_Slot116");
  }
  // The result is the first parameter here but the second in slot 56. Both end up in the same
  // fields, so a test reads them in the same way.
  void UI_Slot117(int32_t result, const Jvt::CStringA& requestId, const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& texts) override {  // 117
    Record("UI_Slot117");
    lastRequestId = requestId;
    lastSessionId = sessionId;
    lastResult = result;
    // assign is needed because the source is a set and the target a vector. The texts arrive
    // without duplicates and in the set's own order, not in the order in which the sender inserted
    // them.
    lastTexts.assign(texts.begin(), texts.end());
  }
  void UI_Slot118() override {  // 118
    Record("UI_Slot118");
  }
  void Indicate_HistoryMessagesReady(const HistoryMessagesResult_s& result) override {  // 119
    Record("Indicate_HistoryMessagesReady");
    history.push_back(result);
  }
  void Indicate_SessionListUpdated() override {  // 120
    Record("Indicate_SessionListUpdated");
  }
  void Indicate_SignatureSetResult(const Jvt::CStringW& requestId, int32_t result) override {  // 121
    (void)requestId;
    (void)result;
    Record("Indicate_SignatureSetResult");
  }
  void UI_Slot122() override {  // 122
    Record("UI_Slot122");
  }
  void UI_Slot123() override {  // 123
    Record("UI_Slot123");
  }
  void UI_Slot124() override {  // 124
    Record("UI_Slot124");
  }
  void Indicate_E2EAutoSignOff() override {  // 125
    Record("Indicate_E2EAutoSignOff");
  }
  void UI_Slot126() override {  // 126
    Record("UI_Slot126");
  }
  void UI_Slot127(const Jvt::CStringW& jid) override {  // 127
    (void)jid;
    Record("UI_Slot127");
  }
  void UI_Slot128(const Jvt::CStringW& jid, int32_t status) override {  // 128
    (void)jid;
    (void)status;
    Record("UI_Slot128");
  }
  // The revoke and edit results told, with their found flags.
  std::vector<std::pair<RevokeNotice_s, int32_t>> revokeResults;
  std::vector<std::pair<EditNotice_s, int32_t>> editResults;
  void Indicate_RevokeMessageResult(const RevokeNotice_s& notice, int32_t success) override {  // 129
    // The second value stays an int32_t as received and is not reduced to true or false, so tests
    // compare it as a number.
    revokeResults.emplace_back(notice, success);
    Record("Indicate_RevokeMessageResult");
  }
  void Indicate_EditMessageResult(const EditNotice_s& notice, int32_t success) override {  // 130
    // Edits and revokes go into separate vectors. How they were interleaved can be seen only from
    // the two names in calls.
    editResults.emplace_back(notice, success);
    Record("Indicate_EditMessageResult");
  }
  void UI_Slot131() override {  // 131
    Record("UI_Slot131");
  }
  void UI_Slot132() override {  // 132
    Record("UI_Slot132");
  }
  void UI_Slot133() override {  // 133
    Record("UI_Slot133");
  }
  void UI_Slot134() override {  // 134
    Record("UI_Slot134");
  }
  void UI_Slot135(const UserProfileInfo_s& profile) override {  // 135
    // Keeps the whole profile for each call, so repeated notices about one user stay as separate
    // entries and the latest is at the back.
    profiles.push_back(profile);
    Record("UI_Slot135");
  }
  void UI_Slot136(const GiphyListResult_s& result) override {  // 136
    (void)result;
    Record("UI_Slot136");
  }
  void UI_Slot137(const GiphyListResult_s& result) override {  // 137
    (void)result;
    Record("UI_Slot137");
  }
  void UI_Slot138(const GiphyDownloadResult_s& result) override {  // 138
    (void)result;
    Record("UI_Slot138");
  }
  void UI_Slot139() override {  // 139
    Record("UI_Slot139");
  }
  void UI_Slot140() override {  // 140
    Record("UI_Slot140");
  }
  void UI_Slot141() override {  // 141
    Record("UI_Slot141");
  }
  void UI_Slot142() override {  // 142
    Record("UI_Slot142");
  }
  void UI_Slot143() override {  // 143
    Record("UI_Slot143");
  }
  void NotifyChatUnavailable(const Jvt::CStringW& sessionId, int32_t reason) override {  // 144
    (void)sessionId;
    (void)reason;
    Record("NotifyChatUnavailable");
  }
  void NotifyCallUnavailable(const CallUnavailable_s& info) override {  // 145
    (void)info;
    Record("NotifyCallUnavailable");
  }
  void Indicate_StarSessionsChanged() override {  // 146
    Record("Indicate_StarSessionsChanged");
  }
  void UI_Slot147() override {  // 147
    Record("UI_Slot147");
  }
  void UI_Slot148() override {  // 148
    Record("UI_Slot148");
  }
  void UI_Slot149() override {  // 149
    Record("UI_Slot149");
  }
  void UI_Slot150() override {  // 150
    Record("UI_Slot150");
  }
  void UI_Slot151() override {  // 151
    Record("UI_Slot151");
  }
  void NotifyBuddyAvailable(const Jvt::CStringW& jid, const Jvt::CStringW& resource) override {  // 152
    (void)jid;
    (void)resource;
    Record("NotifyBuddyAvailable");
  }
  void UI_Slot153(const Jvt::CStringW& jid, int32_t value) override {  // 153
    (void)jid;
    (void)value;
    Record("UI_Slot153");
  }
  void UI_Slot154(const Jvt::CStringW& jid, int32_t value) override {  // 154
    (void)jid;
    (void)value;
    Record("UI_Slot154");
  }
  // The cloud-drive files picked for a share (155): the share's text and the file.
  std::vector<std::pair<Jvt::CStringW, IntegrationFileInfo>> integrationFiles;
  void UI_Slot155(const Jvt::CStringW& contextText, const IntegrationFileInfo& info) override {  // 155
    integrationFiles.emplace_back(contextText, info);
    Record("UI_Slot155");
  }
  void UI_Slot156() override {  // 156
    Record("UI_Slot156");
  }
  void UI_Slot157() override {  // 157
    Record("UI_Slot157");
  }
  void UI_Slot158(const Jvt::CStringW& requestId, const Jvt::CStringW& fileId, int32_t result) override {  // 158
    (void)requestId;
    (void)fileId;
    (void)result;
    Record("UI_Slot158");
  }
  void NotifyMarkedUnreadMessages(const std::map<Jvt::CStringW, std::vector<int64_t>>& marked) override {  // 159
    (void)marked;
    Record("NotifyMarkedUnreadMessages");
  }
  void NotifyUnreadChanged() override {  // 160
    Record("NotifyUnreadChanged");
  }
  void NotifyOutdatedHistoryDeleted(const std::vector<Jvt::CStringW>& sessions, int64_t eraseTime) override {  // 161
    (void)sessions;
    (void)eraseTime;
    Record("NotifyOutdatedHistoryDeleted");
  }
  void NotifyChatSessionEvent() override {  // 162
    Record("NotifyChatSessionEvent");
  }
  // The history events with their arguments.
  struct RawHistory {
    // The field order follows the argument order of slot 163, which fills the record by position.
    int32_t result = 0;
    Jvt::CStringW requestId, sessionId;
    // Holds how many messages came, not their text: a list of three gives 3 and an empty list
    // gives 0.
    size_t messages = 0;
  };
  std::vector<RawHistory> rawHistory;
  std::vector<HistorySyncResult_s> syncResults;
  struct HistoryConfirm {
    // Two strings followed by two integers, filled by position, so exchanging either pair would
    // compile unnoticed.
    Jvt::CStringW requestId, sessionId;
    int32_t xmppError = 0, count = 0;
  };
  std::vector<HistoryConfirm> historyConfirms;
  struct MarkUnreadContext {
    Jvt::CStringW requestId, sessionId;
    int32_t result = 0;
    size_t messages = 0;
  };
  std::vector<MarkUnreadContext> markUnreadContexts;
  void NotifyRawHistoryResult(int32_t result, const Jvt::CStringW& requestId, const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringA>& messages) override {  // 163
    Record("NotifyRawHistoryResult");
    // The message texts are not kept, only their number, so a test can check how much was
    // delivered but not what.
    rawHistory.push_back({result, requestId, sessionId, messages.size()});
  }
  void NotifyHistorySyncResult(const HistorySyncResult_s& result) override {  // 164
    Record("NotifyHistorySyncResult");
    syncResults.push_back(result);
  }
  void NotifyHistoryConfirm(const Jvt::CStringW& requestId, const Jvt::CStringW& sessionId, int32_t xmppError, int32_t count) override {  // 165
    Record("NotifyHistoryConfirm");
    historyConfirms.push_back({requestId, sessionId, xmppError, count});
  }
  void NotifyMarkUnreadContextResult(const Jvt::CStringW& requestId, int32_t result, const Jvt::CStringW& sessionId, const std::set<Jvt::CStringW>& messageIds) override {  // 166
    Record("NotifyMarkUnreadContextResult");
    // The values are reordered on purpose of the record's layout: the slot receives the result
    // before the session id, while the struct holds it after. The size counts distinct ids,
    // because the source is a set.
    markUnreadContexts.push_back({requestId, sessionId, result, messageIds.size()});
  }
  void Indicate_GroupListReady() override { Record("Indicate_GroupListReady"); }  // 167
  void Indicate_RecentChatReady() override { Record("Indicate_RecentChatReady"); }  // 168
  void NotifyGetDevicesResult(const Jvt::CStringW& requestId, int32_t result) override {  // 169
    Record("NotifyGetDevicesResult");
    // The request id is stored in lastSessionId, so that is the field to compare for this slot;
    // lastRequestId stays unchanged.
    lastSessionId = requestId;
    lastResult = result;
  }
  void NotifyKickoffDeviceResult(int32_t success, const MyDeviceInfo_s& device) override {  // 170
    Record("NotifyKickoffDeviceResult");
    lastResult = success;
    // The device is added whatever the success value, zero included, so an entry in kickedDevices
    // means that an answer came, not that the device was removed. The value itself is in
    // lastResult.
    kickedDevices.push_back(device);
  }
  std::vector<MyDeviceInfo_s> kickedDevices;
  void Indicate_FavoritesMigrated() override { Record("Indicate_FavoritesMigrated"); }  // 171
  void NotifyPersonalGroupResult(const PersonalGroupResult_s& result) override {  // 172
    Record("NotifyPersonalGroupResult");
    // Only the group id survives from the result. lastResult is left alone and may still hold the
    // value of an unrelated slot.
    lastSessionId = result.groupId;
  }
  void NotifyPersonalGroupNotify(const PersonalGroupNotify_s& notify) override {  // 173
    Record("NotifyPersonalGroupNotify");
    lastSessionId = notify.groupId;
  }
  // Buddies put into a buddy group: (JID, group id).
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> buddiesAddedToGroups;
  // The value is dropped, so two calls that differ only in it give equal entries in
  // buddiesAddedToGroups.
  void NotifyBuddyAddedToBuddyGroup(const Jvt::CStringW& jid, int32_t value, const Jvt::CStringW& groupId) override {  // 174
    (void)value;
    Record("NotifyBuddyAddedToBuddyGroup");
    buddiesAddedToGroups.emplace_back(jid, groupId);
  }
  // Slots 175 and 176 record only their names, although they receive the same type as slots 181
  // and 184, whose details go to groupEvents. A test that looks there for a make or member-change
  // result finds nothing.
  void NotifyMakeGroupResult(const GroupActionInfo_s& info) override {  // 175
    (void)info;
    Record("NotifyMakeGroupResult");
  }
  void NotifyMemberChangeResult(const GroupActionInfo_s& info) override {  // 176
    (void)info;
    Record("NotifyMemberChangeResult");
  }
  void NotifyQuitGroupResult(int32_t code, const Jvt::CStringW& myJid, const Jvt::CStringW& groupId,
                             const Jvt::Time& time) override {  // 177
    // The code is the first parameter but follows the texts in the line, because Line writes the
    // numbers last. User me, group g1, code 0 and a time of 5000 ms give
    // "NotifyQuitGroupResult(me,g1,0,5000)".
    GroupEvent("NotifyQuitGroupResult", {myJid, groupId}, {code, Ms(time)});
  }
  // With no arguments to show, the entry in groupEvents is "NotifyGroupEvent05()", parentheses
  // included, while calls holds the bare name.
  void NotifyGroupEvent05() override { GroupEvent("NotifyGroupEvent05", {}, {}); }  // 178
  void NotifyGroupEvent06() override { GroupEvent("NotifyGroupEvent06", {}, {}); }  // 179
  void NotifyGroupPropertyChanged(int32_t code, const GroupEditInfo_s& info) override {  // 180
    // The option is written as its number, so expected strings contain that number and not a name.
    // It comes last, after the code.
    GroupEvent("NotifyGroupPropertyChanged", {info.groupId, info.name}, {code, static_cast<int64_t>(info.option)});
  }
  void NotifyRemoveResult(const GroupActionInfo_s& info) override { GroupAction("NotifyRemoveResult", info); }  // 181
  void NotifyGroupDestroyedByOwner(const Jvt::CStringW& groupId, const Jvt::CStringW& name,
                                   const Jvt::Time& time) override {  // 182
    // This event carries no code, so the single number is the time. In the line of slot 183 the
    // code stands before the time.
    GroupEvent("NotifyGroupDestroyedByOwner", {groupId, name}, {Ms(time)});
  }
  void NotifyDestroyGroupResult(int32_t code, const Jvt::CStringW& myJid, const Jvt::CStringW& groupId,
                                const Jvt::CStringW& name, const Jvt::Time& time) override {  // 183
    GroupEvent("NotifyDestroyGroupResult", {myJid, groupId, name}, {code, Ms(time)});
  }
  void NotifyAdminsAssigned(const GroupActionInfo_s& info) override { GroupAction("NotifyAdminsAssigned", info); }  // 184
  void NotifyGroupChatHistorySent(const Jvt::CStringW& groupId) override {  // 185
    GroupEvent("NotifyGroupChatHistorySent", {groupId}, {});
  }
  void NotifyGroupListChanged() override { GroupEvent("NotifyGroupListChanged", {}, {}); }  // 186
  // The E2E session states (187) in order: session, thread, state, error.
  struct E2ESessionState {
    // Slot 187 fills this by position, with two strings and then two integers. Exchanging the
    // members of a pair would swap the values without any compile error.
    Jvt::CStringW sessionId, threadId;
    int32_t state = 0, error = 0;
    bool operator==(const E2ESessionState&) const = default;
  };
  std::vector<E2ESessionState> e2eSessionStates;
  void Indicate_E2ESessionStateUpdated(const Jvt::CStringW& sessionId, const Jvt::CStringW& threadId, int32_t state,
                                       int32_t error) override {  // 187
    // Some slots record the name first and others store the details first. Both steps finish
    // before the slot returns, so a reader that waits for the return finds calls and the vectors
    // in agreement.
    Record("Indicate_E2ESessionStateUpdated");
    e2eSessionStates.push_back({sessionId, threadId, state, error});
  }
  void Indicate_E2EMessageStateChanged(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                       int32_t state) override {  // 188
    e2eStateChanges.push_back({sessionId, messageId, state});
    Record("Indicate_E2EMessageStateChanged");
  }
  std::vector<PbxInfo_s> pbxInfos;
  void Indicate_PbxInfo(const PbxInfo_s& info) override {  // 189
    pbxInfos.push_back(info);
    Record("Indicate_PbxInfo");
  }
  // Pairs of message id and sent value, in call order, with repeated ids kept as separate entries.
  std::vector<std::pair<Jvt::CStringW, int32_t>> addonResults;
  void Indicate_AddonCommandResult(const Jvt::CStringW& xmppId, int32_t sent) override {  // 190
    addonResults.emplace_back(xmppId, sent);
    Record("Indicate_AddonCommandResult");
  }
  // The presence answers (191, 192): the updated and the unanswered JIDs of each.
  std::vector<std::pair<std::vector<Jvt::CStringW>, std::vector<Jvt::CStringW>>> presenceAnswers;
  void Indicate_ContactsPresenceAnswered(const std::vector<Jvt::CStringW>& updated,
                                         const std::vector<Jvt::CStringW>& unanswered) override {  // 191
    // Slots 191 and 192 share this vector and the entry does not say which one wrote it. The nth
    // entry belongs to the nth occurrence of either name in calls.
    presenceAnswers.emplace_back(updated, unanswered);
    Record("Indicate_ContactsPresenceAnswered");
  }
  void Indicate_TPV2ContactsPresenceAnswered(const std::vector<Jvt::CStringW>& updated,
                                             const std::vector<Jvt::CStringW>& unanswered) override {  // 192
    presenceAnswers.emplace_back(updated, unanswered);
    Record("Indicate_TPV2ContactsPresenceAnswered");
  }
  void Indicate_TPV2SubscribedList(const std::vector<Jvt::CStringW>& jids) override {  // 193
    // Slots 193, 194, 196 and 197 all overwrite lastTexts. After a block followed by an unblock
    // only the unblocked JIDs remain, so a test has to read the list between the two.
    lastTexts = jids;
    Record("Indicate_TPV2SubscribedList");
  }
  void Indicate_TPV2PresenceSubscribed(const std::vector<Jvt::CStringW>& jids) override {  // 194
    lastTexts = jids;
    Record("Indicate_TPV2PresenceSubscribed");
  }
  void Indicate_BlockListRefreshed() override { Record("Indicate_BlockListRefreshed"); }  // 195
  void Indicate_UsersBlocked(const std::vector<Jvt::CStringW>& jids) override {  // 196
    lastTexts = jids;
    Record("Indicate_UsersBlocked");
  }
  void Indicate_UsersUnblocked(const std::vector<Jvt::CStringW>& jids) override {  // 197
    lastTexts = jids;
    Record("Indicate_UsersUnblocked");
  }
  // My presence changes (198) in order: (mode, sub-state).
  std::vector<std::pair<int32_t, int32_t>> myPresences;
  void Indicate_MyPresenceChanged(int32_t presence, int32_t subState) override {  // 198
    myPresences.emplace_back(presence, subState);
    Record("Indicate_MyPresenceChanged");
  }
  // The downloads for editing that ended (202) in order, each as "202(session,message,result)".
  std::vector<std::string> editDownloads;
  void Indicate_FileDownloadedForEdit(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                      int32_t result) override {  // 202
    // Calls Line directly and not Transfer, so these entries stay out of transfers. Session s1,
    // message m1 and result 0 give "202(s1,m1,0)".
    editDownloads.push_back(Line("202", {sessionId, messageId}, {result}));
    Record("Indicate_FileDownloadedForEdit");
  }
  // The web file list events: kind, session (list events of a session), error, file ids, and the
  // four numbers; a one-file event as kind, file id.
  struct WebFileEvent {
    // Slots 199 and 200 take this from the request's action, while slot 201 takes it from its own
    // kind parameter and ignores the request.
    int32_t kind = 0;
    Jvt::CStringW sessionId;
    int32_t error = 0;
    std::vector<Jvt::CStringW> fileIds;
    // For a list event these are the count, the from-time and the two values, in that order. For a
    // one-file event the vector is empty, so check its size before indexing.
    std::vector<int64_t> numbers;
  };
  std::vector<WebFileEvent> webFileEvents;
  void NotifyWebFileListResult(const FileInfoRequest_s& request, int32_t error, const std::vector<Jvt::CStringW>& fileIds,
                               int32_t count, int64_t fromTime, int64_t value1, int64_t value2) override {  // 199
    // The empty braces leave the session id blank, which is how an entry of slot 199 differs from
    // one of slot 200 that names its session.
    webFileEvents.push_back({request.action, {}, error, fileIds, {count, fromTime, value1, value2}});
    Record("NotifyWebFileListResult");
  }
  void NotifySessionWebFileListResult(const FileInfoRequest_s& request, const Jvt::CStringW& sessionId, int32_t error,
                                      const std::vector<Jvt::CStringW>& fileIds, int32_t count, int64_t fromTime,
                                      int64_t value1, int64_t value2) override {  // 200
    webFileEvents.push_back({request.action, sessionId, error, fileIds, {count, fromTime, value1, value2}});
    Record("NotifySessionWebFileListResult");
  }
  void NotifyWebFileInfoResult(int32_t kind, const FileInfoRequest_s& request, const Jvt::CStringW& fileId) override {  // 201
    (void)request;
    // The error of 0 is only a filler, since this event reports none, and must not be read as
    // success. The file list has exactly one element, even when the id is an empty string.
    webFileEvents.push_back({kind, {}, 0, {fileId}, {}});
    Record("NotifyWebFileInfoResult");
  }
  // The cloud drives' save pages (203: request id, nonce, address, result) and answers (204).
  struct IntegrationPage {
    Jvt::CStringW requestId, nonce, url;
    int32_t result = 0;
  };
  std::vector<IntegrationPage> integrationPages;
  std::vector<std::pair<Jvt::CStringW, IntegrationSaveResult>> integrationSaves;
  void Indicate_OpenUrlForIntegration(const Jvt::CStringW& requestId, const IntegrationRequest& request,
                                      const Jvt::CStringW& url, int32_t result) override {  // 203
    // Only the nonce is taken from the request; its other contents cannot be checked through this
    // record.
    integrationPages.push_back({requestId, request.nonce, url, result});
    Record("Indicate_OpenUrlForIntegration");
  }
  void Indicate_IntegrationSaveResult(const Jvt::CStringW& requestId, const IntegrationSaveResult& result) override {  // 204
    integrationSaves.emplace_back(requestId, result);
    Record("Indicate_IntegrationSaveResult");
  }
  void NotifyMessagesLoaded() override { Record("NotifyMessagesLoaded"); }  // 205
  // The read-time notices (206) as "session:time".
  std::vector<std::string> readTimes;
  void NotifySessionReadTimeChanged(const Jvt::CStringW& sessionId, int64_t readTime) override {  // 206
    // The time is written as received, with no conversion: session s1 and read time 5 give "s1:5".
    readTimes.push_back(std::string(Jvt::WideToUTF8(sessionId.view()).GetString()) + ":" + std::to_string(readTime));
    Record("NotifySessionReadTimeChanged");
  }
  void NotifyStarMessagesChanged() override { Record("NotifyStarMessagesChanged"); }  // 207

 private:
  // emplace_back builds a std::string from the pointer, so the characters are copied and the name
  // need not outlive the call. The pointer must not be null.
  void Record(const char* name) { calls.emplace_back(name); }
  // Integer division drops the remainder, so an internal value of 5000999 gives 5000. Two times
  // that differ by less than a millisecond can therefore produce the same line.
  static int64_t Ms(const Jvt::Time& time) { return time.ToInternalValue() / 1000; }
  // Unlike Transfer this also records the name, so a slot that uses it must not call Record as
  // well or count would report each call twice.
  void GroupEvent(const char* slot, std::initializer_list<Jvt::CStringW> texts, std::initializer_list<int64_t> numbers) {
    groupEvents.push_back(Line(slot, texts, numbers));
    Record(slot);
  }
  void GroupAction(const char* slot, const GroupActionInfo_s& info) {
    // size() is unsigned and the braced list refuses a narrowing conversion, hence the cast. Group
    // g1, code 0 and two members give "(g1,0,2)" after the slot name; who the members are is not
    // kept.
    GroupEvent(slot, {info.groupId}, {info.code, static_cast<int64_t>(info.members.size())});
  }
};

}  // namespace ns_orva_messager::testing
