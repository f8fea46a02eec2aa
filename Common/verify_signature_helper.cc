/*
 * Decides whether a program file may be started, by its embedded signature and its signer's name.
 * is_signed_by_orva() first looks at the system code, then has verify() check the signature, and
 * only then reads the signature's details and compares the subject name with the accepted
 * publishers. The Print and Get helpers take those details apart for the log; of their results,
 * only the signer's subject name affects the answer. The class keeps no state between calls.
 */
#include "Common/verify_signature_helper.h"

#include <cstdio>

#include "Common/dwx_util.h"
#include "Common/print_message.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

namespace {

constexpr uint32_t kCryptENoMatch = 0x80092009;   // no embedded signature to open
constexpr uint32_t kCryptENotFound = 0x80092004;  // certificate not in the message

std::string narrow(const std::wstring& w) { return plat::text::wide_to_utf8(w); }

#define LOG(fn, ...) print_message(__FILE__, fn, 1, __VA_ARGS__)

}  // namespace

// The array length is also fixed in the header, so adding a publisher means changing both places.
// The signature tests use entry 0 as the signer of their fixtures.
const wchar_t* const verify_signature_helper::kAcceptedPublishers[2] = {
    L"Orva Technology Co., Ltd.",
    L"\u6b27\u74e6\u79d1\u6280\u80a1\u4efd\u6709\u9650\u516c\u53f8",
};

// The answer depends on result_ok alone; the switch only picks the text to log, so a new case
// there cannot turn a refusal into a pass.
bool verify_signature_helper::verify(const wchar_t* path) {
  if (!path) return false;
  const std::string p = narrow(path);
  LOG("verify_signature_helper::verify", "verify signature: %s", p.c_str());
  const plat::trust::verify_result r = plat::trust::verify_file(p);
  const char* fn = "verify_signature_helper::verify";
  switch (r.result) {
    case plat::trust::result_ok:
      LOG(fn, "The file \"%s\" is signed and the signature was verified.", p.c_str());
      break;
    // This result covers two situations, and last_error tells them apart: either the file has no
    // signature the system recognises, or the check itself went wrong.
    case plat::trust::trust_e_nosignature:
      if (r.last_error == plat::trust::trust_e_nosignature ||
          r.last_error == plat::trust::trust_e_subject_form_unknown ||
          r.last_error == plat::trust::trust_e_provider_unknown) {
        LOG(fn, "The file \"%s\" is not signed.", p.c_str());
      } else {
        LOG(fn, "An unknown error occurred trying to verify the signature of the \"%s\" file.", p.c_str());
      }
      break;
    case plat::trust::trust_e_explicit_distrust:
      LOG(fn, "The signature is present, but specifically disallowed.");
      break;
    case plat::trust::trust_e_subject_not_trusted:
      LOG(fn, "The signature is present, but not trusted.");
      break;
    case plat::trust::crypt_e_security_settings:
      LOG(fn, "CRYPT_E_SECURITY_SETTINGS - The hash representing the subject or the publisher "
              "wasn't explicitly trusted by the admin and admin policy has disabled user trust. "
              "No signature, publisher or timestamp errors.");
      break;
    default:
      LOG(fn, "Error is: 0x%x.", r.result);
      break;
  }
  LOG(fn, "verify trust: %x", 0u);
  return r.result == plat::trust::result_ok;
}

// Logs the serial number, issuer and subject in that order and stops at the first missing name.
// The subject is written only on full success, so a certificate without an issuer name yields no
// subject and its file is refused.
bool verify_signature_helper::PrintCertificateInfo(const plat::trust::certificate_info& cert,
                                                   std::wstring* subject) {
  const char* fn = "verify_signature_helper::PrintCertificateInfo";
  LOG(fn, "Serial Number: ");
  // Bytes are printed from last to first: a serial held as 01 02 03 is logged as 03, 02, 01.
  // Counting i from size() down to 1 keeps the unsigned index from wrapping, and an empty serial
  // prints nothing.
  for (size_t i = cert.serial.size(); i > 0; --i) LOG(fn, "%02x ", cert.serial[i - 1]);
  LOG(fn, "%s", "");
  if (cert.issuer_name.empty()) {
    LOG(fn, "CertGetNameString failed.");
    return false;
  }
  LOG(fn, "Issuer Name: %s", cert.issuer_name.c_str());
  if (cert.subject_name.empty()) {
    LOG(fn, "CertGetNameString failed.");
    return false;
  }
  LOG(fn, "Subject Name: %s", cert.subject_name.c_str());
  if (subject) *subject = plat::text::utf8_to_wide(cert.subject_name);
  return true;
}

