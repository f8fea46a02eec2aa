// Whether a contact matches what the user typed (and how well), and the orders of contacts.
// Texts are lowered with the host's case mapping; callers pass keywords in lower case.
#include <algorithm>
#include <numeric>
#include <string_view>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"

namespace ns_orva_messager {
namespace {

// Keyword tests read a per-contact block of lowered texts, which MatchText rebuilds on demand when
// its stale flag is set. MatchKeywords also leaves a rank on the contact, and CompareBuddiesByRank
// reads it later, so matching has to run before a sort by rank. The comparers then fall back on
// presence and name. The JID versions look the contacts up in the container first and put unknown
// JIDs last.
Jvt::CStringW Lower(const Jvt::CStringW& s) {
  Jvt::CStringW r(s);
  r.MakeLower();
  return r;
}

bool Contains(const Jvt::CStringW& lowered, const Jvt::CStringW& k) {
  return !lowered.IsEmpty() && lowered.Find(k.GetString()) >= 0;
}

// A keyword as the text searches take it: up to its first NUL.
std::wstring_view Key(const Jvt::CStringW& k) { return std::wstring_view(k.GetString()); }

// An empty text matches nothing, so an absent field cannot count as a hit even when the key itself
// is empty.
bool Contains(std::wstring_view lowered, const Jvt::CStringW& k) {
  return !lowered.empty() && lowered.find(Key(k)) != std::wstring_view::npos;
}

int FindIn(std::wstring_view text, const Jvt::CStringW& k) {
  const size_t at = text.find(Key(k));
  return at == std::wstring_view::npos ? -1 : static_cast<int>(at);
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::wstring_view text, const Jvt::CStringW& prefix) {
  return text.substr(0, Key(prefix).size()) == Key(prefix);
}

Jvt::CStringW SortName(IOrvaBuddy* b) {
  Jvt::CStringW n = b->GetDisplayName();
  if (n.IsEmpty()) n = b->GetEmail();
  if (n.IsEmpty()) n = b->GetJid();
  return n;
}

// A contact with presence 0 but a phone or pad online sorts as 3, level with one whose presence is
// 3.
int32_t CountedPresence(IOrvaBuddy* b) {
  int32_t p = b->GetPresence();
  return p == 0 && b->IsMobileOnline() ? 3 : p;
}

}  // namespace

// Every text the matching reads, lowered once into one block (each followed by a NUL, which no
// keyword holds), so a keystroke's pass over many contacts reads one block per contact. The
// PBX piece is the company number, extension and direct numbers one after the other.
void COrvaBuddy::BuildMatchTexts() const {
  MatchTexts& m = m_matchTexts;
  m.lowered.Empty();
  // Offsets count characters in the block. With "Ann" and "Lee" as the first two texts, piece 0
  // begins at 0 with length 3, the NUL sits at 3, and piece 1 begins at 4.
  auto add = [&m](int piece, const Jvt::CStringW& text) {
    m.begin[piece] = m.lowered.GetLength();
    m.lowered += Lower(text);
    m.length[piece] = m.lowered.GetLength() - m.begin[piece];
    m.lowered += L'\0';
  };
  // The piece numbers are a contract with the match methods: 0 and 1 are one name pair, 2 and 3
  // the other, and callers pick a pair by its first number.
  add(0, m_namePart1);
  add(1, m_namePart2);
  add(2, m_vcard.fields[3]);
  add(3, m_vcard.fields[4]);
  add(4, m_vcard.fields[6]);
  add(5, m_vcard.fields[1]);
  add(6, m_vcard.fields[2]);
  const int pbxBegin = m.lowered.GetLength();
  if (m_pbx) {
    // One by one: a text plus a character would be pointer arithmetic on the text's buffer.
    const auto append = [&m](const Jvt::CStringW& text) {
      m.lowered += Lower(text);
      m.lowered += L'\0';
    };
    append(m_pbx->companyNumber);
    append(m_pbx->extension);
    for (const auto& d : m_pbx->directNumbers) append(d);
  }
  // Unlike the other pieces, this one's length takes in its NULs: "555" and "12" give 7. They keep
  // a keyword from matching across two numbers. Without PBX data the length is 0 and nothing
  // matches.
  m.begin[7] = pbxBegin;
  m.length[7] = m.lowered.GetLength() - pbxBegin;
  m.stale = false;
}

// The view points into the block, so it holds only until the next rebuild. Set stale after
// changing a text that goes into the block, or the old text keeps matching.
std::wstring_view COrvaBuddy::MatchText(int piece) const {
  if (m_matchTexts.stale) BuildMatchTexts();
  return m_matchTexts.lowered.view().substr(static_cast<size_t>(m_matchTexts.begin[piece]),
                                            static_cast<size_t>(m_matchTexts.length[piece]));
}

// Hands out pointers to the members themselves, without copying. The condition must stay the same
// as in PrefersNameParts, or the pair returned here and the pair searched would differ.
void COrvaBuddy::NamePairRefs(const Jvt::CStringW** a, const Jvt::CStringW** b) const {
  if (m_owner && m_owner->MsgContext_Slot00() && (!m_namePart1.IsEmpty() || !m_namePart2.IsEmpty())) {
    *a = &m_namePart1;
    *b = &m_namePart2;
  } else {
    *a = &m_vcard.fields[3];
    *b = &m_vcard.fields[4];
  }
}

void COrvaBuddy::GetNamePair(Jvt::CStringW* a, Jvt::CStringW* b) const {
  const Jvt::CStringW *pa, *pb;
  NamePairRefs(&pa, &pb);
  *a = *pa;
  *b = *pb;
}

bool COrvaBuddy::PrefersNameParts() const {
  return m_owner && m_owner->MsgContext_Slot00() &&
         (!m_namePart1.IsEmpty() || !m_namePart2.IsEmpty());
}

// A plain yes or no that leaves the rank alone. An empty keyword matches every contact, and the
// PBX piece is not searched.
int32_t COrvaBuddy::MatchKeyword(const Jvt::CStringW& keyword) {
  if (keyword.IsEmpty()) return 1;
  const int pair = PrefersNameParts() ? 0 : 2;
  for (int piece : {pair, pair + 1, 4, 5, 6})
    if (Contains(MatchText(piece), keyword)) return 1;
  return 0;
}

int32_t COrvaBuddy::MatchKeywords(const std::vector<Jvt::CStringW>& keywords,
                                  int32_t matchAltPhone, int32_t matchPbx) {
  const size_t n = keywords.size();
  if (n == 0) return 1;
  // Both early returns leave the rank of an earlier search in place.
  if (n > 2) return 0;
  const int pair = PrefersNameParts() ? 0 : 2;
  const std::wstring_view a = MatchText(pair);
  // This second call cannot rebuild the block, since the first one cleared stale; a rebuild here
  // would leave the view in a dangling.
  const std::wstring_view b = MatchText(pair + 1);
  // With two words and a second name present, the first word may sit anywhere in a, but the second
  // must begin b. A failure ends the search here, without trying the other fields.
  if (n == 2 && !b.empty()) {
    if (Contains(a, keywords[0]) && StartsWith(b, keywords[1])) {
      SetMatchRank(0);
      return 1;
    }
    SetMatchRank(9999);
    return 0;
  }
  Jvt::CStringW joined;
  if (n == 2) joined = keywords[0] + L" " + keywords[1];
  const Jvt::CStringW& s = n == 1 ? keywords[0] : joined;
  // Lower ranks are better: 0 for the start of a, 1 for the start of b, then the position. With a
  // = "maria", a hit at 2 in a ranks 3; base is 6, so a hit at 3 in b ranks 9.
  int32_t base = 0;
  if (!a.empty()) {
    int p = FindIn(a, s);
    if (p == 0) { SetMatchRank(0); return 1; }
    if (p > 0) { SetMatchRank(p + 1); return 1; }
    base = static_cast<int32_t>(a.size()) + 1;
  }
  if (!b.empty()) {
    int p = FindIn(b, s);
    if (p == 0) { SetMatchRank(1); return 1; }
    if (p > 0) { SetMatchRank(base + p); return 1; }
  }
  // Set before the remaining fields are tried, so a contact found through them still matches but
  // sorts behind name hits. A keyword with '.' or '@' that begins piece 4 is lifted to 0.
  SetMatchRank(9999);
  if (StartsWith(MatchText(4), s)) {
    if (s.Find(L'.') >= 0 || s.Find(L'@') >= 0) SetMatchRank(0);
    return 1;
  }
  if (matchAltPhone && StartsWith(MatchText(6), s)) return 1;
  if (matchPbx && !m_vcard.fields[11].IsEmpty() && !s.IsEmpty() && Contains(MatchText(7), s))
    return 1;
  return 0;
}

// Contains(Lower(text), keyword) without lowering texts that lowering leaves as they are
// (numbers, mostly: what the PBX texts hold).
static bool ContainsLowered(const Jvt::CStringW& text, const Jvt::CStringW& keyword) {
  // Lowering is skipped when no character is in A-Z or at 0x80 and above, which spares a copy for
  // plain digits.
  for (wchar_t c : text.view())
    if (c >= 0x80 || (c >= L'A' && c <= L'Z')) return Contains(Lower(text), keyword);
  return Contains(text, keyword);
}

// Reads the PBX texts directly rather than the cached block. An empty keyword gives 0 here, the
// opposite of MatchKeyword.
int32_t COrvaBuddy::MatchPbxNumbers(const Jvt::CStringW& keyword) const {
  if (keyword.IsEmpty() || !m_pbx) return 0;
  if (ContainsLowered(m_pbx->companyNumber, keyword) || ContainsLowered(m_pbx->extension, keyword))
    return 1;
  for (const auto& d : m_pbx->directNumbers)
    if (ContainsLowered(d, keyword)) return 1;
  return 0;
}

bool CompareBuddiesByRank(IOrvaBuddy* first, IOrvaBuddy* second) {
  // As unsigned values, negative ranks sort last: -1 becomes 4294967295.
  const auto r1 = static_cast<uint32_t>(first->GetMatchRank());
  const auto r2 = static_cast<uint32_t>(second->GetMatchRank());
  if (r1 != r2) return r1 < r2;
  const int32_t p1 = CountedPresence(first), p2 = CountedPresence(second);
  // The larger presence value goes first; names decide only between equals.
  if (p1 != p2) return p1 > p2;
  return SortName(first).CompareNoCase(SortName(second).GetString()) < 0;
}

bool CompareBuddiesByName(IOrvaBuddy* first, IOrvaBuddy* second, const Jvt::CStringW& keyword) {
  if (!keyword.IsEmpty()) {
    const bool f = first->GetDisplayName().Find(keyword.GetString()) == 0;
    const bool s = second->GetDisplayName().Find(keyword.GetString()) == 0;
    if (f != s) return f;
  }
  return SortName(first).CompareNoCase(SortName(second).GetString()) < 0;
}

namespace {

// The two buddies already looked up; a null buddy is a JID the container does not know.
bool LessByBuddies(const BuddyCompareContext& context, bool byName, IOrvaBuddy* first,
                   IOrvaBuddy* second) {
  // This check must come first: with two unknown contacts both directions answer false, so they
  // count as equal, as std::sort requires.
  if (first == nullptr) return false;
  if (second == nullptr) return true;
  const bool less = byName ? CompareBuddiesByName(first, second, context.keyword)
                           : CompareBuddiesByRank(first, second);
  // Records that some comparison of two known contacts did not come out as less; the null cases
  // above leave the flag alone.
  if (!less && context.flag != nullptr) *context.flag = 1;
  return less;
}

bool LessByJids(const BuddyCompareContext& context, bool byName, const Jvt::CStringW& first,
                const Jvt::CStringW& second) {
  if (context.container == nullptr) return false;
  IOrvaBuddy* a = context.container->GetBuddyByJID(first, 0);
  IOrvaBuddy* b = context.container->GetBuddyByJID(second, 0);
  return LessByBuddies(context, byName, a, b);
}

}  // namespace

bool LessByRank(const BuddyCompareContext& context, const Jvt::CStringW& first,
                const Jvt::CStringW& second) {
  return LessByJids(context, false, first, second);
}

bool LessByName(const BuddyCompareContext& context, const Jvt::CStringW& first,
                const Jvt::CStringW& second) {
  return LessByJids(context, true, first, second);
}

void SortJidList(const BuddyCompareContext& context, bool byName, std::vector<Jvt::CStringW>& jids) {
  if (context.container == nullptr || jids.size() < 2) return;
  std::vector<IOrvaBuddy*> buddies;
  buddies.reserve(jids.size());
  // Each contact is looked up once here, instead of twice per comparison as LessByJids does.
  for (const auto& jid : jids) buddies.push_back(context.container->GetBuddyByJID(jid, 0));
  std::vector<size_t> order(jids.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Positions are sorted rather than the strings, so buddies stays aligned with jids. std::sort is
  // not stable, so contacts that compare equal may change places.
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return LessByBuddies(context, byName, buddies[x], buddies[y]);
  });
  std::vector<Jvt::CStringW> sorted;
  sorted.reserve(jids.size());
  // Each position occurs once in order, so no string is moved from twice. An order of 2, 0, 1
  // turns a, b, c into c, a, b.
  for (size_t i : order) sorted.push_back(std::move(jids[i]));
  jids = std::move(sorted);
}

}  // namespace ns_orva_messager
