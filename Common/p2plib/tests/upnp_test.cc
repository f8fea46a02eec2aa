// UPnP port mapping: the SSDP answer, description and SOAP answer readers on fixed texts, and
// the whole exchange against the scripted gateway of tools/p2p in a gateway namespace: the
// four searches byte for byte from both sockets, the SOAP bodies and SOAPAction lines, the
// verification reasons and the answers that are not believed.
#include <gtest/gtest.h>

#include <optional>

#include "Common/p2plib/P2PClient.h"
#include "Common/p2plib/P2PSocket.h"
#include "Common/p2plib/UPNPPortMapping.h"
#include "Common/p2plib/tests/probe_fixture.h"
#include "Common/p2plib/tests/miniupnpd_lab.h"
#include "Common/p2plib/tests/upnp_lab.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/netns.h"

namespace {

// Shared by all the expected SOAP bodies. They are compared byte for byte, so the quotes, blanks
// and line ends here have to match what is sent.
const char* const kEnvelope =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n";
const char* const kIpService = "urn:schemas-upnp-org:service:WANIPConnection:1";

// The position in the list is the reason's number, starting with 0 for success. Numbers on either
// side of the list give "Unknown" and must not index past it.
TEST(UpnpTexts, ReasonNames) {
  const char* const names[] = {"Success",          "NoUPnP",        "NoUrlReqHandler", "UrlReqFail",
                               "UrlReqNoResponse", "WrongResponse", "NotSamePort"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(p2p::UpnpReasonName(i), names[i]);
  EXPECT_STREQ(p2p::UpnpReasonName(7), "Unknown");
  EXPECT_STREQ(p2p::UpnpReasonName(-1), "Unknown");
}

TEST(UpnpTexts, SsdpAnswers) {
  struct Case {
    const char* text;
    bool ok;
    const char* location;
    const char* base;
    const char* st;
  };
  // A location counts only when its line is ended, by CR LF or by LF alone. The base is the
  // location up to the slash after the host. In the line with no colon after "Location" the first
  // colon is the one inside "http:", so the value read is "//h/x".
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nLOCATION: http://192.168.1.1:5000/rootDesc.xml\r\n",
       true, "http://192.168.1.1:5000/rootDesc.xml", "http://192.168.1.1:5000", "upnp:rootdevice"},
      {"HTTP/1.1 200 OK\nLocation:http://10.0.0.1/d.xml\n", true, "http://10.0.0.1/d.xml",
       "http://10.0.0.1", ""},
      {"HTTP/1.1 200 OK\r\nLocation: http://h", false, "", "", ""},        // no line end
      {"HTTP/1.1 200 OK\r\nLocation http://h/x\r\n", true, "//h/x", "//h/x", ""},
      {"HTTP/1.1 200 OK\r\nLocationless\r\n", false, "", "", ""},         // no colon
      {"HTTP/1.1 200 OK\r\nST: x\r\n", false, "", "", ""},               // no location
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    p2p::SsdpAnswer a;
    EXPECT_EQ(p2p::ParseSsdpAnswer(c.text, &a), c.ok) << c.text;
    // On failure only the return value is checked, so the fields of a refused answer are not to be
    // relied on.
    if (!c.ok) continue;
    EXPECT_EQ(a.location, c.location) << c.text;
    EXPECT_EQ(a.baseUrl, c.base) << c.text;
    EXPECT_EQ(a.searchTarget, c.st) << c.text;
  }
  // The host comes back without its port, and the case of the scheme does not matter. A URL with a
  // user part or another scheme gives an empty host, which callers have to treat as a refusal.
  EXPECT_EQ(p2p::HttpUrlHost("http://192.168.1.1:5000/x"), "192.168.1.1");
  EXPECT_EQ(p2p::HttpUrlHost("HTTP://10.0.0.1/x"), "10.0.0.1");
  EXPECT_EQ(p2p::HttpUrlHost("http://user@10.0.0.1/x"), "");
  EXPECT_EQ(p2p::HttpUrlHost("https://10.0.0.1/x"), "");
  EXPECT_EQ(p2p::HttpUrlHost("file:///etc/passwd"), "");
  EXPECT_TRUE(p2p::IsPrivateOrLinkLocal(p2p::AddressFromText("172.31.0.1")));
  EXPECT_TRUE(p2p::IsPrivateOrLinkLocal(p2p::AddressFromText("169.254.3.4")));
  EXPECT_FALSE(p2p::IsPrivateOrLinkLocal(p2p::AddressFromText("172.32.0.1")));
  EXPECT_FALSE(p2p::IsPrivateOrLinkLocal(p2p::AddressFromText("127.0.0.1")));
  EXPECT_FALSE(p2p::IsPrivateOrLinkLocal(p2p::AddressFromText("8.8.8.8")));
}

