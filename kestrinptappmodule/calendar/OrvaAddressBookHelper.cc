// The phone address book's registration, verification and batched matching.
#include "kestrinptappmodule/calendar/OrvaAddressBookHelper.h"

#include <memory>
#include <utility>

#include "outside/jvt/account_record.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/phone_requests.h"

// Binds a phone number and matches address-book numbers by sending web-service requests and
// finishing the work when their answers come back. Registering remembers the number, country and
// device; the binding is saved only by the register answer, or by the verify answer when an SMS
// code was needed. Matching sends a first batch at once, then the idle loop sends one more after
// each answer and pause until the store has none left. The flags matching_ and matchIdle_ and the
// kept unsentBatch_ carry that state between calls.
COrvaABContactsHelper::COrvaABContactsHelper(StoreGetter store)
    : store_(store != nullptr ? store : &Jvt::GetOrvaAddressBookBuddyData) {}

// Asks the getter anew on each call and keeps no pointer, so the store may appear or vanish
// between two calls. Callers therefore test the result for null.
Jvt::IOrvaAddressBookBuddyData* COrvaABContactsHelper::Store() const { return store_(); }

// With null here, the requests answer kABNotAvailable and the idle loop sends nothing, but a match
// in progress stays marked and can go on once a module is set again.
void COrvaABContactsHelper::SetWebService(KV_webservice::IKVWebServiceAPI* webService) {
  webService_ = webService;
}

void COrvaABContactsHelper::SetApplication(IABContactsApplication* application) {
  application_ = application;
}

// A null out is accepted; otherwise the caller's old text is emptied so that it cannot be taken
// for an answer.
int32_t COrvaABContactsHelper::GetPhoneJid(Jvt::CStringW* out) {
  if (out != nullptr) out->Empty();
  return 0;
}

int32_t COrvaABContactsHelper::RegisterPhoneNumber(const Jvt::CStringW& number,
                                                   const Jvt::CStringW& countryCode,
                                                   const Jvt::CStringW& deviceId) {
  JVT_LOG(1) << "[COrvaABContactsHelper::RegisterPhoneNumber] Phone NUmber:" << number
             << " ContryCode:" << countryCode << " Device ID:" << deviceId;
  if (webService_ == nullptr) return kABNotAvailable;
  // Only the application's side is cleared here. The store and boundNumber_ keep the old number
  // until a successful answer replaces it, so GetBindPhoneNumber still returns it if the
  // registration fails.
  if (application_ != nullptr && !GetBindPhoneNumber().IsEmpty())
    application_->ClearBindPhoneNumber();
  // Kept for the answers: the register answer does not bring the device id, and the verify answer
  // brings none of the three.
  phoneNumber_ = number;
  countryCode_ = countryCode;
  deviceId_ = deviceId;
  auto request = std::make_unique<KV_webservice::RegisterPhoneNumberRequest>();
  request->phoneNumber = number;
  request->countryCode = countryCode;
  request->deviceId = deviceId;
  Jvt::CStringW requestId;
  // A nonzero value means only that the module took the request. The outcome arrives later in
  // WSResponseRegisterPhoneNumber.
  return KV_webservice::EmitPhoneRequest(webService_, std::move(request), &requestId) != 0
             ? kABDone
             : kABNotEmitted;
}

int32_t COrvaABContactsHelper::UnRegisterPhoneNumber(const Jvt::CStringW& number,
                                                     const Jvt::CStringW& deviceId) {
  JVT_LOG(1) << "[COrvaABContactsHelper::UnRegisterPhoneNumber] Phone NUmber:" << number
             << " Device ID:" << deviceId;
  if (webService_ == nullptr) return kABNotAvailable;
  // Must come before the local binding is wiped below: afterwards GetBindPhoneNumber is empty and
  // the application would not be told to clear its channels.
  if (application_ != nullptr && !GetBindPhoneNumber().IsEmpty())
    application_->ClearBindPhoneNumber();
  Jvt::IOrvaAddressBookBuddyData* store = Store();
  if (store == nullptr) return kABNotAvailable;
  store->SaveRegistration(L"", L"");
  // The 1 makes the empty number override the store's, so GetBindPhoneNumber reports no binding
  // from here on, even if the request below is not taken.
  SetBindPhoneInfor(Jvt::CStringW(), Jvt::CStringW(), 1);
  auto request = std::make_unique<KV_webservice::UnRegisterPhoneNumberRequest>();
  request->phoneNumber = number;
  request->deviceId = deviceId;
  Jvt::CStringW requestId;
  return KV_webservice::EmitPhoneRequest(webService_, std::move(request), &requestId) != 0
             ? kABDone
             : kABNotEmitted;
}

