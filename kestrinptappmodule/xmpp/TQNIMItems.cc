#include "kestrinptappmodule/xmpp/TQNIMItems.h"

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/services.h"

namespace {

const wchar_t kImItemsSocialSection[] = L"SocialLogin";

Jvt::CStringW ImItemsSetting(const wchar_t* key, const wchar_t* fallback) {
  Jvt::CStringW value;
  Jvt::IAppContext* ctx = Jvt::GetAppContext();
  if (ctx == nullptr || !ctx->ReadString(key, &value, kImItemsSocialSection) || value.IsEmpty()) {
    return Jvt::CStringW(fallback);
  }
  return value;
}

Jvt::CStringW ImItemsEncoded(const Jvt::CStringW& id) {
  const Jvt::CStringA utf8 = Jvt::WideToUTF8(id.view());
  return Jvt::UTF8ToWide(Jvt::jvt_urlenc(utf8.view()));
}

}  // namespace

Jvt::CStringW SocialProfileAddress(const Jvt::CStringW& userId) {
  return ImItemsSetting(L"social.profile.prefix", L"https://www.social.invalid/") +
         ImItemsEncoded(userId);
}

Jvt::CStringW SocialSmallPictureAddress(const Jvt::CStringW& userId) {
  return ImItemsSetting(L"social.picture.prefix", L"https://graph.social.invalid/") +
         ImItemsEncoded(userId) + L"/picture";
}

bool SocialFileHasContent(const Jvt::CStringW& path) {
  if (path.IsEmpty()) return false;
  Jvt::CFile file;
  if (!file.Open(path.GetString(), Jvt::CFile::kRead)) return false;
  return file.GetLength() > 0;
}

// ---- buddy item ----

Jvt::CStringW CTQNBuddyItem::GetPicture() {
  if (!avatarPath.IsEmpty()) return avatarPath;
  if (SocialFileHasContent(vCardFile)) return vCardFile;
  return avatarPath;
}

Jvt::CStringW CTQNBuddyItem::GetProfileAddress() {
  if (profileAddress.IsEmpty()) profileAddress = SocialProfileAddress(userId);
  return profileAddress;
}

void CTQNBuddyItem::Delete(uint32_t flags) {
  if ((flags & 1u) != 0) {
    delete this;
  } else {
    this->~CTQNBuddyItem();
  }
}

// ---- message ----

CTQNIMMessage::CTQNIMMessage() : time(Jvt::CTime::GetTickCount()) {}

void CTQNIMMessage::SetUnread(int32_t value) {
  unread = value;
  // The buddy list shows unread counts: the helper re-sorts when one changes.
  if (CKVPTDataHelper* helper = PTApp_GetDataHelper()) helper->SortTQNBuddyItemList();
}

void CTQNIMMessage::Delete(uint32_t flags) {
  if ((flags & 1u) != 0) {
    delete this;
  } else {
    this->~CTQNIMMessage();
  }
}

// ---- session ----

CTQNIMSession::~CTQNIMSession() {
  for (CTQNIMMessage* m : messages) {
    if (m != nullptr) m->Delete(1);
  }
  messages.clear();
}

ITQNIMMessage* CTQNIMSession::GetMessageAt(int32_t index) {
  if (index < 0 || index >= GetMessageCount()) return nullptr;
  CTQNIMMessage* m = messages[static_cast<size_t>(index)];
  if (m != nullptr && m->unread) m->SetUnread(0);
  return m;
}

int32_t CTQNIMSession::GetUnreadCount() {
  int32_t n = 0;
  for (CTQNIMMessage* m : messages) {
    if (m != nullptr && m->unread) ++n;
  }
  return n;
}

int32_t CTQNIMSession::GetUnreadMessages(std::vector<ITQNIMMessage*>* out) {
  if (out == nullptr) return 0;
  for (CTQNIMMessage* m : messages) {
    if (m != nullptr && m->unread) out->push_back(m);
  }
  return static_cast<int32_t>(out->size());
}

int32_t CTQNIMSession::MarkAllRead() {
  for (CTQNIMMessage* m : messages) {
    if (m != nullptr && m->unread) m->SetUnread(0);
  }
  return 1;
}

void CTQNIMSession::Delete(uint32_t flags) {
  if ((flags & 1u) != 0) {
    delete this;
  } else {
    this->~CTQNIMSession();
  }
}

// ---- contact request ----

void CKVIMSubscription::Delete(uint32_t flags) {
  if ((flags & 1u) != 0) {
    delete this;
  } else {
    this->~CKVIMSubscription();
  }
}
