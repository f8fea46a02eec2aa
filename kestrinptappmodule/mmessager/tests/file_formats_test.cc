// The formats of the file records: extensions and type codes, the decimal size, the cloud-drive
// record's JSON beside Python's reader and writer, picture dimensions beside ImageMagick's and
// cjpeg's pictures and the plausibility test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/OrvaFileFormats.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

Jvt::CStringW FormatsWide(const std::string& s) { return Jvt::UTF8ToWide(s); }

TEST(FileFormats, ExtensionsAndTypes) {
  const struct {
    const wchar_t* name;
    const wchar_t* extension;
    int32_t type;
  } cases[] = {
      {L"photo.JPG", L"JPG", 1}, {L"a.b.jpeg", L"jpeg", 1}, {L"x.Png", L"Png", 4}, {L"anim.gif", L"gif", 5},
      {L"notes.txt", L"txt", 100}, {L"ends.", L"", 100}, {L"nodot", L"", 100}, {L"", L"", 100},
      {L".hidden", L"hidden", 100}, {L"arch.tar.gz", L"gz", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Jvt::WideToUTF8(c.name).GetString());
    EXPECT_EQ(ExtensionOf(c.name), Jvt::CStringW(c.extension));
    EXPECT_EQ(FileTypeFromExtension(ExtensionOf(c.name)), c.type);
  }
  EXPECT_TRUE(IsIntegrationKind(0x80));
  EXPECT_TRUE(IsIntegrationKind(0xC0));
  EXPECT_FALSE(IsIntegrationKind(0x40));
  EXPECT_FALSE(IsIntegrationKind(0x100));
}

TEST(FileFormats, DecimalSizes) {
  const uint64_t big = uint64_t{5} << 30;
  EXPECT_EQ(SizeToText(big), L"5368709120");
  EXPECT_EQ(SizeFromText(SizeToText(big)), static_cast<int64_t>(big));
  EXPECT_EQ(SizeFromText(L"0"), 0);
  // The host library's conversion zeroes its target before it fails: text that is not a whole
  // number reads as 0.
  for (const wchar_t* text : {L"", L"abc", L"12 ", L"1.5", L"99999999999999999999"}) {
    EXPECT_EQ(SizeFromText(text), 0) << Jvt::WideToUTF8(text).GetString();
  }
}

std::string Python(const std::string& script, const std::string& input) {
  const std::string in = tqn::test::tmp_path("json_in.txt");
  const std::string code = tqn::test::tmp_path("json_peer.py");
  tqn::test::write_file(in, input);
  tqn::test::write_file(code, script);
  return tqn::test::sh_out("/usr/bin/python3 " + code + " " + in);
}

