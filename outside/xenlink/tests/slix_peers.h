// A test's slixmpp peers (tools/xenlink/slix_peer.py) towards the test server: each started in a
// mode of its own, signed on as an account; stopped and reaped when the set is cleared or goes,
// however the test ends. Header only: the programs that use it link the rig, which carries the
// peer's and Python's paths.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "outside/xenlink/tests/prosody_rig.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace xenlink_test {

class slix_peers {
 public:
  // Starts the peer in `mode` signed on as `jid` (bare, or full where the mode takes the peer's
  // own resource) with `token`, then the mode's further arguments.
  tqn::test::peer_t& start(const prosody_rig& server, const std::string& mode, const std::string& jid,
                           const std::string& token, const std::vector<std::string>& rest) {
    std::vector<std::string> args = {XENLINK_SLIX_PEER, mode,     jid, token, "127.0.0.1", std::to_string(kTlsPort),
                                     server.ca_file};
    args.insert(args.end(), rest.begin(), rest.end());
    const std::string file = tqn::test::tmp_path("slix-" + jid.substr(0, jid.find('@')) + "-" +
                                                 std::to_string(files_.size()));
    peers_.push_back(std::make_unique<tqn::test::peer_t>(XENLINK_PYTHON, args, file + ".txt", file + ".err"));
    files_.push_back(file);
    return *peers_.back();
  }

  // Every peer's output and errors (for failure messages).
  std::string describe() const {
    std::string out;
    for (const std::string& f : files_)
      out += "== " + f + "\n" + tqn::test::read_file(f + ".txt") + tqn::test::read_file(f + ".err");
    return out;
  }

  // Stops and reaps every peer (their output stays for describe()).
  void clear() { peers_.clear(); }

 private:
  std::vector<std::unique_ptr<tqn::test::peer_t>> peers_;
  std::vector<std::string> files_;
};

}  // namespace xenlink_test
