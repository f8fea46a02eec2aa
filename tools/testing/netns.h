// Network namespaces of the tests. A test program that calls in_private_netns() runs, whole, in
// a network namespace of its own, entered before main (while the process has one thread, so
// every thread it starts later is inside it); only loopback exists at first (brought up here),
// tests add veth pairs and addresses with `ip`, fixed ports are free, and everything the
// namespace holds disappears with the process. Programs that never call it stay where they are.
#pragma once

#include <functional>
#include <string>

namespace tqn::test {

// True when the namespace was entered. Suites that need it assert it in their set-up.
bool in_private_netns();

// A second, named namespace (for the far ends of veth pairs), made by the constructor and
// deleted however the test ends. The name holds the process id: parallel tests never meet.
class peer_netns {
 public:
  explicit peer_netns(const std::string& prefix = "tqnpeer");
  ~peer_netns();
  peer_netns(const peer_netns&) = delete;
  peer_netns& operator=(const peer_netns&) = delete;

  const std::string& name() const { return name_; }
  bool ok() const { return ok_; }

 private:
  std::string name_;
  bool ok_ = false;
};

// Waits (bounded) until the link dev, in namespace ns (the process's own when empty), is
// operationally up. The kernel turns a link that was set up on a moment later (later still on a
// busy machine), and drops without an error what the link is given to send before. A test that
// starts talking across a fresh veth pair waits for both ends first.
bool wait_link_up(const std::string& dev, const std::string& ns = {}, int seconds = 30);

// Runs fn on a thread of its own inside the named namespace (one `ip netns` made: a file in
// /run/netns) and waits for it to return. What fn makes there stays there: a socket it opens
// belongs to that namespace whichever thread uses it later. False (fn not run) when the
// namespace cannot be entered.
bool run_in_netns(const std::string& name, const std::function<void()>& fn);

}  // namespace tqn::test
