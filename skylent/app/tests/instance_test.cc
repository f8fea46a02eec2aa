// The receiver instance in process, with a recording main window and share proxy.
#include "skylent/app/if_skylent_impl.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/dwx_settings.h"
#include "Common/tests/problem_log.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "skylent/app/main_window.h"
#include "skylent/app/receiver_servers.h"
#include "tools/testing/clock_thread.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"

namespace {

struct recording_window final : if_main_window {
  std::vector<std::string> calls;
  uintptr_t create() override { return 0; }
  void load_theme() override {}
  void* render_target = nullptr;
  void* get_render_target() override { return render_target; }
  void set_sharing_data_handler(video_render_content_sink*) override {}
  int32_t count = 0;
  bool show_render(bool show, int32_t) override {
    if (show) return ++count == 1;
    if (count == 0) return false;
    return --count == 0;
  }
  bool will_render_hide(int32_t) override { return count == 1; }
  void set_passcode(const char* t, int32_t) override { calls.push_back(std::string("passcode ") + t); }
  bool show_password_window(const char*, int32_t) override {
    calls.push_back("show password");
    return true;
  }
  bool hide_password_window() override {
    calls.push_back("hide password");
    return true;
  }
  void set_service_name(const wchar_t*, int32_t) override {}
  void set_wifi_name(const char*, int32_t) override {}
  void set_sender_name(const wchar_t*, int32_t) override {}
  void show_song_info(const sk_song_info* s) override {
    calls.push_back(std::string("song ") + (s->title ? s->title : "-") + "/" + (s->artist ? s->artist : "-") +
                    "/" + (s->album ? s->album : "-"));
  }
  void show_message(const wchar_t* t, int32_t kind) override {
    calls.push_back("message " + plat::text::wide_to_utf8(t) + " " + std::to_string(kind));
  }
  void reset_view() override {}
  uintptr_t get_hwnd() override { return 0; }
  bool show_window(int32_t view, bool fg) override {
    calls.push_back("show_window " + std::to_string(view) + " " + std::to_string(fg));
    return true;
  }
  bool set_screen_rect(const sk_window_rect* r) override {
    calls.push_back("screen " + std::to_string(r->x) + " " + std::to_string(r->height));
    return true;
  }
  bool set_option(int32_t code, int32_t value) override {
    calls.push_back("option " + std::to_string(code) + " " + std::to_string(value));
    return true;
  }
  bool is_visible() override { return false; }
  bool is_window() override { return false; }
  int32_t add_window(const sk_window_rect* r) override {
    calls.push_back("add " + std::to_string(r->width));
    return 5;
  }
  bool remove_window(int32_t) override { return true; }
  bool attach_render(int32_t, bool) override { return true; }
  bool move_window(int32_t, const sk_window_rect*) override { return true; }
  bool show_render_window(int32_t, bool) override { return true; }
  // Each window's render: a distinct address per identifier (5 is the one add_window makes).
  char renders[8] = {};
  void* get_render_of_render_window(int32_t id) override {
    return id >= 0 && id < 8 ? static_cast<void*>(&renders[id]) : nullptr;
  }
};

struct recording_proxy final : sk_asproxy {
  std::vector<std::string> calls;
  bool start_result = true;
  void* started_with_window = nullptr;
  bool start(const char* name, const sk_server_init& init) override {
    calls.push_back(std::string("start ") + name);
    started_with_window = init.window;
    return start_result;
  }
  std::vector<void*> outputs;  // what add_output and remove_output left
  void add_output(void* render) override {
    calls.push_back("add output");
    outputs.push_back(render);
  }
  void remove_output(void* render) override {
    calls.push_back("remove output");
    outputs.erase(std::remove(outputs.begin(), outputs.end(), render), outputs.end());
  }
  void stop() override { calls.push_back("stop"); }
  void close_all_auth_adaptor(int32_t reason) override { calls.push_back("close " + std::to_string(reason)); }
  void set_screen_size(int32_t w, int32_t h) override {
    calls.push_back("screen " + std::to_string(w) + "x" + std::to_string(h));
  }
  void set_auth_code(const std::string& c) override { calls.push_back("auth " + c); }
  void set_audio_device_idx(int32_t i) override { calls.push_back("audio " + std::to_string(i)); }
  void set_single_sender(bool s) override { calls.push_back("single " + std::to_string(s)); }
  void set_permit(const std::string& p) override { calls.push_back("permit " + p); }
  void set_crypto(const uint8_t*, uint32_t k, const uint8_t*, uint32_t iv) override {
    calls.push_back("crypto " + std::to_string(k) + " " + std::to_string(iv));
  }
};

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::vector<uint8_t> le32(int32_t v) {
  std::vector<uint8_t> b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}
std::vector<uint8_t> utf16z(const std::string& s) {
  return bytes(plat::text::utf8_to_utf16le(s) + std::string(2, '\0'));
}
std::vector<uint8_t> crypto_block(uint32_t key_len, uint32_t iv_len) {
  std::vector<uint8_t> b(264, 0x11);
  std::memcpy(b.data() + 128, &key_len, 4);
  std::memcpy(b.data() + 260, &iv_len, 4);
  return b;
}

class Instance : public ::testing::Test {
 protected:
  void SetUp() override {
    dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
    impl = std::make_unique<dwx_object<if_skylent_impl>>(&window);
    impl->set_asproxy_for_testing(&proxy);
    ASSERT_TRUE(impl->create(nullptr));
  }
  void TearDown() override { impl->destroy(); }
  recording_window window;
  recording_proxy proxy;
  std::unique_ptr<dwx_object<if_skylent_impl>> impl;
};

struct caps_case {
  int32_t code;
  bool null_data;
  std::vector<uint8_t> data;
  bool result;
  std::string effect;  // the last window or proxy call, or ""
};

TEST_F(Instance, CapabilitiesWithMissingAndShortData) {
  const std::vector<caps_case> cases = {
      {48, false, utf16z("Room 7"), true, ""},
      {48, false, bytes(plat::text::utf8_to_utf16le("no end")), false, ""},
      {48, true, {}, false, ""},
      {49, false, bytes(std::string("pw12") + '\0'), true, ""},
      {49, false, bytes("pw12"), false, ""},
      {49, true, {}, true, ""},
      {50, false, le32(2), true, ""},
      {50, false, le32(3), false, ""},
      {50, false, {1, 0}, false, ""},
      {51, false, le32(1), true, ""},
      {51, false, {1}, false, ""},
      {52, false, [] { auto b = le32(10); for (int v : {20, 30, 40}) { auto x = le32(v); b.insert(b.end(), x.begin(), x.end()); } return b; }(), true, "screen 10 40"},
      {52, false, le32(10), false, ""},
      // A screen past the window bound is refused before the window hears of it.
      {52, false, [] { auto b = le32(0); for (int v : {0, 100000, 100}) { auto x = le32(v); b.insert(b.end(), x.begin(), x.end()); } return b; }(), false, ""},
      {53, false, le32(33), true, "option 53 33"},
      {53, false, {33}, false, ""},
      {54, false, le32(1), true, "option 54 1"},
      {55, false, bytes(std::string("c0de") + '\0'), true, "auth c0de"},
      {55, false, bytes("c0de"), false, ""},
      {56, false, le32(3), true, "audio 3"},
      {56, true, {}, true, ""},
      {56, false, {3}, false, ""},
      {57, false, {1}, true, ""},
      {57, true, {}, false, ""},
      {58, false, bytes(plat::text::utf8_to_utf16le("shm")), true, ""},  // no terminator needed
      {59, false, {1}, true, "single 1"},
      {59, true, {}, false, ""},
      {60, false, bytes(std::string("ok") + '\0'), true, "permit ok"},
      {60, false, bytes("ok"), false, ""},
      {61, false, {1}, true, ""},
      {61, true, {}, false, ""},
      {62, false, crypto_block(16, 16), true, "crypto 16 16"},
      {62, false, crypto_block(129, 16), false, ""},
      {62, false, std::vector<uint8_t>(263, 0), false, ""},
      {47, false, le32(1), false, ""},
      {63, false, le32(1), false, ""},
  };
  for (const caps_case& c : cases) {
    SCOPED_TRACE(c.code);
    window.calls.clear();
    proxy.calls.clear();
    const uint8_t* d = c.null_data ? nullptr : c.data.data();
    EXPECT_EQ(impl->set_caps(c.code, d, static_cast<int32_t>(c.data.size())), c.result);
    std::string last;
    if (!window.calls.empty()) last = window.calls.back();
    if (!proxy.calls.empty()) last = proxy.calls.back();
    EXPECT_EQ(last, c.effect);
  }
  EXPECT_EQ(impl->pass_type(), 2);
  EXPECT_TRUE(impl->suppress_password_window());
  EXPECT_TRUE(impl->foreground_on_end());
  EXPECT_EQ(impl->service_name(), L"Room 7");
  EXPECT_EQ(impl->password(), "") << "49 without data clears it";
  EXPECT_EQ(impl->handler()->picture_section_name(), L"shm");
  // No secret reaches the log: only the code and length of 49, 55 and 62.
  const std::string log = common_test::problem_log();
  EXPECT_EQ(log.find("pw12"), std::string::npos);
  EXPECT_EQ(log.find("c0de"), std::string::npos);
  EXPECT_NE(log.find("set skylent caps end: 62, 1"), std::string::npos);
}

TEST_F(Instance, ServiceNameAndPasscode) {
  const std::string user = plat::os::user_name();
  EXPECT_EQ(impl->service_name_utf8(), ("Dovena-" + user).substr(0, 62));
  ASSERT_EQ(impl->password().size(), 4u);
  for (char c : impl->password()) EXPECT_TRUE(c >= '0' && c <= '9');
  // A name whose UTF-8 passes 62 bytes is cut character by character, both forms alike.
  std::string wide_chars;
  for (int i = 0; i < 40; ++i) wide_chars += "\xc3\xa9";  // 40 x U+00E9, 80 bytes of UTF-8
  const auto data = utf16z(wide_chars);
  ASSERT_TRUE(impl->set_caps(48, data.data(), static_cast<int32_t>(data.size())));
  EXPECT_EQ(impl->service_name_utf8().size(), 62u);
  EXPECT_EQ(impl->service_name().size(), 31u);
  // Many passcodes made at once are not all one value.
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    dwx_object<if_skylent_impl> other(&window);
    other.create(nullptr);
    seen.insert(other.password());
    other.destroy();
  }
  EXPECT_GT(seen.size(), 1u);
}

