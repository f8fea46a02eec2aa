/*
 * Converts a call-action record to and from its ";"-separated body text. Both directions rely on
 * position alone, so the order of the writer's appends must match the parser's case numbers. A
 * written body has 15 fields, which the parser accepts.
 */
#include "kestrinptappmodule/notification/OrvaNSDataBody.h"

#include <string>
#include <string_view>

#include "outside/jvt/jvt_log.h"

namespace {

// Starts from 0 so that the result is defined even if the conversion stores nothing.
int64_t Number(std::string_view field) {
  int64_t v = 0;
  Jvt::StringToInt64(field, &v);
  return v;
}

// Ends the field even when it is empty, which keeps later fields at their positions.
void AppendField(std::string* out, std::string_view field) {
  out->append(field);
  out->push_back(';');
}

}  // namespace

COrvaNSDataBody::COrvaNSDataBody() {
  JVT_LOG(1) << "COrvaNSDataBody::COrvaNSDataBody " << static_cast<const void*>(this);
}

COrvaNSDataBody::~COrvaNSDataBody() { JVT_LOG(1) << "COrvaNSDataBody::~COrvaNSDataBody"; }

int32_t COrvaNSDataBody::ParseFromBodyString(const Jvt::CStringA& text) {
  const std::string_view all = text.view();
  size_t pos = 0;
  int fields = 0;
  // A ";" at the very end opens no further field: ";;5;6;0;a;b;c;" counts 8 and is accepted. An
  // empty text counts 0 and is refused.
  while (!all.empty() && pos < all.size()) {
    const size_t semi = all.find(';', pos);
    const std::string_view field =
        all.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
    pos = semi == std::string_view::npos ? all.size() : semi + 1;
    // Members whose field is absent keep their earlier values, so a reused record can carry over
    // old data.
    switch (fields) {
      case 2: Jvt::StringToInt64(field, &meetingNumber); break;
      case 3: typeCode = Number(field); break;
      case 4: command = static_cast<int32_t>(Number(field)); break;
      case 5: senderId = Jvt::UTF8ToWide(field); break;
      case 6: senderDeviceId = Jvt::UTF8ToWide(field); break;
      case 7: senderName = Jvt::UTF8ToWide(field); break;
      case 8: invitationText = Jvt::UTF8ToWide(field); break;
      case 9: scheduleOption = Number(field); break;
      // Any non-zero number is stored as 1.
      case 10: isPhoneCall = Number(field) != 0 ? 1 : 0; break;
      case 11: callId = static_cast<int32_t>(Number(field)); break;
      case 12: groupName = Jvt::UTF8ToWide(field); break;
      case 13: groupMemberCount = static_cast<uint32_t>(Number(field)); break;
      case 14: groupId = Jvt::UTF8ToWide(field); break;
      default: break;  // the two leading fields and anything after the group id
    }
    // Empty and ignored fields count too, since this is both the position and the total tested at
    // the end.
    ++fields;
  }
  JVT_LOG(1) << "[COrvaNSDataBody::ParseFromBodyString] Readed Schedule Option:" << scheduleOption
             << " State:" << fields << " isPhoneCall:" << isPhoneCall << " callID:" << callId
             << ", _groupName:" << groupName << ", _groupMemberCount:" << groupMemberCount
             << ", _groupID:" << groupId;
  return (fields >= 8 && fields != 10) ? 1 : 0;
}

int32_t COrvaNSDataBody::FlatternToBodyString(Jvt::CStringA* out) const {
  // These are the two empty leading fields, 0 and 1. A default record becomes
  // ";;0;6;0;;;;;0;0;-1;;;;".
  std::string s = ";;";
  AppendField(&s, Jvt::Int64ToString(meetingNumber).view());
  AppendField(&s, Jvt::Int64ToString(typeCode).view());
  AppendField(&s, Jvt::Int64ToString(command).view());
  AppendField(&s, Jvt::WideToUTF8(senderId.view()).view());
  AppendField(&s, Jvt::WideToUTF8(senderDeviceId.view()).view());
  AppendField(&s, Jvt::WideToUTF8(senderName.view()).view());
  AppendField(&s, Jvt::WideToUTF8(invitationText.view()).view());
  AppendField(&s, Jvt::Int64ToString(scheduleOption).view());
  AppendField(&s, isPhoneCall != 0 ? "1" : "0");
  AppendField(&s, Jvt::Int64ToString(callId).view());
  AppendField(&s, Jvt::WideToUTF8(groupName.view()).view());
  // Zero leaves the field empty, but its ";" is still written, so the group id stays at 14.
  AppendField(&s, groupMemberCount != 0 ? Jvt::Int64ToString(groupMemberCount).view()
                                        : std::string_view());
  AppendField(&s, Jvt::WideToUTF8(groupId.view()).view());
  // A null out skips only the copy; the body is still built and logged.
  if (out != nullptr) *out = s;
  JVT_LOG(1) << "[COrvaNSDataBody::FlatternToBodyString] body length is: " << s.size()
             << " Body:" << s << " Schedule Option:" << scheduleOption
             << " isPhoneCall:" << isPhoneCall << " callID:" << callId
             << ", _groupName:" << groupName << ", _groupMemberCount:" << groupMemberCount
             << ", _groupID:" << groupId;
  return 1;
}
