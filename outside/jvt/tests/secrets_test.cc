// Secrets for a further room process: the block's form and bound, and a child started with
// them sees them only through the inherited pipe, never on its command line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "outside/jvt/services.h"
#include "platform/pipe/pipe.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace {

TEST(SecretsBlock, RoundTripsAndRefusesMalformedOrOversizedBlocks) {
  const Jvt::SecretItems items{{"url", "dovena://h/join?confno=1&pwd=a%20b"},
                               {"qak", std::string("k\0y", 3)}, {"", ""}};
  const std::string block = Jvt::EncodeSecretsBlock(items);
  Jvt::SecretItems back;
  ASSERT_TRUE(Jvt::DecodeSecretsBlock(block, &back));
  EXPECT_EQ(back, items);
  // Short, longer, a length running past the end.
  EXPECT_FALSE(Jvt::DecodeSecretsBlock(block.substr(0, block.size() - 1), &back));
  EXPECT_FALSE(Jvt::DecodeSecretsBlock(block + "x", &back));
  EXPECT_FALSE(Jvt::DecodeSecretsBlock(std::string("\x05\0\0\0\xff\0\0\0x", 9), &back));
  EXPECT_FALSE(Jvt::DecodeSecretsBlock("", &back));
  // Too large for the pipe: nothing.
  EXPECT_TRUE(
      Jvt::EncodeSecretsBlock({{"url", std::string(Jvt::kMaxSecretsBlock, 'u')}}).empty());
  EXPECT_EQ(Jvt::StartRoomProcessWithSecrets({}, {{"url", std::string(Jvt::kMaxSecretsBlock, 'u')}}),
            0);
}

// The command line merges "url" and "qak" from the pipe (replacing any given) and closes it.
TEST(SecretsBlock, CommandLineMergesThePipesSecrets) {
  plat::pipe::handle_t ends[2];
  ASSERT_TRUE(plat::pipe::create(ends, false, false));
  const std::string block = Jvt::EncodeSecretsBlock({{"url", "dovena://h/start?token=t"},
                                                     {"qak", "the-key"},
                                                     {"other", "ignored"}});
  ASSERT_EQ(plat::pipe::write(ends[1], block.data(), block.size()),
            static_cast<ssize_t>(block.size()));
  plat::pipe::close(ends[1]);
  const std::string fd = "--secrets-fd=" + std::to_string(ends[0]);
  const char* argv[] = {"room", "--url=given", "--mpid=7", fd.c_str()};
  Jvt::CommandLine::Init(4, argv);
  const Jvt::CommandLine* cmd = Jvt::CommandLine::ForCurrentProcess();
  EXPECT_EQ(cmd->GetSwitchValueASCII("url"), "dovena://h/start?token=t");
  EXPECT_EQ(cmd->GetSwitchValueASCII("qak"), "the-key");
  EXPECT_FALSE(cmd->HasSwitch("other"));
  EXPECT_EQ(cmd->GetSwitchValueASCII("mpid"), "7");
  // Read once: a later Init with the same switch gets the same values, the pipe is closed.
  Jvt::CommandLine::Init(4, argv);
  EXPECT_EQ(Jvt::CommandLine::ForCurrentProcess()->GetSwitchValueASCII("qak"), "the-key");
  char c;
  EXPECT_EQ(plat::pipe::read(ends[0], &c, 1), plat::pipe::kBroken);
  const char* plain[] = {"room"};
  Jvt::CommandLine::Init(1, plain);
}

// A probe started in place of the room program writes its command line and what it reads
// from the descriptor --secrets-fd names.
TEST(SecretsBlock, ChildGetsSecretsThroughThePipeOnly) {
  const std::string out = tqn::test::tmp_path("secrets_probe.out");
  const std::string script = tqn::test::tmp_path("secrets_probe.sh");
  ::unlink(out.c_str());
  ASSERT_TRUE(tqn::test::write_file(
      script, "#!/bin/sh\n"
              "fd=\n"
              "for a in \"$@\"; do case \"$a\" in --secrets-fd=*) fd=${a#--secrets-fd=};; esac; done\n"
              "{ tr '\\0' ' ' < /proc/$$/cmdline; echo; eval \"cat <&$fd\" | od -An -c; } > " +
                  out + ".part\n"
              "mv " + out + ".part " + out + "\n"));
  ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
  const char* argv[] = {"room", "--parlane=/opt/libparlane.so"};
  Jvt::CommandLine::Init(2, argv);
  Jvt::SetRoomProgramForTesting(script);
  const int32_t pid = Jvt::StartRoomProcessWithSecrets(
      {Jvt::CStringW(L"--mpid=42"), Jvt::CStringW(L"--MultiJoinMeeting=true")},
      {{"url", "dovena://h/join?pwd=SECRETPW"}, {"qak", "SECRETQAK"}});
  Jvt::SetRoomProgramForTesting("");
  const char* plain[] = {"room"};
  Jvt::CommandLine::Init(1, plain);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(tqn::test::wait_until([&] { return !tqn::test::read_file(out).empty(); }));
  const std::string text = tqn::test::read_file(out);
  const std::string first = text.substr(0, text.find('\n'));
  EXPECT_NE(first.find("--parlane=/opt/libparlane.so --mpid=42 --MultiJoinMeeting=true "
                       "--secrets-fd="),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find("SECRET"), std::string::npos) << first;
  // od shows the block's bytes: the secrets are there.
  std::string bytes;
  for (char ch : text.substr(text.find('\n'))) {
    if (ch != ' ' && ch != '\n') bytes += ch;
  }
  EXPECT_NE(bytes.find("SECRETPW"), std::string::npos) << text;
  EXPECT_NE(bytes.find("SECRETQAK"), std::string::npos) << text;
}

}  // namespace
