/*
 * Issues throw-away certificates and CRLs, runs the certificate check over them and compares the
 * verdict, the network error and the summary text. The fixture trusts one test root; check() packs
 * a leaf and its intermediates into an OpenSSL store context, hands that to the verifier and
 * copies the results into an outcome. Roots, stored certificates and the service host alias live
 * outside the test objects, so TearDown resets them. The plain TEST cases at the end call the
 * text, host name and error mapping functions directly, with no certificates.
 */
#include "tp/x509_verify.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/trust/chain.h"
#include "platform/trust/trust.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tp/net_errors.h"

namespace x509_verify_test_cases {

namespace {

namespace qv = q_x509_verify;


using tqn::test::cert_spec;
using issued = tqn::test::issued_cert;

// Issues a certificate; a null issuer makes it self-signed.
issued make_cert(const cert_spec& s, const issued* issuer) { return tqn::test::issue_cert(s, issuer); }

// Gives a self-signed certificate subject alternative DNS names as raw bytes (the configuration
// syntax of the certificate maker would split a name at its commas) and signs it again.
void set_raw_dns_names(issued* c, const std::vector<std::string>& names) {
  // Ownership moves inwards to outwards: the name takes the string and the list takes the name, so
  // freeing the list releases them all.
  GENERAL_NAMES* gens = sk_GENERAL_NAME_new_null();
  for (const auto& n : names) {
    ASN1_IA5STRING* v = ASN1_IA5STRING_new();
    ASN1_STRING_set(v, n.data(), static_cast<int>(n.size()));
    GENERAL_NAME* g = GENERAL_NAME_new();
    GENERAL_NAME_set0_value(g, GEN_DNS, v);
    sk_GENERAL_NAME_push(gens, g);
  }
  // The extension is encoded into the certificate, so the list stays ours to free. ADD_REPLACE
  // swaps out names that are already there and adds the extension when there are none.
  X509_add1_ext_i2d(c->cert.get(), NID_subject_alt_name, gens, 0, X509V3_ADD_REPLACE);
  GENERAL_NAMES_free(gens);
  // The extension is part of the signed contents, so the old signature no longer fits. Signing
  // with the certificate's own key is right only because it is self-signed.
  X509_sign(c->cert.get(), c->key.get(), EVP_sha256());
}

std::string sha1_text(X509* x) {
  // A SHA-1 digest is 20 bytes, which fills the buffer exactly.
  unsigned char fp[20];
  unsigned int n = 0;
  X509_digest(x, EVP_sha1(), fp, &n);
  return tqn::hex_blank_text(fp, 20);
}

// A CRL of the issuer revoking the given serials.
X509_CRL* make_crl(const issued& ca, const std::vector<long>& serials) {
  X509_CRL* crl = X509_CRL_new();
  // The encoded number is one less than the version it stands for: 1 means a version 2 CRL.
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.cert.get()));
  // Starting a minute back and ending a day ahead keeps the CRL current while the test runs.
  ASN1_TIME* now = X509_gmtime_adj(nullptr, -60);
  ASN1_TIME* next = X509_gmtime_adj(nullptr, 86400);
  // The set1 calls copy the times, so both are freed below, and now can serve again as each
  // entry's revocation date.
  X509_CRL_set1_lastUpdate(crl, now);
  X509_CRL_set1_nextUpdate(crl, next);
  for (long sn : serials) {
    X509_REVOKED* rv = X509_REVOKED_new();
    ASN1_INTEGER* i = ASN1_INTEGER_new();
    ASN1_INTEGER_set(i, sn);
    // The serial number is copied into the entry, so i is freed in each round, whereas add0 hands
    // rv itself over to the CRL.
    X509_REVOKED_set_serialNumber(rv, i);
    X509_REVOKED_set_revocationDate(rv, now);
    X509_CRL_add0_revoked(crl, rv);
    ASN1_INTEGER_free(i);
  }
  // Sorting has to come before signing, since the order of the entries is part of what is signed.
  X509_CRL_sort(crl);
  X509_CRL_sign(crl, ca.key.get(), EVP_sha256());
  ASN1_TIME_free(now);
  ASN1_TIME_free(next);
  return crl;
}

