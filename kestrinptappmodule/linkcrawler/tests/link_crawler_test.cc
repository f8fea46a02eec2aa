// The link crawler: the meta-information texts it reads and keeps, and what it sends to peers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/linkcrawler/LinkCrawlerImpl.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {
namespace {

// The crawler whose sends are recorded instead of going to the XMPP wrapper.
class RecordingCrawler final : public LinkCrawlerImpl {
 public:
  std::vector<std::pair<Jvt::CStringW, size_t>> sent;  // session, bytes

 protected:
  // Overrides the last step of a send, so the running and size checks before it still apply and no
  // wrapper is needed.
  int32_t SendMetaInfo(const Jvt::CStringW& sessionId, const Jvt::CStringW& metaJson) override {
    sent.emplace_back(sessionId, Jvt::WideToUTF8(metaJson.view()).str().size());
    return 1;
  }
};

// Builds a valid text with one preview. padTo is the wanted total size in bytes, reached by
// filling the description with 'd'; a value at or below the unpadded size, such as the default 0,
// adds nothing.
std::string MetaText(const std::string& guid, size_t padTo = 0) {
  std::string text = R"({"sessionId":"s@x","messageGuid":")" + guid +
                     R"(","previews":[{"link":"https://a.example/p","siteName":"A","type":"article",)"
                     R"("title":"T","description":")";
  const std::string tail = R"(","imageUrl":"https://a.example/i.png","videoUrl":""}]})";
  if (padTo > text.size() + tail.size()) text.append(padTo - text.size() - tail.size(), 'd');
  return text + tail;
}

TEST(LinkCrawlerTest, ReadMetaInfoKeepsReadableTextsByGuid) {
  LinkCrawlerImpl crawler;
  // Twenty nested arrays go past the depth limit of 8. The text carries guid "g", so the lookup
  // after the loop would find it had it been kept.
  std::string deep = R"({"messageGuid":"g","previews":)";
  for (int i = 0; i < 20; ++i) deep += "[";
  for (int i = 0; i < 20; ++i) deep += "]";
  deep += "}";
  // In turn: empty, not JSON, an array as root, too deep, and a valid object followed by extra
  // text.
  for (const std::string& bad : {std::string(), std::string("{not json"), std::string("[1,2]"), deep,
                                 std::string(R"({"messageGuid":"g"} trailing)")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(crawler.ReadMetaInfo(bad));
  }
  EXPECT_FALSE(crawler.GetMetaInfo("g", nullptr));
  ASSERT_TRUE(crawler.ReadMetaInfo(MetaText("guid-1")));
  LinkCrawlerImpl::MetaInfo_s info;
  ASSERT_TRUE(crawler.GetMetaInfo("guid-1", &info));
  EXPECT_EQ("s@x", info.sessionId);
  ASSERT_EQ(1u, info.previews.size());
  EXPECT_EQ("https://a.example/p", info.previews[0].link);
  EXPECT_EQ("A", info.previews[0].siteName);
  EXPECT_EQ("article", info.previews[0].type);
  EXPECT_EQ("T", info.previews[0].title);
  EXPECT_EQ("https://a.example/i.png", info.previews[0].imageUrl);
}

TEST(LinkCrawlerTest, SendsUnderTheLimitOnlyAndNothingAfterStop) {
  RecordingCrawler crawler;
  crawler.Setup(nullptr, nullptr, nullptr, nullptr, L"me@x");
  crawler.Start();
  const Jvt::CStringW atLimit = Jvt::UTF8ToWide(MetaText("g1", LinkCrawlerImpl::kMaxSentBytes));
  const Jvt::CStringW over = Jvt::UTF8ToWide(MetaText("g2", LinkCrawlerImpl::kMaxSentBytes + 1));
  // Makes sure the conversion to wide text and back keeps the size, as the limit is measured after
  // converting back.
  ASSERT_EQ(LinkCrawlerImpl::kMaxSentBytes, Jvt::WideToUTF8(atLimit.view()).str().size());
  EXPECT_TRUE(crawler.ProcessMetaInfoAndNotifyPeers(L"s@x", atLimit, true));
  EXPECT_TRUE(crawler.ProcessMetaInfoAndNotifyPeers(L"s@x", over, true));
  EXPECT_TRUE(crawler.GetMetaInfo("g2", nullptr));  // kept, only not sent
  EXPECT_FALSE(crawler.ProcessMetaInfoAndNotifyPeers(L"s@x", L"{bad", true));
  EXPECT_TRUE(crawler.ProcessMetaInfoAndNotifyPeers(L"s@x", Jvt::UTF8ToWide(MetaText("g3")), false));
  // Of the four calls only the first sends: the second is one byte too long, the third unreadable,
  // the fourth told not to notify.
  ASSERT_EQ(1u, crawler.sent.size());
  EXPECT_EQ(LinkCrawlerImpl::kMaxSentBytes, crawler.sent[0].second);

  crawler.sent.clear();
  EXPECT_TRUE(crawler.CrawlLinkMetaInfo(L"s@x", Jvt::UTF8ToWide(MetaText("g4"))));
  // An empty array parses but is not an object, so it is not sent.
  EXPECT_FALSE(crawler.CrawlLinkMetaInfo(L"s@x", L"[]"));
  EXPECT_EQ(1u, crawler.sent.size());

  crawler.Stop();
  // After Stop the text is still read, hence true, but the count stays at the one earlier send.
  EXPECT_TRUE(crawler.CrawlLinkMetaInfo(L"s@x", Jvt::UTF8ToWide(MetaText("g5"))));
  EXPECT_EQ(1u, crawler.sent.size());
}

}  // namespace
}  // namespace ns_orva_messager