TEST(FileFormats, IntegrationJsonBesidePython) {
  IntegrationFileInfo info;
  info.type = 3;
  info.fileId = L"id\"with\\quotes";
  info.previewUrl = L"https://drive.example/p?a=1&b=\"2\"";
  info.downloadUrl = L"https://drive.example/d/\U0001F600";
  info.thumbnailUrl = L"https://drive.example/t\n";
  info.fileName = L"r\u00e9sum\u00e9 \U0001D11E.pdf";
  info.fileSize = (int64_t{1} << 32) + 7;
  const Jvt::CStringW text = WriteIntegrationJson(info);
  EXPECT_EQ(text.view().find(L'\n'), std::wstring_view::npos);  // compact
  // Python reads the same seven values (printed as JSON with ASCII escapes).
  const std::string read = Python(
      "import json,sys\n"
      "v=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "print(json.dumps([v['t'],v['id'],v['pl'],v['dl'],v['tl'],v['n'],v['s'],len(v)]))\n",
      Jvt::WideToUTF8(text.view()).GetString());
  EXPECT_EQ(read,
            "[3, \"id\\\"with\\\\quotes\", \"https://drive.example/p?a=1&b=\\\"2\\\"\", "
            "\"https://drive.example/d/\\ud83d\\ude00\", \"https://drive.example/t\\n\", "
            "\"r\\u00e9sum\\u00e9 \\ud834\\udd1e.pdf\", 4294967303, 7]\n");
  IntegrationFileInfo back;
  ReadIntegrationJson(text, back);
  EXPECT_EQ(back.type, 3);
  EXPECT_EQ(back.fileId, info.fileId);
  EXPECT_EQ(back.previewUrl, info.previewUrl);
  EXPECT_EQ(back.downloadUrl, info.downloadUrl);
  EXPECT_EQ(back.thumbnailUrl, info.thumbnailUrl);
  EXPECT_EQ(back.fileName, info.fileName);
  EXPECT_EQ(back.fileSize, info.fileSize);

  // Python's object: other order, extra members, members of the wrong type (ignored).
  const std::string written = Python(
      "import json,sys\n"
      "print(json.dumps({'s':'12','extra':[1,2],'n':'n\\u00e9','t':2.5,'tl':None,'dl':'d','id':7,"
      "'pl':'p'}))\n",
      "");
  IntegrationFileInfo mixed;
  mixed.type = 9;
  mixed.fileId = L"keep";
  mixed.thumbnailUrl = L"keep-tl";
  mixed.fileSize = 11;
  ReadIntegrationJson(FormatsWide(written), mixed);
  EXPECT_EQ(mixed.type, 9);
  EXPECT_EQ(mixed.fileId, L"keep");
  EXPECT_EQ(mixed.previewUrl, L"p");
  EXPECT_EQ(mixed.downloadUrl, L"d");
  EXPECT_EQ(mixed.thumbnailUrl, L"keep-tl");
  EXPECT_EQ(mixed.fileName, L"n\u00e9");
  EXPECT_EQ(mixed.fileSize, 11);

  // Type 0 is stored as nothing; what cannot be read leaves the record as it was.
  EXPECT_TRUE(WriteIntegrationJson(IntegrationFileInfo{}).IsEmpty());
  for (const wchar_t* bad : {L"", L"{", L"[1,2]", L"\"text\"", L"42", L"{\"t\": 99999999999, \"s\": 1e400}",
                             L"{\"s\": 18446744073709551615}"}) {
    IntegrationFileInfo untouched;
    ReadIntegrationJson(bad, untouched);
    EXPECT_EQ(untouched.type, 0) << Jvt::WideToUTF8(bad).GetString();
    EXPECT_EQ(untouched.fileSize, 0) << Jvt::WideToUTF8(bad).GetString();
  }
}

struct Dimensions {
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
};

Dimensions Read(const std::string& path) {
  Dimensions d;
  d.ok = ReadPictureDimensions(FormatsWide(path), d.width, d.height);
  return d;
}

// ImageMagick with a policy of its own: the system's stops at 16,384 pixels a side.
std::string Magick(const std::string& tool) {
  const std::string dir = tqn::test::tmp_path("magick");
  tqn::test::write_file(dir + "/policy.xml",
                        "<policymap>\n"
                        "  <policy domain=\"resource\" name=\"width\" value=\"128KP\"/>\n"
                        "  <policy domain=\"resource\" name=\"height\" value=\"128KP\"/>\n"
                        "</policymap>\n");
  return "MAGICK_CONFIGURE_PATH=" + dir + " " + tool + " ";
}

TEST(PictureDimensions, EqualToIdentifyForMadePictures) {
  const std::string convert = Magick("convert-im6.q16");
  const struct {
    const char* name;
    int width;
    int height;
  } sizes[] = {{"one", 1, 1}, {"odd", 17, 5}, {"vga", 640, 480}, {"tall", 3, 1000}, {"wide", 65500, 1}};
  for (const auto& s : sizes) {
    const std::string geometry = std::to_string(s.width) + "x" + std::to_string(s.height);
    const std::string base = tqn::test::tmp_path(std::string("pics/") + s.name);
    // ImageMagick's GIF writer takes some 20 s for a line 65,500 pixels wide: that width is read
    // from PNG and JPEG files here and from a GIF header below.
    const bool gif = s.width < 20000;
    std::vector<std::string> made{base + ".png", base + ".jpg", base + "-cjpeg.jpg", base + "-progressive.jpg"};
    if (gif) made.push_back(base + ".gif");
    ASSERT_EQ(tqn::test::sh("mkdir -p " + tqn::test::tmp_path("pics") + " && " + convert + "-size " + geometry +
                            " gradient:red-blue " + base + ".png && " +
                            (gif ? convert + base + ".png " + base + ".gif && " : std::string()) + convert + base +
                            ".png " + base + ".jpg && " + convert + base + ".png " + base +
                            ".ppm && cjpeg -outfile " + base + "-cjpeg.jpg " + base +
                            ".ppm && cjpeg -progressive -outfile " + base + "-progressive.jpg " + base + ".ppm"),
              0)
        << geometry;
    for (const std::string& path : made) {
      SCOPED_TRACE(path);
      const Dimensions d = Read(path);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(std::to_string(d.width) + " " + std::to_string(d.height),
                tqn::test::sh_out(Magick("identify-im6.q16") + "-format \"%w %h\" " + path));
      EXPECT_TRUE(IsPictureFilePlausible(FormatsWide(path)));
    }
  }
  // PNG carries widths up to 65,535 (and far more); a GIF's 16-bit width is little-endian.
  const std::string widest = tqn::test::tmp_path("pics/widest");
  ASSERT_EQ(tqn::test::sh(convert + "-size 65535x1 xc:white " + widest + ".png"), 0);
  Dimensions d = Read(widest + ".png");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 65535u);
  EXPECT_EQ(d.height, 1u);
  tqn::test::write_file(widest + ".gif", std::string("GIF89a\xff\xff\x01\x00", 10) + std::string(14, '\0'));
  d = Read(widest + ".gif");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 65535u);
  EXPECT_EQ(d.height, 1u);
}

