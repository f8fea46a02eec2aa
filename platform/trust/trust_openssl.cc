/*
 * Finds the PKCS #7 message of a PE image or installer package, and then either judges it or
 * describes it. Judging compares the image digest, checks the signature, builds the chain and
 * tests the key usage, stopping at the first failure, so the order decides which code a caller
 * sees. Describing shares the first steps but checks no digest, signature or chain, so the names
 * and times it gives are only what the file claims. The small DER views own nothing and point into
 * the input, the subject or the decoded message, which must outlive them. The root list is shared
 * by all threads under a mutex, and each verification builds its own store from it.
 */
#include "platform/trust/trust.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/trust/msi_image.h"
#include "platform/trust/pe_image.h"

namespace plat::trust {

signature_details::signature_details() = default;
signature_details::signature_details(const signature_details&) = default;
signature_details::signature_details(signature_details&&) noexcept = default;
signature_details& signature_details::operator=(const signature_details&) = default;
signature_details& signature_details::operator=(signature_details&&) noexcept = default;
signature_details::~signature_details() = default;

namespace {

// --- a bounded DER reader (definite lengths only, as DER requires) ---

struct der {
  // The part not yet read. next() moves p forward and shrinks n by the same amount; on failure
  // both stay as they were.
  const uint8_t* p = nullptr;
  size_t n = 0;

  // Reads the next element: its tag byte, its contents and (optionally) the whole element.
  bool next(uint8_t* tag, der* content, der* whole = nullptr) {
    if (n < 2) return false;
    const uint8_t* start = p;
    const uint8_t t = p[0];
    if ((t & 0x1F) == 0x1F) return false;  // multi-byte tags are not used here
    // Below 0x80 this byte is the length itself. Otherwise its low bits count the length bytes
    // that follow: 30 82 01 0A gives k = 2, a length of 0x010A = 266 and a header of 4 bytes.
    size_t len = p[1];
    size_t hdr = 2;
    if (len & 0x80) {
      const size_t k = len & 0x7F;
      // k == 0 is the indefinite form, which DER forbids. Four length bytes at most keep len
      // within 32 bits, and the test on n comes before those bytes are read.
      if (k == 0 || k > 4 || n < 2 + k) return false;
      len = 0;
      for (size_t i = 0; i < k; ++i) len = (len << 8) | p[2 + i];
      hdr += k;
    }
    // n is at least hdr by now, so the subtraction cannot wrap, whereas hdr + len could where
    // size_t is 32 bits.
    if (len > n - hdr) return false;
    *tag = t;
    content->p = p + hdr;
    content->n = len;
    p += hdr + len;
    n -= hdr + len;
    if (whole) {
      whole->p = start;
      whole->n = hdr + len;
    }
    return true;
  }
  // An element with another tag is consumed all the same, so a caller cannot try again with a
  // different tag after false.
  bool expect(uint8_t want, der* content) {
    uint8_t t;
    return next(&t, content) && t == want;
  }
};

constexpr uint8_t kSeq = 0x30;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kOctets = 0x04;

// --- OpenSSL helpers ---

struct p7_free { void operator()(PKCS7* p) const { PKCS7_free(p); } };
struct store_free { void operator()(X509_STORE* s) const { X509_STORE_free(s); } };
struct ctx_free { void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); } };
// Frees a whole chain of BIOs, as verify_image needs for its filter and the memory BIO behind it.
struct bio_all_free { void operator()(BIO* b) const { BIO_free_all(b); } };
struct md_ctx_free { void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); } };
using p7_ptr = std::unique_ptr<PKCS7, p7_free>;

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // A read error (a folder opens but cannot be read) is thrown out of the stream buffer
  // through the iterator rather than set as a stream state.
  try {
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    out->clear();
    return false;
  }
  return !in.bad();
}

