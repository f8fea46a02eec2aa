/*
 * Checks verify_signature_helper against real signed, unsigned and altered programs made by the
 * trust fixtures. One test compares verify() with the osslsigncode tool and is_signed_by_orva()
 * with a fixed expectation for each file, then looks for the details in the problem log. The other
 * swaps the system identity to reach the two outcomes that are decided without opening the file.
 * The system code is remembered between calls, so it has to be forgotten whenever the identity
 * changes.
 */
#include "Common/verify_signature_helper.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Common/dwx_settings.h"
#include "Common/dwx_util.h"
#include "Common/tests/problem_log.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/trust/trust_fixtures.h"
#include "tools/testing/peer.h"

namespace {

namespace fx = plat::trust::fixtures;

using common_test::problem_log;

class SignatureCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // The fixtures are signed under the first accepted publisher, so a change to that entry
    // carries over to the test files.
    files_ = &fx::make(plat::text::wide_to_utf8(verify_signature_helper::kAcceptedPublishers[0]), &why);
    ASSERT_FALSE(files_->dir.empty()) << why;
    // The signed fixtures chain to this root; unless it is trusted, none of them would verify.
    ASSERT_TRUE(plat::trust::set_trusted_roots({files_->root_pem}, false));
    dwx_settings::instance().init(L"skylent.exe", L"/opt/room/skylent.exe", L"");
    dwx_util::forget_os_for_test();
  }
  void TearDown() override { dwx_util::forget_os_for_test(); }
  static std::wstring w(const std::string& s) { return plat::text::utf8_to_wide(s); }
  const fx::files* files_ = nullptr;
};

TEST_F(SignatureCheck, VerifyAgreesWithOsslsigncodeAndOnlyTheAcceptedPublisherPasses) {
  struct row {
    // The two expectations differ: a file may verify and still be refused, because its signer's
    // name is not an accepted one or differs only in case.
    std::string path;
    bool signed_by_orva;
  } rows[] = {
      {files_->signed_pe, true},     {files_->signed_ts_pe, true}, {files_->unsigned_pe, false},
      {files_->tampered_pe, false},  {files_->other_pe, false},    {files_->case_pe, false},
      {files_->untrusted_pe, false},
  };
  for (const auto& r : rows) {
    // The tool is the independent reference: exit code 0 means it verified the file, and verify()
    // must agree for every row.
    const int tool = tqn::test::run_program({OSSLSIGNCODE_PROGRAM, "verify", "-CAfile", files_->root_pem,
                              "-TSA-CAfile", files_->root_pem, "-in", r.path});
    EXPECT_EQ(verify_signature_helper::verify(w(r.path).c_str()), tool == 0) << r.path;
    EXPECT_EQ(verify_signature_helper::is_signed_by_orva(w(r.path).c_str()), r.signed_by_orva) << r.path;
  }
  EXPECT_FALSE(verify_signature_helper::is_signed_by_orva(nullptr));

  const std::string log = problem_log();
  EXPECT_NE(log.find("The file \"" + files_->unsigned_pe + "\" is not signed."), std::string::npos);
  EXPECT_NE(log.find("The file \"" + files_->signed_pe + "\" is signed and the signature was verified."),
            std::string::npos);
  EXPECT_NE(log.find("Error is: 0x80096010."), std::string::npos);  // tampered
  EXPECT_NE(log.find("Error is: 0x800b0109."), std::string::npos);  // untrusted root
  EXPECT_NE(log.find("Subject Name: Other Devices Ltd."), std::string::npos);
  EXPECT_NE(log.find("Subject Name: ORVA Technology Co., Ltd."), std::string::npos);
  EXPECT_NE(log.find("Program Name : Skylent Host"), std::string::npos);
  EXPECT_NE(log.find("MoreInfo Link : https://example.invalid/host"), std::string::npos);
  EXPECT_NE(log.find("TimeStamp Certificate:"), std::string::npos);
  EXPECT_NE(log.find("Subject Name: Signature Test TSA"), std::string::npos);
  EXPECT_NE(log.find("Date of TimeStamp : "), std::string::npos);
  EXPECT_NE(log.find("Issuer Name: Signature Test Root"), std::string::npos);
}

TEST_F(SignatureCheck, UnknownSystemFailsClosedOldSystemPassesWithoutACheck) {
  plat::os::identity_t unknown;
  unknown.platform_id = 1;  // not an NT system: no version code
  {
    plat::os::scoped_identity id(unknown);
    EXPECT_EQ(dwx_util::get_os(), 0);
    EXPECT_FALSE(verify_signature_helper::is_signed_by_orva(w(files_->signed_pe).c_str()));
  }
  // Without this the code 0 found above would still be in force and the XP identity below would go
  // unseen.
  dwx_util::forget_os_for_test();
  plat::os::identity_t xp;
  // Version 5.1 becomes the code 51, the highest one that passes without a check.
  xp.version = xp.reported = plat::os::version_t{5, 1, 2600};
  {
    plat::os::scoped_identity id(xp);
    EXPECT_EQ(dwx_util::get_os(), 51);
    const size_t before = problem_log().size();
    // The unsigned file is used because it would fail a real check, so true here proves that none
    // was made.
    EXPECT_TRUE(verify_signature_helper::is_signed_by_orva(w(files_->unsigned_pe).c_str()));
    EXPECT_EQ(problem_log().size(), before);  // no check, nothing logged
  }
}

}  // namespace