std::string Bytes(std::initializer_list<int> values, size_t padTo = 0) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  if (out.size() < padTo) out.resize(padTo, '\0');
  return out;
}

TEST(PictureDimensions, UnreadableFilesPassAndTheBytesPerPixelLimit) {
  // A JPEG with only an EXIF segment is not walked: its header bytes at the frame's places.
  const std::string exif = tqn::test::tmp_path("raw/exif.jpg");
  tqn::test::write_file(exif, Bytes({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x16, 'E', 'x', 'i', 'f', 0x00, 0x00, 'M', 'M'}, 40));
  Dimensions d = Read(exif);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.height, uint32_t{'x'} * 256 + 'i');
  EXPECT_EQ(d.width, uint32_t{'f'} * 256);
  // A JFIF walk that runs past the file's end keeps the last header it read whole.
  const std::string cut = tqn::test::tmp_path("raw/cut.jpg");
  tqn::test::write_file(cut, Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, 3, 4}, 24));
  d = Read(cut);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.height, uint32_t{'F'} * 256 + 'I');

  const std::string shortFile = tqn::test::tmp_path("raw/short.png");
  tqn::test::write_file(shortFile, Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 23));
  const std::string movedIhdr = tqn::test::tmp_path("raw/moved.png");
  tqn::test::write_file(movedIhdr, Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'X', 'I', 'H',
                                          'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1},
                                         10240 * 4));
  const std::string folder = tqn::test::tmp_path("raw/folder.png");
  ::mkdir(folder.c_str(), 0700);
  for (const std::string& path : {shortFile, movedIhdr, folder, tqn::test::tmp_path("raw/missing.png")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Read(path).ok);
    EXPECT_TRUE(IsPictureFilePlausible(FormatsWide(path)));
  }
  EXPECT_TRUE(IsPictureFilePlausible(L""));

  // 1 x 1 pixels: 10,239 bytes pass, 10,240 do not; a zero side never passes.
  const auto png = [](uint32_t w, uint32_t h, size_t size) {
    return Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                  static_cast<int>(w >> 24), static_cast<int>((w >> 16) & 0xFF), static_cast<int>((w >> 8) & 0xFF),
                  static_cast<int>(w & 0xFF), static_cast<int>(h >> 24), static_cast<int>((h >> 16) & 0xFF),
                  static_cast<int>((h >> 8) & 0xFF), static_cast<int>(h & 0xFF)},
                 size);
  };
  const struct {
    uint32_t width, height;
    size_t size;
    bool plausible;
  } cases[] = {{1, 1, 10239, true}, {1, 1, 10240, false}, {0, 5, 100, false}, {5, 0, 100, false},
               {2, 1, 20479, true}, {2, 1, 20480, false}, {0xFFFFFFFF, 0xFFFFFFFF, 24, true}};
  for (const auto& c : cases) {
    const std::string path = tqn::test::tmp_path("raw/limit.png");
    tqn::test::write_file(path, png(c.width, c.height, c.size));
    EXPECT_EQ(IsPictureFilePlausible(FormatsWide(path)), c.plausible) << c.width << "x" << c.height << " " << c.size;
  }
}

}  // namespace
}  // namespace ns_orva_messager