// The last argument asks for the dotted number even when OpenSSL knows a name for the OID.
// OBJ_obj2txt returns the length the full text needs, so a text cut off by the buffer is noticed
// and given as empty.
std::string oid_text(const ASN1_OBJECT* o) {
  char buf[128];
  int n = OBJ_obj2txt(buf, sizeof(buf), o, 1);
  return n > 0 && static_cast<size_t>(n) < sizeof(buf) ? std::string(buf) : std::string();
}

// The DER of an OID's contents for a dotted text.
std::string der_oid_text(const der& content) {
  // Wrap the content back into a full OID element for d2i.
  if (content.n > 120) return {};
  // The limit of 120 leaves room for the two header bytes and keeps the length below 128, where a
  // single byte holds it.
  uint8_t buf[128];
  buf[0] = kOid;
  buf[1] = static_cast<uint8_t>(content.n);
  std::memcpy(buf + 2, content.p, content.n);
  const unsigned char* q = buf;
  ASN1_OBJECT* o = d2i_ASN1_OBJECT(nullptr, &q, static_cast<long>(content.n + 2));
  if (!o) return {};
  std::string s = oid_text(o);
  ASN1_OBJECT_free(o);
  return s;
}

// OpenSSL allocates the text, so it must go back through OPENSSL_free. The length is taken from n,
// so a zero byte inside does not cut the text short. A failed conversion gives an empty string.
std::string asn1_to_utf8(const ASN1_STRING* s) {
  unsigned char* out = nullptr;
  int n = ASN1_STRING_to_UTF8(&out, s);
  if (n < 0) return {};
  std::string r(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  OPENSSL_free(out);
  return r;
}

// Takes the first entry of that kind; -1 starts the search before the first entry. A missing entry
// and an empty one both give an empty string, and simple_name then tries the next kind.
std::string name_entry(const X509_NAME* name, int nid) {
  int i = X509_NAME_get_index_by_NID(name, nid, -1);
  if (i < 0) return {};
  return asn1_to_utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i)));
}

// The simple display name: common name, else organisational unit, organisation, e-mail
// address, else the first attribute of the name.
std::string simple_name(const X509_NAME* name, const X509* cert_for_email) {
  if (!name) return {};
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName}) {
    std::string s = name_entry(name, nid);
    if (!s.empty()) return s;
  }
  // Null for an issuer name, because the certificate's alternative names belong to its subject. An
  // address found there goes before one in the name itself.
  if (cert_for_email) {
    GENERAL_NAMES* alt = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert_for_email, NID_subject_alt_name, nullptr, nullptr));
    std::string email;
    for (int i = 0; alt && i < sk_GENERAL_NAME_num(alt); ++i) {
      const GENERAL_NAME* g = sk_GENERAL_NAME_value(alt, i);
      if (g->type == GEN_EMAIL) {
        email = asn1_to_utf8(g->d.rfc822Name);
        break;
      }
    }
    GENERAL_NAMES_free(alt);
    if (!email.empty()) return email;
  }
  std::string s = name_entry(name, NID_pkcs9_emailAddress);
  if (!s.empty()) return s;
  if (X509_NAME_entry_count(name) > 0) {
    return asn1_to_utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 0)));
  }
  return {};
}

// ASN.1 keeps an integer's most significant byte first, so the bytes are walked backwards: 01 02
// 03 is stored as 03 02 01.
certificate_info describe(const X509* cert) {
  certificate_info ci;
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  if (serial) {
    const unsigned char* d = ASN1_STRING_get0_data(serial);
    for (int i = ASN1_STRING_length(serial) - 1; i >= 0; --i) ci.serial.push_back(d[i]);
  }
  ci.issuer_name = simple_name(X509_get_issuer_name(cert), nullptr);
  ci.subject_name = simple_name(X509_get_subject_name(cert), cert);
  return ci;
}