bool verify_signature_helper::GetProgAndPublisherInfo(const plat::trust::signature_details& sig,
                                                      std::wstring* program_name,
                                                      std::wstring* publisher_link,
                                                      std::wstring* more_info_link) {
  if (!sig.has_publisher_info) return false;
  // An absent field clears its output to an empty string, which the caller takes as nothing to
  // log. A null output is skipped.
  auto put = [](const std::optional<std::string>& v, std::wstring* out) {
    if (out) *out = v ? plat::text::utf8_to_wide(*v) : std::wstring();
  };
  put(sig.program_name, program_name);
  put(sig.publisher_link, publisher_link);
  put(sig.more_info_link, more_info_link);
  return true;
}

bool verify_signature_helper::GetTimeStampSignerInfo(const plat::trust::signature_details& sig,
                                                     plat::trust::certificate_info* signer) {
  if (!sig.has_timestamp) return false;
  if (signer) *signer = sig.timestamp_signer;
  return true;
}

// The outputs are written only when a time was present and could be converted. On false they keep
// their old values, so the caller must test the result before reading them.
bool verify_signature_helper::GetDateOfTimeStamp(const plat::trust::signature_details& sig, int* year,
                                                 int* month, int* day, int* hour, int* minute) {
  plat::clock::local_time_t t;
  if (!sig.timestamp_unix_us || !plat::clock::to_local(*sig.timestamp_unix_us, &t)) {
    LOG("verify_signature_helper::GetDateOfTimeStamp", "CryptDecodeObject failed with %x", kCryptENotFound);
    return false;
  }
  *year = t.year;
  *month = t.month;
  *day = t.day;
  *hour = t.hour;
  *minute = t.minute;
  return true;
}

bool verify_signature_helper::is_signed_by_orva(const wchar_t* path) {
  const int32_t os = dwx_util::get_os();
  // This test must come before the next one, because 0 would also satisfy "<= 51" and an unknown
  // system would pass.
  if (os == 0) return false;  // unknown system: fail closed
  if (os <= 51) return true;
  if (!path || !verify(path)) return false;

  const char* fn = "verify_signature_helper::is_signed_by_orva";
  plat::trust::signature_details sig;
  // The name read here means something only because verify() has already succeeded: a certificate
  // can carry any subject name, and it is the verified chain that backs it.
  const plat::trust::read_status st = plat::trust::read_signature(narrow(path), &sig);
  std::wstring subject;
  bool have_subject = false;
  // Both read failures are only logged here; have_subject stays false, and that refuses the file
  // below.
  if (st == plat::trust::read_status::no_signer_cert) {
    LOG(fn, "CertFindCertificateInStore failed with %x", kCryptENotFound);
  } else if (st != plat::trust::read_status::ok) {
    LOG(fn, "CryptQueryObject failed with %x", kCryptENoMatch);
  } else {
    std::wstring program, publisher, more;
    if (GetProgAndPublisherInfo(sig, &program, &publisher, &more)) {
      if (!program.empty()) LOG(fn, "Program Name : %s", narrow(program).c_str());
      if (!publisher.empty()) LOG(fn, "Publisher Link : %s", narrow(publisher).c_str());
      if (!more.empty()) LOG(fn, "MoreInfo Link : %s", narrow(more).c_str());
    }
    LOG(fn, "Signer Certificate:");
    have_subject = PrintCertificateInfo(sig.signer, &subject);
    LOG(fn, "%s", "");
    plat::trust::certificate_info ts;
    if (GetTimeStampSignerInfo(sig, &ts)) {
      if (!sig.timestamp_signer_found) {
        LOG(fn, "CertFindCertificateInStore failed with %x", kCryptENotFound);
      } else {
        LOG(fn, "TimeStamp Certificate:");
        // The result is ignored and no subject is asked for, so the time-stamp signer's name can
        // never stand in for the program signer's. A problem with the time stamp changes the log,
        // not the answer.
        PrintCertificateInfo(ts, nullptr);
        int y, mo, d, h, mi;
        if (GetDateOfTimeStamp(sig, &y, &mo, &d, &h, &mi)) {
          LOG(fn, "Date of TimeStamp : %02d/%02d/%04d %02d:%02d", mo, d, y, h, mi);
        }
        LOG(fn, "%s", "");
      }
    }
  }
  if (!have_subject) return false;
  // One exact match is enough. Both sides are wide strings, so the comparison covers the whole
  // text, including case and punctuation.
  for (const wchar_t* accepted : kAcceptedPublishers) {
    if (subject == accepted) return true;
  }
  return false;
}
