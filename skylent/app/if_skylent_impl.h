// if_skylent_impl - the receiver instance behind one RPC context handle: the room
// application's commands (capabilities, start, publish, show, render-window operations, stop,
// destroy), the passcode and service name, and the window's view as senders come and go.
//
// The share proxy is reached through sk_asproxy (its server arrives with the share-proxy
// work); the receiving servers through sk_receiver_servers. An instance without them refuses
// what needs them, as it does when a server could not be made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "skylent/app/if_skylent.h"
#include "skylent/app/sk_sharing_data_handler.h"

class if_main_window;

// What the instance uses of the share proxy.
class sk_asproxy {
 public:
  virtual ~sk_asproxy() = default;
  virtual void set_auth_code(const std::string& code) = 0;
  virtual void set_audio_device_idx(int32_t index) = 0;
  virtual void set_single_sender(bool single) = 0;
  virtual void set_permit(const std::string& permit) = 0;
  virtual void set_crypto(const uint8_t* key, uint32_t key_length, const uint8_t* iv,
                          uint32_t iv_length) = 0;
};

class if_skylent_impl : public if_skylent, private sk_sharing_data_sink {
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
  int32_t on_server_msg(int32_t event, int32_t type, void* data, int32_t length);

  // Test access and the share proxy's attachment.
  void set_asproxy_for_testing(sk_asproxy* proxy) { asproxy_ = proxy; }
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

  if_main_window* window_;
  if_skylent_sink* sink_ = nullptr;
  sk_asproxy* asproxy_ = nullptr;
  std::unique_ptr<sk_sharing_data_handler> handler_;
  int32_t pass_type_ = 0;
  bool started_ = false;
  bool show_flag_ = true;
  bool foreground_on_end_ = false;
  bool sender_active_ = false;
  bool suppress_password_window_ = false;
  bool published_ = true;
  std::string password_;  // at most 15 characters
  std::wstring service_name_;  // at most 63 characters
  std::string service_name_utf8_;  // at most 62 bytes
  std::string wifi_name_;
  bool first_sender_notified_ = false;
};
