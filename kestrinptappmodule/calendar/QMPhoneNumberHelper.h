// The phone-number helper: turns numbers as people type or systems store them into country
// code, national number and extension with the caller's dialling context, compares them, and
// renders the text the room shows and the string it dials. It keeps no state; its fixed
// knowledge is the country dialling table (QMPhoneNumberTable.h).
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

// The five texts of a resolved number. Copied field by field; a new record is all empty.
struct PhoneNumberInfo {
  Jvt::CStringW national_number;  // digits after the country code (may hold "*" or a "(0)")
  Jvt::CStringW country_code;     // without "+", or empty
  Jvt::CStringW extension;
  Jvt::CStringW area_code;        // only the formatting operations fill it
  Jvt::CStringW input_number;     // the number exactly as supplied
};

namespace OrvaPhoneNumber {

// Results: 1 done, 0 refused; comparisons 0 the same number, 1 not comparable, 2 different.
// countryCode and areaCode are the caller's own (without "+"), either possibly empty. The
// interface has no destructor: its owner deletes the helper by its own type.
class IQMPhoneNumberHelper {
 public:
  virtual int IsValidPhoneNumber(const Jvt::CStringW& number, const Jvt::CStringW& countryCode,
                                 const Jvt::CStringW& areaCode) = 0;                        // 0
  virtual int IsShortNumber(const Jvt::CStringW& number) = 0;                               // 1
  virtual int CompareResolvedNumbers(const PhoneNumberInfo& record1,
                                     const PhoneNumberInfo& record2) = 0;                   // 2
  virtual int ComparePhoneNumbers(const Jvt::CStringW& number1, const Jvt::CStringW& number2,
                                  const Jvt::CStringW& countryCode1,
                                  const Jvt::CStringW& areaCode1,
                                  const Jvt::CStringW& countryCode2,
                                  const Jvt::CStringW& areaCode2) = 0;                      // 3
  virtual int CompareNumbersWithoutContext(const Jvt::CStringW& number1,
                                           const Jvt::CStringW& number2, int lenient) = 0;  // 4
  virtual int ResolvePhoneNumber(PhoneNumberInfo& out, const Jvt::CStringW& number,
                                 const Jvt::CStringW& countryCode,
                                 const Jvt::CStringW& areaCode) = 0;                        // 5
  virtual int GetE164Number(Jvt::CStringW& out, const Jvt::CStringW& number,
                            const Jvt::CStringW& countryCode,
                            const Jvt::CStringW& areaCode) = 0;                             // 6
  virtual int FormatE164Number(Jvt::CStringW& out, const PhoneNumberInfo& record) = 0;      // 7
  virtual int ResolveAndFormatPhoneNumber(Jvt::CStringW& out, const Jvt::CStringW& number,
                                          const Jvt::CStringW& countryCode,
                                          const Jvt::CStringW& areaCode) = 0;               // 8
  virtual int FormatPhoneNumber(Jvt::CStringW& out, const PhoneNumberInfo& record,
                                const Jvt::CStringW& countryCode,
                                const Jvt::CStringW& areaCode) = 0;                         // 9
  virtual int ResolveAndFormatCalloutPeerUri(Jvt::CStringW& out, const Jvt::CStringW& number,
                                             const Jvt::CStringW& countryCode,
                                             const Jvt::CStringW& areaCode) = 0;            // 10
  virtual int FormatCalloutPeerUri(Jvt::CStringW& out, const PhoneNumberInfo& record,
                                   const Jvt::CStringW& countryCode,
                                   const Jvt::CStringW& areaCode) = 0;                      // 11
};

class QMPhoneNumberHelper final : public IQMPhoneNumberHelper {
 public:
  // Builds the country dialling table (once per process).
  QMPhoneNumberHelper();

  // The one-time table set-up, for an owner that runs it after construction (idempotent).
  void SetupTables();

  int IsValidPhoneNumber(const Jvt::CStringW& number, const Jvt::CStringW& countryCode,
                         const Jvt::CStringW& areaCode) override;
  int IsShortNumber(const Jvt::CStringW& number) override;
  int CompareResolvedNumbers(const PhoneNumberInfo& record1,
                             const PhoneNumberInfo& record2) override;
  int ComparePhoneNumbers(const Jvt::CStringW& number1, const Jvt::CStringW& number2,
                          const Jvt::CStringW& countryCode1, const Jvt::CStringW& areaCode1,
                          const Jvt::CStringW& countryCode2,
                          const Jvt::CStringW& areaCode2) override;
  int CompareNumbersWithoutContext(const Jvt::CStringW& number1, const Jvt::CStringW& number2,
                                   int lenient) override;
  int ResolvePhoneNumber(PhoneNumberInfo& out, const Jvt::CStringW& number,
                         const Jvt::CStringW& countryCode,
                         const Jvt::CStringW& areaCode) override;
  int GetE164Number(Jvt::CStringW& out, const Jvt::CStringW& number,
                    const Jvt::CStringW& countryCode, const Jvt::CStringW& areaCode) override;
  int FormatE164Number(Jvt::CStringW& out, const PhoneNumberInfo& record) override;
  int ResolveAndFormatPhoneNumber(Jvt::CStringW& out, const Jvt::CStringW& number,
                                  const Jvt::CStringW& countryCode,
                                  const Jvt::CStringW& areaCode) override;
  int FormatPhoneNumber(Jvt::CStringW& out, const PhoneNumberInfo& record,
                        const Jvt::CStringW& countryCode, const Jvt::CStringW& areaCode) override;
  int ResolveAndFormatCalloutPeerUri(Jvt::CStringW& out, const Jvt::CStringW& number,
                                     const Jvt::CStringW& countryCode,
                                     const Jvt::CStringW& areaCode) override;
  int FormatCalloutPeerUri(Jvt::CStringW& out, const PhoneNumberInfo& record,
                           const Jvt::CStringW& countryCode,
                           const Jvt::CStringW& areaCode) override;

  // Gives a number that came without country and area code the caller's own, where the
  // lengths allow it.
  static void AdoptLocalContext(const Jvt::CStringW& countryCode, const Jvt::CStringW& areaCode,
                                PhoneNumberInfo& record);
};

}  // namespace OrvaPhoneNumber
