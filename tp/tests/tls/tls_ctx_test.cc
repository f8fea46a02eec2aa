// TLS contexts (method types, verify policy, material, pass phrase), the name tables of the
// trace lines and the error names.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tp/net_errors.h"
#include "tp/ssl_ctx.h"
#include "tp/ssl_trace.h"
#include "tp/tests/sock/harness.h"
#include "tp/tests/tls/tls_peer.h"
#include "util/log.h"

namespace tqn {
namespace {

// Shortcut for tests that vary just the type, verify mode, key, certificate or cipher list; the
// other arguments go in as null. Note the order: the key file comes before the certificate file,
// as in init(). When creation fails the returned pointer tests false, so a test can assert on it
// directly but learns no error code; tests that need the code call init() or create_ssl_ctx()
// themselves.
ref_auto_ptr<ssl_context_t> make(int type, int verify, const char* key = nullptr, const char* cert = nullptr,
                                 const char* ciphers = nullptr) {
  return ssl_context_t::new_instance(type, verify, nullptr, key, cert, ciphers, nullptr, nullptr, nullptr,
                                     nullptr, 0);
}

// The names are joined into trace lines without separators, so the trailing comma of a version and
// the trailing comma and space of a content type are part of the expected text.
TEST(TlsNames, VersionContentAndMessageNames) {
  EXPECT_STREQ(ssl_version_name(0x0301), "TLSv1.0,");
  EXPECT_STREQ(ssl_version_name(0x0302), "TLSv1.1,");
  EXPECT_STREQ(ssl_version_name(0x0303), "TLSv1.2,");
  EXPECT_STREQ(ssl_version_name(0x0300), "SSLv3,");
  // 0x0304 shares the text of 0x0300 instead of having its own. The trace tests below depend on
  // this: their 0x0304 records are expected as "SSLv3,".
  EXPECT_STREQ(ssl_version_name(0x0304), "SSLv3,");
  EXPECT_STREQ(ssl_version_name(0x0002), "SSLv2,");
  EXPECT_STREQ(ssl_version_name(0xFEFD), "SSL,");
  EXPECT_STREQ(ssl_content_type_name(0x0303, 22), "TLS handshake, ");
  EXPECT_STREQ(ssl_content_type_name(0x0303, 21), "TLS alert, ");
  EXPECT_STREQ(ssl_content_type_name(0x0303, 256), "TLS Unknown, ");
  EXPECT_STREQ(ssl_content_type_name(0x0002, 22), "");
  EXPECT_STREQ(ssl_message_name(0x0303, 1), "Client hello");
  EXPECT_STREQ(ssl_message_name(0x0303, 4), "Server new session ticket");
  EXPECT_STREQ(ssl_message_name(0x0303, 16), "Client key exchange");
  EXPECT_STREQ(ssl_message_name(0x0303, 99), "Unknown");
  // The version selects the table before the number is looked up: 4 is a session ticket under
  // 0x0303 but a server hello under 0x0002, and under 0xFEFD even 1 has no name.
  EXPECT_STREQ(ssl_message_name(0x0002, 4), "Server hello");
  EXPECT_STREQ(ssl_message_name(0x0002, 9), "Unknown");
  EXPECT_STREQ(ssl_message_name(0xFEFD, 1), "Unknown");
}

TEST(TlsNames, ErrorNames) {
  EXPECT_EQ(net_error_name(0), "net::OK");
  EXPECT_EQ(net_error_name(-200), "net::ERR_CERT_COMMON_NAME_INVALID");
  // A code without a table entry gives fixed text that does not contain the number, so a caller
  // who needs the code must log it separately.
  EXPECT_EQ(net_error_name(-128), "net::ERR_<unknown>");
  EXPECT_EQ(net_error_name(-806), "net::ERR_DNS_SORT_ERROR");
}

TEST(TlsTrace, LinesFollowTheTables) {
  test::library lib;
  // Other cases trace too: only this one's lines count.
  test::log_capture log;
  // The trace takes the message number from the first byte of the buffer and prints it after the
  // name: 1 becomes "Client hello,1", while 23 and 99 have no name and become "Unknown,23" and
  // "Unknown,99".
  const unsigned char hello[] = {1, 0, 0, 4};
  const unsigned char app[] = {23, 3, 3, 0, 5};
  const unsigned char alert[] = {99, 0};
  int dummy = 0;
  // The first argument sets the arrow: 1 gives "<<" and 0 gives ">>". The session pointer may be
  // null here because the trace prints it as a value.
  ssl_session_msg_trace(1, 0x0303, 22, hello, sizeof hello, nullptr, &dummy);
  EXPECT_EQ(log.occurrences("EXPORT_SSL::<<:TLSv1.2,TLS handshake, Client hello,1, ssl = "), 1);
  // The context trace stays silent for this record, while the session trace below writes a line
  // for the same bytes. The zero count has to be checked before the alert call, which does write
  // an EXPORT_SSL_CTX line.
  ssl_ctx_msg_trace(0, 0x0303, 256, app, sizeof app, nullptr, &dummy);
  EXPECT_EQ(log.occurrences("EXPORT_SSL_CTX::"), 0);  // application-data record header
  ssl_session_msg_trace(0, 0x0303, 256, app, sizeof app, nullptr, &dummy);
  EXPECT_EQ(log.occurrences("EXPORT_SSL::>>:TLSv1.2,TLS Unknown, Unknown,23"), 1);
  ssl_ctx_msg_trace(0, 0x0303, 21, alert, sizeof alert, nullptr, &dummy);
  EXPECT_EQ(log.occurrences("]EXPORT_SSL_CTX::>>:TLSv1.2,TLS alert, Unknown,99, args = 0x"), 1);
}

// The session trace writes a line for every record of a bulk transfer; a line repeated for
// the same description, or written again after other descriptions came between, is the line
// that description gives, and any field that differs shows in the line.
std::string pointer_text(const void* p) {
  char b[32];
  // Sixteen zero-padded lowercase digits whatever the pointer's size, so 0x1234 becomes
  // 0x0000000000001234. This must stay equal to the trace's own format or the expected lines match
  // nothing.
  std::snprintf(b, sizeof b, "0x%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return b;
}

TEST(TlsTrace, RepeatedAndAlternatingRecordsKeepTheirOwnLines) {
  test::library lib;
  // Other cases trace too: only this one's lines count.
  test::log_capture log;
  // Header and inner begin with the same byte, 23, so calls that differ in type, buffer and length
  // can still produce identical text.
  const unsigned char header[] = {23, 3, 3, 0x40, 0x11};
  const unsigned char inner[] = {23};
  const unsigned char hello[] = {1, 0, 0, 4};
  int a = 0, b = 0;
  // These are just distinct addresses to print; no SSL object lives there, so this test holds only
  // while the trace does not read through the pointer.
  SSL* s1 = reinterpret_cast<SSL*>(&a + 1);
  SSL* s2 = reinterpret_cast<SSL*>(&b + 1);
  // Builds the line from its leading tab to its newline, so a count cannot be satisfied by a line
  // with a different session or argument pointer.
  auto line = [](const char* middle, SSL* s, const void* arg) {
    return std::string("\tEXPORT_SSL::") + middle + ", ssl = " + pointer_text(s) + ", arg = " + pointer_text(arg) +
           "\n";
  };
  for (int i = 0; i < 3; ++i) {
    ssl_session_msg_trace(1, 0x0304, 256, header, sizeof header, s1, &a);
    ssl_session_msg_trace(1, 0x0304, 257, inner, sizeof inner, s1, &a);
  }
  // Three rounds of two calls make six equal lines: types 256 and 257 both print as "TLS Unknown,
  // ". A repeated line is written again, not suppressed.
  EXPECT_EQ(log.occurrences(line("<<:SSLv3,TLS Unknown, Unknown,23", s1, &a)), 6);
  // Each field in turn differs from the description before it; then the first description
  // again, after others took the thread's kept texts.
  const struct {
    int write_p, version, type;
    const unsigned char* bytes;
    // Has to travel with the pointer, since sizeof on the bytes member would give the size of a
    // pointer and not of the buffer.
    size_t length;
    SSL* ssl;
    int* arg;
    const char* middle;
    int lines;  // lines of that text in the log afterwards
  } steps[] = {
      {0, 0x0304, 256, header, sizeof header, s1, &a, ">>:SSLv3,TLS Unknown, Unknown,23", 1},
      {0, 0x0303, 256, header, sizeof header, s1, &a, ">>:TLSv1.2,TLS Unknown, Unknown,23", 1},
      {0, 0x0303, 22, header, sizeof header, s1, &a, ">>:TLSv1.2,TLS handshake, Unknown,23", 1},
      {0, 0x0303, 22, hello, sizeof hello, s1, &a, ">>:TLSv1.2,TLS handshake, Client hello,1", 1},
      {0, 0x0303, 22, hello, sizeof hello, s2, &a, ">>:TLSv1.2,TLS handshake, Client hello,1", 1},
      {0, 0x0303, 22, hello, sizeof hello, s2, &b, ">>:TLSv1.2,TLS handshake, Client hello,1", 1},
      {1, 0x0304, 257, inner, sizeof inner, s1, &a, "<<:SSLv3,TLS Unknown, Unknown,23", 7},
  };
  // Counts run over the whole log, so the order of the steps matters. The first six texts are new
  // and expect 1; the last returns to the text of the opening loop and expects 6 + 1 = 7.
  for (const auto& st : steps) {
    ssl_session_msg_trace(st.write_p, st.version, st.type, st.bytes, st.length, st.ssl, st.arg);
    EXPECT_EQ(log.occurrences(line(st.middle, st.ssl, st.arg)), st.lines) << st.middle;
  }
  // The same description from another thread writes the same line.
  std::thread other([&] { ssl_session_msg_trace(0, 0x0303, 22, hello, sizeof hello, s2, &b); });
  // The join guarantees that the other thread's line is written before the log is counted.
  other.join();
  // One line comes from the sixth step, which used the same session and argument, and one from the
  // thread.
  EXPECT_EQ(log.occurrences(line(">>:TLSv1.2,TLS handshake, Client hello,1", s2, &b)), 2);
}

TEST(TlsCtx, UnknownMethodTypesLeaveNoContext) {
  test::library lib;
  // The gaps between the client and server types accepted in the next test, plus values outside
  // their range.
  for (int t : {0, 1, 3, 5, 6, 9, 12, 15, 21, -1}) {
    ssl_ctx_ptr c(new ssl_ctx_t());
    EXPECT_EQ(c->create_ssl_ctx(t, nullptr, nullptr, nullptr, 0), 2) << t;
    EXPECT_FALSE(c->is_setup());
    // The rejected type is not remembered: -1 is reported, whatever was asked for.
    EXPECT_EQ(c->method_type(), -1);
    EXPECT_FALSE(make(t, 0)) << t;
  }
}

TEST(TlsCtx, ClientTypesVerifyThePeerWithTheCallbackFromTls12On) {
  test::library lib;
  // Client types run from 7 in steps of three, and the server type of each pair is one higher: 7
  // and 8, up to 19 and 20.
  for (int t : {7, 10, 13, 16, 19}) {
    auto c = make(t, 0);  // a verify mode of 0 does not switch verification off
    ASSERT_TRUE(c) << t;
    SSL_CTX* x = c->get_ctx();
    // Tested as a bit, because OpenSSL's verify mode can carry further flags beside
    // SSL_VERIFY_PEER.
    EXPECT_TRUE(SSL_CTX_get_verify_mode(x) & SSL_VERIFY_PEER) << t;
    EXPECT_EQ(SSL_CTX_get_verify_callback(x), &ssl_ctx_t::cert_verify_callback);
    // Type 19 is the datagram one, so its minimum is a DTLS constant; DTLS versions are numbered
    // separately from TLS ones.
    EXPECT_EQ(SSL_CTX_get_min_proto_version(x), t == 19 ? DTLS1_2_VERSION : TLS1_2_VERSION);
    EXPECT_TRUE(c->is_client());
  }
  for (int t : {8, 11, 14, 17, 20}) {
    auto c = make(t, 0);
    ASSERT_TRUE(c) << t;
    // For server types a verify mode of 0 does take effect, so the whole mode is compared, not one
    // bit.
    EXPECT_EQ(SSL_CTX_get_verify_mode(c->get_ctx()), SSL_VERIFY_NONE) << t;
    EXPECT_FALSE(c->is_client());
  }
}

TEST(TlsCtx, SecondInitOnlyStoresVerifyModeAndCiphers) {
  test::library lib;
  ssl_ctx_ptr c(new ssl_ctx_t());
  ASSERT_EQ(c->init(17, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
  SSL_CTX* first = c->get_ctx();
  ASSERT_NE(first, nullptr);
  // The repeated call also returns 0, so the result does not tell whether a context was built or
  // an existing one kept. The unchanged pointer below shows that it was kept.
  EXPECT_EQ(c->init(17, 1, nullptr, nullptr, nullptr, "HIGH", nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(c->get_ctx(), first);
  EXPECT_EQ(c->verify_mode(), 1u);
  EXPECT_EQ(SSL_CTX_get_verify_mode(first), SSL_VERIFY_NONE);  // reaches the context only when re-applied
  // Called directly, creation refuses an object that already has a context, with 10, where init()
  // succeeds.
  EXPECT_EQ(c->create_ssl_ctx(17, nullptr, nullptr, nullptr, 0), 10);
}

TEST(TlsCtx, EmptyCipherListIsDefault) {
  test::library lib;
  auto a = make(16, 0);
  auto b = make(16, 0, nullptr, nullptr, "DEFAULT");
  ASSERT_TRUE(a && b);
  // Compares the number of ciphers, not their names or order.
  EXPECT_EQ(sk_SSL_CIPHER_num(SSL_CTX_get_ciphers(a->get_ctx())), sk_SSL_CIPHER_num(SSL_CTX_get_ciphers(b->get_ctx())));
}

TEST(TlsCtx, CertificateAndKeyMaterial) {
  test::library lib;
  const auto ca = test::make_cert({"Test CA", {}, -3600, 86400, true, 1}, nullptr, "ca");
  const auto leaf = test::make_cert({"server", {"server"}, -3600, 86400, false, 2}, &ca, "leaf");
  const auto other = test::make_cert({"other", {}, -3600, 86400, false, 3}, &ca, "other");
  EXPECT_TRUE(make(17, 0, leaf.key_file.c_str(), leaf.cert_file.c_str()));
  ssl_ctx_ptr c(new ssl_ctx_t());
  // Both files are valid by themselves; the key belongs to another certificate, so the pair is
  // what fails. A missing certificate file below gives the same 602, so the code alone does not
  // tell the two apart.
  EXPECT_EQ(c->init(17, 0, nullptr, other.key_file.c_str(), leaf.cert_file.c_str(), nullptr, nullptr, nullptr,
                    nullptr, nullptr, 0), 602);
  EXPECT_FALSE(c->is_setup());
  ssl_ctx_ptr d(new ssl_ctx_t());
  EXPECT_EQ(d->init(17, 0, nullptr, nullptr, test::tmp_path("missing.crt").c_str(), nullptr, nullptr, nullptr,
                    nullptr, nullptr, 0), 602);
  EXPECT_FALSE(d->is_setup());
  // The TLS library's error stays readable on the object after the failed init().
  EXPECT_NE(d->last_ssl_error(), 0u);
  // A CA file that cannot be loaded does not stop the creation.
  ssl_ctx_ptr e(new ssl_ctx_t());
  EXPECT_EQ(e->init(17, 0, test::tmp_path("missing-ca.pem").c_str(), nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(e->is_setup());
}

TEST(TlsCtx, PassPhraseIsASettingWithTheBuiltInDefault) {
  test::library lib;
  const auto by_default = test::make_cert({"a", {}, -3600, 86400, false, 1}, nullptr, "a", "vorn");
  const auto own = test::make_cert({"b", {}, -3600, 86400, false, 2}, nullptr, "b", "s3cret-phrase");
  EXPECT_TRUE(make(17, 0, by_default.key_file.c_str(), by_default.cert_file.c_str()));
  // Fails because no pass phrase was set and the default does not open this key.
  EXPECT_FALSE(make(17, 0, own.key_file.c_str(), own.cert_file.c_str()));
  ssl_ctx_ptr c(new ssl_ctx_t());
  // Must come before init(), which reads the encrypted key file.
  c->set_private_key_passphrase("s3cret-phrase");
  EXPECT_EQ(c->init(17, 0, nullptr, own.key_file.c_str(), own.cert_file.c_str(), nullptr, nullptr, nullptr,
                    nullptr, nullptr, 0), 0);
}

TEST(TlsCtx, NameListsAreUpperCasedAndTrimmed) {
  test::library lib;
  // The arrays carry no length; the null pointer ends them and must stay last.
  const char* subjects[] = {"  client.Example ", "two", nullptr};
  const char* issuers[] = {"Test ca", nullptr};
  ssl_ctx_ptr c(new ssl_ctx_t());
  ASSERT_EQ(c->init(17, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, subjects, issuers, 0), 0);
  EXPECT_EQ(c->subject_names(), (std::vector<std::string>{"CLIENT.EXAMPLE", "TWO"}));
  EXPECT_EQ(c->issuer_names(), (std::vector<std::string>{"TEST CA"}));
  c->add_accepted_fingerprint("AA BB");
  c->add_accepted_fingerprint(nullptr);
  c->add_accepted_fingerprint("CC");
  // Entries are closed, not separated, by ";", so the list ends with one. The null added in
  // between leaves no trace, not even an empty entry.
  EXPECT_EQ(c->accepted_fingerprints(), "AA BB;CC;");
  char text[] = "abc\0def";
  // The size passed is 8, counting the inner and the final zero, yet conversion stops at the first
  // zero: "def" behind it stays in lower case.
  str_toupper(text, sizeof text);
  EXPECT_STREQ(text, "ABC");
  EXPECT_STREQ(text + 4, "def");
  char part[] = "abcdef";
  // Here the length is the limit: two characters change, although the text goes on.
  str_toupper(part, 2);
  EXPECT_STREQ(part, "ABcdef");
}

TEST(TlsFingerprint, OnlyAWholeEntryOfTheAcceptedListMatches) {
  const std::string fp = "DA 39 A3 EE 5E 6B 4B 0D 32 55 BF EF 95 60 18 90 AF D8 07 09";
  const struct {
    std::string accepted;
    std::string fingerprint;
    bool match;
  } rows[] = {
      {fp + ";", fp, true},
      {"AA BB;" + fp + ";CC;", fp, true},
      {fp, fp, true},  // a last entry without its ";"
      {fp.substr(0, fp.size() - 1) + ";", fp, false},  // a start of it
      {fp.substr(1) + ";", fp, false},                 // an end of it
      {fp + " 00;", fp, false},                        // a text holding it
      {"AA BB;" + fp + ";", "A", false},               // a piece of an entry
      {"AA BB;;CC;", "", false},                        // an empty entry, an empty fingerprint
      {";", "", false},
      {"", "", false},
      {"", fp, false},
      {"da 39 a3 ee 5e 6b 4b 0d 32 55 bf ef 95 60 18 90 af d8 07 09;", fp, false},
  };
  // Matching is exact and case-sensitive, as the lower-case row shows, and an empty fingerprint
  // matches nothing, even where the list has an empty entry.
  for (const auto& r : rows) {
    EXPECT_EQ(ssl_fingerprint_accepted(r.accepted, r.fingerprint), r.match)
        << "\"" << r.accepted << "\" / \"" << r.fingerprint << "\"";
  }
}

TEST(TlsServiceCert, NamesAreComparedAsWholeValues) {
  const test::issued_cert svc_ca = test::issue_cert({"Svc CA", {}, -3600, 86400, true, 1}, nullptr);
  const test::issued_cert other_ca = test::issue_cert({"Other CA", {}, -3600, 86400, true, 2}, nullptr);
  // The first name is looked for in the certificate's common name and DNS names, the second in its
  // issuer. The star is plain text here: the matching certificates carry it themselves.
  const ssl_service_names_t names{"*.svc.test", "Svc CA", "", ""};
  const struct {
    const char* what;
    test::cert_spec spec;
    const test::issued_cert* issuer;
    bool own;
  } rows[] = {
      {"common name", {"*.svc.test", {}, -3600, 86400, false, 3}, &svc_ca, true},
      {"common name in other case", {"*.SVC.test", {}, -3600, 86400, false, 4}, &svc_ca, true},
      {"DNS name", {"box", {"other.test", "*.svc.test"}, -3600, 86400, false, 5}, &svc_ca, true},
      {"other issuer", {"*.svc.test", {}, -3600, 86400, false, 6}, &other_ca, false},
      // Names that hold both texts but are neither.
      {"issuer name inside the subject", {"*.svc.test;Svc CA", {}, -3600, 86400, false, 7}, &other_ca, false},
      {"longer name", {"x*.svc.test.evil", {}, -3600, 86400, false, 8}, &svc_ca, false},
  };
  // Both conditions must hold: the right name from the wrong issuer fails, and so does a longer
  // name from the right one. Unlike fingerprints, names match regardless of letter case.
  for (const auto& r : rows) {
    const test::issued_cert c = test::issue_cert(r.spec, r.issuer);
    EXPECT_EQ(ssl_cert_is_service_own(c.cert.get(), names), r.own) << r.what;
  }
  const test::issued_cert plain = test::issue_cert({"*.svc.test", {}, -3600, 86400, false, 9}, &svc_ca);
  // The same name and issuer pass in the first row, so the failure comes from the empty setting:
  // an unset name means no match, not any match.
  EXPECT_FALSE(ssl_cert_is_service_own(plain.cert.get(), {"", "Svc CA", "", ""}));
  EXPECT_FALSE(ssl_cert_is_service_own(plain.cert.get(), {"*.svc.test", "", "", ""}));
  EXPECT_FALSE(ssl_cert_is_service_own(nullptr, names));
}

}  // namespace
}  // namespace tqn
