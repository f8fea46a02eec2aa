// vcard-temp into VCardInfo_s.
#include <strophe.h>

#include <fstream>
#include <string>
#include <string_view>

#include "outside/xenlink/message_map.h"
#include "outside/xenlink/xmpp_client_impl.h"
#include "platform/paths/paths.h"

namespace tqn_xmpp {

namespace {

// Holds the libstrophe context because text from xmpp_stanza_get_text is allocated there and must
// go back to the same context.
struct Parsed {
  xmpp_ctx_t* ctx;
  // The text of the first child named `name` (empty when none).
  std::string text(xmpp_stanza_t* parent, const char* name) const {
    // A null parent gives empty text, so the result of a failed child lookup (N, EMAIL, PHOTO) can
    // be passed straight in.
    if (!parent) return {};
    xmpp_stanza_t* c = xmpp_stanza_get_child_by_name(parent, name);
    if (!c) return {};
    char* t = xmpp_stanza_get_text(c);
    std::string out = t ? t : "";
    if (t) xmpp_free(ctx, t);
    return out;
  }
};

// Converts UTF-8 (code page 65001) into one field. An empty value counts as success and leaves the
// field as it was, so an absent element never fails the parse; only a failed conversion does.
bool set_field(VCardInfo_s* out, int index, const std::string& value) {
  if (value.empty()) return true;
  return Jvt::MultiByteToWide(value, &out->fields[index], 65001);
}

}  // namespace

// Fills the record all or nothing: it is reset first, and reset again at the end if a conversion
// failed, so a false return never leaves half a card.
bool ParseVCardData(const NText& xml, VCardInfo_s* out) {
  if (!out) return false;
  *out = VCardInfo_s();
  const std::string_view in(xml, static_cast<size_t>(xml.GetLength()));
  // Text that is not exactly one element is turned away before libstrophe builds a tree from it.
  if (!outside::xenlink::IsOneElement(in)) return false;
  xmpp_ctx_t* ctx = outside::xenlink::StropheParseContext();
  if (!ctx) return false;
  const std::string text(in);
  xmpp_stanza_t* root = xmpp_stanza_new_from_string(ctx, text.c_str());
  if (!root) return false;
  // Releases the tree on every return below. The child pointers are borrowed from root and need no
  // release of their own.
  struct release {
    xmpp_stanza_t* s;
    ~release() { xmpp_stanza_release(s); }
  } guard{root};
  // The vCard itself or an IQ holding it.
  xmpp_stanza_t* v = root;
  const char* name = xmpp_stanza_get_name(root);
  if (!name || std::string_view(name) != "vCard")
    v = xmpp_stanza_get_child_by_name_and_ns(root, "vCard", "vcard-temp");
  // Also covers a root that is itself named vCard, whose namespace has not been looked at yet.
  if (!v || !xmpp_stanza_get_ns(v) || std::string_view(xmpp_stanza_get_ns(v)) != "vcard-temp")
    return false;
  const Parsed p{ctx};
  bool ok = set_field(out, 0, p.text(v, "JABBERID"));
  // Telephone numbers: the first two plain ones, and the one marked X-PBX.
  int tel = 0;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(v); c; c = xmpp_stanza_get_next(c)) {
    const char* cn = xmpp_stanza_get_name(c);
    if (!cn || std::string_view(cn) != "TEL") continue;
    const std::string number = p.text(c, "NUMBER");
    // Plain numbers A, C, D with B marked X-PBX give field 1 = A, field 2 = C and field 11 = B; D
    // is dropped.
    if (xmpp_stanza_get_child_by_name(c, "X-PBX")) {
      ok = set_field(out, 11, number) && ok;
    } else if (tel < 2) {
      // The slot is used up even when NUMBER is empty, because tel advances before the value is
      // looked at.
      ok = set_field(out, 1 + tel++, number) && ok;
    }
  }
  xmpp_stanza_t* n = xmpp_stanza_get_child_by_name(v, "N");
  // The call stands left of "&& ok" so that it still runs after an earlier failure, and a failure
  // is never overwritten by a later success.
  ok = set_field(out, 3, p.text(n, "GIVEN")) && ok;
  ok = set_field(out, 4, p.text(n, "FAMILY")) && ok;
  ok = set_field(out, 5, p.text(v, "FN")) && ok;
  ok = set_field(out, 6, p.text(xmpp_stanza_get_child_by_name(v, "EMAIL"), "USERID")) && ok;
  ok = set_field(out, 7, p.text(xmpp_stanza_get_child_by_name(v, "PHOTO"), "EXTVAL")) && ok;
  ok = set_field(out, 8, p.text(v, "TITLE")) && ok;
  // Organisation units, ";"-separated, in document order.
  std::string units;
  if (xmpp_stanza_t* org = xmpp_stanza_get_child_by_name(v, "ORG")) {
    for (xmpp_stanza_t* c = xmpp_stanza_get_children(org); c; c = xmpp_stanza_get_next(c)) {
      const char* cn = xmpp_stanza_get_name(c);
      if (!cn || std::string_view(cn) != "ORGUNIT") continue;
      char* t = xmpp_stanza_get_text(c);
      // Empty units leave no stray separator: "A", "", "B" becomes "A;B".
      if (t && *t) {
        if (!units.empty()) units += ';';
        units += t;
      }
      if (t) xmpp_free(ctx, t);
    }
    ok = set_field(out, 10, p.text(org, "ORGNAME")) && ok;
  }
  ok = set_field(out, 9, units) && ok;
  ok = set_field(out, 12, p.text(v, "NICKNAME")) && ok;
  ok = set_field(out, 13, p.text(v, "DESC")) && ok;
  if (!ok) *out = VCardInfo_s();
  return ok;
}

}  // namespace tqn_xmpp

