#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/paths/paths.h"

namespace plat::registry {
namespace {

constexpr char kMagic[8] = {'T', 'Q', 'N', 'R', 'E', 'G', '1', '\n'};
// A hive is small; anything past this is a damaged or hostile file.
constexpr uint32_t kMaxField = 64u << 20;

struct value_rec {
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};
struct key_rec {
  std::string path;
  std::vector<value_rec> values;
};
using hive_data = std::vector<key_rec>;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// '\' separators, runs collapsed, none at either end. False for an empty component of a
// control character.
bool normalise(std::string_view in, std::string* out) {
  out->clear();
  for (char c : in) {
    if (c == '/') c = '\\';
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c == '\\' && (out->empty() || out->back() == '\\')) continue;
    out->push_back(c);
  }
  while (!out->empty() && out->back() == '\\') out->pop_back();
  return out->size() <= 4096;
}

const char* hive_file(hive h, bool view32) {
  switch (h) {
    case hive::current_user: return "HKEY_CURRENT_USER.hive";
    case hive::local_machine: return view32 ? "HKEY_LOCAL_MACHINE.32.hive" : "HKEY_LOCAL_MACHINE.hive";
    case hive::classes_root: return "HKEY_CLASSES_ROOT.hive";
    case hive::users: return "HKEY_USERS.hive";
  }
  return "unknown.hive";
}

// The 32-bit view is the default of HKEY_LOCAL_MACHINE, as for the 32-bit program the system is;
// key_wow64_64 selects the other one.
bool is_view32(hive h, uint32_t access) {
  return h == hive::local_machine && (access & key_wow64_64) == 0;
}

std::string hive_path(hive h, bool view32) { return paths::join(root(), hive_file(h, view32)); }

bool read_u32(const std::string& s, size_t* pos, uint32_t* v) {
  if (s.size() - *pos < 4) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + *pos);
  *v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  *pos += 4;
  return true;
}
bool read_bytes(const std::string& s, size_t* pos, std::string* out) {
  uint32_t n = 0;
  if (!read_u32(s, pos, &n) || n > kMaxField || s.size() - *pos < n) return false;
  out->assign(s, *pos, n);
  *pos += n;
  return true;
}
void put_u32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_bytes(std::string* s, const void* data, size_t n) {
  put_u32(s, static_cast<uint32_t>(n));
  s->append(static_cast<const char*>(data), n);
}

std::string serialise(const hive_data& h) {
  std::string s(kMagic, sizeof kMagic);
  put_u32(&s, static_cast<uint32_t>(h.size()));
  for (const auto& k : h) {
    put_bytes(&s, k.path.data(), k.path.size());
    put_u32(&s, static_cast<uint32_t>(k.values.size()));
    for (const auto& v : k.values) {
      put_bytes(&s, v.name.data(), v.name.size());
      put_u32(&s, v.type);
      put_bytes(&s, v.data.data(), v.data.size());
    }
  }
  return s;
}

// 0, 13 for a damaged file (a missing file is an empty hive).
long load(const std::string& file, hive_data* out) {
  out->clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ok : access_denied;
  std::string s;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
    if (s.size() > 4 * static_cast<size_t>(kMaxField)) break;
  }
  ::close(fd);
  if (s.empty()) return ok;
  if (s.size() < sizeof kMagic || std::memcmp(s.data(), kMagic, sizeof kMagic) != 0) return invalid_data;
  size_t pos = sizeof kMagic;
  uint32_t keys = 0;
  if (!read_u32(s, &pos, &keys)) return invalid_data;
  for (uint32_t i = 0; i < keys; ++i) {
    key_rec k;
    uint32_t values = 0;
    if (!read_bytes(s, &pos, &k.path) || !read_u32(s, &pos, &values)) return invalid_data;
    for (uint32_t j = 0; j < values; ++j) {
      value_rec v;
      std::string data;
      if (!read_bytes(s, &pos, &v.name) || !read_u32(s, &pos, &v.type) || !read_bytes(s, &pos, &data))
        return invalid_data;
      v.data.assign(data.begin(), data.end());
      k.values.push_back(std::move(v));
    }
    out->push_back(std::move(k));
  }
  return ok;
}