// The trusted roots become exactly the given CA (and the CRLs), without the system bundle.
void trust_only(const issued& root, const std::vector<X509_CRL*>& crls = {}) {
  const std::string path = tqn::test::tmp_path("roots.pem");
  FILE* f = std::fopen(path.c_str(), "w");
  // A failed assertion returns from this helper only: the failure is recorded, but the calling
  // test goes on with the roots it had.
  ASSERT_NE(f, nullptr);
  // Root and CRLs share one PEM file. Their contents are on disk afterwards, so the caller may
  // free its CRLs at any time after this call.
  PEM_write_X509(f, root.cert.get());
  for (X509_CRL* c : crls) PEM_write_X509_CRL(f, c);
  std::fclose(f);
  ASSERT_TRUE(plat::trust::set_trusted_roots({path}, false));
}

// What one run of check() produced, copied out so that it outlives the request and the verifier.
struct outcome {
  int ok = -1;
  std::string cert_info;
  std::optional<tqn::X509Certificate::fingerprint_t> fingerprint;
  uint32_t status = 0;
  int error = 0;  // the chain verifier's result
};

// Runs the own check over the chain as a handshake would hand it over.
outcome check(X509* leaf, const std::vector<X509*>& inter, const char* host) {
  // The store stays empty and OpenSSL's own verification is not run; the context merely carries
  // the leaf and the chain to the verifier.
  X509_STORE* store = X509_STORE_new();
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  EXPECT_EQ(X509_STORE_CTX_init(ctx, store, leaf, nullptr), 1);
  STACK_OF(X509)* chain = sk_X509_new_null();
  // The leaf goes first, then the intermediates in the given order. Each one gets an extra
  // reference, because freeing the context drops one per entry and the caller still holds its own.
  sk_X509_push(chain, leaf);
  X509_up_ref(leaf);
  for (X509* x : inter) {
    sk_X509_push(chain, x);
    X509_up_ref(x);
  }
  X509_STORE_CTX_set0_verified_chain(ctx, chain);  // the context frees the list and its references

  outcome o;
  cert_verify_req_t req;
  // Starts as a refusal, so a pass has to be written by the verifier.
  req.ok_ = 0;
  req.store_ = ctx;
  req.hostname_ = host;
  qv::CWinVerifier v;
  v.do_verify(&req);
  o.ok = req.ok_;
  if (req.cert_info) o.cert_info = req.cert_info.get();
  o.fingerprint = req.fingerprint;
  o.status = v.cert_status();
  // cert_status_to_error() answers ERR_UNEXPECTED for a status without errors, so that case is
  // turned into 0 here instead of being passed on.
  o.error = (o.status & qv::CERT_STATUS_ALL_ERRORS) ? qv::cert_status_to_error(o.status) : 0;
  // The context refers to the store without owning it, so it goes first.
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  return o;
}

// Builds a root and an issuing CA below it and trusts the root alone. A leaf therefore passes only
// if the test hands inter_ over with it, which lets a test make a partial chain by leaving it out.
class X509VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_cert({.cn = "Test Root", .dns = {}, .not_after = 864000, .ca = true, .serial = 100}, nullptr);
    inter_ = make_cert({.cn = "Test Issuing CA", .dns = {}, .not_after = 864000, .ca = true, .serial = 101}, &root_);
    trust_only(root_);
  }
  // These three settings outlast a test. Left in place, a stored certificate or an alias could let
  // a later test's certificate pass, and the system roots would stay switched off.
  void TearDown() override {
    orva_clear_trust_certs();
    qv::set_service_host_alias({}, "");
    plat::trust::set_trusted_roots({}, true);
  }
  issued leaf(const cert_spec& s) { return make_cert(s, &inter_); }

  issued root_, inter_;
};

TEST_F(X509VerifyTest, LeafFromTrustedChainForTheHostPasses) {
  issued l = leaf({.cn = "good.test", .dns = {"good.test", "alt.test"}});
  // No CRL is configured: revocation stays unknown, which must not fail the check.
  outcome o = check(l.cert.get(), {inter_.cert.get()}, "alt.test");
  // The requested host is the second alternative name and not the common name, so the whole list
  // has to be searched. A pass leaves the summary empty.
  EXPECT_EQ(o.ok, 1);
  EXPECT_EQ(o.error, 0);
  EXPECT_TRUE(o.cert_info.empty());
}