namespace outside::xenlink {

namespace {

// Limit for the decoded picture, 1048576 bytes.
constexpr size_t kMaxPictureBytes = 1u << 20;

std::string vcard_child_text(xmpp_ctx_t* ctx, xmpp_stanza_t* parent, const char* name) {
  xmpp_stanza_t* c = parent ? xmpp_stanza_get_child_by_name(parent, name) : nullptr;
  char* t = c ? xmpp_stanza_get_text(c) : nullptr;
  std::string out = t ? t : "";
  if (t) xmpp_free(ctx, t);
  return out;
}

}  // namespace

// Writes the card's picture to disk and reports its path. The full name is set before the photo is
// examined, so it can be filled in even when the result is false for want of a picture.
bool SaveVCardPicture(xmpp_stanza_t* vcard, const std::string& bareJid, VCardPicture* out) {
  if (vcard == nullptr || out == nullptr || bareJid.empty()) return false;
  *out = VCardPicture();
  xmpp_ctx_t* ctx = StropheParseContext();
  if (ctx == nullptr) return false;
  Jvt::MultiByteToWide(vcard_child_text(ctx, vcard, "FN"), &out->fullName, 65001);
  xmpp_stanza_t* photo = xmpp_stanza_get_child_by_name(vcard, "PHOTO");
  std::string b64 = vcard_child_text(ctx, photo, "BINVAL");
  // Base64 in a vCard may be folded over lines.
  std::string packed;
  for (char c : b64) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') packed.push_back(c);
  }
  // Checked before decoding to bound the work: 1048576 / 3 * 4 + 4 is 1398104 characters, which
  // can decode to 1048578 bytes. That is slightly over the limit, hence the exact check after
  // decoding.
  if (packed.empty() || packed.size() > kMaxPictureBytes / 3 * 4 + 4) return false;
  unsigned char* bytes = nullptr;
  size_t length = 0;
  xmpp_base64_decode_bin(ctx, packed.data(), packed.size(), &bytes, &length);
  if (bytes == nullptr) return false;
  // Copied so that the decoder's buffer can be freed here, ahead of the returns that follow.
  const std::string data(reinterpret_cast<const char*>(bytes), length);
  xmpp_free(ctx, bytes);
  if (data.empty() || data.size() > kMaxPictureBytes) return false;
  const std::string type = vcard_child_text(ctx, photo, "TYPE");
  // A missing or unknown type is stored as jpg; the picture's bytes are not consulted.
  const char* ext = type == "image/png" ? "png" : type == "image/gif" ? "gif" : "jpg";
  const std::string dir = plat::paths::join(plat::paths::app_data_root(), "xenlink", "avatars");
  if (!plat::paths::create_directory_chain(dir, 0700)) return false;
  // The JID's bytes in hex: no JID can name a path of its own choosing.
  static const char* digits = "0123456789abcdef";
  // Two digits per byte, high half first: "a@b" becomes "614062", so different JIDs get different
  // names.
  std::string name;
  for (unsigned char c : bareJid) {
    name.push_back(digits[c >> 4]);
    name.push_back(digits[c & 15]);
  }
  const std::string path = plat::paths::join(dir, name + "." + ext);
  {
    // An earlier picture at the same path is overwritten. The block closes the file before its
    // path is handed out.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f || !f.write(data.data(), static_cast<std::streamsize>(data.size()))) return false;
  }
  Jvt::MultiByteToWide(path, &out->path, 65001);
  Jvt::MultiByteToWide(ext, &out->extension, 65001);
  return true;
}

}  // namespace outside::xenlink