// Returns a borrowed pointer into certs, which must not be freed and lives as long as the message.
// A null stack or key gives null, as when a message carries no certificates.
X509* find_cert(STACK_OF(X509)* certs, const PKCS7_ISSUER_AND_SERIAL* ias) {
  if (!certs || !ias) return nullptr;
  return X509_find_by_issuer_and_serial(certs, ias->issuer, ias->serial);
}

// What is signed: a PE image, or a Windows Installer package (its signature stream's bytes are
// kept here).
struct subject {
  bool msi = false;
  pe_layout pe;
  std::vector<uint8_t> msi_blob;
};

// The signed blob of a PE: the first PKCS #7 entry of its certificate table; of a package: its
// signature stream.
enum class blob_status { ok, not_pe, no_signature };
// For a PE the blob points into data, for a package into subj->msi_blob, so subj must stay alive
// and unchanged while the blob is in use.
blob_status signature_blob(const uint8_t* data, size_t size, subject* subj, der* blob) {
  if (is_compound_file(data, size)) {
    subj->msi = true;
    switch (msi_signature(data, size, &subj->msi_blob)) {
      case msi_status::ok:
        blob->p = subj->msi_blob.data();
        blob->n = subj->msi_blob.size();
        return blob_status::ok;
      case msi_status::no_signature:
        return blob_status::no_signature;
      // A compound file that cannot be read shares the status of an unknown format.
      default:
        return blob_status::not_pe;
    }
  }
  pe_layout* pe = &subj->pe;
  std::string why;
  if (!parse_pe(data, size, pe, &why)) return blob_status::not_pe;
  std::vector<win_certificate> certs;
  // A certificate table that cannot be parsed counts as no signature rather than as a bad one.
  if (pe->cert_table_size == 0 || !parse_cert_table(data, size, *pe, &certs)) {
    return blob_status::no_signature;
  }
  for (const auto& c : certs) {
    if (c.type == kWinCertTypePkcsSignedData && (c.revision == 0x0200 || c.revision == 0x0100)) {
      blob->p = data + c.data_offset;
      blob->n = c.data_size;
      return blob_status::ok;
    }
  }
  return blob_status::no_signature;
}

// SpcIndirectDataContent: the content octets (what the signature covers), the digest
// algorithm and the image digest.
struct indirect_data {
  der content;  // inside the outer SEQUENCE
  std::string digest_oid;
  der digest;
};

// The views in out point into p7, so it must outlive them. Only the digest algorithm's OID is
// read; its parameters are left alone.
bool parse_indirect(PKCS7* p7, indirect_data* out) {
  if (!PKCS7_type_is_signed(p7) || !p7->d.sign || !p7->d.sign->contents) return false;
  PKCS7* inner = p7->d.sign->contents;
  if (oid_text(inner->type) != "1.3.6.1.4.1.311.2.1.4") return false;
  // OpenSSL has no type of its own for this content, so it arrives as a generic ASN.1 value, kept
  // with its outer tag and length.
  if (!inner->d.other || inner->d.other->type != V_ASN1_SEQUENCE) return false;
  const ASN1_STRING* seq = inner->d.other->value.sequence;
  der all{ASN1_STRING_get0_data(seq), static_cast<size_t>(ASN1_STRING_length(seq))};
  der body;
  if (!all.expect(kSeq, &body)) return false;
  // Copied before body is read further, since each expect() moves body on and the signature covers
  // all of these octets.
  out->content = body;
  der attr, digest_info;
  // attr is read only to step over the first element; the digest is in the second.
  if (!body.expect(kSeq, &attr) || !body.expect(kSeq, &digest_info)) return false;
  der alg, alg_oid;
  if (!digest_info.expect(kSeq, &alg) || !alg.expect(kOid, &alg_oid)) return false;
  out->digest_oid = der_oid_text(alg_oid);
  return digest_info.expect(kOctets, &out->digest) && !out->digest_oid.empty();
}