TEST_F(X509VerifyTest, ChainVerdictsGiveTheirNetworkErrors) {
  issued good = leaf({.cn = "good.test", .dns = {"good.test"}});
  // Valid for one hour that ended an hour ago, so the date is its only problem when the right host
  // is asked for.
  issued expired = leaf({.cn = "good.test", .dns = {"good.test"}, .not_before = -7200, .not_after = -3600});
  issued self = make_cert({.cn = "good.test", .dns = {"good.test"}}, nullptr);
  // The length is given because the text holds a zero byte: 9 characters, the zero and 10 more
  // make 20. Without it the string would stop at "good.test".
  issued nul = leaf({.cn = std::string("good.test\0.evil.test", 20), .dns = {"good.test"}});
  struct row {
    const char* what;
    X509* cert;
    std::vector<X509*> inter;
    const char* host;
    // The one error expected to be reported, even where a row has several problems.
    int error;
  } rows[] = {
      {"wrong host", good.cert.get(), {inter_.cert.get()}, "other.test", tqn::net::ERR_CERT_COMMON_NAME_INVALID},
      {"no host", good.cert.get(), {inter_.cert.get()}, nullptr, tqn::net::ERR_CERT_COMMON_NAME_INVALID},
      {"expired", expired.cert.get(), {inter_.cert.get()}, "good.test", tqn::net::ERR_CERT_DATE_INVALID},
      {"self-signed", self.cert.get(), {}, "good.test", tqn::net::ERR_CERT_AUTHORITY_INVALID},
      {"partial chain", good.cert.get(), {}, "good.test", tqn::net::ERR_CERT_AUTHORITY_INVALID},
      {"zero in common name", nul.cert.get(), {inter_.cert.get()}, "good.test", tqn::net::ERR_CERT_INVALID},
      // Untrusted wins over a wrong host.
      {"self-signed, wrong host", self.cert.get(), {}, "x.test", tqn::net::ERR_CERT_AUTHORITY_INVALID},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    outcome o = check(r.cert, r.inter, r.host);
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.error, r.error) << tqn::net_error_name(o.error);
    EXPECT_NE(o.cert_info.find(";FingerPrint:"), std::string::npos);
    // These rows have no CRLs either, yet a rejection must not carry the marks of unknown
    // revocation in its status.
    EXPECT_EQ(o.status & (qv::CERT_STATUS_NO_REVOCATION_MECHANISM | qv::CERT_STATUS_UNABLE_TO_CHECK_REVOCATION), 0u);
  }
  // The summary shows the zero rather than ending at it.
  EXPECT_NE(check(nul.cert.get(), {inter_.cert.get()}, "good.test").cert_info.find(";Subject:good.test\\0.evil.test;"),
            std::string::npos);
}

TEST_F(X509VerifyTest, RevokedLeafWinsOverEveryOtherProblem) {
  issued l = leaf({.cn = "good.test", .dns = {"good.test"}, .not_before = -7200, .not_after = -3600, .serial = 77});
  // The root's CRL revokes nothing. It is there so that the issuing CA, like the leaf, has a CRL
  // from its own issuer.
  X509_CRL* root_crl = make_crl(root_, {});
  X509_CRL* crl = make_crl(inter_, {77});
  // Replaces the roots that SetUp configured, this time with the CRLs.
  trust_only(root_, {root_crl, crl});
  outcome o = check(l.cert.get(), {inter_.cert.get()}, "wrong.test");
  X509_CRL_free(crl);
  X509_CRL_free(root_crl);
  EXPECT_EQ(o.ok, 0);
  // The lesser problems stay visible as status bits; only the single error number is chosen by
  // priority. The leaf is expired, asked for under a wrong name and revoked, and revoked is what
  // comes out.
  EXPECT_TRUE(o.status & qv::CERT_STATUS_DATE_INVALID);
  EXPECT_TRUE(o.status & qv::CERT_STATUS_COMMON_NAME_INVALID);
  EXPECT_EQ(o.error, tqn::net::ERR_CERT_REVOKED);
}

