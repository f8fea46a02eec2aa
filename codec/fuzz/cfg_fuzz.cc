// Fuzzes the configuration readers: the input is loaded as a ".cfg" file (through a memory file,
// so nothing touches the disk) and, split at newlines, used as an argument vector; every
// getter and reader then runs over the dictionary.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/util/cfg_parser.h"

namespace {

using namespace ns_util;

void ReadAll(hvqCEncParseConfig& enc, hvqCDecParseConfig& dec, hvqCTrcParseConfig& trc,
             hvqCVppParseConfig& vpp) {
  // The arrays match the 2 and 3 passed to ReadEncoderConfig. Each layer holds only a pointer to
  // its rates, so the rows are attached before the call.
  float rates[2][3] = {};
  hvqEncLayerConfig layers[2] = {};
  layers[0].temporalFrameRates = rates[0];
  layers[1].temporalFrameRates = rates[1];
  hvqEncConfig e{};
  e.layers = layers;
  ReadEncoderConfig(enc, &e, 2, 3);
  hvqDecodeSettings d{};
  ReadDecoderConfig(dec, &d);
  // Volatile, so the optimiser cannot drop the getter calls as unused. Returned pointers are added
  // as integers and not dereferenced here.
  volatile uintptr_t sink = 0;
  sink = sink + reinterpret_cast<uintptr_t>(GetWorkdir(enc)) +
         reinterpret_cast<uintptr_t>(GetInputFileName(dec)) +
         reinterpret_cast<uintptr_t>(GetOutputFileName(trc)) +
         static_cast<uintptr_t>(GetSourceFormat(vpp)) +
         static_cast<uintptr_t>(GetTargetFormat(vpp, 0)) +
         static_cast<uintptr_t>(GetSourceRotateAngle(vpp, 0)) +
         static_cast<uintptr_t>(GetOverrideBitfieldPreproc(enc)) +
         static_cast<uintptr_t>(GetOverrideBitfieldEnc(enc, 1)) +
         static_cast<uintptr_t>(GetOverrideBitfieldAnalyze(enc, 0)) +
         static_cast<uintptr_t>(GetOverrideBitfieldDec(dec)) +
         static_cast<uintptr_t>(GetOverrideBitfieldPostproc(dec)) +
         static_cast<uintptr_t>(GetTranscodeMode(trc, 0)) +
         static_cast<uintptr_t>(GetTrcSubPicWidth(trc, 0)) +
         reinterpret_cast<uintptr_t>(GetTrcDecFileName(trc)) +
         static_cast<uintptr_t>(GetVppPassNum(vpp, 0)) +
         static_cast<uintptr_t>(GetCpuNum(enc, 0)) +
         static_cast<uintptr_t>(GetSourceFrameRate(enc, 0.0f));
  for (int pass = 0; pass < 3; ++pass) {
    sink = sink + static_cast<uintptr_t>(vpp.GetMethodId(pass)) +
           static_cast<uintptr_t>(GetVppTargetFormat(vpp, pass, 0)) +
           static_cast<uintptr_t>(GetVppTargetWidth(vpp, pass, 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const int fd = memfd_create("cfg", MFD_CLOEXEC);
  if (fd < 0) return 0;
  // A short write counts as a failure. Empty input skips the write and leaves an empty file to
  // load.
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  // Opening this path yields a fresh offset at 0, although the write left fd's own offset at the
  // end.
  const std::string file = "/proc/self/fd/" + std::to_string(fd);
  hvqCEncParseConfig enc;
  hvqCDecParseConfig dec;
  hvqCTrcParseConfig trc;
  hvqCVppParseConfig vpp;
  for (hvqCComParseConfig* p : std::initializer_list<hvqCComParseConfig*>{&enc, &dec, &trc, &vpp}) {
    // The path resolves only while fd is open, so all four parsers are constructed before the
    // close.
    p->SetBasic(new hvqCCfgParserBasic(file.c_str()));
  }
  close(fd);
  ReadAll(enc, dec, trc, vpp);

  // The same bytes as an argument vector (no terminating null entry).
  std::vector<std::string> args(1, "prog");
  std::string cur;
  // Each newline ends an argument, even an empty one: "a\n\nb" gives prog, a, "", b. At 64 entries
  // the loop stops with `cur` empty, so the tail push below cannot exceed the cap.
  for (size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == '\n') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  if (!cur.empty()) args.push_back(cur);
  std::vector<char*> argv;
  // These pointers refer to the strings' own buffers, so `args` must outlive `argv` and must not
  // grow from here on.
  for (auto& a : args) argv.push_back(a.data());
  const int argc = static_cast<int>(argv.size());
  for (hvqCComParseConfig* p : std::initializer_list<hvqCComParseConfig*>{&enc, &dec, &trc, &vpp}) {
    // Reuses the four objects that already took the file, so the second ReadAll sees them after
    // both sources.
    ParseCommandLine(p, argc, argv.data());
  }
  ReadAll(enc, dec, trc, vpp);
  return 0;
}