// Builds a device tree with the service three devices deep. The LANDevice comes before the
// WANDevice, so a reader that looks only at the first child finds nothing. connType goes into the
// innermost deviceType, and control is inserted without escaping.
std::string Description(const std::string& connType, const std::string& control) {
  return "<?xml version=\"1.0\"?><root><device><deviceType>urn:schemas-upnp-org:device:"
         "InternetGatewayDevice:1</deviceType><deviceList><device><deviceType>"
         "urn:schemas-upnp-org:device:LANDevice:1</deviceType></device><device><deviceType>"
         "urn:schemas-upnp-org:device:WANDevice:1</deviceType><deviceList><device><deviceType>" +
         connType + "</deviceType><serviceList><service><serviceType>urn:schemas-upnp-org:"
         "service:WANPPPConnection:1</serviceType><controlURL>" + control +
         "</controlURL></service></serviceList></device></deviceList></device></deviceList>"
         "</device></root>";
}

TEST(UpnpTexts, DescriptionWalk) {
  struct Case {
    std::string xml;
    bool ok;
  };
  const std::string conn = "urn:schemas-upnp-org:device:WANConnectionDevice:1";
  const Case cases[] = {
      {Description(conn, "/ctl/PPP"), true},
      {Description("urn:schemas-upnp-org:service:WANPPPConnection:1", "/ctl/PPP"), true},
      {Description("urn:schemas-upnp-org:device:WANConnectionDevice:2", "/ctl/PPP"), false},
      {Description(conn, "http://203.0.113.9/ctl"), false},  // leaves the gateway
      {Description(conn, "@203.0.113.9/ctl"), false},
      {Description(conn, "/a@203.0.113.9/ctl"), false},
      {"<root><device>", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string type, url;
    EXPECT_EQ(p2p::FindControlUrl(c.xml, "http://10.0.0.1:5000", &type, &url), c.ok) << c.xml;
    if (c.ok) {
      EXPECT_EQ(type, "urn:schemas-upnp-org:service:WANPPPConnection:1");
      EXPECT_EQ(url, "http://10.0.0.1:5000/ctl/PPP");
    }
  }
}

// The value is looked for inside the third nested element, where a SOAP answer has envelope, body
// and response. Found is 0 and everything else is 1, including text that is not XML, so the return
// value must not be read as a boolean success.
TEST(UpnpTexts, SoapAnswerWalk) {
  std::string v;
  EXPECT_EQ(p2p::ReadSoapAnswerValue("<E><B><R><NewInternalPort>7</NewInternalPort></R></B></E>",
                                     "NewInternalPort", &v), 0);
  EXPECT_EQ(v, "7");
  EXPECT_EQ(p2p::ReadSoapAnswerValue("<E><B><R><Other>7</Other></R></B></E>", "NewInternalPort", &v), 1);
  EXPECT_EQ(p2p::ReadSoapAnswerValue("<E><B></B></E>", "NewInternalPort", &v), 1);
  EXPECT_EQ(p2p::ReadSoapAnswerValue("not xml", "NewInternalPort", &v), 1);
  EXPECT_EQ(p2p::ReadSoapAnswerValue("", "NewInternalPort", &v), 1);
}

// Without a handler the call fails before it needs a network, which is why this test does without
// the gateway fixture.
TEST(UpnpTexts, NoHandlerGivesReasonTwo) {
  UPNPPortMapping upnp;
  int reason = -1;
  EXPECT_FALSE(upnp.verifyPortMapping(&reason, 20000));
  EXPECT_EQ(reason, p2p::kUpnpNoUrlReqHandler);
}

// The scripted gateway in its namespace.
class UpnpGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    ASSERT_TRUE(lan_.ok());
    // Each test gets its own record file, since Records reads the whole file and would otherwise
    // also count the lines of an earlier test.
    record_ = tqn::test::tmp_path("gateway" + std::to_string(++serial_) + ".txt");
  }

  // Returns once the gateway reports that it is ready; a search sent earlier could go unanswered.
  // A second call replaces the peer but names the same record file.
  bool StartGateway(std::vector<std::string> extra) {
    std::vector<std::string> args{"netns", "exec", lan_.netns(), "/usr/bin/python3",
                                  UPNP_GATEWAY_PEER, "--addr", p2ptest::kGatewayAddress,
                                  "--http-port", "49000", "--record", record_};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string out = record_ + ".out";
    peer_.emplace("/usr/sbin/ip", args, out, out + ".err");
    return peer_->wait_output("ready");
  }

  // The recorded lines of a kind ("SSDP" or "HTTP"), split at blanks.
  std::vector<std::vector<std::string>> Records(const std::string& kind) {
    std::vector<std::vector<std::string>> out;
    // The file is read anew on each call, so a test can call this again to see whether more
    // requests have arrived.
    const std::string text = tqn::test::read_file(record_);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::vector<std::string> fields;
      size_t f = at;
      while (f < end) {
        size_t sp = text.find(' ', f);
        // A blank found beyond the line end belongs to a later line, so the field ends at the line
        // end instead. A trailing blank adds no field, which makes a record with an empty last
        // part one field shorter.
        if (sp == std::string::npos || sp > end) sp = end;
        fields.push_back(text.substr(f, sp - f));
        f = sp + 1;
      }
      if (!fields.empty() && fields[0] == kind) out.push_back(fields);
      at = end + 1;
    }
    return out;
  }

  // Recorded texts are in hex because they contain the blanks and line ends that separate records.
  // An odd last digit is dropped, and a pair that does not start with a hex digit makes stoi
  // throw.
  static std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
  }

  // Members are destroyed in reverse order, so the gateway process in peer_ goes before the
  // namespace it runs in.
  p2ptest::gateway_lan lan_;
  p2ptest::host_address host_{p2ptest::kPcAddress};
  p2ptest::curl_handler handler_;
  std::string record_;
  std::optional<tqn::test::peer_t> peer_;
  // Static because gtest builds a new fixture object for each test, and the count has to go on
  // across them.
  static inline int serial_ = 0;
};