bool image_digest(const uint8_t* data, size_t size, const subject& subj, const EVP_MD* md,
                  std::vector<uint8_t>* out) {
  std::unique_ptr<EVP_MD_CTX, md_ctx_free> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return false;
  if (subj.msi) {
    bool fed = true;
    if (msi_digest_input(data, size, [&](const uint8_t* p, size_t n) {
          // The callback has no way to stop the walk, so fed remembers the first failed update and
          // skips the later ones. It is looked at only after the walk has ended.
          fed = fed && EVP_DigestUpdate(ctx.get(), p, n) == 1;
        }) != msi_status::ok || !fed) {
      return false;
    }
    unsigned int len = 0;
    out->resize(EVP_MAX_MD_SIZE);
    if (EVP_DigestFinal_ex(ctx.get(), out->data(), &len) != 1) return false;
    out->resize(len);
    return true;
  }
  const pe_layout& pe = subj.pe;
  size_t pad = 0;
  for (const auto& r : digest_ranges(pe, size, &pad)) {
    // Compares against what remains after the offset, because offset + length could wrap.
    if (r.offset > size || r.length > size - r.offset) return false;
    if (EVP_DigestUpdate(ctx.get(), data + r.offset, r.length) != 1) return false;
  }
  static const uint8_t zeros[8] = {};
  // digest_ranges also sets pad, the number of zero bytes to hash after the last range as if they
  // stood at the end of the file.
  if (pad && EVP_DigestUpdate(ctx.get(), zeros, pad) != 1) return false;
  unsigned int len = 0;
  out->resize(EVP_MAX_MD_SIZE);
  if (EVP_DigestFinal_ex(ctx.get(), out->data(), &len) != 1) return false;
  out->resize(len);
  return true;
}

// --- trusted roots ---

std::mutex g_roots_mu;
// True once the list is settled, by the environment or by set_trusted_roots. The variable is
// therefore read at most once, and not at all when set_trusted_roots came first.
bool g_roots_set = false;
std::vector<std::string> g_root_files;
bool g_with_system = true;

// The caller owns the store. It is built from the files each time, so a change of roots applies
// from the next verification on.
X509_STORE* make_store() {
  std::vector<std::string> files;
  bool with_system;
  {
    std::lock_guard<std::mutex> l(g_roots_mu);
    if (!g_roots_set) {
      g_roots_set = true;
      const char* env = std::getenv("PLAT_TRUST_ROOTS");
      std::string s = env ? env : "";
      size_t start = 0;
      // Empty pieces are dropped: "a.pem::b.pem" gives a.pem and b.pem. An empty variable does not
      // enter the loop.
      while (start <= s.size() && !s.empty()) {
        size_t colon = s.find(':', start);
        std::string f = s.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!f.empty()) g_root_files.push_back(f);
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
    }
    // Copied under the lock, so the slower loading below runs without holding it.
    files = g_root_files;
    with_system = g_with_system;
  }
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  if (with_system) X509_STORE_load_file(store, "/etc/ssl/certs/ca-certificates.crt");
  // A file that fails to load does not stop the others; a chain that needs its root then fails to
  // verify.
  for (const auto& f : files) X509_STORE_load_file(store, f.c_str());
  return store;
}

uint32_t map_chain_error(int err) {
  switch (err) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return cert_e_expired;
    // These all mean that the chain ended without reaching a root in the store, whether an issuer
    // is missing or a self-signed certificate is not among the roots.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_CERT_UNTRUSTED:
      return cert_e_untrustedroot;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
      return trust_e_cert_signature;
    case X509_V_ERR_INVALID_PURPOSE:
      return cert_e_wrong_usage;
    default:
      return cert_e_chaining;
  }
}

// A last of 0 means the detail equals the result: result(trust_e_bad_digest) sets both fields to
// that code. Success leaves both at 0.
verify_result result(uint32_t r, uint32_t last = 0) {
  verify_result v;
  v.result = r;
  v.last_error = last == 0 ? r : last;
  if (r == result_ok) v.last_error = 0;
  return v;
}