TEST_F(X509VerifyTest, SummaryNamesTheCertificateAndTheRequestedHost) {
  // The serial number is written byte by byte: 0x0102AB becomes "01 02 AB". Being self-signed, the
  // certificate shows the same name as subject and issuer.
  issued l = make_cert({.cn = "good.test", .dns = {"good.test", "www.good.test"}, .serial = 0x0102AB}, nullptr);
  outcome o = check(l.cert.get(), {}, "other.test");
  ASSERT_EQ(o.ok, 0);
  unsigned char fp[20];
  unsigned int n = 0;
  X509_digest(l.cert.get(), EVP_sha1(), fp, &n);
  const std::string fp_text = tqn::hex_blank_text(fp, 20);
  // 20 bytes of two digits each with 19 blanks between them: 40 + 19 = 59.
  EXPECT_EQ(fp_text.size(), 59u);
  EXPECT_EQ(o.cert_info, "SN:01 02 AB;Subject:good.test;Issuer:good.test;FingerPrint:" + fp_text +
                             ";CA FingerPrint:DA 39 A3 EE 5E 6B 4B 0D 32 55 BF EF 95 60 18 90 AF D8 07 09"
                             ";Request Host:other.test;DNS Names:good.test,www.good.test");
}

TEST_F(X509VerifyTest, SummaryFieldsCannotBeForgedByNames) {
  // Names that would add or replace fields if they went into the summary as they are.
  const std::string forged = "x;FingerPrint:AB CD;Issuer:evil\r\n";
  issued l = make_cert({.cn = forged, .dns = {}, .serial = 5}, nullptr);
  // Each name holds a different danger: the separator of the names, the separator of the fields
  // together with a field's own text, and the escape character itself.
  const std::vector<std::string> dns = {"a,b.test", "c.test;Request Host:x", "back\\slash"};
  set_raw_dns_names(&l, dns);
  const outcome o = check(l.cert.get(), {}, "req;host:1");
  ASSERT_EQ(o.ok, 0);

  // Split as an application reads a summary: entries at ";", key and value at the first ":".
  std::vector<std::pair<std::string, std::string>> fields;
  size_t from = 0;
  // The last entry has no ";" behind it, so end becomes the size and from one more, which stops
  // the loop. For "a:1;b:2", of size 7, from runs 0, 4, 8.
  while (from <= o.cert_info.size()) {
    size_t end = o.cert_info.find(';', from);
    if (end == std::string::npos) end = o.cert_info.size();
    const std::string entry = o.cert_info.substr(from, end - from);
    const size_t colon = entry.find(':');
    ASSERT_NE(colon, std::string::npos) << entry;
    fields.emplace_back(entry.substr(0, colon), entry.substr(colon + 1));
    from = end + 1;
  }
  // An unescaped ";" in any name would raise this count, and the key check below would catch a
  // field put in place of another.
  ASSERT_EQ(fields.size(), 7u) << o.cert_info;
  const char* keys[] = {"SN", "Subject", "Issuer", "FingerPrint", "CA FingerPrint", "Request Host", "DNS Names"};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(fields[i].first, keys[i]);
  EXPECT_EQ(o.cert_info.find('\r'), std::string::npos);
  // The fingerprint field and the request's fingerprint are the certificate's own.
  EXPECT_EQ(fields[3].second, sha1_text(l.cert.get()));
  ASSERT_TRUE(o.fingerprint.has_value());
  EXPECT_EQ(tqn::hex_blank_text(o.fingerprint->data(), o.fingerprint->size()), sha1_text(l.cert.get()));
  // Escaped, not dropped: every value reads back as it was.
  std::string v;
  ASSERT_TRUE(tqn::summary_unescape(fields[1].second, &v));
  EXPECT_EQ(v, forged);
  ASSERT_TRUE(tqn::summary_unescape(fields[2].second, &v));
  EXPECT_EQ(v, forged);
  ASSERT_TRUE(tqn::summary_unescape(fields[5].second, &v));
  EXPECT_EQ(v, "req;host:1");
  // The DNS names stay apart at their ",", and the whole field reads back as the compared text.
  std::vector<std::string> names;
  // A comma inside a name is escaped, so each bare one ends a name. Splitting has to come before
  // unescaping, or "a,b.test" would fall into two. Without a further comma, substr takes the rest
  // and the loop ends.
  for (size_t f = 0;;) {
    const size_t comma = fields[6].second.find(',', f);
    ASSERT_TRUE(tqn::summary_unescape(fields[6].second.substr(f, comma == std::string::npos ? comma : comma - f), &v));
    names.push_back(v);
    if (comma == std::string::npos) break;
    f = comma + 1;
  }
  EXPECT_EQ(names, dns);
  // With a null pointer i2d_X509 allocates the buffer itself, and OPENSSL_free has to release it.
  unsigned char* der = nullptr;
  const int n = i2d_X509(l.cert.get(), &der);
  auto c = tqn::X509Certificate::create({std::vector<uint8_t>(der, der + n)}, l.cert.get(), {});
  OPENSSL_free(der);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(tqn::summary_unescape(fields[6].second, &v));
  EXPECT_EQ(v, c->dns_names_text());
}

