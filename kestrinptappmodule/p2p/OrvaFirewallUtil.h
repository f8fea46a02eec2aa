// What the P2P probing asks of the firewall helper it shares with the installer: whether an
// enabled allow rule exists for a program, and the elevated start of the installer that adds
// the exception. The module asks the installer's own helper (OrvaInstallerFirewallUtil, the
// installer's source compiled in).
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class IOrvaFirewallUtil {
 public:
  virtual ~IOrvaFirewallUtil() = default;
  // False when the firewall's objects could not be made.
  virtual bool IsUsable() = 0;
  // 1 an enabled allow rule names exactly this program, 0 none, -1 the rules could not be read.
  virtual int IsAppRuleEnabled(const Jvt::CStringW& applicationPath) = 0;
  // Starts the installer elevated and hidden with "/addfwexception --bin_home=<folder>": 1 when
  // started, else 0 with *lastError.
  virtual int LaunchAddFirewallExceptionInstaller(const Jvt::CStringW& binHome,
                                                  const Jvt::CStringW& installerPath,
                                                  uint32_t* lastError) = 0;
};

// The installer's firewall helper behind the gate. Each question makes the helper on the
// calling thread and ends it there, as the installer does, so its COM apartment never outlives
// the call or crosses threads.
class OrvaInstallerFirewallUtil final : public IOrvaFirewallUtil {
 public:
  bool IsUsable() override;
  // The installer's helper cannot tell a rule table it failed to read from an empty one: an
  // unreadable table answers 0, a helper that could not be made -1.
  int IsAppRuleEnabled(const Jvt::CStringW& applicationPath) override;
  int LaunchAddFirewallExceptionInstaller(const Jvt::CStringW& binHome,
                                          const Jvt::CStringW& installerPath,
                                          uint32_t* lastError) override;
};