p7_ptr decode_p7(const der& blob) {
  const unsigned char* q = blob.p;
  // d2i takes a long, which has 32 bits on some platforms, so a larger size could turn negative in
  // the cast. Bytes after the message, such as alignment padding, are not looked at.
  if (blob.n > static_cast<size_t>(INT32_MAX)) return nullptr;
  return p7_ptr(d2i_PKCS7(nullptr, &q, static_cast<long>(blob.n)));
}

// --- signature description helpers ---

std::string bmp_to_utf8(const der& s) {
  std::u16string u;
  // BMPString is big-endian: 00 41 becomes U+0041. An odd last byte is dropped.
  for (size_t i = 0; i + 1 < s.n; i += 2) u.push_back(static_cast<char16_t>((s.p[i] << 8) | s.p[i + 1]));
  return plat::text::utf16_to_utf8(u);
}

// SpcString: [0] BMPString or [1] IA5String (implicit).
bool spc_string(der& in, std::string* out) {
  uint8_t t;
  der c;
  if (!in.next(&t, &c)) return false;
  // The tag is implicit, so 0x80 or 0x81 stands in place of the string type's own tag and is the
  // only sign of the encoding.
  if (t == 0x80) *out = bmp_to_utf8(c);
  else if (t == 0x81) *out = std::string(reinterpret_cast<const char*>(c.p), c.n);
  else return false;
  return true;
}

// SpcLink: [0] URL (implicit IA5), [1] moniker, [2] file (explicit SpcString). Only a URL or a
// file is kept.
bool spc_link(der& in, std::optional<std::string>* out) {
  uint8_t t;
  der c;
  if (!in.next(&t, &c)) return false;
  if (t == 0x80) {
    *out = std::string(reinterpret_cast<const char*>(c.p), c.n);
  } else if (t == 0xA2) {
    // The file form is wrapped once more: the contents of [2] are a whole SpcString with its own
    // tag.
    std::string s;
    if (!spc_string(c, &s)) return false;
    *out = s;
  }
  // A moniker also ends here: it is accepted but not kept, and *out stays as it was.
  return true;
}

// The value returned belongs to si. An OID that OpenSSL has no number for cannot be looked up by
// number, so the attributes are then compared one by one. A null attribute list counts as -1 and
// the loop does not run.
const ASN1_TYPE* signed_attr(PKCS7_SIGNER_INFO* si, const char* oid) {
  ASN1_OBJECT* o = OBJ_txt2obj(oid, 1);
  if (!o) return nullptr;
  int nid = OBJ_obj2nid(o);
  const ASN1_TYPE* t = nullptr;
  if (nid != NID_undef) {
    t = PKCS7_get_signed_attribute(si, nid);
  } else {
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(si->auth_attr); ++i) {
      X509_ATTRIBUTE* a = sk_X509_ATTRIBUTE_value(si->auth_attr, i);
      if (OBJ_cmp(X509_ATTRIBUTE_get0_object(a), o) == 0) {
        t = X509_ATTRIBUTE_get0_type(a, 0);
        break;
      }
    }
  }
  ASN1_OBJECT_free(o);
  return t;
}

// Compares OIDs directly in each case; the value returned belongs to si. Nothing signed covers
// these attributes, so their content needs checks of its own.
const ASN1_TYPE* unsigned_attr(PKCS7_SIGNER_INFO* si, const char* oid) {
  ASN1_OBJECT* o = OBJ_txt2obj(oid, 1);
  if (!o) return nullptr;
  const ASN1_TYPE* t = nullptr;
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(si->unauth_attr); ++i) {
    X509_ATTRIBUTE* a = sk_X509_ATTRIBUTE_value(si->unauth_attr, i);
    if (OBJ_cmp(X509_ATTRIBUTE_get0_object(a), o) == 0) {
      t = X509_ATTRIBUTE_get0_type(a, 0);
      break;
    }
  }
  ASN1_OBJECT_free(o);
  return t;
}