TEST(SummaryText, EscapesRoundTripAndCutsFallBetweenThem) {
  std::string every;
  // Covers each byte value once, the zero and the bytes above 0x7F included.
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  const std::string e = tqn::summary_escape(every);
  // The explicit length of 10 keeps the zero byte and the 0x7F behind it in the set.
  for (const char c : std::string(";:,=[]\r\n\0\x7F", 10)) EXPECT_EQ(e.find(c), std::string::npos) << int(c);
  std::string back;
  ASSERT_TRUE(tqn::summary_unescape(e, &back));
  EXPECT_EQ(back, every);
  EXPECT_EQ(tqn::summary_escape(std::string("a;b\\c\0d", 7)), "a\\x3Bb\\\\c\\0d");
  EXPECT_EQ(tqn::summary_escape("plain.test"), "plain.test");
  // In order: a lone backslash, a hex escape cut short, a digit that is not hex, lower-case hex
  // and an unknown letter. A refusal must leave the output as it was, which the preset "kept"
  // shows.
  for (const char* bad : {"\\", "a\\x4", "\\xG0", "\\x3b", "\\q"}) {
    back = "kept";
    EXPECT_FALSE(tqn::summary_unescape(bad, &back)) << bad;
    EXPECT_EQ(back, "kept");
  }
  // A cut never ends inside an escape.
  const std::string s = "ab" + tqn::summary_escape(";\\") + "c";  // ab \x3B \\ c
  ASSERT_EQ(s.size(), 9u);
  // Indexed by the limit. The escape \x3B takes positions 2 to 5, so limits 3 to 5 fall back to 2
  // and only 6 lets it in; the doubled backslash likewise turns limit 7 into 6.
  const size_t expected[] = {0, 1, 2, 2, 2, 2, 6, 6, 8, 9};
  for (size_t max = 0; max <= s.size(); ++max) {
    const std::string cut = tqn::summary_cut(s, max);
    EXPECT_EQ(cut.size(), expected[max]) << max;
    // A null output is allowed and makes this a mere check of the form.
    EXPECT_TRUE(tqn::summary_unescape(cut, nullptr)) << max;
  }
}

