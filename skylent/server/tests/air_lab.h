// The receiver's DNS-SD lab for one test process: the peer namespace and veth of
// tools/airplay/lab.sh, a private system bus and avahi-daemon in this (the receiver's)
// namespace, and python3-zeroconf peers on the peer side. Everything is stopped, reaped and
// removed however the test ends.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/testing/peer.h"

namespace skylent_test {

class air_lab {
 public:
  // Sets the lab up and names its bus in DBUS_SYSTEM_BUS_ADDRESS (before the test starts
  // threads of its own).
  air_lab();
  ~air_lab();
  air_lab(const air_lab&) = delete;
  air_lab& operator=(const air_lab&) = delete;

  bool ok() const { return ok_; }
  const std::string& peer_ns() const { return peer_ns_; }
  const std::string& dir() const { return dir_; }

  // dbus-daemon on the private bus; true once its socket exists.
  bool start_bus();
  // avahi-daemon (own mount namespace, tmpfs on its run folder); true once it is up.
  bool start_avahi();
  void kill_avahi();
  // A zeroconf peer in the peer namespace (tools/airplay/zc_peer.py with args); its output
  // lines go to out_file.
  tqn::test::peer_t* zeroconf(const std::vector<std::string>& args, const std::string& out_file);
  // A python3 program (script with args) in the peer namespace, its standard input a pipe the
  // test writes and closes, its output in out_file.
  tqn::test::peer_process* python_peer(const std::string& script, const std::vector<std::string>& args,
                                       const std::string& out_file);
  // Any program (with args) in the peer namespace, as python_peer runs its scripts.
  tqn::test::peer_process* program_peer(const std::vector<std::string>& argv, const std::string& out_file);
  // Adds an address of the 10.77.0.0/24 lab net to the peer side (a further sender host).
  bool add_peer_address(const std::string& address);

 private:
  bool ok_ = false;
  std::string id_;
  std::string peer_ns_;
  std::string dir_;
  std::unique_ptr<tqn::test::peer_t> bus_;
  std::unique_ptr<tqn::test::peer_t> avahi_;
  std::vector<std::unique_ptr<tqn::test::peer_t>> peers_;
};

}  // namespace skylent_test