std::optional<int64_t> asn1_time_us(const ASN1_TIME* t) {
  struct tm tm {};
  // ASN1_TIME_to_tm takes a null time to mean the current one, so without the null test a missing
  // time would be reported as now.
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  // Days from civil (proleptic Gregorian), UTC.
  int y = tm.tm_year + 1900;
  const unsigned m = static_cast<unsigned>(tm.tm_mon + 1);
  const unsigned d = static_cast<unsigned>(tm.tm_mday);
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468
  // gives day 0.
  const int64_t days = static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
  const int64_t secs = days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return secs * 1000000;
}

void describe_timestamp(PKCS7* p7, PKCS7_SIGNER_INFO* si, signature_details* out) {
  // A counter-signature: a SignerInfo over the signer's signature, with its certificate in the
  // outer message and its signing time as a signed attribute.
  if (const ASN1_TYPE* cs = unsigned_attr(si, "1.2.840.113549.1.9.6")) {
    // A counter-signature that is present but malformed ends the search; the RFC 3161 token is
    // tried only when there is none.
    if (cs->type != V_ASN1_SEQUENCE) return;
    const unsigned char* q = cs->value.sequence->data;
    PKCS7_SIGNER_INFO* csi =
        d2i_PKCS7_SIGNER_INFO(nullptr, &q, cs->value.sequence->length);
    if (!csi) return;
    out->has_timestamp = true;
    if (X509* c = find_cert(p7->d.sign->cert, csi->issuer_and_serial)) {
      out->timestamp_signer_found = true;
      out->timestamp_signer = describe(c);
    }
    const ASN1_TYPE* st = PKCS7_get_signed_attribute(csi, NID_pkcs9_signingTime);
    if (st && (st->type == V_ASN1_UTCTIME || st->type == V_ASN1_GENERALIZEDTIME)) {
      // The members of this union are pointers to the same string structure, and the conversion
      // goes by the string's own type, so utctime serves for both kinds of time.
      out->timestamp_unix_us = asn1_time_us(st->value.utctime);
    }
    // st points into csi, so the time has to be converted before this.
    PKCS7_SIGNER_INFO_free(csi);
    return;
  }
  // An RFC 3161 token: a SignedData of its own holding the time-stamp information.
  if (const ASN1_TYPE* ts = unsigned_attr(si, "1.3.6.1.4.1.311.3.3.1")) {
    if (ts->type != V_ASN1_SEQUENCE) return;
    const unsigned char* q = ts->value.sequence->data;
    p7_ptr tok(d2i_PKCS7(nullptr, &q, ts->value.sequence->length));
    if (!tok || !PKCS7_type_is_signed(tok.get())) return;
    out->has_timestamp = true;
    STACK_OF(PKCS7_SIGNER_INFO)* sis = PKCS7_get_signer_info(tok.get());
    if (sis && sk_PKCS7_SIGNER_INFO_num(sis) > 0) {
      PKCS7_SIGNER_INFO* tsi = sk_PKCS7_SIGNER_INFO_value(sis, 0);
      X509* c = find_cert(tok->d.sign->cert, tsi->issuer_and_serial);
      // A token may leave out its signer's certificate, so the outer message's certificates are
      // searched next.
      if (!c) c = find_cert(p7->d.sign->cert, tsi->issuer_and_serial);
      if (c) {
        out->timestamp_signer_found = true;
        out->timestamp_signer = describe(c);
      }
    }
    TS_TST_INFO* info = PKCS7_to_TS_TST_INFO(tok.get());
    if (info) {
      // The time belongs to info and must be converted before info is freed.
      out->timestamp_unix_us = asn1_time_us(TS_TST_INFO_get_time(info));
      TS_TST_INFO_free(info);
    }
  }
}