int32_t COrvaABContactsHelper::VerifyPhoneNumber(const Jvt::CStringW& number,
                                                 const Jvt::CStringW& deviceId,
                                                 const Jvt::CStringW& code) {
  // The SMS code proves the number is the user's: only its length goes into the log.
  JVT_LOG(1) << "[COrvaABContactsHelper::VerifyPhoneNumber] Phone NUmber:" << number
             << " Device ID:" << deviceId << " Code length:" << code.GetLength();
  if (webService_ == nullptr) return kABNotAvailable;
  auto request = std::make_unique<KV_webservice::VerifyPhoneNumberRequest>();
  request->phoneNumber = number;
  request->deviceId = deviceId;
  request->code = code;
  Jvt::CStringW requestId;
  if (KV_webservice::EmitPhoneRequest(webService_, std::move(request), &requestId) == 0)
    return kABNotEmitted;
  // Stored only once the request is taken, so a refused one leaves the earlier pair in place. The
  // country code is not given here; the answer uses the one RegisterPhoneNumber kept.
  phoneNumber_ = number;
  deviceId_ = deviceId;
  return kABDone;
}

// Returns 1 when the module took the batch and 0 when not. The batch is kept before sending and
// dropped only on success, so after a refusal TryMatchWithWeb finds it and sends it again.
int COrvaABContactsHelper::SendMatchRequest(const std::vector<Jvt::CStringW>& batch) {
  unsentBatch_ = batch;
  auto request = std::make_unique<KV_webservice::MatchPhoneNumbersRequest>();
  request->numbers = batch;
  request->boundNumber = GetBindPhoneNumber();
  if (Jvt::IOrvaAddressBookBuddyData* store = Store()) store->ReadCountryCode(&request->countryCode);
  Jvt::CStringW requestId;
  if (KV_webservice::EmitPhoneRequest(webService_, std::move(request), &requestId) == 0) return 0;
  unsentBatch_.clear();
  return 1;
}

// Starts a match and sends its first batch; OnIdle sends the rest. With 1200 numbers and full
// batches, 500 go out here, then 500 and 200 from the idle loop, and the next attempt gets an
// empty batch and ends the match.
int32_t COrvaABContactsHelper::MatchPhoneNumbers(const std::vector<Jvt::CStringW>& numbers,
                                                 int32_t matchArg) {
  JVT_LOG(1) << "[COrvaABContactsHelper::MatchPhoneNumbers] count:"
             << static_cast<unsigned long>(numbers.size());
  if (webService_ == nullptr) return kABNotAvailable;
  if (numbers.empty()) return kABDone;
  Jvt::IOrvaAddressBookBuddyData* store = Store();
  if (store == nullptr) return kABNotAvailable;
  if (!store->SetNumbersToMatch(numbers)) return kABStoreRefused;
  unsentBatch_.clear();  // a new match replaces what was left of the old one
  std::vector<Jvt::CStringW> batch;
  if (!store->GetNumbersToMatch(&batch, kMatchBatch)) return kABStoreRefused;
  if (batch.empty()) return kABDone;  // nothing the store would match (only empty texts)
  // Set before sending, so that a first batch the module refuses is still retried from the idle
  // loop although the caller gets kABNotEmitted.
  matching_ = 1;
  lastMatchTime_ = Jvt::Time::Now();
  if (SendMatchRequest(batch) == 0) return kABNotEmitted;
  matchIdle_ = 0;
  matchArg_ = matchArg;
  return kABDone;
}

int32_t COrvaABContactsHelper::SetABOptionA(int32_t value) {
  Jvt::IOrvaAddressBookBuddyData* store = Store();
  if (store == nullptr) return kABNotAvailable;
  return store->OptionA(value) ? kABDone : kABStoreRefused;
}