// Writes the hive through a temporary file renamed over it.
long store(const std::string& file, const hive_data& h) {
  const std::string bytes = serialise(h);
  std::string tmp = file + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return access_denied;
  ::fchmod(fd, 0600);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return access_denied;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return access_denied;
  }
  return ok;
}

// The hive's change lock: an flock on "<hive>.lock", held for the object's life.
class hive_lock {
 public:
  explicit hive_lock(const std::string& file) {
    if (!paths::ensure_private_dir(root())) return;
    fd_ = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~hive_lock() {
    if (fd_ >= 0) ::close(fd_);
  }
  hive_lock(const hive_lock&) = delete;
  hive_lock& operator=(const hive_lock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

key_rec* find_key(hive_data& h, std::string_view path) {
  for (auto& k : h)
    if (same_name(k.path, path)) return &k;
  return nullptr;
}
value_rec* find_value(key_rec& k, std::string_view name) {
  for (auto& v : k.values)
    if (same_name(v.name, name)) return &v;
  return nullptr;
}
bool is_under(std::string_view path, std::string_view parent) {
  return path.size() > parent.size() && path[parent.size()] == '\\' &&
         same_name(path.substr(0, parent.size()), parent);
}

// Runs change over the loaded hive under its lock and stores it when change answers ok and
// asks for it.
template <typename Fn>
long modify(const key_t& key, Fn change) {
  const std::string file = hive_path(key.root, key.view32);
  hive_lock lock(file);
  if (!lock.held()) return access_denied;
  hive_data h;
  if (const long r = load(file, &h); r != ok) return r;
  bool dirty = false;
  const long r = change(h, &dirty);
  if (r != ok || !dirty) return r;
  return store(file, h);
}

long read_hive(const key_t& key, hive_data* h) { return load(hive_path(key.root, key.view32), h); }

}  // namespace

std::string root() {
  const char* env = std::getenv("PLAT_REGISTRY_ROOT");
  if (env && *env) return env;
  return paths::join(paths::app_data_root(), "registry");
}

long create_key(hive h, std::string_view path, uint32_t access, key_t* out, bool* created) {
  if (!out) return invalid_parameter;
  key_t k;
  k.root = h;
  k.view32 = is_view32(h, access);
  if (!normalise(path, &k.path)) return invalid_parameter;
  bool made = false;
  const long r = modify(k, [&](hive_data& data, bool* dirty) {
    // Every parent exists as a key of its own, as on Windows.
    size_t pos = 0;
    while (pos <= k.path.size()) {
      size_t next = k.path.find('\\', pos);
      if (next == std::string::npos) next = k.path.size();
      const std::string_view prefix(k.path.data(), next);
      if (!prefix.empty() && !find_key(data, prefix)) {
        data.push_back(key_rec{std::string(prefix), {}});
        *dirty = true;
        if (next == k.path.size()) made = true;
      }
      pos = next + 1;
    }
    return ok;
  });
  if (r != ok) return r;
  if (created) *created = made;
  k.valid = true;
  *out = k;
  return ok;
}

long open_key(hive h, std::string_view path, uint32_t access, key_t* out) {
  if (!out) return invalid_parameter;
  key_t k;
  k.root = h;
  k.view32 = is_view32(h, access);
  if (!normalise(path, &k.path)) return invalid_parameter;
  if (!k.path.empty()) {
    hive_data data;
    if (const long r = read_hive(k, &data); r != ok) return r;
    if (!find_key(data, k.path)) return not_found;
  }
  k.valid = true;
  *out = k;
  return ok;
}

long open_subkey(const key_t& parent, std::string_view path, uint32_t, key_t* out) {
  if (!parent.valid || !out) return invalid_parameter;
  std::string rest;
  if (!normalise(path, &rest)) return invalid_parameter;
  key_t k = parent;
  if (!rest.empty()) k.path = parent.path.empty() ? rest : parent.path + "\\" + rest;
  hive_data data;
  if (const long r = read_hive(k, &data); r != ok) return r;
  if (!k.path.empty() && !find_key(data, k.path)) return not_found;
  *out = k;
  return ok;
}

void close_key(key_t* key) {
  if (key) *key = key_t{};
}

long query_value(const key_t& key, std::string_view name, uint32_t* type, std::vector<uint8_t>* data) {
  if (!key.valid) return invalid_parameter;
  hive_data h;
  if (const long r = read_hive(key, &h); r != ok) return r;
  key_rec* k = find_key(h, key.path);
  if (!k) return not_found;
  value_rec* v = find_value(*k, name);
  if (!v) return not_found;
  if (type) *type = v->type;
  if (data) *data = v->data;
  return ok;
}

long query_value(const key_t& key, std::string_view name, uint32_t* type, void* data, uint32_t* size) {
  std::vector<uint8_t> bytes;
  uint32_t t = 0;
  if (const long r = query_value(key, name, &t, &bytes); r != ok) return r;
  if (type) *type = t;
  if (!size) return data ? invalid_parameter : ok;
  const uint32_t room = *size;
  *size = static_cast<uint32_t>(bytes.size());
  if (!data) return ok;
  if (room < bytes.size()) return more_data;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ok;
}

long set_value(const key_t& key, std::string_view name, uint32_t type, const void* data, size_t size) {
  if (!key.valid || (size && !data) || size > kMaxField || key.path.empty()) return invalid_parameter;
  return modify(key, [&](hive_data& h, bool* dirty) {
    key_rec* k = find_key(h, key.path);
    if (!k) return not_found;  // deleted since it was opened
    value_rec* v = find_value(*k, name);
    if (!v) {
      k->values.push_back(value_rec{std::string(name), 0, {}});
      v = &k->values.back();
    }
    v->type = type;
    const auto* p = static_cast<const uint8_t*>(data);
    v->data.assign(p, p + size);
    *dirty = true;
    return ok;
  });
}

long delete_value(const key_t& key, std::string_view name) {
  if (!key.valid) return invalid_parameter;
  return modify(key, [&](hive_data& h, bool* dirty) {
    key_rec* k = find_key(h, key.path);
    if (!k) return not_found;
    for (auto it = k->values.begin(); it != k->values.end(); ++it) {
      if (same_name(it->name, name)) {
        k->values.erase(it);
        *dirty = true;
        return ok;
      }
    }
    return not_found;
  });
}

long delete_key(hive h, std::string_view path, uint32_t access) {
  key_t k;
  k.root = h;
  k.view32 = is_view32(h, access);
  if (!normalise(path, &k.path) || k.path.empty()) return invalid_parameter;
  return modify(k, [&](hive_data& data, bool* dirty) {
    const size_t before = data.size();
    std::erase_if(data, [&](const key_rec& r) { return same_name(r.path, k.path) || is_under(r.path, k.path); });
    if (data.size() == before) return not_found;
    *dirty = true;
    return ok;
  });
}

long enum_values(const key_t& key, std::vector<std::string>* names) {
  if (!key.valid || !names) return invalid_parameter;
  hive_data h;
  if (const long r = read_hive(key, &h); r != ok) return r;
  key_rec* k = find_key(h, key.path);
  if (!k) return not_found;
  names->clear();
  for (const auto& v : k->values) names->push_back(v.name);
  return ok;
}

long enum_subkeys(const key_t& key, std::vector<std::string>* names) {
  if (!key.valid || !names) return invalid_parameter;
  hive_data h;
  if (const long r = read_hive(key, &h); r != ok) return r;
  if (!key.path.empty() && !find_key(h, key.path)) return not_found;
  names->clear();
  for (const auto& r : h) {
    std::string_view p = r.path;
    if (!key.path.empty()) {
      if (!is_under(p, key.path)) continue;
      p.remove_prefix(key.path.size() + 1);
    }
    if (!p.empty() && p.find('\\') == std::string_view::npos) names->emplace_back(p);
  }
  return ok;
}

}  // namespace plat::registry