void describe_publisher(PKCS7_SIGNER_INFO* si, signature_details* out) {
  const ASN1_TYPE* t = signed_attr(si, "1.3.6.1.4.1.311.2.1.12");
  if (!t || t->type != V_ASN1_SEQUENCE) return;
  der all{t->value.sequence->data, static_cast<size_t>(t->value.sequence->length)};
  der body;
  if (!all.expect(kSeq, &body)) return;
  // Set as soon as the sequence opens, so it can be true with none of the three fields present.
  out->has_publisher_info = true;
  uint8_t tag;
  der c;
  // Unknown tags are passed over. The loop ends at the end of the data or at the first malformed
  // element, and fields read before that are kept.
  while (body.next(&tag, &c)) {
    if (tag == 0xA0) {
      std::string s;
      if (spc_string(c, &s)) out->program_name = s;
    } else if (tag == 0xA1) {
      spc_link(c, &out->more_info_link);
    } else if (tag == 0xA2) {
      spc_link(c, &out->publisher_link);
    }
  }
}

}  // namespace

verify_result verify_image(const uint8_t* data, size_t size) {
  // Holds either kind of file despite its name, and must live as long as blob, which may point
  // into it.
  subject pe;
  der blob;
  switch (signature_blob(data, size, &pe, &blob)) {
    case blob_status::not_pe:
      return result(trust_e_nosignature, trust_e_subject_form_unknown);
    case blob_status::no_signature:
      return result(trust_e_nosignature, trust_e_nosignature);
    case blob_status::ok:
      break;
  }
  p7_ptr p7 = decode_p7(blob);
  indirect_data ind;
  if (!p7 || !parse_indirect(p7.get(), &ind)) {
    return result(trust_e_nosignature, crypt_e_asn1_badtag);
  }
  // The image digest first: a changed file is a bad digest whoever signed it.
  ASN1_OBJECT* alg = OBJ_txt2obj(ind.digest_oid.c_str(), 1);
  // An algorithm OpenSSL does not know gives a null md, which is answered as a bad digest below.
  const EVP_MD* md = alg ? EVP_get_digestbyobj(alg) : nullptr;
  ASN1_OBJECT_free(alg);
  std::vector<uint8_t> digest;
  if (!md || !image_digest(data, size, pe, md, &digest)) return result(trust_e_bad_digest);
  // The lengths are compared first, so memcmp cannot read past the shorter digest.
  if (digest.size() != ind.digest.n || std::memcmp(digest.data(), ind.digest.p, ind.digest.n) != 0) {
    return result(trust_e_bad_digest);
  }
  // The signature over the content and the signed attributes (chain checked below).
  STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
  // Exactly one signer is accepted, since the chain and usage checks below judge a single
  // certificate.
  if (!signers || sk_X509_num(signers) != 1) {
    sk_X509_free(signers);
    return result(trust_e_no_signer_cert);
  }
  X509* signer = sk_X509_value(signers, 0);
  // Frees the stack but not the certificates in it; signer belongs to p7 and stays valid while p7
  // does.
  sk_X509_free(signers);
  // The content goes in behind a buffering filter: PKCS7_verify copies a bare memory BIO into
  // one of its own, which it does not free when the digest set-up fails.
  BIO* mem = BIO_new_mem_buf(ind.content.p, static_cast<int>(ind.content.n));
  std::unique_ptr<BIO, bio_all_free> content(mem ? BIO_push(BIO_new(BIO_f_buffer()), mem) : nullptr);
  if (mem && !content) BIO_free(mem);
  std::unique_ptr<X509_STORE, store_free> empty(X509_STORE_new());
  // Checks the signature only: PKCS7_NOVERIFY leaves the chain out, so an empty store will do. The
  // content comes without its outer SEQUENCE header, because PKCS #7 digests just the octets
  // inside.
  if (!content || !empty ||
      PKCS7_verify(p7.get(), nullptr, empty.get(), content.get(), nullptr,
                   PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
    return result(trust_e_bad_digest);
  }
  // The chain, at the current time, to a trusted root.
  std::unique_ptr<X509_STORE, store_free> store(make_store());
  std::unique_ptr<X509_STORE_CTX, ctx_free> ctx(X509_STORE_CTX_new());
  // The message's own certificates only help to build the path as intermediates; the chain must
  // still end at a root from the store.
  if (!store || !ctx || X509_STORE_CTX_init(ctx.get(), store.get(), signer, p7->d.sign->cert) != 1) {
    return result(cert_e_chaining);
  }
  // The clock gives microseconds and OpenSSL wants seconds. A time stamp in the signature plays no
  // part, so an expired signer gives cert_e_expired even when the file was stamped earlier.
  X509_STORE_CTX_set_time(ctx.get(), 0,
                          static_cast<time_t>(plat::clock::real_time_us() / 1000000));
  if (X509_verify_cert(ctx.get()) != 1) {
    return result(map_chain_error(X509_STORE_CTX_get_error(ctx.get())));
  }
  // Code signing: an extended key usage, when the certificate has one, must allow it.
  const uint32_t xku = X509_get_extended_key_usage(signer);
  // A certificate without the extension is not limited in use, so the bit counts only when the
  // flag says the extension is there.
  if ((X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) && !(xku & XKU_CODE_SIGN)) {
    return result(cert_e_wrong_usage);
  }
  return result(result_ok);
}

verify_result verify_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, &bytes)) return result(trust_e_nosignature, crypt_e_file_error);
  return verify_image(bytes.data(), bytes.size());
}

