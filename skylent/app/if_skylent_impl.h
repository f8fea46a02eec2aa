// if_skylent_impl - the receiver instance behind one RPC context handle: the room
// application's commands (capabilities, start, publish, show, render-window operations, stop,
// destroy), the passcode and service name, and the window's view as senders come and go.
//
// The receiving servers and the share proxy are reached through sk_receiver_servers and
// sk_asproxy (receiver_servers.h), made by create on the instance's server thread (a tqn
// message thread of type 1024). An instance without them refuses what needs them, as it does
// when a server could not be made. Work that touches the servers' connection lists, the
// DNS-SD registrations, the refresh timer or the media player runs on the server thread:
// other threads hand it there and wait, never holding the application lock meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <atomic>
#include <memory>
#include <string>

#include "skylent/app/if_skylent.h"
#include "skylent/app/receiver_servers.h"
#include "skylent/app/sk_sharing_data_handler.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/timer.h"

class if_main_window;

class if_skylent_impl : public if_skylent,
                        public sk_server_sink,
                        public tqn::timer_sink_it,
                        private sk_sharing_data_sink {
 public:
  explicit if_skylent_impl(if_main_window* window = nullptr);
  ~if_skylent_impl() override;

  bool create(if_skylent_sink* sink) override;
  bool destroy() override;
  bool start(int32_t flags) override;
  bool stop() override;
  bool publish(bool publish) override;
  bool show(int32_t mode) override;
  bool operate_render_window(uint8_t* block, int32_t length) override;
  bool set_caps(int32_t code, const uint8_t* data, int32_t length) override;

  bool change_passcode();
  // A server's event (sk_event ids 101-119) on the server thread.
  int32_t on_server_msg(int32_t event, int32_t type, void* data, int32_t length) override;
  // The DNS-SD refresh timer (every 120000 ms while published).
  void on_timer(tqn::timer_it* timer) override;

  bool register_bonjour_service(bool publish);
  bool restart_bonjour_service();
  bool remove_timer();
  bool uninit_protocol();
  bool close_connections(int32_t reason);
  bool close_asproxy_connections(int32_t reason);

  // Test access and attachments: a share proxy, and a server thread (made by the test, for
  // example one that the test pumps on the fake clock) used instead of a new one.
  void set_asproxy_for_testing(sk_asproxy* proxy) { asproxy_ = proxy; }
  void set_server_thread_for_testing(tqn::thread_wrapper_t* thread) { test_thread_ = thread; }
  bool started() const { return started_; }
  bool published() const { return published_; }
  const std::string& password() const { return password_; }
  const std::wstring& service_name() const { return service_name_; }
  const std::string& service_name_utf8() const { return service_name_utf8_; }
  int32_t pass_type() const { return pass_type_; }
  bool suppress_password_window() const { return suppress_password_window_; }
  bool foreground_on_end() const { return foreground_on_end_; }
  bool sender_active() const { return sender_active_; }
  sk_sharing_data_handler* handler() const { return handler_.get(); }
  // The 264-byte service information block of message 773.
  void fill_service_info(uint8_t out[264]) const;

  // A fresh passcode: four decimal digits from OpenSSL's RAND (rejection sampling, so every
  // value 0000-9999 is equally likely).
  static std::string generate_passcode();

 private:
  int32_t send_data(const uint8_t* bytes, uint32_t length) override;
  int32_t on_message(int32_t message, int32_t value, const uint8_t* bytes,
                     uint32_t length) override;
  bool get_service_name_in_utf8();
  // Runs work on the server thread: at once when called there, else handed over and waited
  // for. False when it could not run (no thread, or the thread ended first).
  bool run_on_server_thread(const std::function<void()>& work);
  // Posts work to the server thread without waiting.
  bool post_to_server_thread(const std::function<void()>& work);
  void schedule_refresh_timer();
  // Stop's work, also for a start that failed half-way.
  void stop_everything();
  void on_close_connections(int32_t reason);
  void on_close_asproxy_connections(int32_t reason);
  void restart_player();
  // Operations 2 and 3 of operate_render_window: a render window's render becomes an extra
  // output of the share proxy, and is taken back (also before the window is removed).
  void hand_render_to_proxy(int32_t id);
  void take_render_from_proxy(int32_t id);

  if_main_window* window_;
  if_skylent_sink* sink_ = nullptr;
  sk_asproxy* asproxy_ = nullptr;
  std::unique_ptr<sk_asproxy> own_asproxy_;
  // The render windows whose renders the share proxy draws into, by identifier.
  std::mutex proxy_outputs_mu_;
  std::map<int32_t, void*> proxy_outputs_;
  std::unique_ptr<sk_receiver_servers> servers_;
  tqn::thread_wrapper_t* test_thread_ = nullptr;
  tqn::ref_auto_ptr<tqn::thread_wrapper_t> server_thread_;
  bool own_thread_ = false;
  // Made, scheduled, cancelled and deleted on the server thread only.
  std::unique_ptr<tqn::timer_elem_t> refresh_timer_;
  sk_server_init init_;
  std::wstring cache_folder_;
  std::unique_ptr<sk_sharing_data_handler> handler_;
  int32_t pass_type_ = 0;
  std::atomic<bool> started_{false};
  bool show_flag_ = true;
  bool foreground_on_end_ = false;
  std::atomic<bool> sender_active_{false};
  bool suppress_password_window_ = false;
  std::atomic<bool> published_{true};
  std::string password_;  // at most 15 characters
  std::wstring service_name_;  // at most 63 characters
  std::string service_name_utf8_;  // at most 62 bytes
  std::string wifi_name_;
  bool first_sender_notified_ = false;
};