TEST_F(Instance, RenderWindowBlocksAndShow) {
  uint8_t block[24] = {};
  block[0] = 1;
  block[12] = 100;  // width
  EXPECT_TRUE(impl->operate_render_window(block, 24));
  EXPECT_EQ(block[20], 5) << "the new identifier goes back in the block";
  EXPECT_FALSE(impl->operate_render_window(block, 23));
  EXPECT_FALSE(impl->operate_render_window(nullptr, 24));
  block[0] = 9;
  EXPECT_FALSE(impl->operate_render_window(block, 24));
  // Sizes from the block are bounded before any window is asked for (opening or moving).
  struct {
    int32_t x, width, height;
    bool fits;
  } sizes[] = {{0, 25600, 25600, false}, {0, 8193, 100, false}, {0, 100, -1, false},
               {-70000, 100, 100, false}, {0, 8192, 8192, true}};
  for (const auto& sz : sizes) {
    for (uint8_t op : {1, 5}) {
      uint8_t b[24] = {};
      b[0] = op;
      std::memcpy(b + 4, &sz.x, 4);
      std::memcpy(b + 12, &sz.width, 4);
      std::memcpy(b + 16, &sz.height, 4);
      window.calls.clear();
      EXPECT_EQ(impl->operate_render_window(b, 24), sz.fits) << int(op) << " " << sz.width;
      if (!sz.fits) {
        EXPECT_TRUE(window.calls.empty());
      }
    }
  }
  window.calls.clear();
  // No sender: the password window goes; the instruction view returns only with 61 set.
  EXPECT_FALSE(impl->show(1));
  EXPECT_EQ(window.calls, std::vector<std::string>{"hide password"});
  const uint8_t one = 1;
  impl->set_caps(61, &one, 1);
  window.calls.clear();
  EXPECT_TRUE(impl->show(1));
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide password", "show_window 1 1"}));
  window.calls.clear();
  EXPECT_TRUE(impl->show(3));
  EXPECT_TRUE(window.calls.empty());
}

