// The user interface's session and contact lists in their orders (copies or merges of the
// caller's JID lists, sorted stably with the data model's orders), and the small operations
// beside them: a message added while the event listeners hear of it, the constant and feature
// answers, the message context's name option, the GIF hand-off and a friend added with the
// sync action that tells my other devices.
#include <algorithm>
#include <cwctype>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMEventDistributors.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "platform/text/text.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The rank of an entry the keyword does not place, and the position of a keyword no group name
// holds.
constexpr int32_t kUnrankedEntry = 99999;
constexpr int32_t kNoKeywordPosition = 2048;
// The sync action that tells my other devices of a friend I added.
constexpr int32_t kSubscriptionKindAcceptedFriend = 1;
constexpr int32_t kSubscribeDirectionSent = 1;
constexpr int32_t kSubscribeStateAccepted = 1;

int64_t SessionTimeOf(COrvaMessengerData* data, const Jvt::CStringW& jid) {
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(jid) : nullptr;
  return session != nullptr ? session->GetLastMessageTime().ToInternalValue() : 0;
}


// The keyword's words (split at blanks), lower-cased.
std::vector<Jvt::CStringW> KeywordList(const Jvt::CStringW& keyword) {
  std::vector<Jvt::CStringW> words;
  std::wstring word;
  for (wchar_t c : plat::text::fold_case(keyword.view())) {
    if (std::iswspace(static_cast<wint_t>(c))) {
      if (!word.empty()) words.emplace_back(word.c_str());
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.emplace_back(word.c_str());
  return words;
}

// Where the first of the words found in the text stands in it (letter case aside).
int32_t KeywordPosition(const std::vector<Jvt::CStringW>& words, const Jvt::CStringW& text) {
  const std::wstring lower = plat::text::fold_case(text.view());
  for (const Jvt::CStringW& w : words) {
    const size_t at = lower.find(w.view());
    if (at != std::wstring::npos) return static_cast<int32_t>(at);
  }
  return kNoKeywordPosition;
}

}  // namespace

// ---- the ordering operations

int32_t COrvaMessenger::Messenger_Slot68(const std::vector<Jvt::CStringW>& jids, int32_t flag,
                                         std::vector<Jvt::CStringW>& inOutJids, const Jvt::CStringW& keyword) {
  if (flag != 0) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  std::map<Jvt::CStringW, int64_t> times;
  std::vector<Jvt::CStringW> withoutTime;
  for (const Jvt::CStringW& jid : jids) {
    const int64_t time = SessionTimeOf(data, jid);
    if (time != 0) {
      inOutJids.push_back(jid);
      times[jid] = time;
    } else {
      withoutTime.push_back(jid);
    }
  }
  if (!inOutJids.empty()) {
    auto timeOf = [&](const Jvt::CStringW& jid) {
      const auto it = times.find(jid);
      return it != times.end() ? it->second : 0;
    };
    std::stable_sort(inOutJids.begin(), inOutJids.end(),
                     [&](const Jvt::CStringW& a, const Jvt::CStringW& b) { return timeOf(a) > timeOf(b); });
  }
  // The contact cache's contacts in its order, then the rest by name.
  std::vector<Jvt::CStringW> cached;
  std::vector<Jvt::CStringW> others;
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  if (cache != nullptr && cache->helper() != nullptr) {
    cache->RankContacts(withoutTime, cached, others);
  } else {
    others = withoutTime;
  }
  inOutJids.insert(inOutJids.end(), cached.begin(), cached.end());
  if (data != nullptr) data->SortContactIDsByKeyword(others, keyword);
  inOutJids.insert(inOutJids.end(), others.begin(), others.end());
  return 1;
}

int32_t COrvaMessenger::Messenger_Slot69(const std::vector<Jvt::CStringW>& jids, int32_t ignored,
                                         std::vector<Jvt::CStringW>& inOutJids, const Jvt::CStringW& keyword) {
  (void)ignored;
  inOutJids.insert(inOutJids.end(), jids.begin(), jids.end());
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (!inOutJids.empty() && data != nullptr) data->SortContactIDsByKeyword(inOutJids, keyword);
  return 1;
}

int32_t COrvaMessenger::Messenger_Slot70(const std::vector<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outJids,
                                         int32_t& outChanged) {
  outChanged = 0;
  outJids = jids;
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
    data->SortSessionIDsReversed(outJids, m_pUtil != nullptr ? m_pUtil->MM_GetNotificationSettingMgr() : nullptr,
                                 outChanged);
  }
  return 1;
}