int32_t COrvaABContactsHelper::CallABContact(int32_t type, const std::vector<Jvt::CStringW>& numbers,
                                             const Jvt::CStringW& screenName, int32_t value) {
  if (application_ == nullptr) return kABNoApplication;
  return application_->CallABContact(type, numbers, screenName, value);
}

// With the override at 1 the number set by SetBindPhoneInfor wins even when it is empty, which is
// how an unregistered phone hides whatever the store holds. Otherwise the store is read, and
// without a store the text is empty.
Jvt::CStringW COrvaABContactsHelper::GetBindPhoneNumber() {
  if (bindOverride_ == 1) return boundNumber_;
  Jvt::CStringW number;
  if (Jvt::IOrvaAddressBookBuddyData* store = Store()) store->ReadPhoneNumber(&number);
  return number;
}

// The store's code comes first and the active account's region is the fallback. Without a store
// the answer is empty at once, and the account is not asked.
Jvt::CStringW COrvaABContactsHelper::GetCountryCode() {
  Jvt::IOrvaAddressBookBuddyData* store = Store();
  if (store == nullptr) return Jvt::CStringW();
  Jvt::CStringW code;
  store->ReadCountryCode(&code);
  if (!code.IsEmpty()) return code;
  // The country kept with the active saved account.
  if (Jvt::IOrvaAccountManager* accounts = Jvt::GetOrvaAccountManager()) {
    Jvt::UserAccountRecord account;
    if (accounts->ReadActiveAccount(&account) != 0) code = account.coRegion;
  }
  return code;
}

// Answers 1 whether or not there was a store to take the value, unlike SetABOptionA, which reports
// both a missing store and a refusal.
int32_t COrvaABContactsHelper::SetABOptionB(int32_t value) {
  if (Jvt::IOrvaAddressBookBuddyData* store = Store()) store->OptionB(value);
  return 1;
}

int32_t COrvaABContactsHelper::InviteABContacts(const std::vector<Jvt::CStringW>& numbers,
                                                int32_t value) {
  if (application_ == nullptr) return kABNoApplication;
  return application_->InviteABContacts(numbers, value);
}

void COrvaABContactsHelper::RunABActionC() {
  if (Jvt::IOrvaAddressBookBuddyData* store = Store()) store->ActionC();
}

void COrvaABContactsHelper::SetABOptionD(int32_t value) {
  if (Jvt::IOrvaAddressBookBuddyData* store = Store()) store->OptionD(value);
}

void COrvaABContactsHelper::GetABText(Jvt::CStringW* out) {
  if (out == nullptr) return;
  out->Empty();
  if (Jvt::IOrvaAddressBookBuddyData* store = Store()) store->ReadText(out);
}

void COrvaABContactsHelper::SetBindPhoneInfor(const Jvt::CStringW& number,
                                              const Jvt::CStringW& countryCode,
                                              int32_t asInitValue) {
  JVT_LOG(1) << "[COrvaABContactsHelper::SetBindPhoneInfor] Number:" << number
             << " asInitValue:" << asInitValue;
  boundNumber_ = number;
  boundCountryCode_ = countryCode;
  bindOverride_ = asInitValue;
}

// Goes on only while a match is running, the previous batch has been answered and a send time is
// known. If the last time was 10.0 s, a call at 14.9 s does nothing and one at 15.0 s tries the
// next batch.
int COrvaABContactsHelper::OnIdle() {
  if (matching_ == 0 || matchIdle_ == 0 || webService_ == nullptr ||
      lastMatchTime_.ToInternalValue() == 0)
    return 0;
  const Jvt::Time now = Jvt::Time::Now();
  // A clock set back would otherwise hold the next batch until it caught up again.
  if ((now - lastMatchTime_).InMicroseconds() >= kMatchPauseUs || now < lastMatchTime_) {
    // Moved on before the attempt, so one that sends nothing, for example while signed out, also
    // waits the full five seconds and is not repeated on each idle call.
    lastMatchTime_ = now;
    TryMatchWithWeb();
  }
  return 0;
}