// Operation 2 hands the window's render to the share proxy as an extra output, once; operation
// 3 takes it back; a window removed while handed over is taken back first; a window without a
// render hands nothing.
TEST_F(Instance, RenderWindowsJoinAndLeaveTheShareProxy) {
  auto op = [&](int32_t code, int32_t id) {
    uint8_t b[24] = {};
    b[0] = static_cast<uint8_t>(code);
    b[12] = 100;
    b[16] = 100;
    std::memcpy(b + 20, &id, 4);
    return impl->operate_render_window(b, 24);
  };
  struct step {
    int32_t code, id;
    std::vector<void*> outputs;
  };
  void* five = &window.renders[5];
  void* six = &window.renders[6];
  const step steps[] = {{1, 0, {}},          {2, 5, {five}},       {2, 5, {five}},       {3, 5, {}},
                        {3, 5, {}},          {2, 5, {five}},       {2, 6, {five, six}},  {4, 5, {six}},
                        {5, 6, {six}},       {4, 6, {}},           {2, 9, {}},           {3, 9, {}}};
  size_t n = 0;
  for (const step& s : steps) {
    op(s.code, s.id);
    EXPECT_EQ(proxy.outputs, s.outputs) << "step " << n << ": operation " << s.code << " on " << s.id;
    ++n;
  }
  EXPECT_EQ(std::count(proxy.calls.begin(), proxy.calls.end(), "add output"), 3);
  EXPECT_EQ(std::count(proxy.calls.begin(), proxy.calls.end(), "remove output"), 3);
  // Handed over and never taken back: the proxy lets go of it when the instance goes.
  op(2, 7);
  EXPECT_EQ(proxy.outputs, std::vector<void*>{&window.renders[7]});
  impl->destroy();
  EXPECT_TRUE(proxy.outputs.empty());
  ASSERT_TRUE(impl->create(nullptr));
}

