// The invitation result: which of the people, addresses and room systems the room invited into
// the running meeting were reached, as the one XML text the meeting process shows. The
// application object and the meeting instance both write it, so this unit stands alone (tinyxml2
// and the host's narrow text only, no application object).
//
//   <Invitation><FBIM><Buddy>a</Buddy><Buddy success="0" reason="3">b</Buddy></FBIM>
//   <Email>...</Email><RoomSystemArr><RoomSystem name=".." ip=".." e164Num=".." type="1" />
//   </RoomSystemArr></Invitation>   (printed on one line, no declaration)
//
// The three lists appear at most once each, in the order of their first use. A successful
// invitation carries no `success` or `reason`.
#pragma once

#include <cstdint>
#include <string>

#include "outside/jvt/jvt_string.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace QPAppXML {

// One room system the room called into the meeting, as the invitation result reports it.
struct RoomSystemFeedbackInfo {
  std::string name;     // UTF-8
  std::string ip;       // UTF-8
  std::string e164Num;  // UTF-8
  int32_t type = 0;
  int32_t success = 1;  // 0: the invitation failed
  int32_t reason = 0;   // the error code when it failed
};

class CQPXML_InvittionInfo {
 public:
  CQPXML_InvittionInfo();
  virtual ~CQPXML_InvittionInfo();
  CQPXML_InvittionInfo(const CQPXML_InvittionInfo&) = delete;
  CQPXML_InvittionInfo& operator=(const CQPXML_InvittionInfo&) = delete;

 protected:
  // The document and the list elements inside it (null until first needed; owned by the
  // document).
  struct DocHolder {
    tinyxml2::XMLDocument* doc = nullptr;
    tinyxml2::XMLElement* fbim = nullptr;
    tinyxml2::XMLElement* email = nullptr;
    tinyxml2::XMLElement* roomSystemArr = nullptr;
  };
  DocHolder* m_holder = nullptr;
};

class CQPXML_InvittionInfo_Writer : public CQPXML_InvittionInfo {
 public:
  CQPXML_InvittionInfo_Writer() = default;
  ~CQPXML_InvittionInfo_Writer() override = default;

  // An invitee reached (or not) over IM: a `Buddy` under `FBIM`. 1 when added; 0 for an empty
  // identifier.
  int AddBuddy(const Jvt::CStringT<char>& identifier, int32_t success, int32_t errorCode);
  // An address invited by e-mail: a `Buddy` under `Email`. 1 or 0 as above.
  int AddEmail(const Jvt::CStringT<char>& address, int32_t success, int32_t errorCode);
  // A room system called into the meeting: a `RoomSystem` under `RoomSystemArr`. 0 when name,
  // address and number are all empty.
  int AddRoomSystem(const RoomSystemFeedbackInfo& info);
  // Appends the document's compact text to *out (nothing when nothing was added). 1 when there
  // is a document, else 0.
  int GetText(std::string* out) const;

 private:
  tinyxml2::XMLElement* ListElement(tinyxml2::XMLElement* DocHolder::*slot, const char* name);
  int AddToList(tinyxml2::XMLElement* DocHolder::*slot, const char* listName,
                const Jvt::CStringT<char>& text, int32_t success, int32_t errorCode);
};

// The XML writing rules of the invitation result, open for other writers of outside text:
// `text` as XML 1.0 character data or, with `inAttribute`, as a double-quoted attribute value,
// appended to *out. &, <, >, " and ' become entity references (tab, LF and CR in attributes and
// CR in texts character references, so a parser hands them back unchanged); bytes that are not
// UTF-8 and characters XML 1.0 cannot carry become U+FFFD.
void AppendXmlEscaped(std::string_view text, bool inAttribute, std::string* out);

}  // namespace QPAppXML
