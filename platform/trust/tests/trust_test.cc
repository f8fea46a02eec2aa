/*
 * Checks verification results, signature details, the PE parser and installer packages against one
 * shared set of fixtures. The suite setup makes the set and installs its root as trusted; the
 * tests rely on that state, so one that changes the roots must put them back before it ends.
 * osslsigncode is the independent reference: it judges the same files, and it signs one more
 * package for the last test.
 */
#include "platform/trust/trust.h"

#include <gtest/gtest.h>

#include "platform/trust/pe_image.h"
#include "platform/trust/trust_fixtures.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace {

namespace fx = plat::trust::fixtures;
constexpr const char* kPublisher = "Signature Tests Publisher Ltd.";

class TrustTest : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test. An empty dir is taken as a failure of make, with the
  // reason in why; files_ only points at the set that make returns by reference.
  static void SetUpTestSuite() {
    std::string why;
    files_ = &fx::make(kPublisher, &why);
    ASSERT_FALSE(files_->dir.empty()) << why;
    ASSERT_TRUE(plat::trust::set_trusted_roots({files_->root_pem}, false));
  }
  static const fx::files* files_;
};
const fx::files* TrustTest::files_ = nullptr;

TEST_F(TrustTest, VerifyAgreesWithOsslsigncodeOnEveryFixture) {
  for (const auto& f : files_->all()) {
    const int tool = tqn::test::run_program({OSSLSIGNCODE_PROGRAM, "verify", "-CAfile", files_->root_pem,
                              "-TSA-CAfile", files_->root_pem, "-in", f});
    const auto ours = plat::trust::verify_file(f);
    // Only acceptance is compared here; the exact codes are left to the next test.
    EXPECT_EQ(tool == 0, ours.result == plat::trust::result_ok)
        << f << ": osslsigncode " << tool << ", ours 0x" << std::hex << ours.result;
  }
}

