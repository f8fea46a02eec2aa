// The room-application monitor between real processes: the probe runs the monitor job and
// plays the room application; the fake installer holds restarts back. Every process reports to
// the test's control socket; every one is stopped and reaped by its guard.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace {

// The control socket: one connection per probe, its lines kept in order.
class ControlServer {
 public:
  struct Conn {
    int fd = -1;
    std::string pending;
    std::vector<std::string> lines;
    bool claimed = false;
    size_t Count(const std::string& prefix) const {
      size_t n = 0;
      for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
      return n;
    }
    bool Send(const std::string& line) const {
      const std::string text = line + "\n";
      return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
  };

  ControlServer() : path_(tqn::test::tmp_path("monitor-ctl.sock")) {
    ::unlink(path_.c_str());
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ok_ = listen_ >= 0 && ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::listen(listen_, 16) == 0;
  }
  ~ControlServer() {
    for (auto& c : conns_) ::close(c->fd);
    if (listen_ >= 0) ::close(listen_);
    ::unlink(path_.c_str());
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

  // Takes new connections and reads what arrived.
  void Poll() {
    for (int fd; (fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
      auto c = std::make_unique<Conn>();
      c->fd = fd;
      conns_.push_back(std::move(c));
    }
    for (auto& c : conns_) {
      char buf[512];
      for (ssize_t n; (n = ::recv(c->fd, buf, sizeof buf, 0)) > 0;) c->pending.append(buf, n);
      for (size_t nl; (nl = c->pending.find('\n')) != std::string::npos;) {
        c->lines.push_back(c->pending.substr(0, nl));
        c->pending.erase(0, nl + 1);
      }
    }
  }
  // The next connection (not claimed before) whose first line starts with prefix.
  Conn* WaitConn(const std::string& prefix) {
    Conn* found = nullptr;
    tqn::test::wait_until([&] {
      Poll();
      for (auto& c : conns_) {
        if (!c->claimed && !c->lines.empty() && c->lines.front().rfind(prefix, 0) == 0) {
          found = c.get();
          return true;
        }
      }
      return false;
    });
    if (found != nullptr) found->claimed = true;
    return found;
  }
  bool WaitCount(Conn* c, const std::string& prefix, size_t n) {
    return tqn::test::wait_until([&] {
      Poll();
      return c->Count(prefix) >= n;
    });
  }
  size_t ConnsStartingWith(const std::string& prefix) {
    Poll();
    size_t n = 0;
    for (auto& c : conns_) n += !c->lines.empty() && c->lines.front().rfind(prefix, 0) == 0;
    return n;
  }
  static std::string Dump(const Conn* c) {
    std::string all;
    if (c != nullptr) {
      for (const std::string& l : c->lines) all += l + "\n";
    }
    return all;
  }

 private:
  std::string path_;
  int listen_ = -1;
  bool ok_ = false;
  std::vector<std::unique_ptr<Conn>> conns_;
};

// The pid of a "room <pid> <args>" line.
pid_t PidOf(const ControlServer::Conn* c) {
  std::istringstream in(c->lines.front());
  std::string word;
  pid_t pid = -1;
  in >> word >> pid;
  return pid;
}

class RoomMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ok()); }

  // A room application started by the test, watched by the monitor once it had two notices.
  ControlServer::Conn* StartRoom(std::unique_ptr<tqn::test::peer_t>* guard) {
    *guard = std::make_unique<tqn::test::peer_t>(ROOM_PROBE, std::vector<std::string>{});
    return server_.WaitConn("room ");
  }

  ControlServer server_;
  tqn::test::env_pin control_{"ROOM_PROBE_CONTROL", server_.path().c_str()};
};

TEST_F(RoomMonitorTest, KilledRoomApplicationIsStartedAgainAndANormalExitEndsTheMonitor) {
  std::unique_ptr<tqn::test::peer_t> room1;
  ControlServer::Conn* r1 = StartRoom(&room1);
  ASSERT_NE(r1, nullptr);
  tqn::test::peer_t monitor(ROOM_PROBE, {"--monitor"});
  ControlServer::Conn* m = server_.WaitConn("monitor ");
  ASSERT_NE(m, nullptr);
  // Two notices: the monitor has found the room application and holds its mutex's handle.
  ASSERT_TRUE(server_.WaitCount(r1, "notice", 2)) << ControlServer::Dump(r1);

  ASSERT_TRUE(room1->signal(SIGKILL));
  // Reaped at once: a zombie would still count as the mutex's living owner.
  ASSERT_TRUE(room1->wait_exit());
  ControlServer::Conn* r2 = server_.WaitConn("room ");
  ASSERT_NE(r2, nullptr) << ControlServer::Dump(m);
  tqn::test::child_guard restarted(PidOf(r2));
  // Started as the running executable, named "Larkel.exe" and nothing else.
  EXPECT_EQ(r2->lines.front(), "room " + std::to_string(PidOf(r2)) + " Larkel.exe");
  EXPECT_NE(PidOf(r2), room1->pid());
  ASSERT_TRUE(server_.WaitCount(r2, "notice", 2)) << ControlServer::Dump(m);

  // A normal exit releases the mutex: nothing is restarted and the monitor ends.
  ASSERT_TRUE(r2->Send("exit"));
  ASSERT_TRUE(monitor.wait_exit());
  EXPECT_TRUE(WIFEXITED(monitor.exit_status()) && WEXITSTATUS(monitor.exit_status()) == 0);
  EXPECT_TRUE(server_.WaitCount(m, "monitor-end 1", 1)) << ControlServer::Dump(m);
  EXPECT_TRUE(restarted.wait_exit());
  EXPECT_EQ(server_.ConnsStartingWith("room "), 2u);
}

