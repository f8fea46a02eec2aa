/*
 * Builds a set of keys, certificates, signed images and signed packages on the first call in a
 * process by running the openssl and osslsigncode programs and two generators. Commands run in
 * order through one helper that stops at the first failure, so the reason given names the first
 * cause. Later steps read files that earlier ones wrote: roots come before leaves, and leaves
 * before signing. The result is held in statics and its paths are filled in last, so a caller gets
 * either the full set or empty paths.
 */
#include "platform/trust/trust_fixtures.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace plat::trust::fixtures {
namespace {

// Upper-cases up to the first space: "Acme Tools Ltd." becomes "ACME Tools Ltd.". A first word
// already in capitals comes back unchanged, and the case fixture then carries the publisher's
// exact name. toupper needs the unsigned char cast, as a negative char is undefined for it.
std::string upper_first_word(std::string s) {
  for (char& c : s) {
    if (c == ' ') break;
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return s;
}

}  // namespace

// The publisher of the first call is the one in the certificates; later calls get the same files
// whatever name they pass. A first call that succeeds leaves *why alone, a later one sets it to
// the stored reason, empty after a success.
const files& make(const std::string& publisher, std::string* why) {
  static files f;
  static bool done = false;
  static std::string failure;
  if (done) {
    if (why) *why = failure;
    return f;
  }
  // Set before any work, so a failed build is not tried again and later calls report the same
  // reason.
  done = true;
  std::string dir = tqn::test::tmp_path("sigfix-XXXXXX");
  // mkdtemp writes the final name over the X's in place, so dir is the real folder from here on
  // and p() can build on it.
  if (!::mkdtemp(dir.data())) {
    failure = "mkdtemp";
    if (why) *why = failure;
    return f;
  }
  const std::string o = OPENSSL_PROGRAM, s = OSSLSIGNCODE_PROGRAM;
  auto p = [&](const std::string& n) { return dir + "/" + n; };
  // Does nothing once failure is set, so the calls below need no checks of their own.
  auto step = [&](const std::vector<std::string>& argv) {
    if (!failure.empty()) return;
    if (tqn::test::run_program(argv) != 0) failure = "failed: " + argv[0] + " " + (argv.size() > 1 ? argv[1] : "");
  };
  tqn::test::write_file(p("ca.ext"), "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
  // The codeSigning usage is what verify_image looks for in a signer's certificate that has an
  // extended key usage.
  tqn::test::write_file(p("leaf.ext"),
             "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n");
  // Time stamping must be the sole extended usage and marked critical, or RFC 3161 clients refuse
  // the certificate.
  tqn::test::write_file(p("tsa.ext"),
             "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
             "extendedKeyUsage=critical,timeStamping\n");
  auto root = [&](const std::string& name, const std::string& cn) {
    step({o, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", p(name + ".key"), "-out",
          p(name + ".pem"), "-days", "30", "-subj", "/CN=" + cn, "-addext",
          "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  };
  // Makes a key and a request, then has the CA sign it. The CA's .pem and .key are read here, so
  // root() must have run for that name.
  auto leaf = [&](const std::string& name, const std::string& subj, const std::string& ca,
                  const std::string& ext) {
    step({o, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", p(name + ".key"), "-out",
          p(name + ".csr"), "-subj", subj});
    step({o, "x509", "-req", "-in", p(name + ".csr"), "-CA", p(ca + ".pem"), "-CAkey",
          p(ca + ".key"), "-CAcreateserial", "-out", p(name + ".pem"), "-days", "10",
          "-extfile", p(ext)});
  };
  root("root", "Signature Test Root");
  root("rogue", "Rogue Root");
  leaf("pub", "/O=Signature Tests/CN=" + publisher, "root", "leaf.ext");
  leaf("other", "/O=Signature Tests/CN=Other Devices Ltd.", "root", "leaf.ext");
  leaf("case", "/O=Signature Tests/CN=" + upper_first_word(publisher), "root", "leaf.ext");
  // Has the same subject as "pub" and differs in its issuer, so a check by name alone cannot tell
  // the two apart.
  leaf("untrusted", "/O=Signature Tests/CN=" + publisher, "rogue", "leaf.ext");
  leaf("tsa", "/CN=Signature Test TSA", "root", "tsa.ext");
  if (failure.empty()) {
    std::ofstream chain(p("tsa-chain.pem"));
    chain << std::ifstream(p("tsa.pem")).rdbuf() << std::ifstream(p("root.pem")).rdbuf();
  }
  const std::string py = TQN_PYTHON, gen = MAKE_MIN_PE;
  step({py, gen, p("unsigned.exe")});
  step({py, gen, p("unsigned64.exe"), "--pe32plus", "--payload", "time-stamped image"});
  auto sign = [&](const std::string& cert, const std::string& in, const std::string& out,
                  std::vector<std::string> extra) {
    std::vector<std::string> a = {s, "sign", "-certs", p(cert + ".pem"), "-key", p(cert + ".key"),
                                  "-h", "sha256"};
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), {"-in", p(in), "-out", p(out)});
    step(a);
  };
  sign("pub", "unsigned.exe", "signed.exe", {"-n", "Skylent Host", "-i", "https://example.invalid/host"});
  // The time stamp is made locally with the test TSA's key, so no network service is needed.
  sign("pub", "unsigned64.exe", "signed-ts.exe",
       {"-TSA-certs", p("tsa-chain.pem"), "-TSA-key", p("tsa.key")});
  sign("other", "unsigned.exe", "other.exe", {});
  sign("case", "unsigned.exe", "case.exe", {});
  sign("untrusted", "unsigned.exe", "untrusted.exe", {});
  step({MAKE_MIN_MSI, p("unsigned.msi")});
  sign("pub", "unsigned.msi", "signed.msi", {"-n", "Skylent Plug-in", "-i", "https://example.invalid/plugin"});
  sign("other", "unsigned.msi", "other.msi", {});
  sign("untrusted", "unsigned.msi", "untrusted.msi", {});
  if (failure.empty()) {
    // One byte of a stream's content: the marker the generator wrote.
    std::ifstream in(p("signed.msi"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("TAMPER-ME");
    if (at == std::string::npos) {
      failure = "msi marker";
    } else {
      // Swaps one byte for another, giving "XAMPER-ME"; the length stays the same, so the
      // package's structure still reads and only its content differs from what was signed.
      bytes[at] = 'X';
      tqn::test::write_file(p("tampered.msi"), bytes);
    }
  }
  if (failure.empty()) {
    std::error_code ec;
    std::filesystem::copy_file(p("signed.exe"), p("tampered.exe"), ec);
    std::fstream t(p("tampered.exe"), std::ios::in | std::ios::out | std::ios::binary);
    t.seekp(0x208);
    t.put('X');
    // One check covers the copy, the open, the seek and the write, because a stream that failed
    // earlier stays failed.
    if (ec || !t) failure = "tamper";
  }
  if (!failure.empty()) {
    if (why) *why = failure;
    return f;
  }
  f.dir = dir;
  f.root_pem = p("root.pem");
  f.unsigned_pe = p("unsigned.exe");
  f.signed_pe = p("signed.exe");
  f.signed_ts_pe = p("signed-ts.exe");
  f.tampered_pe = p("tampered.exe");
  f.other_pe = p("other.exe");
  f.case_pe = p("case.exe");
  f.untrusted_pe = p("untrusted.exe");
  f.unsigned_msi = p("unsigned.msi");
  f.signed_msi = p("signed.msi");
  f.tampered_msi = p("tampered.msi");
  f.other_msi = p("other.msi");
  f.untrusted_msi = p("untrusted.msi");
  return f;
}

}  // namespace plat::trust::fixtures