TEST_F(TrustTest, ResultCodesNameTheFailure) {
  using namespace plat::trust;
  // The two codes differ when a file cannot be judged at all: result is trust_e_nosignature, and
  // last_error tells an unknown format from a file that cannot be read. For the other failures
  // both are the same, and success expects a last_error of 0.
  struct row {
    std::string path;
    uint32_t result, last_error;
  } rows[] = {
      {files_->signed_pe, result_ok, 0},
      {files_->signed_ts_pe, result_ok, 0},
      {files_->other_pe, result_ok, 0},
      {files_->case_pe, result_ok, 0},
      {files_->unsigned_pe, trust_e_nosignature, trust_e_nosignature},
      {files_->tampered_pe, trust_e_bad_digest, trust_e_bad_digest},
      {files_->untrusted_pe, cert_e_untrustedroot, cert_e_untrustedroot},
      {files_->root_pem, trust_e_nosignature, trust_e_subject_form_unknown},
      {files_->dir + "/missing.exe", trust_e_nosignature, crypt_e_file_error},
      {files_->dir, trust_e_nosignature, crypt_e_file_error},  // opens, but cannot be read
      {files_->signed_msi, result_ok, 0},
      {files_->other_msi, result_ok, 0},
      {files_->unsigned_msi, trust_e_nosignature, trust_e_nosignature},
      {files_->tampered_msi, trust_e_bad_digest, trust_e_bad_digest},
      {files_->untrusted_msi, cert_e_untrustedroot, cert_e_untrustedroot},
      {files_->dir + "/truncated.msi", trust_e_nosignature, trust_e_subject_form_unknown},
  };
  // A compound file's signature bytes followed by nothing libgsf can read.
  {
    std::string head("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // At 1024 bytes the file passes the 512-byte minimum, and its magic matches, so
    // is_compound_file accepts it and the refusal has to come from libgsf. It must be written
    // before the loop below reaches its row.
    head.resize(1024, '\x7f');
    ASSERT_TRUE(tqn::test::write_file(files_->dir + "/truncated.msi", head));
  }
  for (const auto& r : rows) {
    const auto v = verify_file(r.path);
    EXPECT_EQ(v.result, r.result) << r.path;
    EXPECT_EQ(v.last_error, r.last_error) << r.path;
  }
}

TEST_F(TrustTest, WithoutTheRootNothingIsTrusted) {
  ASSERT_TRUE(plat::trust::set_trusted_roots({}, false));
  EXPECT_EQ(plat::trust::verify_file(files_->signed_pe).result, plat::trust::cert_e_untrustedroot);
  ASSERT_TRUE(plat::trust::set_trusted_roots({files_->root_pem}, false));
  // A root file that cannot be loaded must fail the call and leave the roots already set in force,
  // which the next line shows. The call before this one also restores the root for the other
  // tests.
  EXPECT_FALSE(plat::trust::set_trusted_roots({files_->dir + "/none.pem"}, false));
  EXPECT_EQ(plat::trust::verify_file(files_->signed_pe).result, plat::trust::result_ok);
}

TEST_F(TrustTest, SignatureDetails) {
  plat::trust::signature_details d;
  ASSERT_EQ(plat::trust::read_signature(files_->signed_pe, &d), plat::trust::read_status::ok);
  EXPECT_EQ(d.signer.subject_name, kPublisher);
  EXPECT_EQ(d.signer.issuer_name, "Signature Test Root");
  EXPECT_FALSE(d.signer.serial.empty());
  EXPECT_TRUE(d.has_publisher_info);
  EXPECT_EQ(d.program_name.value_or(""), "Skylent Host");
  EXPECT_EQ(d.more_info_link.value_or(""), "https://example.invalid/host");
  EXPECT_FALSE(d.has_timestamp);

  // The same d is filled again, so the fields checked from here on must have been replaced by this
  // read: has_timestamp goes from false to true.
  ASSERT_EQ(plat::trust::read_signature(files_->signed_ts_pe, &d), plat::trust::read_status::ok);
  EXPECT_TRUE(d.has_timestamp);
  EXPECT_TRUE(d.timestamp_signer_found);
  EXPECT_EQ(d.timestamp_signer.subject_name, "Signature Test TSA");
  ASSERT_TRUE(d.timestamp_unix_us.has_value());
  // The time is in microseconds; a value left in seconds would be a million times too small to
  // pass.
  EXPECT_GT(*d.timestamp_unix_us, 1600000000LL * 1000000);

  ASSERT_EQ(plat::trust::read_signature(files_->other_pe, &d), plat::trust::read_status::ok);
  EXPECT_EQ(d.signer.subject_name, "Other Devices Ltd.");
  EXPECT_EQ(plat::trust::read_signature(files_->unsigned_pe, &d), plat::trust::read_status::no_signature);
  EXPECT_EQ(plat::trust::read_signature(files_->root_pem, &d), plat::trust::read_status::not_pe);
  EXPECT_EQ(plat::trust::read_signature(files_->dir, &d), plat::trust::read_status::file_error);
}

TEST_F(TrustTest, PeParserIsBounded) {
  const auto signed_bytes = tqn::test::read_bytes(files_->signed_pe);
  plat::trust::pe_layout pe;
  std::string why;
  ASSERT_TRUE(plat::trust::parse_pe(signed_bytes.data(), signed_bytes.size(), &pe, &why)) << why;
  EXPECT_GT(pe.cert_table_size, 0u);
  EXPECT_EQ(pe.cert_table_offset + pe.cert_table_size, signed_bytes.size());
  // Every truncation of a signed image is refused or read as unsigned, never read past.
  for (size_t n = 0; n < signed_bytes.size(); n += 37) {
    // Each cut is a vector of its own, so a read past n does not find the rest of the image there.
    // The first cut is empty, and the odd step of 37 moves the cuts through all alignments.
    std::vector<uint8_t> cut(signed_bytes.begin(), signed_bytes.begin() + n);
    plat::trust::parse_pe(cut.data(), cut.size(), &pe, &why);
    EXPECT_NE(plat::trust::verify_image(cut.data(), cut.size()).result, plat::trust::result_ok);
  }
  // Data after the certificate table is refused.
  auto longer = signed_bytes;
  // One byte is enough, because parse_pe wants the table's offset plus its size to equal the file
  // size exactly.
  longer.push_back(0);
  EXPECT_FALSE(plat::trust::parse_pe(longer.data(), longer.size(), &pe, &why));
}

}  // namespace

// Packages: the digest over the streams by their UTF-16 names and the storages' class
// identifiers agrees with osslsigncode for every stream changed; the extended signature stream
// (a digest over metadata too) is not supported and refused.
TEST_F(TrustTest, InstallerPackages) {
  plat::trust::signature_details d;
  ASSERT_EQ(plat::trust::read_signature(files_->signed_msi, &d), plat::trust::read_status::ok);
  EXPECT_EQ(d.program_name.value_or(""), "Skylent Plug-in");
  EXPECT_EQ(d.signer.subject_name, kPublisher);
  EXPECT_EQ(plat::trust::read_signature(files_->unsigned_msi, &d), plat::trust::read_status::no_signature);

  const std::string dse = files_->dir + "/dse.msi";
  ASSERT_EQ(tqn::test::run_program({OSSLSIGNCODE_PROGRAM, "sign", "-certs", files_->dir + "/pub.pem",
                                    "-key", files_->dir + "/pub.key", "-h", "sha256", "-add-msi-dse",
                                    "-in", files_->unsigned_msi, "-out", dse}), 0);
  // msi_signature does not look for the extended stream; msi_digest_input is what answers
  // unsupported. The package is therefore expected to fail as a bad digest, not as one without a
  // signature.
  EXPECT_EQ(plat::trust::verify_file(dse).result, plat::trust::trust_e_bad_digest);
}
