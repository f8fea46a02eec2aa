#include "kestrinptappmodule/qpappxml/QPXMLInvitationInfo.h"

#include <tinyxml2.h>

namespace QPAppXML {

namespace {

constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at s[i] and its code point; 0 when the bytes there
// are not one (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short).
size_t DecodeUtf8(std::string_view s, size_t i, char32_t* cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t len;
  char32_t value;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return len;
}

// Whether XML 1.0 can carry the character at all (its Char production).
bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The document holds C strings: a NUL, which XML cannot carry and the printer would replace,
// is replaced before it is stored.
std::string Stored(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      out += kReplacement;
    } else {
      out += c;
    }
  }
  return out;
}

// The compact form: no declaration, indentation or line breaks; an element without children
// closes itself as " />".
void PrintNode(const tinyxml2::XMLNode* node, std::string* out) {
  if (const tinyxml2::XMLElement* e = node->ToElement()) {
    *out += '<';
    *out += e->Value();
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
      *out += ' ';
      *out += a->Name();
      *out += "=\"";
      AppendXmlEscaped(a->Value(), true, out);
      *out += '"';
    }
    if (e->FirstChild() == nullptr) {
      *out += " />";
      return;
    }
    *out += '>';
    for (const tinyxml2::XMLNode* c = e->FirstChild(); c != nullptr; c = c->NextSibling()) PrintNode(c, out);
    *out += "</";
    *out += e->Value();
    *out += '>';
  } else if (const tinyxml2::XMLText* t = node->ToText()) {
    AppendXmlEscaped(t->Value(), false, out);
  }
  // The writer makes only elements and texts; nothing else is printed.
}

}  // namespace

void AppendXmlEscaped(std::string_view text, bool inAttribute, std::string* out) {
  out->reserve(out->size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    const size_t len = DecodeUtf8(text, i, &c);
    if (len == 0) {
      *out += kReplacement;
      ++i;
      continue;
    }
    if (!IsXmlChar(c)) {
      *out += kReplacement;
    } else {
      switch (c) {
        case '&': *out += "&amp;"; break;
        case '<': *out += "&lt;"; break;
        case '>': *out += "&gt;"; break;
        case '"': *out += "&quot;"; break;
        case '\'': *out += "&apos;"; break;
        // A parser normalises a raw CR away everywhere and tab and LF in attributes to
        // blanks: references keep them.
        case '\r': *out += "&#xD;"; break;
        case '\t': *out += inAttribute ? "&#x9;" : "\t"; break;
        case '\n': *out += inAttribute ? "&#xA;" : "\n"; break;
        default: out->append(text.substr(i, len));
      }
    }
    i += len;
  }
}

CQPXML_InvittionInfo::CQPXML_InvittionInfo() : m_holder(new DocHolder) {
  m_holder->doc = new tinyxml2::XMLDocument;
}

CQPXML_InvittionInfo::~CQPXML_InvittionInfo() {
  if (m_holder != nullptr) {
    delete m_holder->doc;  // and every element in it
    delete m_holder;
  }
}

tinyxml2::XMLElement* CQPXML_InvittionInfo_Writer::ListElement(tinyxml2::XMLElement* DocHolder::*slot,
                                                               const char* name) {
  if (m_holder == nullptr || m_holder->doc == nullptr) return nullptr;
  if (m_holder->*slot != nullptr) return m_holder->*slot;
  tinyxml2::XMLDocument* doc = m_holder->doc;
  tinyxml2::XMLElement* root = doc->RootElement();
  if (root == nullptr) {
    tinyxml2::XMLNode* linked = doc->InsertEndChild(doc->NewElement("Invitation"));
    root = linked != nullptr ? linked->ToElement() : nullptr;
    if (root == nullptr) return nullptr;
  }
  tinyxml2::XMLNode* linked = root->InsertEndChild(doc->NewElement(name));
  m_holder->*slot = linked != nullptr ? linked->ToElement() : nullptr;
  return m_holder->*slot;
}

int CQPXML_InvittionInfo_Writer::AddToList(tinyxml2::XMLElement* DocHolder::*slot, const char* listName,
                                           const Jvt::CStringT<char>& text, int32_t success,
                                           int32_t errorCode) {
  if (text.IsEmpty()) return 0;
  tinyxml2::XMLElement* list = ListElement(slot, listName);
  if (list == nullptr) return 0;
  tinyxml2::XMLElement* buddy = m_holder->doc->NewElement("Buddy");
  buddy->InsertEndChild(m_holder->doc->NewText(Stored(text.str()).c_str()));
  if (success == 0) {
    buddy->SetAttribute("success", 0);
    buddy->SetAttribute("reason", errorCode);
  }
  list->InsertEndChild(buddy);
  return 1;
}

int CQPXML_InvittionInfo_Writer::AddBuddy(const Jvt::CStringT<char>& identifier, int32_t success,
                                          int32_t errorCode) {
  return AddToList(&DocHolder::fbim, "FBIM", identifier, success, errorCode);
}

int CQPXML_InvittionInfo_Writer::AddEmail(const Jvt::CStringT<char>& address, int32_t success,
                                          int32_t errorCode) {
  return AddToList(&DocHolder::email, "Email", address, success, errorCode);
}

int CQPXML_InvittionInfo_Writer::AddRoomSystem(const RoomSystemFeedbackInfo& info) {
  if (info.name.empty() && info.ip.empty() && info.e164Num.empty()) return 0;
  tinyxml2::XMLElement* list = ListElement(&DocHolder::roomSystemArr, "RoomSystemArr");
  if (list == nullptr) return 0;
  tinyxml2::XMLElement* room = m_holder->doc->NewElement("RoomSystem");
  room->SetAttribute("name", Stored(info.name).c_str());
  room->SetAttribute("ip", Stored(info.ip).c_str());
  room->SetAttribute("e164Num", Stored(info.e164Num).c_str());
  room->SetAttribute("type", info.type);
  if (info.success == 0) {
    room->SetAttribute("success", 0);
    room->SetAttribute("reason", info.reason);
  }
  list->InsertEndChild(room);
  return 1;
}

int CQPXML_InvittionInfo_Writer::GetText(std::string* out) const {
  if (m_holder == nullptr || m_holder->doc == nullptr || out == nullptr) return 0;
  for (const tinyxml2::XMLNode* n = m_holder->doc->FirstChild(); n != nullptr; n = n->NextSibling()) {
    PrintNode(n, out);
  }
  return 1;
}

}  // namespace QPAppXML
