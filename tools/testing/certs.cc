/*
 * Builds X.509 certificates in memory, each with a fresh P-256 key, and stores them as PEM files.
 * issue_cert() fills in and signs the certificate with the help of add_ext(), write_pem() saves
 * the pair and notes both paths in it, and make_cert() runs the two in turn. An issuer must hold
 * its certificate and its key, since the name comes from one and the signature from the other.
 */
#include "tools/testing/certs.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

#include "tools/testing/files.h"

namespace tqn::test {
namespace {

void add_ext(X509* x, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
  if (X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
    // X509_add_ext stores a copy, at the end for -1, so the extension made here is still ours to
    // free.
    X509_add_ext(x, e, -1);
    X509_EXTENSION_free(e);
  }
}

}  // namespace

issued_cert issue_cert(const cert_spec& s, const issued_cert* issuer) {
  issued_cert r;
  r.key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
  r.cert.reset(X509_new(), X509_free);
  X509* x = r.cert.get();
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), s.serial);
  X509_NAME* name = X509_get_subject_name(x);
  // The explicit length keeps a name with a zero byte whole; -1 there would cut it at that byte.
  X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                             reinterpret_cast<const unsigned char*>(s.cn.data()),
                             static_cast<int>(s.cn.size()), -1, 0);
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer->cert.get()) : name);
  X509_gmtime_adj(X509_getm_notBefore(x), s.not_before);
  X509_gmtime_adj(X509_getm_notAfter(x), s.not_after);
  X509_set_pubkey(x, r.key.get());
  X509* icert = issuer ? issuer->cert.get() : x;
  if (s.ca) {
    add_ext(x, icert, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(x, icert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(x, icert, NID_ext_key_usage, "serverAuth,clientAuth");
  }
  if (!s.dns.empty()) {
    std::string san;
    // Two names a.test and b.test give "DNS:a.test,DNS:b.test".
    for (const auto& d : s.dns) san += (san.empty() ? "DNS:" : ",DNS:") + d;
    add_ext(x, icert, NID_subject_alt_name, san.c_str());
  }
  // Signing comes last because the signature covers the fields and extensions set above.
  X509_sign(x, issuer ? issuer->key.get() : r.key.get(), EVP_sha256());
  return r;
}

void write_pem(issued_cert* c, const std::string& stem, const char* passphrase) {
  c->cert_file = tmp_path(stem + ".crt");
  c->key_file = tmp_path(stem + ".key");
  if (FILE* f = std::fopen(c->cert_file.c_str(), "w")) {
    PEM_write_X509(f, c->cert.get());
    std::fclose(f);
  }
  if (FILE* f = std::fopen(c->key_file.c_str(), "w")) {
    // With no callback given, OpenSSL reads the last argument as a zero-terminated passphrase.
    if (passphrase)
      PEM_write_PrivateKey(f, c->key.get(), EVP_aes_128_cbc(), nullptr, 0, nullptr, const_cast<char*>(passphrase));
    else
      PEM_write_PrivateKey(f, c->key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
  }
}

issued_cert make_cert(const cert_spec& s, const issued_cert* issuer, const std::string& stem,
                      const char* passphrase) {
  issued_cert r = issue_cert(s, issuer);
  write_pem(&r, stem, passphrase);
  return r;
}

}  // namespace tqn::test
