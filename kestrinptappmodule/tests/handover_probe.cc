// Stands in for the room program in the hand-over tests: writes the command line it got (as
// /proc/self/cmdline holds it, the words separated by blanks) and the "url" and "qak" the host
// library's command line merged from --secrets-fd into the file named by $HANDOVER_PROBE_OUT
// (whole, under its final name only when complete), then exits.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "outside/jvt/services.h"

int main(int argc, char** argv) {
  Jvt::CommandLine::Init(argc, argv);
  const Jvt::CommandLine* cl = Jvt::CommandLine::ForCurrentProcess();
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string words((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (char& c : words) {
    if (c == '\0') c = ' ';
  }
  const char* out = std::getenv("HANDOVER_PROBE_OUT");
  if (out == nullptr || cl == nullptr) return 2;
  const std::string part = std::string(out) + ".part";
  {
    std::ofstream f(part, std::ios::binary | std::ios::trunc);
    f << "cmdline " << words << "\n"
      << "url " << cl->GetSwitchValueASCII("url") << "\n"
      << "qak " << cl->GetSwitchValueASCII("qak") << "\n";
    if (!f) return 3;
  }
  return std::rename(part.c_str(), out) == 0 ? 0 : 4;
}