TEST_F(Instance, ServiceInformationBlock) {
  const auto pw = bytes(std::string("abcdefghij") + '\0');
  impl->set_caps(49, pw.data(), static_cast<int32_t>(pw.size()));
  uint8_t info[264];
  impl->fill_service_info(info);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info + 128)), impl->service_name_utf8());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info + 256)), "abcdefg") << "7 characters and a zero";
}

struct recording_instance_sink final : if_skylent_sink {
  std::vector<std::string> got;
  int32_t send_data(const uint8_t*, uint32_t) override { return 0; }
  int32_t on_message(int32_t m, int32_t v, const uint8_t* b, uint32_t n) override {
    std::string text = std::to_string(m) + ":" + std::to_string(v);
    if (b && n > 0) text += ":" + std::string(reinterpret_cast<const char*>(b), n - 1);
    got.push_back(text);
    return 0;
  }
};

struct event_row {
  int32_t pass_type;
  bool suppress;
  int32_t show_mode;
  bool foreground_on_end;
  std::vector<std::pair<int32_t, int32_t>> events;  // (event, type)
  std::vector<std::string> messages;                // "<passcode>" stands for the new passcode
  std::vector<std::string> views;                   // the show_window calls
};

TEST(InstanceEvents, MessagesAndViewsFollowTheSenders) {
  dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
  const std::vector<event_row> rows = {
      // A phone mirrors and leaves with passcodes on screen: a new passcode, 775 0, 776 0.
      {2, false, 1, false, {{103, 0}, {108, 0}}, {"771:0", "774:0:<passcode>", "775:0", "776:0"},
       {"show_window 2 1", "show_window 2 0", "show_window 1 0"}},
      // A share-proxy sender: no new passcode, 775 1; it leaves with reason 2.
      {0, false, 0, true, {{104, 0}, {111, 2}}, {"771:0", "775:1", "776:2"},
       {"show_window 2 0", "show_window 1 1"}},
      // A second sender neither repeats 771 nor opens the view again.
      {0, false, 1, false, {{103, 0}, {102, 0}, {110, 1}}, {"771:0", "775:0"},
       {"show_window 2 1"}},
      // The passcode asked for with the password window suppressed goes to the room.
      {2, true, 1, false, {{118, 0}}, {"777:0:<passcode>"}, {}},
      {2, false, 1, false, {{118, 0}}, {}, {}},
      // Stop's event 112 closes the view whatever the count.
      {0, false, 1, false, {{101, 0}, {112, 0}}, {"771:0", "775:0", "776:0"},
       {"show_window 2 1", "show_window 1 0"}},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const event_row& r = rows[i];
    SCOPED_TRACE(i);
    recording_window window;
    recording_instance_sink sink;
    dwx_object<if_skylent_impl> impl(&window);
    impl.create(&sink);
    const auto pt = le32(r.pass_type);
    ASSERT_TRUE(impl.set_caps(50, pt.data(), 4));
    const auto sup = le32(r.suppress ? 1 : 0);
    impl.set_caps(51, sup.data(), 4);
    const uint8_t fg = r.foreground_on_end ? 1 : 0;
    impl.set_caps(61, &fg, 1);
    impl.show(r.show_mode);
    window.calls.clear();
    const std::string before = impl.password();
    for (auto [event, type] : r.events) {
      char pass[5] = "9999";
      impl.on_server_msg(event, type, pass, 5);
    }
    std::vector<std::string> want;
    for (std::string m : r.messages) {
      const size_t at = m.find("<passcode>");
      if (at != std::string::npos) m.replace(at, 10, impl.password());
      want.push_back(m);
    }
    EXPECT_EQ(sink.got, want);
    std::vector<std::string> views;
    for (const auto& c : window.calls) {
      if (c.rfind("show_window", 0) == 0) views.push_back(c);
    }
    EXPECT_EQ(views, r.views);
    if (r.events.front().first == 118 && !r.suppress) {
      EXPECT_NE(std::find(window.calls.begin(), window.calls.end(), "show password"), window.calls.end());
    }
    impl.destroy();
  }
  EXPECT_EQ(common_test::problem_log().find("change password: "), std::string::npos)
      << "the passcode is not logged";
}