// Follows one mapping from search to deletion and compares the gateway's records with complete
// expected texts. The calls further down run in the order of the expected list, so moving one
// means moving its entry too.
TEST_F(UpnpGatewayTest, FindsTheRootDeviceAndSendsTheExactTexts) {
  ASSERT_TRUE(StartGateway({}));
  UPNPPortMapping upnp(&handler_);
  int reason = -1;
  ASSERT_TRUE(upnp.supportUpnp(&reason)) << tqn::test::memory_log() << tqn::test::read_file(record_);
  EXPECT_EQ(reason, 0);
  EXPECT_EQ(upnp.serviceType(), kIpService);
  EXPECT_EQ(upnp.controlUrl(), "http://192.168.77.1:49000/ctl/IPConn");

  // The four searches in order, the first three from both sockets, the last answered on the
  // first socket; each datagram sent three times.
  const auto ssdp = Records("SSDP");
  std::vector<std::string> order;
  std::vector<std::set<std::string>> sources(4);
  std::vector<int> counts(4, 0);
  for (const auto& r : ssdp) {
    ASSERT_EQ(r.size(), 3u);
    const std::string text = Unhex(r[2]);
    int which = -1;
    for (int i = 0; i < 4; ++i) {
      if (text == p2p::kSsdpSearches[i]) which = i;
    }
    ASSERT_GE(which, 0) << text;
    // Repeats in a row are folded into one entry. A search that came back after another had begun
    // would add a fifth entry, so the size check below also proves that the searches do not mix.
    if (order.empty() || order.back() != text) order.push_back(text);
    sources[which].insert(r[1]);
    ++counts[which];
  }
  // Has to stop the test here, as the loop below indexes order up to 3.
  ASSERT_EQ(order.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(order[i], p2p::kSsdpSearches[i]);
  EXPECT_EQ(std::string(p2p::kSsdpSearches[3]),
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST:upnp:rootdevice\r\n"
            "MAN:\"ssdp:discover\"\r\nMX: 3\r\n\r\n\r\n");
  for (int i = 0; i < 3; ++i) {
    // Two sockets times three sends make 6, and the two sockets show up as two different sources.
    EXPECT_EQ(counts[i], 6) << i;
    EXPECT_EQ(sources[i].size(), 2u) << i;
  }
  // Three sends come from one socket only: the answer to this search arrived before the second
  // socket's turn.
  EXPECT_EQ(counts[3], 3);
  // Both sources have the PC's LAN address, so they can differ only in the port.
  for (const std::string& s : sources[0]) {
    EXPECT_EQ(s.rfind("192.168.77.2:", 0), 0u) << s;
  }

  EXPECT_TRUE(upnp.addPortMapping(23456, &reason, p2ptest::kPcAddress));
  EXPECT_EQ(reason, 0);
  EXPECT_TRUE(upnp.verifyPortMapping(&reason, 23456));
  EXPECT_EQ(reason, 0);
  EXPECT_EQ(upnp.getExternalAddress(), "198.51.100.1");
  upnp.deletePortMapping(23456);

  const std::string head = std::string("<?xml version=\"1.0\"?>\r\n") + kEnvelope + "<s:Body>\r\n";
  const std::string tail = "</s:Body>\r\n</s:Envelope>\r\n";
  // This body differs from the others in two ways: its XML line names the encoding, and one more
  // empty line follows the envelope. It therefore does not use head.
  const std::string add =
      std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n") + kEnvelope +
      "<s:Body>\r\n<u:AddPortMapping xmlns:u=\"" + kIpService + "\">\r\n"
      "<NewRemoteHost></NewRemoteHost>\r\n<NewExternalPort>23456</NewExternalPort>\r\n"
      "<NewProtocol>UDP</NewProtocol>\r\n<NewInternalPort>23456</NewInternalPort>\r\n"
      "<NewInternalClient>192.168.77.2</NewInternalClient>\r\n<NewEnabled>1</NewEnabled>\r\n"
      "<NewPortMappingDescription>Orva UDP at 192.168.77.2:23456 </NewPortMappingDescription>\r\n"
      "<NewLeaseDuration>0</NewLeaseDuration>\r\n</u:AddPortMapping>\r\n" + tail + "\r\n";
  // Looking up and deleting an entry take the same three arguments, so the action name is the sole
  // difference between the two bodies.
  auto entry = [&](const char* action) {
    return head + "<u:" + action + " xmlns:u=\"" + kIpService + "\">\r\n" +
           "<NewRemoteHost></NewRemoteHost>\r\n<NewExternalPort>23456</NewExternalPort>\r\n"
           "<NewProtocol>UDP</NewProtocol>\r\n</u:" + action + ">\r\n" + tail;
  };
  const std::string external = head + "<u:GetExternalIPAddress xmlns:u=\"" + kIpService +
                               "\"></u:GetExternalIPAddress>\r\n" + tail;
  struct Post {
    std::string action;
    std::string body;
  };
  // Only the AddPortMapping action is wrapped in double quotes; the other three are sent bare. The
  // comparison is exact, so the difference has to be kept.
  const std::vector<Post> want = {
      {"\"" + std::string(kIpService) + "#AddPortMapping\"", add},
      {std::string(kIpService) + "#GetSpecificPortMappingEntry", entry("GetSpecificPortMappingEntry")},
      {std::string(kIpService) + "#GetExternalIPAddress", external},
      {std::string(kIpService) + "#DeletePortMapping", entry("DeletePortMapping")},
  };
  const auto http = Records("HTTP");
  // One GET for the description and four POSTs. A second fetch of the description by a later call
  // would make this 6.
  ASSERT_EQ(http.size(), 5u);
  EXPECT_EQ(http[0][2], "GET");
  EXPECT_EQ(http[0][3], "/rootDesc.xml");
  for (size_t i = 0; i < want.size(); ++i) {
    // Skips the GET at index 0. The fields checked are the gateway address, the path, the action
    // and the body in hex.
    const auto& r = http[i + 1];
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[1], p2ptest::kGatewayAddress);
    EXPECT_EQ(r[3], "/ctl/IPConn");
    EXPECT_EQ(r[4], want[i].action);
    EXPECT_EQ(Unhex(r[5]), want[i].body) << want[i].action;
  }
}

