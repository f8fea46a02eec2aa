// The media player behind liveplay_it: keeps what survives a stop (cache folder, audio device,
// render targets, the notice picture until stop) and drives one direct player.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "liveplay/directplay.h"
#include "liveplay/liveplay.h"
#include "util/lock.h"

namespace ns_liveplay {

// The program's own resources: "JPG" 200 is the notice picture. False when there is none.
bool find_resource(const char* type, int id, const uint8_t** data, size_t* size);

class liveplay_t : public liveplay_it {
 public:
  liveplay_t() = default;
  ~liveplay_t() override;

  int init(liveplay_init_t* record) override;
  int play(data_t* item) override;
  int control(int code, double* value) override;
  int get(int selector, double* out) override;
  int set(int option, void* value) override;
  int stop() override;

  // For tests.
  directplay_t* direct() const { return direct_.get(); }
  const liveplay_render_list_t& remembered() const { return targets_; }
  const std::string& cache_folder() const { return folder_; }
  int notice_loads() const { return notice_loads_; }
  int device() const { return device_; }

  // Merges a target list into the remembered one: 0, or -26 for a count outside 1..16.
  int backup_window(const liveplay_render_list_t* list);

 private:
  void update_window();
  int load_notice();

  std::unique_ptr<directplay_t> direct_;
  tqn::thread_mutex_recursive lock_;
  std::string folder_ = "..\\cache\\";
  liveplay_render_list_t targets_;
  data_t notice_;
  liveplay_picture_info_t notice_info_;
  std::vector<uint8_t> notice_bytes_;
  bool notice_loaded_ = false;
  int notice_loads_ = 0;
  int play_kind_ = 0;
  int device_ = -999;
};

}  // namespace ns_liveplay