TEST(InstanceEvents, PassTypeQuery) {
  recording_window window;
  dwx_object<if_skylent_impl> impl(&window);
  impl.create(nullptr);
  const auto pt = le32(1);
  impl.set_caps(50, pt.data(), 4);
  int32_t word = -1;
  impl.on_server_msg(119, 0, &word, 4);
  EXPECT_EQ(word, 1);
  impl.on_server_msg(119, 0, nullptr, 0);  // no data: nothing written, no fault
  impl.destroy();
}


// ---- the instance with its servers, on a server thread pumped on the fake clock ----------------

// The receiving servers as the instance drives them: every call recorded, starts that fail on
// request, and a hook that runs inside the RTSP start (an event arriving during start).
struct recording_servers final : sk_receiver_servers {
  std::vector<std::string>* calls;
  int fail_start = -1;  // 0 RTSP, 1 AirPlay, 2 mirroring
  bool bonjour_result = true;
  std::function<void()> during_start;
  explicit recording_servers(std::vector<std::string>* log) : calls(log) {}
  bool start_airtune(const char* pw, const char* name, const sk_server_init& init) override {
    calls->push_back(std::string("start airtune ") + (pw ? pw : "-") + " " + name + " " +
                     std::to_string(init.flags));
    if (during_start) during_start();
    return fail_start != 0;
  }
  bool start_airplay(const char* pw, const char* name, const sk_server_init&) override {
    calls->push_back(std::string("start airplay ") + (pw ? pw : "-") + " " + name);
    return fail_start != 1;
  }
  bool start_mirror(const sk_server_init&) override {
    calls->push_back("start mirror");
    return fail_start != 2;
  }
  void stop_servers() override { calls->push_back("stop servers"); }
  bool start_bonjour(bool raop, const char* name) override {
    calls->push_back(std::string("bonjour on ") + (raop ? "raop " : "airplay ") + name);
    return bonjour_result;
  }
  void stop_bonjour(bool raop) override { calls->push_back(std::string("bonjour off ") + (raop ? "raop" : "airplay")); }
  void close_connections(int32_t reason) override { calls->push_back("close " + std::to_string(reason)); }
  void set_password(const char* text) override { calls->push_back(std::string("password ") + text); }
  void set_screen_resolution(int32_t a, int32_t b, int32_t c, int32_t d) override {
    calls->push_back("resolution " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) +
                     " " + std::to_string(d));
  }
  void clear_sender_state() override { calls->push_back("clear senders"); }
  bool player_init(void*, const wchar_t*) override {
    calls->push_back("player init");
    return true;
  }
  void player_uninit(bool destroy) override { calls->push_back("player uninit " + std::to_string(destroy)); }
  void player_stop() override { calls->push_back("player stop"); }
  bool player_start(void*, const wchar_t*) override {
    calls->push_back("player start");
    return true;
  }
  bool config_player(int option, void*) override {
    calls->push_back("player option " + std::to_string(option));
    return true;
  }
};