// Each mode changes what the gateway says about the internal port: another port, an empty answer,
// an answer without the field, or the right port. Only the last verifies.
TEST_F(UpnpGatewayTest, VerificationReasons) {
  struct Case {
    const char* mode;
    int reason;
  };
  const Case cases[] = {{"other", p2p::kUpnpNotSamePort},
                        {"empty", p2p::kUpnpUrlReqNoResponse},
                        {"nofield", p2p::kUpnpWrongResponse},
                        {"same", p2p::kUpnpSuccess}};
  for (const Case& c : cases) {
    ASSERT_TRUE(StartGateway({"--answer-st", "all", "--internal-port", c.mode}));
    // A new object for each mode, because the result of a search is kept and would hide the newly
    // started gateway.
    UPNPPortMapping upnp(&handler_);
    int reason = -1;
    ASSERT_TRUE(upnp.supportUpnp(&reason)) << c.mode;
    EXPECT_EQ(upnp.verifyPortMapping(&reason, 30000), c.reason == 0) << c.mode;
    EXPECT_EQ(reason, c.reason) << c.mode;
    EXPECT_STREQ(p2p::UpnpReasonName(reason), p2p::UpnpReasonName(c.reason));
    // The next case starts a gateway on the same address and port 49000, so this one has to be
    // gone first.
    peer_.reset();
  }
}