TEST_F(X509VerifyTest, CertificateObjectTextsAndValidity) {
  issued l = leaf({.cn = "plain.test", .dns = {}, .serial = 0x80});
  unsigned char* der = nullptr;
  int n = i2d_X509(l.cert.get(), &der);
  std::vector<uint8_t> leaf_der(der, der + n);
  OPENSSL_free(der);
  // Must be null again: i2d_X509 would otherwise write through the pointer that was just freed.
  der = nullptr;
  n = i2d_X509(inter_.cert.get(), &der);
  std::vector<uint8_t> inter_der(der, der + n);
  OPENSSL_free(der);

  // The encodings run leaf first, then the issuer, and the OpenSSL objects are passed beside them
  // in the same order.
  auto c = tqn::X509Certificate::create({leaf_der, inter_der}, l.cert.get(), {inter_.cert.get()});
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->serial_text(), "00 80");  // content octets keep the sign byte
  EXPECT_EQ(c->dns_names_text(), "plain.test");  // no alternative names: the common name
  EXPECT_EQ(c->issuer().common_name, "Test Issuing CA");
  unsigned char md[20];
  unsigned int len = 0;
  // Hashes the issuing CA's encoding independently, to compare with the CA fingerprint of the
  // object.
  EVP_Digest(inter_der.data(), inter_der.size(), md, &len, EVP_sha1(), nullptr);
  EXPECT_EQ(c->ca_fingerprint_text(), tqn::hex_blank_text(md, 20));
  const int64_t nb_unix = [&] {
    int days = 0, secs = 0;
    ASN1_TIME* epoch = ASN1_TIME_set(nullptr, 0);
    // The difference from time 0 comes as whole days plus leftover seconds, so days * 86400 + secs
    // gives Unix seconds.
    ASN1_TIME_diff(&days, &secs, epoch, X509_get0_notBefore(l.cert.get()));
    ASN1_TIME_free(epoch);
    return static_cast<int64_t>(days) * 86400 + secs;
  }();
  // The converter takes microseconds, hence the factor of a million.
  EXPECT_EQ(c->valid_start(), plat::clock::unix_us_to_filetime(nb_unix * 1000000));
  EXPECT_GT(c->valid_expiry(), c->valid_start());

  // Nothing is built from an empty list, a missing leaf or an undecodable encoding.
  EXPECT_EQ(tqn::X509Certificate::create({}, l.cert.get(), {}), nullptr);
  EXPECT_EQ(tqn::X509Certificate::create({leaf_der}, nullptr, {}), nullptr);
  // The first 10 bytes of a valid encoding: the length it announces goes beyond the data, so it
  // cannot be decoded.
  std::vector<uint8_t> bad(inter_der.begin(), inter_der.begin() + 10);
  EXPECT_EQ(tqn::X509Certificate::create({leaf_der, bad}, l.cert.get(), {inter_.cert.get()}), nullptr);
}

TEST_F(X509VerifyTest, TrustedStoreAcceptsItsCertificateForItsHosts) {
  issued self = make_cert({.cn = "box.test", .dns = {"box.test"}, .serial = 9}, nullptr);
  // Learn the texts from a rejection's summary-free object.
  unsigned char* der = nullptr;
  int n = i2d_X509(self.cert.get(), &der);
  std::vector<uint8_t> d(der, der + n);
  OPENSSL_free(der);
  auto c = tqn::X509Certificate::create({d}, self.cert.get(), {});
  ASSERT_NE(c, nullptr);
  const std::string sn = c->serial_text(), fp = c->fingerprint_text(), cafp = c->ca_fingerprint_text(),
                    dns = c->dns_names_text();
  // The entry is filled with pointers into the strings above, so they have to live as long as info
  // and its copy are used.
  orva_trust_cert_info_t info;
  info.serial_number = sn.c_str();
  info.fingerprint = fp.c_str();
  info.ca_fingerprint = cafp.c_str();
  info.dns_names = dns.c_str();
  info.issuer_name = "box.test";
  info.host = "10.1.2.3";
  orva_add_trust_cert(info);
  orva_add_trust_cert(orva_trust_cert_info_t{});  // incomplete: refused

  // The certificate is self-signed and its root is not trusted, so a pass here can come only from
  // the stored entry.
  EXPECT_EQ(check(self.cert.get(), {}, "10.1.2.3").ok, 1);  // a stored host
  EXPECT_EQ(check(self.cert.get(), {}, "box.test").ok, 1);  // the certificate's own name
  EXPECT_EQ(check(self.cert.get(), {}, "other.test").ok, 0);  // falls through to the chain: untrusted

  // Entries match by whole texts: a start of the fingerprint does not hold the certificate, and
  // a certificate with the same serial number and names but another key is not the stored one.
  const std::string fp_start = fp.substr(0, fp.size() - 3);
  orva_trust_cert_info_t partial = info;
  partial.fingerprint = fp_start.c_str();
  // A host the complete entry does not list, so a pass could come only from this shortened one.
  partial.host = "10.9.9.9";
  orva_add_trust_cert(partial);
  EXPECT_EQ(check(self.cert.get(), {}, "10.9.9.9").ok, 0);
  issued twin = make_cert({.cn = "box.test", .dns = {"box.test"}, .serial = 9}, nullptr);
  EXPECT_EQ(check(twin.cert.get(), {}, "10.1.2.3").ok, 0);
}

