// The signature check of programs Skylent starts: the file must carry a valid Authenticode
// signature whose signer is one of the accepted publishers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/trust/trust.h"

class verify_signature_helper {
 public:
  // The accepted publishers, compared exactly (case and whole text) with the signer's name.
  static const wchar_t* const kAcceptedPublishers[2];

  // True when the program may start the file. On an unknown system version (0) the check fails
  // closed; a configured Windows XP or older identity (1..51) passes without a check.
  static bool is_signed_by_orva(const wchar_t* path);
  // True when the file's embedded signature verifies (logs the outcome).
  static bool verify(const wchar_t* path);

  // Logs a certificate; hands out the subject's name when asked. True when both names were read.
  static bool PrintCertificateInfo(const plat::trust::certificate_info& cert, std::wstring* subject);
  // The program and publisher information of a signature; true when it was present.
  static bool GetProgAndPublisherInfo(const plat::trust::signature_details& sig,
                                      std::wstring* program_name, std::wstring* publisher_link,
                                      std::wstring* more_info_link);
  // The time-stamp counter-signer; true when one was found.
  static bool GetTimeStampSignerInfo(const plat::trust::signature_details& sig,
                                     plat::trust::certificate_info* signer);
  // The time stamp's local date and time; true when it was found.
  static bool GetDateOfTimeStamp(const plat::trust::signature_details& sig, int* year, int* month,
                                 int* day, int* hour, int* minute);
};
