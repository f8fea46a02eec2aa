/*
 * Keeps the invitee list of a video call and does the small copying, joining and freeing jobs of
 * the other records. Additions run through the two lookups, which search from the front and return
 * the first match. Ownership matters in the sign-in answer alone, where the record frees its user
 * object.
 */
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"

#include <string>

#include "Common/print_message.h"
#include "outside/websvc/app_sinks.h"

// The phone number is tried when the jid is empty or already listed. With jid "a" and phone "1"
// present, an entry with jid "a" and phone "2" is still appended; one with "a" and "1" is dropped.
void InviteToVideoCallParam::AddInvitee(const InviteeEntry& entry) {
  if (!entry.jid.IsEmpty() && FindByJid(entry.jid) == nullptr) {
    invitees.push_back(entry);
    return;
  }
  if (!entry.phoneNumber.IsEmpty() && FindByPhoneNumber(entry.phoneNumber) == nullptr) {
    invitees.push_back(entry);
  }
}

// The pointer leads into the vector, so a later AddInvitee can invalidate it.
const InviteeEntry* InviteToVideoCallParam::FindByJid(const Jvt::CStringW& jid) const {
  for (const auto& e : invitees) {
    if (e.jid == jid) return &e;
  }
  return nullptr;
}

const InviteeEntry* InviteToVideoCallParam::FindByPhoneNumber(const Jvt::CStringW& phone) const {
  for (const auto& e : invitees) {
    if (e.phoneNumber == phone) return &e;
  }
  return nullptr;
}

void InviteToVideoCallParam::GetInvitee(uint32_t index, Jvt::CStringW* name, Jvt::CStringW* jid,
                                        Jvt::CStringW* picture,
                                        Jvt::CStringW* phoneNumber) const {
  const InviteeEntry* e = index < invitees.size() ? &invitees[index] : nullptr;
  if (name != nullptr) *name = e != nullptr ? e->name : Jvt::CStringW();
  if (jid != nullptr) *jid = e != nullptr ? e->jid : Jvt::CStringW();
  if (picture != nullptr) *picture = e != nullptr ? e->picture : Jvt::CStringW();
  if (phoneNumber != nullptr) *phoneNumber = e != nullptr ? e->phoneNumber : Jvt::CStringW();
}

void InviteToVideoCallParam::SetEmails(const std::vector<Jvt::CStringW>& addresses) {
  emails.Empty();
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) emails += L";";
    emails += addresses[i];
  }
}

void InviteBuddyInfo::Set(int32_t a, int32_t b, const Jvt::CStringW& t1, int32_t c, int32_t d,
                          const Jvt::CStringW& t2, int32_t e, int32_t f,
                          const Jvt::CStringW& last) {
  value1 = a;
  value2 = b;
  text1 = t1;
  value3 = c;
  value4 = d;
  text2 = t2;
  value5 = e;
  value6 = f;
  texts[2] = last;
}

LoginResponseRecord::~LoginResponseRecord() { ClearUser(); }

// Resetting the pointer lets this run again, as the destructor does, without a double delete.
void LoginResponseRecord::ClearUser() {
  delete user;
  user = nullptr;
}

int CrashReport_AddProperty(const wchar_t* name, const wchar_t* value, int flag) {
  if (name == nullptr || value == nullptr) return -1;
  return add_crash_property(name, value, flag);
}
