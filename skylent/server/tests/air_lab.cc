#include "skylent/server/tests/air_lab.h"

#include <unistd.h>

#include <cstdlib>

#include "tools/testing/files.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace skylent_test {

namespace {
// Every peer of the lab is started through setpriv with a parent-death signal: a test process
// that a sanitizer ends at once (no destructors) leaves no daemon behind.
std::vector<std::string> dying_with_us(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), {"--pdeathsig", "KILL", program});
  return args;
}
}  // namespace

air_lab::air_lab() : id_(std::to_string(::getpid())), peer_ns_("airlab" + id_) {
  // The bus socket and the daemons' files live in the test's private runtime folder.
  dir_ = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/lab";
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir_ + "/system_bus_socket").c_str(), 1);
  ::setenv("AVAHI_COMPAT_NOWARN", "1", 1);
  ok_ = tqn::test::sh(std::string("sh ") + AIR_LAB_SCRIPT + " up " + id_ + " " + dir_) == 0;
}

air_lab::~air_lab() {
  peers_.clear();
  avahi_.reset();
  bus_.reset();
  tqn::test::sh(std::string("sh ") + AIR_LAB_SCRIPT + " down " + id_);
}

bool air_lab::start_bus() {
  bus_ = std::make_unique<tqn::test::peer_t>(
      SETPRIV_PATH,
      dying_with_us(DBUS_DAEMON_PATH, {"--config-file=" + dir_ + "/bus.conf", "--nofork",
                                       "--print-address"}),
      dir_ + "/bus.out", dir_ + "/bus.err");
  return bus_->started() && tqn::test::wait_until([&] {
           return tqn::test::read_file(dir_ + "/bus.out").find("unix:path=") != std::string::npos;
         });
}

bool air_lab::start_avahi() {
  const std::string err = dir_ + "/avahi.err";
  tqn::test::write_file(err, "");
  avahi_ = std::make_unique<tqn::test::peer_t>(
      SETPRIV_PATH,
      dying_with_us(UNSHARE_PATH, {"--mount", "--propagation", "private", "/bin/sh", "-c",
                               "mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon"
                               " && exec " AVAHI_DAEMON_PATH
                               " --no-chroot --no-drop-root --no-rlimits -f " + dir_ + "/avahi.conf"}),
      dir_ + "/avahi.out", err);
  return avahi_->started() && tqn::test::wait_until([&] {
           return tqn::test::read_file(err).find("Server startup complete") != std::string::npos;
         });
}

void air_lab::kill_avahi() {
  if (avahi_) avahi_->signal(9);
  if (avahi_) avahi_->wait_exit();
}

tqn::test::peer_t* air_lab::zeroconf(const std::vector<std::string>& args, const std::string& out_file) {
  std::vector<std::string> argv = {"netns", "exec", peer_ns_, "/usr/bin/python3", ZC_PEER};
  argv.insert(argv.end(), args.begin(), args.end());
  peers_.push_back(std::make_unique<tqn::test::peer_t>(SETPRIV_PATH, dying_with_us(IP_PATH, argv),
                                                       out_file, out_file + ".err"));
  return peers_.back().get();
}

tqn::test::peer_process* air_lab::python_peer(const std::string& script, const std::vector<std::string>& args,
                                              const std::string& out_file) {
  std::vector<std::string> argv = {"/usr/bin/python3", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return program_peer(argv, out_file);
}

tqn::test::peer_process* air_lab::program_peer(const std::vector<std::string>& program, const std::string& out_file) {
  std::vector<std::string> argv = {"netns", "exec", peer_ns_};
  argv.insert(argv.end(), program.begin(), program.end());
  argv = dying_with_us(IP_PATH, argv);
  argv.insert(argv.begin(), SETPRIV_PATH);
  auto p = std::make_unique<tqn::test::peer_process>(argv, out_file);
  tqn::test::peer_process* out = p.get();
  peers_.push_back(std::move(p));
  return out;
}

bool air_lab::add_peer_address(const std::string& address) {
  return tqn::test::sh(std::string(IP_PATH) + " -n " + peer_ns_ + " addr add " + address + "/24 dev alp" + id_) == 0;
}

}  // namespace skylent_test
