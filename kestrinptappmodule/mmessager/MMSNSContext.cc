// The notification text templates by message type.
#include "kestrinptappmodule/mmessager/MMSNSContext.h"

#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

// Both maps receive the same keys, so a type that has a one-to-one text also has a group text; a
// new type must be added to both to keep that.
SNSContext::SNSContext() {
  JVT_LOG(1) << "ns_orva_messager::SNSContext::SNSContext" << " -this-:" << static_cast<const void*>(this);
  const wchar_t* picture = L"%1$@ sent you a picture";
  const wchar_t* groupPicture = L"%1$@ in %2$@ sent a picture";
  const wchar_t* file = L"%1$@ sent you a file";
  const wchar_t* groupFile = L"%1$@ in %2$@ sent a file";
  // Message types: 1 JPEG, 5 PNG, 6 GIF picture, 12 GIF message; 2 voice; 10 file, 15
  // cloud-drive file; 13 code snippet.
  for (int32_t type : {1, 5, 6, 12}) {
    m_oneToOne[type] = Jvt::CStringW(picture);
    m_group[type] = Jvt::CStringW(groupPicture);
  }
  m_oneToOne[2] = Jvt::CStringW(L"%1$@ sent you a voice message");
  m_group[2] = Jvt::CStringW(L"%1$@ in %2$@ sent a voice message");
  for (int32_t type : {10, 15}) {
    m_oneToOne[type] = Jvt::CStringW(file);
    m_group[type] = Jvt::CStringW(groupFile);
  }
  m_oneToOne[13] = Jvt::CStringW(L"%1$@ sent you a code snippet");
  m_group[13] = Jvt::CStringW(L"%1$@ in %2$@ sent a code snippet");
}

SNSContext::~SNSContext() {
  JVT_LOG(1) << "ns_orva_messager::SNSContext::~SNSContext" << " -this-:" << static_cast<const void*>(this);
}

Jvt::CStringW SNSContext::GetOneToOneTemplate(int32_t messageType) const {
  // The lookup uses find because operator[] would insert an empty entry and cannot be called in a
  // const method. Type 12 yields the picture text, while an unlisted type such as 3 yields an
  // empty text.
  auto it = m_oneToOne.find(messageType);
  return it == m_oneToOne.end() ? Jvt::CStringW() : it->second;
}

Jvt::CStringW SNSContext::GetGroupTemplate(int32_t messageType) const {
  auto it = m_group.find(messageType);
  return it == m_group.end() ? Jvt::CStringW() : it->second;
}

const Jvt::CStringW& SNSContext::GetGroupTextTemplate() {
  // Built on the first call and never deleted, so the returned reference stays valid even while
  // other static objects are destroyed at exit.
  static const Jvt::CStringW* text = new Jvt::CStringW(L"%1$@ in %2$@: %3$@");
  return *text;
}

const Jvt::CStringW& SNSContext::GetEncryptedTemplate(int32_t isGroup) {
  static const Jvt::CStringW* oneToOne = new Jvt::CStringW(L"%1$@ sent you an encrypted message");
  static const Jvt::CStringW* group = new Jvt::CStringW(L"%1$@ in %2$@ sent an encrypted message");
  // Any non-zero value, negative ones included, selects the group text.
  return isGroup ? *group : *oneToOne;
}

}  // namespace ns_orva_messager