TEST_F(UpnpGatewayTest, AnAnswerNamingAnotherHostIsNotFollowed) {
  ASSERT_TRUE(StartGateway({"--answer-st", "all", "--location-host", p2ptest::kOtherLanAddress}));
  UPNPPortMapping upnp(&handler_);
  int reason = -1;
  EXPECT_FALSE(upnp.supportUpnp(&reason));
  EXPECT_EQ(reason, p2p::kUpnpNoUPnP);
  EXPECT_TRUE(handler_.urls.empty());
  EXPECT_TRUE(Records("HTTP").empty());
  // Shows that the search did run, so the empty HTTP record above is not just the result of a
  // probe that sent nothing.
  EXPECT_FALSE(Records("SSDP").empty());
  // The kept result: no second search.
  const size_t searches = Records("SSDP").size();
  EXPECT_FALSE(upnp.supportUpnp(&reason));
  EXPECT_EQ(Records("SSDP").size(), searches);
  // The failed search also decides this call, which reports the missing UPnP and not a failed
  // request.
  EXPECT_FALSE(upnp.addPortMapping(20000, &reason, p2ptest::kPcAddress));
  EXPECT_EQ(reason, p2p::kUpnpNoUPnP);
}

TEST_F(UpnpGatewayTest, ABodyBeyondItsBufferIsNotSent) {
  // The service type is copied into the request body, so 700 extra characters push the
  // AddPortMapping body over its limit while the type itself is still accepted.
  const std::string longType = "urn:schemas-upnp-org:service:" + std::string(700, 'W') + ":1";
  ASSERT_TRUE(StartGateway({"--answer-st", "all", "--service-type", longType}));
  P2PClient client;
  client.setUrlRequestHandler(&handler_);
  int reason = -1;
  // No search was asked for beforehand, so mapPort has to find the gateway by itself.
  EXPECT_FALSE(client.mapPort(20000, &reason));
  EXPECT_EQ(reason, p2p::kUpnpUrlReqFail);
  // The GET for the description is expected; what must be absent is a POST, even one with a cut
  // body.
  for (const auto& r : Records("HTTP")) EXPECT_NE(r[2], "POST");
  // A shorter body of the same service still goes.
  EXPECT_EQ(client.getExternalAddress(), "198.51.100.1");
}

}  // namespace

namespace {

// The real daemon in the gateway namespace.
class MiniupnpdTest : public ::testing::Test {
 protected:
  // The daemon is started only after the LAN is known to be up, so a failure points at the right
  // one of the two.
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    ASSERT_TRUE(lan_.ok());
    gateway_.emplace(lan_);
    ASSERT_TRUE(gateway_->ok()) << gateway_->log();
  }

  p2ptest::gateway_lan lan_;
  p2ptest::host_address host_{p2ptest::kPcAddress};
  p2ptest::curl_handler handler_;
  // Declared last and so destroyed first, while the namespace it was set up in still exists.
  std::optional<p2ptest::miniupnpd_gateway> gateway_;
};

TEST_F(MiniupnpdTest, MapsVerifiesAndDeletesAPort) {
  P2PClient client;
  client.setUrlRequestHandler(&handler_);
  int reason = -1;
  ASSERT_TRUE(client.supportUpnp(&reason)) << tqn::test::memory_log() << gateway_->log();
  EXPECT_EQ(reason, 0);
  // The number is repeated in the description text searched for below, so the two have to change
  // together.
  const uint16_t port = 24680;
  ASSERT_TRUE(client.mapPort(port, &reason));
  EXPECT_EQ(reason, 0);
  // Asks the daemon through the separate upnpc tool, so the check does not rest on the client's
  // own view of the mapping.
  const std::string listed = tqn::test::sh_out("upnpc -l 2>&1");
  EXPECT_NE(listed.find("Orva UDP at 192.168.77.2:24680 "), std::string::npos) << listed;
  EXPECT_TRUE(client.verifyPortMapping(&reason, port)) << gateway_->log();
  EXPECT_EQ(reason, 0);
  EXPECT_EQ(client.getExternalAddress(), p2ptest::kWanAddress);
  client.unmapPort(port);
  const std::string after = tqn::test::sh_out("upnpc -l 2>&1");
  EXPECT_EQ(after.find("Orva UDP at"), std::string::npos) << after;
  // The search result is still good at this point, so the failure comes from the entry being gone
  // from the gateway.
  EXPECT_FALSE(client.verifyPortMapping(&reason, port));
}

}  // namespace