void COrvaABContactsHelper::TryMatchWithWeb() {
  if (application_ == nullptr || application_->IsOrvaWebServiceLogin() == 0 ||
      webService_ == nullptr)
    return;
  Jvt::IOrvaAddressBookBuddyData* store = Store();
  if (store == nullptr) return;
  // A refused batch goes first, since the store would not hand it out again. It is copied because
  // SendMatchRequest writes to unsentBatch_ itself.
  std::vector<Jvt::CStringW> batch = unsentBatch_;
  if (batch.empty()) {
    if (!store->GetNumbersToMatch(&batch, kMatchBatch)) return;
    if (batch.empty()) {
      matching_ = 0;  // every batch went out
      return;
    }
  }
  // On failure matchIdle_ stays 1 and the batch stays kept, so OnIdle tries the same numbers again
  // after the next pause.
  if (SendMatchRequest(batch) == 0) {
    JVT_LOG(1) << "[COrvaABContactsHelper::TryMatchWithWeb] Fail to emit request to match phone "
                  "numbers.";
    return;
  }
  // One batch at a time: the next waits for this one's answer.
  matchIdle_ = 0;
}

void COrvaABContactsHelper::WSResponseRegisterPhoneNumber(const Jvt::CStringW& requestId,
                                                          int32_t result, int32_t needVerifySMS,
                                                          const Jvt::CStringW& countryCode,
                                                          const Jvt::CStringW& phoneNumber,
                                                          int32_t* done) {
  JVT_LOG(1) << "[COrvaABContactsHelper::WSResponseRegisterPhoneNumber] reqID:" << requestId
             << " result:" << result << " needVerifySMS:" << needVerifySMS
             << " countryCode:" << countryCode << " phoneNumber:" << phoneNumber;
  Jvt::IOrvaAddressBookBuddyData* store = Store();
  // With needVerifySMS set nothing is bound yet: the user still has to enter the code, and
  // WSResponseVerifyPhoneNumber completes the binding.
  if (result != 0 || needVerifySMS != 0 || store == nullptr) return;
  // Written only on success, so the caller must set its own starting value before the call.
  if (done != nullptr) *done = 1;
  // The number is the one the service returned, which may be written differently from the one
  // typed in; the device id is the one kept from the request.
  store->SaveRegistration(phoneNumber.GetString(), deviceId_.GetString());
  SetBindPhoneInfor(phoneNumber, countryCode, 1);
}

void COrvaABContactsHelper::WSResponseUnRegisterPhoneNumber(const Jvt::CStringW& requestId,
                                                            int32_t result) {
  JVT_LOG(1) << "[COrvaABContactsHelper::WSResponseUnRegisterPhoneNumber] reqID:" << requestId
             << " result:" << result;
}

void COrvaABContactsHelper::WSResponseVerifyPhoneNumber(const Jvt::CStringW& requestId,
                                                        int32_t result, int32_t* done) {
  JVT_LOG(1) << "[COrvaABContactsHelper::WSResponseVerifyPhoneNumber] reqID:" << requestId
             << " result:" << result;
  Jvt::IOrvaAddressBookBuddyData* store = Store();
  if (result != 0 || store == nullptr) return;
  if (done != nullptr) *done = 1;
  // The answer carries no number, so the values kept by VerifyPhoneNumber and the country from
  // RegisterPhoneNumber are what gets bound.
  store->SaveRegistration(phoneNumber_.GetString(), deviceId_.GetString());
  SetBindPhoneInfor(phoneNumber_, countryCode_, 1);
}

void COrvaABContactsHelper::WSResponseMatchPhoneNumbers(
    const Jvt::CStringW& requestId, const std::vector<Jvt::ABMatchEntry>& matched,
    int32_t result) {
  JVT_LOG(1) << "[COrvaABContactsHelper::WSResponseMatchPhoneNumbers] reqID:" << requestId
             << " result:" << result << " size:" << static_cast<unsigned long>(matched.size());
  // Set for failed answers too and before the store is looked up, so that neither an error nor a
  // missing store keeps the idle loop from sending the next batch.
  matchIdle_ = 1;
  if (Jvt::IOrvaAddressBookBuddyData* store = Store()) store->SaveMatchResult(result, matched);
  matchArg_ = 0;
}
