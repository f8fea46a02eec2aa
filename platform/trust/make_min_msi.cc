// Writes a minimal Windows Installer-shaped compound file for the signature tests: the package
// class identifier on the root, streams with encoded and plain names (so their order by UTF-16
// name differs from their order by text), one nested storage with a class identifier of its own,
// and a stream holding the marker "TAMPER-ME" that the fixtures change in a signed copy.
// Usage: make_min_msi OUT [PAYLOAD]
#include <gsf/gsf.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool put(GsfOutfile* dir, const char* name, const std::string& content) {
  GsfOutput* s = gsf_outfile_new_child(dir, name, FALSE);
  if (!s) return false;
  const bool ok = gsf_output_write(s, content.size(), reinterpret_cast<const guint8*>(content.data()));
  gsf_output_close(s);
  g_object_unref(s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_min_msi OUT [PAYLOAD]\n");
    return 2;
  }
  gsf_init();
  const std::string payload = argc > 2 ? argv[2] : "minimal package";
  GError* err = nullptr;
  GsfOutput* out = gsf_output_stdio_new(argv[1], &err);
  if (!out) return 1;
  GsfOutfile* ole = gsf_outfile_msole_new(out);
  static const guint8 kPackage[16] = {0x84, 0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), kPackage);
  bool ok = put(ole, "\x05SummaryInformation", std::string(300, 'S')) &&
            put(ole, "\xe4\xa1\x80\xe3\xbf\xbf\xe4\x8d\xaf", "table " + payload) &&  // encoded
            put(ole, "\xe4\xa1\x80\xe3\xbc\xbf", std::string(5000, 'D') + "TAMPER-ME") &&
            put(ole, "Binary.Icon", payload + " icon") && put(ole, "Binary.Banner", "banner");
  GsfOutput* storage = gsf_outfile_new_child(ole, "Nested", TRUE);
  if (storage) {
    static const guint8 kNested[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(storage), kNested);
    ok = ok && put(GSF_OUTFILE(storage), "Inner", "inner stream");
    gsf_output_close(storage);
    g_object_unref(storage);
  } else {
    ok = false;
  }
  ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
  g_object_unref(ole);
  g_object_unref(out);
  return ok ? 0 : 1;
}
