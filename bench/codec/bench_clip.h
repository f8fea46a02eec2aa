// Clips the encoder benches code, made once per run by ImageMagick and ffmpeg in a private
// temporary folder that is removed afterwards.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace codec_bench {

// The raw bytes a shell command writes: `command(png, yuv)` gives a command that writes the
// frames to `yuv` (a picture it needs on the way goes to `png`). Empty when anything fails.
inline std::vector<uint8_t> RawClip(
    const char* tag, const std::function<std::string(const std::string& png, const std::string& yuv)>& command) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(tag) + "XXXXXX")).string();
  std::vector<uint8_t> out;
  char* dir = mkdtemp(pattern.data());
  if (dir == nullptr) return out;
  const std::string png = std::string(dir) + "/plasma.png", yuv = std::string(dir) + "/clip.yuv";
  if (std::system(command(png, yuv).c_str()) == 0) {
    std::ifstream f(yuv, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::remove(png.c_str());
  std::remove(yuv.c_str());
  std::remove(dir);
  return out;
}

// A slowly zooming, panning plasma with temporal noise: `frames` 1280x720 I420 frames.
inline std::vector<uint8_t> ZoomingPlasma720p(const char* tag, const char* convert, const char* ffmpeg, int fps,
                                              int frames) {
  return RawClip(tag, [&](const std::string& png, const std::string& yuv) {
    return std::string(convert) + " -seed 7 -size 1600x1000 plasma:fractal " + png + " && " + ffmpeg +
           " -loglevel error -y -loop 1 -i " + png +
           " -vf \"zoompan=z='1+0.01*on':x='40+6*on':y='20+3*on':d=1:s=1280x720:fps=" + std::to_string(fps) +
           ",noise=alls=6:allf=t:all_seed=5,format=yuv420p\" -frames:v " + std::to_string(frames) +
           " -f rawvideo " + yuv;
  });
}

}  // namespace codec_bench