read_status read_signature_image(const uint8_t* data, size_t size, signature_details* out) {
  *out = signature_details{};
  subject pe;
  der blob;
  switch (signature_blob(data, size, &pe, &blob)) {
    case blob_status::not_pe:
      return read_status::not_pe;
    case blob_status::no_signature:
      return read_status::no_signature;
    case blob_status::ok:
      break;
  }
  p7_ptr p7 = decode_p7(blob);
  if (!p7 || !PKCS7_type_is_signed(p7.get())) return read_status::bad_signature;
  STACK_OF(PKCS7_SIGNER_INFO)* sis = PKCS7_get_signer_info(p7.get());
  if (!sis || sk_PKCS7_SIGNER_INFO_num(sis) < 1) return read_status::bad_signature;
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(sis, 0);
  // Read before the certificate lookup, so the publisher fields are filled in even when the answer
  // is no_signer_cert.
  describe_publisher(si, out);
  X509* cert = find_cert(p7->d.sign->cert, si->issuer_and_serial);
  if (!cert) return read_status::no_signer_cert;
  out->signer = describe(cert);
  // Reached only with the signer's certificate found; a missing or unreadable time stamp does not
  // change the status.
  describe_timestamp(p7.get(), si, out);
  return read_status::ok;
}

read_status read_signature(const std::string& path, signature_details* out) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, &bytes)) {
    *out = signature_details{};
    return read_status::file_error;
  }
  return read_signature_image(bytes.data(), bytes.size(), out);
}

bool set_trusted_roots(const std::vector<std::string>& pem_files, bool with_system_bundle) {
  // Every file is tried in a throwaway store before anything changes, so one bad file leaves the
  // old roots in force. make_store loads the files again for each store, so they must stay in
  // place after this call.
  for (const auto& f : pem_files) {
    std::unique_ptr<X509_STORE, store_free> probe(X509_STORE_new());
    if (!probe || X509_STORE_load_file(probe.get(), f.c_str()) != 1) return false;
  }
  std::lock_guard<std::mutex> l(g_roots_mu);
  // Also keeps make_store from adding the files of PLAT_TRUST_ROOTS later. An empty list without
  // the system bundle leaves no roots at all.
  g_roots_set = true;
  g_root_files = pem_files;
  g_with_system = with_system_bundle;
  return true;
}

// Hands the same roots to code outside this file's unnamed namespace. The caller must free the
// store, and later changes to the roots do not reach it.
X509_STORE* new_root_store() { return make_store(); }

}  // namespace plat::trust