struct answering_sink final : if_skylent_sink {
  std::vector<std::string> got;
  std::vector<std::vector<uint8_t>> blocks;
  int32_t answer_770 = 0;
  int32_t send_data(const uint8_t*, uint32_t) override { return 0; }
  int32_t on_message(int32_t m, int32_t v, const uint8_t* b, uint32_t n) override {
    got.push_back(std::to_string(m) + ":" + std::to_string(v));
    blocks.emplace_back(b, b + (b ? n : 0));
    return m == 770 ? answer_770 : 0;
  }
};

class InstanceServers : public ::testing::Test {
 protected:
  void SetUp() override {
    dwx_settings::instance().init(L"skylent", L"/opt/skylent", L"");
    sk_set_servers_factory([this](tqn::thread_wrapper_t*) {
      auto s = std::make_unique<recording_servers>(&calls);
      servers = s.get();
      return std::unique_ptr<sk_receiver_servers>(std::move(s));
    });
    window.render_target = &window;
    impl = std::make_unique<dwx_object<if_skylent_impl>>(&window);
    impl->set_asproxy_for_testing(&proxy);
    impl->set_server_thread_for_testing(clock.thread());
    ASSERT_TRUE(impl->create(&sink));
    ASSERT_NE(servers, nullptr);
  }
  void TearDown() override {
    impl->destroy();
    sk_set_servers_factory(nullptr);
  }
  size_t count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
  size_t count_message(const std::string& m) const { return std::count(sink.got.begin(), sink.got.end(), m); }

  tqn::test::clock_thread clock;
  std::vector<std::string> calls;
  recording_servers* servers = nullptr;
  recording_window window;
  recording_proxy proxy;
  answering_sink sink;
  std::unique_ptr<dwx_object<if_skylent_impl>> impl;
};