TEST_F(RoomMonitorTest, WhileTheInstallerRunsAKilledRoomApplicationIsNotRestarted) {
  tqn::test::peer_process installer({FAKE_INSTALLER}, tqn::test::tmp_path("installer.out"));
  ASSERT_TRUE(installer.wait_output("holding"));
  std::unique_ptr<tqn::test::peer_t> room1;
  ControlServer::Conn* r1 = StartRoom(&room1);
  ASSERT_NE(r1, nullptr);
  tqn::test::peer_t monitor(ROOM_PROBE, {"--monitor"});
  ControlServer::Conn* m = server_.WaitConn("monitor ");
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(server_.WaitCount(r1, "notice", 2)) << ControlServer::Dump(r1);

  ASSERT_TRUE(room1->signal(SIGKILL));
  // Reaped at once: a zombie would still count as the mutex's living owner.
  ASSERT_TRUE(room1->wait_exit());
  ASSERT_TRUE(server_.WaitCount(m, "log", 1)) << ControlServer::Dump(m);
  ASSERT_TRUE(tqn::test::wait_until([&] {
    server_.Poll();
    for (const std::string& l : m->lines) {
      if (l.find("the installer runs; no restart") != std::string::npos) return true;
    }
    return false;
  })) << ControlServer::Dump(m);

  // The monitor keeps watching: a room application started now gets its notices.
  std::unique_ptr<tqn::test::peer_t> room2;
  ControlServer::Conn* r2 = StartRoom(&room2);
  ASSERT_NE(r2, nullptr);
  ASSERT_TRUE(server_.WaitCount(r2, "notice", 2)) << ControlServer::Dump(m);
  EXPECT_TRUE(monitor.running());
  EXPECT_EQ(server_.ConnsStartingWith("room "), 2u);

  // The stop message with parameter 1 ends the watch thread, and the monitor with it.
  ASSERT_TRUE(r2->Send("stop-monitor"));
  ASSERT_TRUE(server_.WaitCount(r2, "stop-sent", 1)) << ControlServer::Dump(r2);
  ASSERT_TRUE(monitor.wait_exit());
  EXPECT_TRUE(server_.WaitCount(m, "monitor-end 1", 1)) << ControlServer::Dump(m);
  installer.write_stdin("end\n");
  EXPECT_TRUE(installer.wait_exit());
  EXPECT_EQ(server_.ConnsStartingWith("room "), 2u);
}

TEST_F(RoomMonitorTest, SecondMonitorEndsAtOnce) {
  std::unique_ptr<tqn::test::peer_t> room1;
  ControlServer::Conn* r1 = StartRoom(&room1);
  ASSERT_NE(r1, nullptr);
  tqn::test::peer_t first(ROOM_PROBE, {"--monitor"});
  ASSERT_NE(server_.WaitConn("monitor "), nullptr);
  ASSERT_TRUE(server_.WaitCount(r1, "notice", 2));

  tqn::test::peer_t second(ROOM_PROBE, {"--monitor"});
  ControlServer::Conn* m2 = server_.WaitConn("monitor ");
  ASSERT_NE(m2, nullptr);
  ASSERT_TRUE(second.wait_exit());
  EXPECT_TRUE(WIFEXITED(second.exit_status()) && WEXITSTATUS(second.exit_status()) == 1);
  EXPECT_TRUE(server_.WaitCount(m2, "monitor-end 0", 1)) << ControlServer::Dump(m2);
  EXPECT_TRUE(first.running());

  ASSERT_TRUE(r1->Send("exit"));
  EXPECT_TRUE(first.wait_exit());
}

TEST_F(RoomMonitorTest, FakeInstallerStartsTheRoomProgramWithTheActionIdWhenDone) {
  tqn::test::peer_process installer(
      {FAKE_INSTALLER, "--actionid=7", std::string("--room=") + ROOM_PROBE},
      tqn::test::tmp_path("installer-action.out"));
  ASSERT_TRUE(installer.wait_output("holding"));
  installer.write_stdin("end\n");
  ASSERT_TRUE(installer.wait_exit());
  EXPECT_TRUE(WIFEXITED(installer.exit_status()) && WEXITSTATUS(installer.exit_status()) == 0);
  ControlServer::Conn* room = server_.WaitConn("room ");
  ASSERT_NE(room, nullptr);
  tqn::test::child_guard guard(PidOf(room));
  EXPECT_EQ(room->lines.front(),
            "room " + std::to_string(PidOf(room)) + " " + ROOM_PROBE + " --actionid=7");
  EXPECT_TRUE(installer.wait_output("started " + std::to_string(PidOf(room))));
  ASSERT_TRUE(room->Send("exit"));
  EXPECT_TRUE(guard.wait_exit());

  // Bad arguments are refused without taking the mutex.
  EXPECT_EQ(tqn::test::run_program({FAKE_INSTALLER, "--actionid=x", "--room=/bin/true"}), 2);
  EXPECT_EQ(tqn::test::run_program({FAKE_INSTALLER, "--bogus"}), 2);
}

}  // namespace