int32_t COrvaMessenger::SortSessionsByLastMessageTime(const std::vector<Jvt::CStringW>& jids,
                                                      std::vector<Jvt::CStringW>& outJids, int32_t& outChanged) {
  outChanged = 0;
  outJids = jids;
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->SortSessionIDsByTime(outJids, outChanged);
  return 1;
}

int32_t COrvaMessenger::Messenger_Slot72(const Jvt::CStringW& keyword, const std::set<Jvt::CStringW>& jids,
                                         std::vector<Jvt::CStringW>& outJids) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const std::vector<Jvt::CStringW> words = KeywordList(keyword);
  const bool withKeyword = !keyword.IsEmpty();
  // (rank, newer first, insertion) -> JID.
  std::map<std::tuple<int32_t, int64_t, size_t>, Jvt::CStringW> ranked;
  size_t insertion = 0;
  for (const Jvt::CStringW& jid : jids) {
    int32_t rank = kUnrankedEntry;
    int64_t time = 0;
    if (IsMucJid(jid)) {
      COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(jid) : nullptr;
      if (session != nullptr) {
        IOrvaGroup* group = data->GetGroupByID(jid);
        if (withKeyword && group != nullptr) rank = KeywordPosition(words, group->GetGroupName());
        time = session->GetLastMessageTime().ToInternalValue();
      }
    } else if (auto* buddy = dynamic_cast<COrvaBuddy*>(CheckReceiver(jid))) {
      if (withKeyword && buddy->MatchKeywords(words, 0, 0) != 0) rank = buddy->GetMatchRank();
      time = SessionTimeOf(data, jid);
    }
    ranked.emplace(std::make_tuple(rank, -time, insertion++), jid);
  }
  outJids.clear();
  for (const auto& [key, jid] : ranked) outJids.push_back(jid);
  return 1;
}

int32_t COrvaMessenger::Messenger_Slot73(const std::vector<Jvt::CStringW>& jids, std::vector<Jvt::CStringW>& outJids,
                                         int32_t& outChanged) {
  outChanged = 0;
  outJids = jids;
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->SortContactIDsByPresence(outJids, outChanged);
  return 1;
}

// ---- the small operations

bool COrvaMessenger::InsertMessageAndNotify(IOrvaMessage* message, int32_t& outSessionListChanged, int32_t value) {
  auto* own = dynamic_cast<COrvaMessage*>(message);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (own == nullptr || data == nullptr) return false;
  if (auto* events = member_as<CMSGEventDistributor>(M::MsgEventDistributor)) {
    const int32_t inGroup = own->GetGroupJID().IsEmpty() ? 0 : 1;
    const Jvt::CStringW myJid = data->GetMyJID();
    const bool mine = !myJid.IsEmpty() && own->GetSenderJID().CompareNoCase(myJid.GetString()) == 0;
    if (mine) {
      events->IncUserMessageCount(own->GetReceiverJID(), 0, inGroup);
    } else {
      events->IncUserMessageCount(own->GetSenderJID(), 1, inGroup);
    }
  }
  // Live (1) or history (0), the message joins its session: a history page must reach it too.
  (void)value;
  return data->AddMessage(own, outSessionListChanged, 1);
}

int32_t COrvaMessenger::Messenger_Slot290(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) {
  (void)a;
  (void)b;
  (void)c;
  (void)d;
  (void)e;
  (void)f;
  (void)g;
  return 2;
}

// The application's metrics switch, as it answers it (1 on, 2 off).
int32_t COrvaMessenger::Messenger_Slot291() { return m_pUtil != nullptr ? m_pUtil->MM_GetAccountOptionBit61() : 2; }

int32_t COrvaMessenger::MsgContext_Slot00() { return GetProfileOption10000000() == 2 ? 1 : 0; }

void COrvaMessenger::AddGiphyInfo(const IMMessageData& item) {
  if (GiphyInfoData* gifs = GiphyCache()) gifs->AddGiphyInfo(item);
}

int32_t COrvaMessenger::AddFriendAndSyncSubscription(const Jvt::CStringW& jid, const Jvt::CStringW& name,
                                                     const Jvt::CStringW& email) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return 0;
  AddFriendBuddy(jid, name, email);
  int32_t unchanged = 0;
  data->AddOrUpdateSubscribeRequest(unchanged, jid, kSubscribeDirectionSent, Jvt::CStringW(), Jvt::Time::Now(),
                                    kSubscribeStateAccepted, 0);
  SubscriptionSyncParam_s param;
  param.kind = kSubscriptionKindAcceptedFriend;
  param.text1 = jid;
  param.text2 = name;
  param.text3 = email;
  SendSubscriptionSyncAction(param);
  return 1;
}

}  // namespace ns_orva_messager