TEST_F(InstanceServers, StartTellsTheRoomAndAdvertises) {
  // A small room display: the screen values are taken as at least 1600 x 900.
  plat::win::monitor_info small;
  small.monitor = {0, 0, 1366, 768};
  small.work = small.monitor;
  small.primary = true;
  plat::win::set_monitors_for_testing({small});
  const auto pt = le32(1);
  impl->set_caps(50, pt.data(), 4);
  const auto pw = bytes(std::string("pw77") + '\0');
  impl->set_caps(49, pw.data(), static_cast<int32_t>(pw.size()));
  ASSERT_TRUE(impl->start(0));
  const std::string name = impl->service_name_utf8();
  const std::vector<std::string> starts(calls.begin(), calls.begin() + 3);
  EXPECT_EQ(starts, (std::vector<std::string>{"start airtune pw77 " + name + " 0", "start airplay pw77 " + name,
                                              "start mirror"}));
  EXPECT_EQ(proxy.calls.front(), "start " + name);
  // The share proxy's default render is the main window's render, as the player's target.
  EXPECT_EQ(proxy.started_with_window, window.render_target);
  EXPECT_EQ(count("player init"), 1u);
  EXPECT_EQ(count("resolution 1600 900 1600 900"), 1u) << "a monitor below 1600 x 900 is taken as that";
  EXPECT_EQ(proxy.calls.back(), "screen 1600x900");
  plat::win::monitor_info big = small;
  big.monitor = {0, 0, 3840, 2160};
  big.work = big.monitor;
  plat::win::set_monitors_for_testing({big});
  EXPECT_EQ(sink.got, (std::vector<std::string>{"770:0", "772:1", "773:0"}));
  ASSERT_EQ(sink.blocks[2].size(), 264u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.blocks[2].data() + 128)), name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.blocks[2].data() + 256)), "pw77");
  EXPECT_TRUE(impl->published());
  EXPECT_NE(std::find(window.calls.begin(), window.calls.end(), "passcode pw77"), window.calls.end());
  // A second start changes nothing.
  calls.clear();
  EXPECT_TRUE(impl->start(0));
  EXPECT_TRUE(calls.empty());
  EXPECT_NE(common_test::problem_log().find("call another start: 1"), std::string::npos);
  // Without a password type the servers get none.
  ASSERT_TRUE(impl->stop());
  const auto none = le32(0);
  impl->set_caps(50, none.data(), 4);
  calls.clear();
  ASSERT_TRUE(impl->start(1));
  EXPECT_EQ(calls.front(), "start airtune - " + name + " 1");
  EXPECT_EQ(count("resolution 1920 1080 1920 1080"), 1u) << "and at most 1920 x 1080";
  plat::win::set_monitors_for_testing({plat::win::monitor_info{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
  EXPECT_FALSE(impl->published()) << "flag bit 0: the room publishes later";
  EXPECT_EQ(count_message("773:0"), 1u) << "no 773 for a start that does not publish";
}

TEST_F(InstanceServers, StartFailingAtEachServerStopsEverything) {
  // 0-2 a server, 3 the share proxy, 4 the room answering 770 with -9999.
  for (int fail = 0; fail <= 4; ++fail) {
    SCOPED_TRACE(fail);
    calls.clear();
    proxy.calls.clear();
    sink.got.clear();
    servers->fail_start = fail <= 2 ? fail : -1;
    proxy.start_result = fail != 3;
    sink.answer_770 = fail == 4 ? kSinkCallFailed : 0;
    EXPECT_FALSE(impl->start(0));
    EXPECT_FALSE(impl->started());
    EXPECT_EQ(count("stop servers"), 1u);
    EXPECT_EQ(count("player uninit 1"), 1u);
    EXPECT_EQ(count("player init"), 0u);
    EXPECT_EQ(std::count(sink.got.begin(), sink.got.end(), "772:1"), 0);
    EXPECT_EQ(std::count(proxy.calls.begin(), proxy.calls.end(), "stop"), 1);
  }
  servers->fail_start = -1;
  proxy.start_result = true;
  sink.answer_770 = 0;
  EXPECT_TRUE(impl->start(0)) << "a later start works";
}

TEST_F(InstanceServers, RefreshEveryTwoMinutesOfTheFakeClock) {
  ASSERT_TRUE(impl->start(0));
  calls.clear();
  clock.run_for(119000);
  EXPECT_EQ(count("bonjour on raop " + impl->service_name_utf8()), 0u);
  clock.run_for(1000);
  EXPECT_EQ(count("bonjour off raop"), 1u);
  EXPECT_EQ(count("bonjour off airplay"), 1u);
  EXPECT_EQ(count("bonjour on raop " + impl->service_name_utf8()), 1u);
  EXPECT_EQ(count("bonjour on airplay " + impl->service_name_utf8()), 1u);
  clock.run_for(120000);
  EXPECT_EQ(count("bonjour on airplay " + impl->service_name_utf8()), 2u);
  // Withdrawn: the timer goes with the registrations.
  calls.clear();
  EXPECT_TRUE(impl->publish(false));
  EXPECT_FALSE(impl->published());
  clock.run_for(240000);
  EXPECT_EQ(count("bonjour on airplay " + impl->service_name_utf8()), 0u);
  // Published again: 773 and the timer again.
  sink.got.clear();
  EXPECT_TRUE(impl->publish(true));
  EXPECT_EQ(sink.got, std::vector<std::string>{"773:0"});
  clock.run_for(120000);
  EXPECT_EQ(count("bonjour on airplay " + impl->service_name_utf8()), 2u);
  // A registration that fails leaves the flag as it was.
  servers->bonjour_result = false;
  EXPECT_TRUE(impl->publish(false));
  EXPECT_FALSE(impl->publish(true));
  EXPECT_FALSE(impl->published());
}

TEST_F(InstanceServers, AnEventDuringStartDoesNotAdvertiseAnUnpublishedReceiver) {
  servers->during_start = [this] { impl->on_server_msg(105, 0, nullptr, 0); };
  ASSERT_TRUE(impl->start(1));
  EXPECT_EQ(count("bonjour on raop " + impl->service_name_utf8()), 0u);
  EXPECT_EQ(count("bonjour on airplay " + impl->service_name_utf8()), 0u);
  clock.run_for(120000);
  EXPECT_EQ(count("bonjour on airplay " + impl->service_name_utf8()), 0u) << "the refresh keeps it unpublished";
}

TEST_F(InstanceServers, StopRunsTheServerThreadWorkAndClosesTheView) {
  ASSERT_TRUE(impl->start(0));
  impl->on_server_msg(103, 0, nullptr, 0);  // a phone mirrors
  calls.clear();
  proxy.calls.clear();
  sink.got.clear();
  ASSERT_TRUE(impl->stop());
  EXPECT_EQ(calls, (std::vector<std::string>{"clear senders", "close 4", "stop servers", "player uninit 1"}));
  EXPECT_EQ(proxy.calls, (std::vector<std::string>{"close 4", "stop"}));
  EXPECT_EQ(sink.got, std::vector<std::string>{"776:0"});
  EXPECT_FALSE(impl->started());
  clock.run_for(240000);
  EXPECT_EQ(count("bonjour on raop " + impl->service_name_utf8()), 0u) << "the refresh timer is gone";
  EXPECT_TRUE(impl->stop());
  EXPECT_NE(common_test::problem_log().find("call another stop: 0"), std::string::npos);
}

TEST_F(InstanceServers, ServerEventsReachPlayerWindowAndAdvertisement) {
  ASSERT_TRUE(impl->start(0));
  const std::string name = impl->service_name_utf8();
  struct row {
    int32_t event, type;
    std::vector<std::string> servers;  // the calls the event makes, in order
    std::vector<std::string> proxy;
  };
  const std::vector<row> rows = {
      {109, 0, {"player stop", "player start", "bonjour off raop", "bonjour off airplay", "bonjour on raop " + name,
                "bonjour on airplay " + name}, {}},
      {105, 0, {"bonjour off raop", "bonjour off airplay", "bonjour on raop " + name, "bonjour on airplay " + name}, {}},
      {113, 1, {}, {"close 1"}},
      {113, 2, {"close 1", "player uninit 0", "player init"}, {}},
      {113, 3, {"close 2", "player uninit 0", "player init"}, {}},
      {117, 0, {}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.event * 10 + r.type);
    calls.clear();
    proxy.calls.clear();
    impl->on_server_msg(r.event, r.type, nullptr, 0);
    EXPECT_EQ(calls, r.servers);
    EXPECT_EQ(proxy.calls, r.proxy);
  }
  // Song information and a message for the room reach the window.
  const char* texts[3] = {"Song", "Artist", "Album"};
  window.calls.clear();
  impl->on_server_msg(115, 0, texts, static_cast<int32_t>(sizeof texts));
  impl->on_server_msg(115, 0, texts, 4);  // too short for three texts: ignored
  char16_t message[512] = {u'P', u'o', u'r', u't', 0};
  impl->on_server_msg(116, 1, message, 512);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"song Song/Artist/Album", "message Port 1"}));
}

TEST_F(InstanceServers, NewPasscodeReachesTheRtspServer) {
  const auto pt = le32(2);
  impl->set_caps(50, pt.data(), 4);
  ASSERT_TRUE(impl->start(0));
  calls.clear();
  impl->on_server_msg(103, 0, nullptr, 0);
  EXPECT_EQ(count("password " + impl->password()), 1u);
}
}  // namespace