TEST_F(X509VerifyTest, ServiceAddressIsMatchedAsTheServiceHost) {
  issued l = leaf({.cn = "svc.test", .dns = {"svc.test"}});
  // Shows first that the address fails without an alias; otherwise the pass below would prove
  // nothing.
  EXPECT_EQ(check(l.cert.get(), {inter_.cert.get()}, "192.0.2.7").error, tqn::net::ERR_CERT_COMMON_NAME_INVALID);
  // The address asked for is the second in the list, so more than the first entry has to be
  // compared.
  qv::set_service_host_alias({"198.51.100.1", "192.0.2.7"}, "svc.test");
  EXPECT_EQ(check(l.cert.get(), {inter_.cert.get()}, "192.0.2.7").ok, 1);
}

TEST(X509HostName, MatchRules) {
  struct row {
    const char* name;
    std::vector<std::string> dns;
    // Addresses are raw bytes, four for IPv4, and need an explicit length because they contain
    // zeros.
    std::vector<std::string> ips;
    std::string cn;
    bool match;
    // Whether the common name was consulted. An address counts as an alternative name too: "a.b.c"
    // with a fitting common name but one address entry neither matches nor falls back.
    bool fallback;
  } rows[] = {
      {"a.b.c", {"*.b.c"}, {}, "", true, false},
      {"b.c", {"*.b.c"}, {}, "", false, false},
      {"A.B.C", {"*.b.c"}, {}, "", false, false},  // the requested name is not lower-cased
      {"x.y.z", {"X.Y.Z."}, {}, "", true, false},  // presented names are
      {"x.y.z.", {"x.y.z"}, {}, "", true, false},
      {".", {"x"}, {}, "", false, false},
      {"", {"x"}, {}, "", false, false},
      {"host", {"*"}, {}, "", true, false},
      {"a.b.c", {}, {}, "a.b.c", true, true},  // no alternative names: the common name
      {"a.b.c", {}, {std::string("\x0a\x00\x00\x01", 4)}, "a.b.c", false, false},
      {"a.b.c", {std::string("a.b.c\0.x", 8)}, {}, "", false, false},
      {"a.b", {"aa.b"}, {}, "", false, false},
      {"10.0.0.1", {}, {std::string("\x0a\x00\x00\x01", 4)}, "", false, false},  // IPs never compared
      {"::1", {"[::1]"}, {}, "", true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Preset to the opposite of what is expected, so the check below fails if the function never
    // writes it.
    bool fb = !r.fallback;
    EXPECT_EQ(qv::match_host_name(r.name, r.dns, r.ips, r.cn, &fb), r.match);
    // For an empty name and for "." the flag is not checked, so callers should not rely on it
    // there.
    if (r.name[0] && std::string(r.name) != ".") {
      EXPECT_EQ(fb, r.fallback);
    }
  }
}

TEST(X509Status, ErrorPriorityAndMappings) {
  EXPECT_EQ(qv::cert_status_to_error(0), tqn::net::ERR_UNEXPECTED);
  EXPECT_EQ(qv::cert_status_to_error(0xFFFF), tqn::net::ERR_CERT_REVOKED);
  // The order of the problems decides, not the size of the bits: with 0x4 the answer is the
  // authority error, and without it, on the next line, the common name error.
  EXPECT_EQ(qv::cert_status_to_error(0x1 | 0x4 | 0x2), tqn::net::ERR_CERT_AUTHORITY_INVALID);
  EXPECT_EQ(qv::cert_status_to_error(0x1 | 0x2), tqn::net::ERR_CERT_COMMON_NAME_INVALID);
  EXPECT_EQ(qv::cert_status_to_error(0x2000 | 0x4), tqn::net::ERR_SSL_PINNED_KEY_NOT_IN_CERT_CHAIN);
  EXPECT_EQ(qv::cert_status_to_error(0x10 | 0x20), tqn::net::ERR_CERT_UNABLE_TO_CHECK_REVOCATION);
  EXPECT_EQ(qv::cert_status_to_error(0x200), tqn::net::ERR_UNEXPECTED);
  // A non-unique name has a bit but no place in the order.
  EXPECT_EQ(qv::cert_status_to_error(qv::cert_status_from_error(-210)), tqn::net::ERR_UNEXPECTED);
  // Each of these has a bit of its own and survives the way there and back. -203 is tested apart
  // because it lands on the general CERT_STATUS_INVALID.
  for (int e : {-200, -201, -202, -204, -205, -206, -207, -208, -211, -150, -212, -213}) {
    EXPECT_EQ(qv::cert_status_to_error(qv::cert_status_from_error(e)), e);
  }
  EXPECT_EQ(qv::cert_status_from_error(-203), qv::CERT_STATUS_INVALID);
  // An error that is not about certificates sets no bit at all.
  EXPECT_EQ(qv::cert_status_from_error(-2), 0u);

  EXPECT_EQ(qv::map_chain_status(0x20000), qv::CERT_STATUS_DATE_INVALID);
  EXPECT_EQ(qv::map_chain_status(0x10000), qv::CERT_STATUS_AUTHORITY_INVALID);
  EXPECT_EQ(qv::map_chain_status(0x4000000), qv::CERT_STATUS_AUTHORITY_INVALID);
  EXPECT_EQ(qv::map_chain_status(0x40), qv::CERT_STATUS_NO_REVOCATION_MECHANISM);
  // 0x40 alone means there is no revocation mechanism, as above; together with 0x1000000 the
  // result changes to unable to check, so the pair has to be looked at before the single bit.
  EXPECT_EQ(qv::map_chain_status(0x1000040), qv::CERT_STATUS_UNABLE_TO_CHECK_REVOCATION);
  EXPECT_EQ(qv::map_chain_status(0x4), qv::CERT_STATUS_REVOKED);
  EXPECT_EQ(qv::map_chain_status(0x80000), qv::CERT_STATUS_INVALID);
  EXPECT_EQ(qv::map_chain_status(0x8000000), qv::CERT_STATUS_INVALID);

  EXPECT_EQ(qv::map_security_error(0), 0);
  EXPECT_EQ(qv::map_security_error(0x800B0101), tqn::net::ERR_CERT_DATE_INVALID);
  EXPECT_EQ(qv::map_security_error(0x80092010), tqn::net::ERR_CERT_REVOKED);
  EXPECT_EQ(qv::map_security_error(0x80090326), tqn::net::ERR_SSL_PROTOCOL_ERROR);
  // A code without a mapping becomes the general failure, never 0, which would read as success.
  EXPECT_EQ(qv::map_security_error(0x12345678), tqn::net::ERR_FAILED);

  // The engine's own numbers for OpenSSL's verdicts.
  EXPECT_EQ(plat::trust::trust_bits_from_x509_error(X509_V_ERR_CERT_HAS_EXPIRED), plat::trust::trust_is_not_time_valid);
  EXPECT_EQ(plat::trust::trust_bits_from_x509_error(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT),
            plat::trust::trust_is_untrusted_root);
  EXPECT_EQ(plat::trust::trust_bits_from_x509_error(X509_V_ERR_CERT_REVOKED), plat::trust::trust_is_revoked);
}

TEST(NetErrors, Names) {
  EXPECT_EQ(tqn::net_error_name(0), "net::OK");
  EXPECT_EQ(tqn::net_error_name(-200), "net::ERR_CERT_COMMON_NAME_INVALID");
  // Unknown numbers get a placeholder name, whether they lie in a gap as here, just past the last
  // known one as -807 does, or above zero.
  EXPECT_EQ(tqn::net_error_name(-128), "net::ERR_<unknown>");
  EXPECT_EQ(tqn::net_error_name(-1), "net::ERR_IO_PENDING");
  EXPECT_EQ(tqn::net_error_name(-806), "net::ERR_DNS_SORT_ERROR");
  EXPECT_EQ(tqn::net_error_name(-807), "net::ERR_<unknown>");
  EXPECT_EQ(tqn::net_error_name(5), "net::ERR_<unknown>");
}

}  // namespace
}  // namespace x509_verify_test_cases
