// The six file classes: their rows through the messenger database and back, the makers' type
// rules, the delegation to a bound download info, the picture operations, Clone per class and
// the web-file comparison; the data model making its files with the real makers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/OrvaFile.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "tools/testing/files.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;

CStringW RecW(const std::string& s) { return Jvt::UTF8ToWide(s); }

// Pictures share one class for the types 1, 4 and 5 and need the type passed in; the other classes
// imply theirs. Any number not listed, 100 among them, gives a raw file.
std::unique_ptr<IOrvaFile> NewRecordOfType(int32_t type, const CStringW& session) {
  switch (type) {
    case 1:
    case 4:
    case 5:
      return std::make_unique<COrvaPictureFile>(session, type);
    case 2:
      return std::make_unique<COrvaAudioFile>(session);
    case 3:
      return std::make_unique<COrvaVideoFile>(session);
    case 6:
      return std::make_unique<COrvaCodeSnippetFile>(session);
    case 7:
      return std::make_unique<COrvaIntegrationFile>(session);
    default:
      return std::make_unique<COrvaRawFile>(session);
  }
}

// The picture names have extensions that lead the web-file maker back to the same type: JPG to 1,
// png to 4, gif to 5. The default name has accented letters, so the rows are tested with text
// beyond ASCII as well.
const wchar_t* NameOfType(int32_t type) {
  switch (type) {
    case 1:
      return L"photo.JPG";
    case 4:
      return L"shot.png";
    case 5:
      return L"anim.gif";
    case 6:
      return L"snippet.cc";
    case 7:
      return L"drive.docx";
    default:
      return L"t\u00e9l\u00e9.bin";
  }
}

// A file of the type with every field away from its initial value; its local copy and preview
// are real files so the downloaded flags hold.
std::unique_ptr<IOrvaFile> FullFile(int32_t type, int32_t origin) {
  // A web file (origin 2) belongs to no chat, so it gets an empty session.
  auto f = NewRecordOfType(type, origin == 2 ? CStringW() : CStringW(L"room@conf.h"));
  const std::string dir = "records/" + std::to_string(type);
  const std::string local = tqn::test::tmp_path(dir + "/local.bin");
  const std::string preview = tqn::test::tmp_path(dir + "/preview.jpg");
  tqn::test::write_file(local, "content");
  tqn::test::write_file(preview, "preview");
  f->SetOrigin(origin);
  // This also sets the extension, which the rows carry as a field of its own.
  f->SetFileName(NameOfType(type));
  // The size must be set before the transferred size, because SetTransferredSize cuts its value
  // down to the file size. At 5 GiB both values also need more than 32 bits.
  f->SetFileSize(uint64_t{5} << 30);
  f->SetMessageFileId(L"mf-" + std::to_wstring(type));
  f->SetLocalPath(RecW(local));
  f->SetDownloaded(true);
  f->SetTimestamp(1700000000123 + type);
  f->SetMessageId(L"msg-" + std::to_wstring(type));
  f->SetWebFileId(L"web-" + std::to_wstring(type));
  f->isSentByMe = 1;
  f->SetOwnerJid(L"ann@h");
  f->pictureTag = 1;
  // Replaces the state 13 that SetDownloaded(true) left; the downloaded flag itself stays set. For
  // pictures the preview call further down replaces the state once more.
  f->SetState(4);
  // Seven bytes short of the size, so it differs from fileSize and isn't cut down.
  f->SetTransferredSize((uint64_t{5} << 30) - 7);
  f->webFlags = 0xF;
  // Exactly 64 and exactly 128 make the web-file maker choose types 6 and 7. 0x10 has no say in
  // the type, so the extension decides for the others.
  f->webFileKind = type == 6 ? 64 : type == 7 ? 128 : 0x10;
  if (COrvaPictureFile* p = f->AsPictureFile()) {
    p->SetPicturePreviewPath(RecW(preview));
    p->SetPicturePreviewDownloaded(true);  // the preview result is the state (16) now
  }
  if (COrvaAudioFile* a = f->AsAudioFile()) {
    a->mediaLength = 61;
    a->mediaAux = 3;
  }
  if (COrvaVideoFile* v = f->AsVideoFile()) {
    v->mediaLength = 95;
    v->mediaAux = 2;
  }
  if (COrvaIntegrationFile* i = f->AsIntegrationFile()) {
    i->info.type = 3;
    // The quotes here and the emoji in the name below must come through the JSON form of this info
    // unchanged.
    i->info.fileId = L"drive-id \"quoted\"";
    i->info.previewUrl = L"https://drive.invalid/p";
    i->info.downloadUrl = L"https://drive.invalid/d";
    i->info.thumbnailUrl = L"https://drive.invalid/t";
    i->info.fileName = L"drive \U0001F600.docx";
    // Differs from the file's own 5 GiB, so a mix-up of the two sizes would be noticed.
    i->info.fileSize = int64_t{6} << 30;
  }
  return f;
}

// The fields a message-file row carries, compared one by one.
void ExpectSameMessageFile(IOrvaFile& a, IOrvaFile& b, bool withDownloaded = true) {
  EXPECT_EQ(a.GetFileType(), b.GetFileType());
  EXPECT_EQ(a.GetFileName(), b.GetFileName());
  EXPECT_EQ(a.GetExtension(), b.GetExtension());
  EXPECT_EQ(a.GetMessageFileId(), b.GetMessageFileId());
  EXPECT_EQ(a.GetLocalPath(), b.GetLocalPath());
  EXPECT_EQ(a.GetSessionId(), b.GetSessionId());
  EXPECT_EQ(a.GetFileSize(), b.GetFileSize());
  // Switched off for clones of files other than raw ones, because Clone doesn't take over their
  // downloaded flag.
  if (withDownloaded) {
    EXPECT_EQ(a.IsDownloaded(), b.IsDownloaded());
  }
  EXPECT_EQ(a.GetState(), b.GetState());
  EXPECT_EQ(a.GetTransferredSize(), b.GetTransferredSize());
  EXPECT_EQ(a.GetTimestamp(), b.GetTimestamp());
  EXPECT_EQ(a.GetMessageId(), b.GetMessageId());
  EXPECT_EQ(a.GetWebFileId(), b.GetWebFileId());
  EXPECT_EQ(a.isSentByMe, b.isSentByMe);
  EXPECT_EQ(a.GetOwnerJid(), b.GetOwnerJid());
  EXPECT_EQ(a.IsPictureTagged(), b.IsPictureTagged());
  EXPECT_EQ(a.GetPreviewPath(), b.GetPreviewPath());
  // The class-specific blocks run when both files are of that class. A class that got lost on the
  // way is caught by the type comparison at the top.
  if (a.AsPictureFile() && b.AsPictureFile()) {
    EXPECT_EQ(a.AsPictureFile()->IsPicturePreviewDownloaded(), b.AsPictureFile()->IsPicturePreviewDownloaded());
  }
  if (a.AsAudioFile() && b.AsAudioFile()) {
    EXPECT_EQ(a.AsAudioFile()->mediaLength, b.AsAudioFile()->mediaLength);
    EXPECT_EQ(a.AsAudioFile()->mediaAux, b.AsAudioFile()->mediaAux);
  }
  if (a.AsVideoFile() && b.AsVideoFile()) {
    EXPECT_EQ(a.AsVideoFile()->mediaLength, b.AsVideoFile()->mediaLength);
    EXPECT_EQ(a.AsVideoFile()->mediaAux, b.AsVideoFile()->mediaAux);
  }
  // Runs for every type: a file that isn't an integration file answers with an info of type 0, so
  // the two sides still have to agree.
  const IntegrationFileInfo x = a.GetIntegrationInfo();
  const IntegrationFileInfo y = b.GetIntegrationInfo();
  EXPECT_EQ(x.type, y.type);
  EXPECT_EQ(x.fileId, y.fileId);
  EXPECT_EQ(x.previewUrl, y.previewUrl);
  EXPECT_EQ(x.downloadUrl, y.downloadUrl);
  EXPECT_EQ(x.thumbnailUrl, y.thumbnailUrl);
  EXPECT_EQ(x.fileName, y.fileName);
  EXPECT_EQ(x.fileSize, y.fileSize);
}

// Compares what a web-file row brings back. The local path, transfer state and message id are left
// out, and of the integration info just the name and size are checked.
void ExpectSameWebFile(IOrvaFile& a, IOrvaFile& b) {
  EXPECT_EQ(a.GetFileType(), b.GetFileType());
  EXPECT_EQ(a.GetFileName(), b.GetFileName());
  EXPECT_EQ(a.GetFileSize(), b.GetFileSize());
  EXPECT_EQ(a.GetWebFileId(), b.GetWebFileId());
  EXPECT_EQ(a.GetTimestamp(), b.GetTimestamp());
  EXPECT_EQ(a.GetExtension(), b.GetExtension());
  EXPECT_EQ(a.GetOwnerJid(), b.GetOwnerJid());
  EXPECT_EQ(a.webFlags, b.webFlags);
  EXPECT_EQ(a.webFileKind, b.webFileKind);
  EXPECT_EQ(a.GetIntegrationInfo().fileName, b.GetIntegrationInfo().fileName);
  EXPECT_EQ(a.GetIntegrationInfo().fileSize, b.GetIntegrationInfo().fileSize);
}

class FileRowsTest : public testing::DataModelFixture {};

TEST_F(FileRowsTest, EveryTypeThroughTheMessengerDatabaseAndBack) {
  Start();
  // These are all the types that the message-row maker accepts in this test, with 100 standing for
  // the raw file.
  for (int32_t type : {1, 2, 3, 4, 5, 6, 7, 100}) {
    SCOPED_TRACE(type);
    auto file = FullFile(type, 1);
    orva_data::FileDBRecord_s row;
    ASSERT_TRUE(FillFileRecordFromOrvaFile(*file, row));
    EXPECT_EQ(row.fileSize, int64_t{5} << 30);
    ASSERT_TRUE(Db()->SaveMessageFile(row));
    orva_data::FileDBRecord_s stored;
    // The message ids differ by type (msg-1, msg-2 and so on), so each round reads its own row
    // from the shared database.
    ASSERT_TRUE(Db()->QueryFileOfMessage(file->GetMessageId(), &stored));
    std::unique_ptr<IOrvaFile> back(CreateFileFromMessageRow(stored, nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetOrigin(), 1);
    ExpectSameMessageFile(*file, *back);
  }
  // Audio and video (2 and 3) are left out because a web row doesn't store the class: the maker
  // derives it from the kind and the extension, and FullFile's .bin names would come back as 100.
  for (int32_t type : {1, 4, 5, 6, 7, 100}) {
    SCOPED_TRACE(type);
    auto file = FullFile(type, 2);
    orva_data::WebFileInfo_s row;
    ASSERT_TRUE(FillWebFileRecordFromOrvaFile(*file, row));
    ASSERT_TRUE(Db()->SaveWebFile(row));
    orva_data::WebFileInfo_s stored;
    ASSERT_TRUE(Db()->QueryWebFile(file->GetWebFileId(), &stored));
    // The second argument is null, so the file is made without anything to look up its infos in
    // and answers from its own fields.
    std::unique_ptr<IOrvaFile> back(CreateOrvaFileObject(stored, nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetOrigin(), 2);
    EXPECT_TRUE(back->GetSessionId().IsEmpty());
    ExpectSameWebFile(*file, *back);
  }
}

TEST(FileRows, MakersTypeRulesAndInterruptedTransfers) {
  orva_data::FileDBRecord_s row;
  // Numbers without a class, 8 and 0 here, give a null pointer and not a raw file, so callers must
  // check the result.
  row.type = 8;
  EXPECT_EQ(CreateFileFromMessageRow(row, nullptr), nullptr);
  row.type = 0;
  EXPECT_EQ(CreateFileFromMessageRow(row, nullptr), nullptr);

  // With the interrupted flag set, the running states are read as paused: 1 becomes 3 and 10
  // becomes 12. Other states, such as 13 and 4, stay as stored, and without the flag so do 1 and
  // 10.
  const struct {
    int32_t stored;
    int32_t interrupted;
    int32_t read;
  } states[] = {{1, 1, 3}, {10, 1, 12}, {13, 1, 13}, {4, 1, 4}, {1, 0, 1}, {10, 0, 10}};
  for (const auto& s : states) {
    row.type = 100;
    row.state = s.stored;
    row.interrupted = s.interrupted;
    std::unique_ptr<IOrvaFile> f(CreateFileFromMessageRow(row, nullptr));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetState(), s.read) << s.stored << " " << s.interrupted;
  }

  // The kind is compared as a whole value and not bit by bit: 128 gives 7 and 64 gives 6, but 192
  // and 129 match neither and fall through to the extension. Extensions match in any case, and
  // unknown or empty ones give the raw type 100.
  const struct {
    const wchar_t* extension;
    uint64_t kind;
    int32_t type;
  } webs[] = {{L"PNG", 128, 7}, {L"PNG", 64, 6}, {L"PNG", 192, 4}, {L"jpeg", 0, 1}, {L"Gif", 0x10, 5},
              {L"mp4", 0, 100}, {L"", 0, 100},   {L"jpg", 129, 1}};
  for (const auto& w : webs) {
    orva_data::WebFileInfo_s web;
    web.extension = w.extension;
    web.kind = w.kind;
    std::unique_ptr<IOrvaFile> f(CreateOrvaFileObject(web, nullptr));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetFileType(), w.type) << Jvt::WideToUTF8(w.extension) << " " << w.kind;
  }
}

TEST(FileRecord, NamesAndExtensions) {
  COrvaRawFile f(L"s");
  // The extension is what follows the last dot, with its case kept. A name that ends in a dot or
  // has none gives an empty extension, and ".hidden" counts as all extension.
  const struct {
    const wchar_t* name;
    const wchar_t* extension;
  } cases[] = {{L"a.tar.GZ", L"GZ"}, {L"ends.", L""}, {L"plain", L""}, {L".hidden", L"hidden"}};
  for (const auto& c : cases) {
    // The preset value shows that an empty result is really written: "plain" must clear it.
    f.SetExtension(L"before");
    f.SetFileName(c.name);
    EXPECT_EQ(f.GetExtension(), CStringW(c.extension)) << Jvt::WideToUTF8(c.name);
  }
  f.SetFileName(L"x.pdf");
  f.SetFileName(L"");
  EXPECT_EQ(f.GetFileName(), CStringW());
  EXPECT_EQ(f.GetExtension(), CStringW(L"pdf"));  // an empty name keeps the extension
  EXPECT_FALSE(f.IsPictureOrAudio());
  EXPECT_TRUE(COrvaAudioFile(L"s").IsPictureOrAudio());
  EXPECT_TRUE(COrvaPictureFile(L"s", 5).IsPictureOrAudio());
  EXPECT_FALSE(COrvaVideoFile(L"s").IsPictureOrAudio());
  // Each test looks at its own bit, so 0x2 alone must not answer for the 4 or the 8.
  f.webFlags = 0x2;
  EXPECT_TRUE(f.TestWebFlag2());
  EXPECT_FALSE(f.TestWebFlag4());
  EXPECT_FALSE(f.TestWebFlag8());
  EXPECT_EQ(f.GetIntegrationInfo().type, 0);
}

// The data model's view of a file answers over the file's own operations and rows.
TEST(FileRecord, TheDataModelsView) {
  const std::string local = tqn::test::tmp_path("view/local.bin");
  tqn::test::write_file(local, "x");
  // Created with new because the test's last step ends the object through the view's Destroy; a
  // local object or a unique_ptr would destroy it a second time.
  auto* picture = new COrvaPictureFile(L"room@h", 1);
  IOrvaDataFile* view = DataFileOf(picture);
  // The view is the file itself seen through a base class, not a wrapper. Changes through either
  // one are visible in the other at once.
  ASSERT_EQ(view, static_cast<IOrvaDataFile*>(picture));
  EXPECT_EQ(DataFileOf(nullptr), nullptr);
  view->SetWebFileID(L"w1");
  EXPECT_EQ(picture->GetWebFileId(), CStringW(L"w1"));
  picture->SetMessageId(L"m1");
  picture->SetOwnerJid(L"ann@h");
  EXPECT_EQ(view->GetMessageID(), CStringW(L"m1"));
  EXPECT_EQ(view->GetSessionID(), CStringW(L"room@h"));
  EXPECT_EQ(view->GetOwnerJID(), CStringW(L"ann@h"));
  view->SetFileSize(uint64_t{5} << 30);
  view->SetFileText(L"text");
  EXPECT_EQ(picture->GetFileText(), CStringW(L"text"));
  view->SetLocalPath(RecW(local));
  // State 13 also sets the downloaded flag, but IsDownloaded still needs the real file at the path
  // set one line above.
  view->SetDownloadState(13);
  EXPECT_EQ(picture->GetState(), 13);
  EXPECT_TRUE(picture->IsDownloaded());
  // Any way back from 13 has to clear the flag, since the file is still on the disk and couldn't
  // turn the answer to false.
  view->SetDownloadState(0);
  EXPECT_FALSE(picture->IsDownloaded());
  // For a picture this call reports the preview's result: false gives state 15, true would give
  // 16. A raw file ignores it, as the end of the test shows.
  view->SetPictureDownloaded(false);  // a picture's preview result
  EXPECT_EQ(picture->GetState(), 15);
  orva_data::FileDBRecord_s exported;
  orva_data::FileDBRecord_s filled;
  // The export through the view and the free function must describe the same row, as both are ways
  // to store one file.
  ASSERT_TRUE(view->ExportToFileRecord(exported));
  ASSERT_TRUE(FillFileRecordFromOrvaFile(*picture, filled));
  EXPECT_EQ(exported.fileSize, filled.fileSize);
  EXPECT_EQ(exported.state, 15);
  view->SetKey(WebFileKey_s{L"w1", "key"});
  EXPECT_EQ(view->GetKey().key, Jvt::CStringA("key"));
  COrvaRawFile raw(L"s");
  raw.SetPictureDownloaded(true);  // nothing for other files
  EXPECT_EQ(raw.GetState(), 0);
  view->Destroy();
}

// One row per operation: what it does with and without delegation.
TEST(FileRecord, DelegationOnlyWithAnOriginAndABoundInfo) {
  const std::string local = tqn::test::tmp_path("delegation/local.bin");
  const std::string preview = tqn::test::tmp_path("delegation/preview.jpg");
  tqn::test::write_file(local, "x");
  tqn::test::write_file(preview, "y");
  for (int32_t origin : {0, 1, 2}) {
    for (bool bound : {false, true}) {
      SCOPED_TRACE(std::to_string(origin) + (bound ? " bound" : " unbound"));
      // Of the six combinations just two delegate: origin 1 or 2 with an info bound. An origin of
      // 0 ignores even a bound info.
      const bool delegating = origin != 0 && bound;
      COrvaFileDownloadInfo info;
      // The info and the file get different values for every field, so each answer shows which of
      // the two it was read from.
      info.SetLocalPath(L"info-path");
      info.SetPreviewPath(L"info-preview");
      info.SetState(14);
      info.SetTransferredSize(9);
      COrvaPictureFile f(L"s", 1);
      f.SetOrigin(origin);
      f.SetFileSize(300);
      if (bound) f.SetDownloadInfo(&info);
      // Written straight to the fields and not through the setters, which while delegating would
      // have changed the info too.
      f.state = 2;
      f.transferredSize = 5;
      f.localPath = L"own-path";
      f.previewPath = L"own-preview";
      // Getters.
      EXPECT_EQ(f.GetLocalPath(), CStringW(delegating ? L"info-path" : L"own-path"));
      EXPECT_EQ(f.GetState(), delegating ? 14 : 2);
      EXPECT_EQ(f.GetTransferredSize(), delegating ? 9u : 5u);
      EXPECT_EQ(f.GetPicturePreviewPath(), CStringW(delegating ? L"info-preview" : L"own-preview"));
      EXPECT_EQ(f.GetPreviewPath(), f.GetPicturePreviewPath());
      // The info is in state 14 and the file in state 2, so the answer is true exactly when the
      // info is asked.
      EXPECT_EQ(f.IsPicturePreviewDownloading(), delegating);
      EXPECT_FALSE(f.IsDownloading());  // own state only
      // IsDownloading looks at the file's own state even while GetState delegates: it turns true
      // here although the info still says 14.
      f.state = 10;
      EXPECT_TRUE(f.IsDownloading());
      // Setters: always the own field, the info only while delegating.
      f.SetLocalPath(RecW(local));
      EXPECT_EQ(f.localPath, RecW(local));
      EXPECT_EQ(info.GetLocalPath(), delegating ? RecW(local) : CStringW(L"info-path"));
      f.SetState(4);
      EXPECT_EQ(f.state, 4);
      EXPECT_EQ(info.GetState(), delegating ? 4 : 14);
      // 500 is cut down to the file size of 300 before it is stored, and the info receives the cut
      // value as well.
      f.SetTransferredSize(500);  // above the size
      EXPECT_EQ(f.transferredSize, 300u);
      EXPECT_EQ(info.GetTransferredSize(), delegating ? 300u : 9u);
      // The result is written as a state too: true gives 13, false gives 11. For the preview the
      // pair is 16 and 15.
      f.SetDownloaded(true);
      EXPECT_EQ(f.state, 13);
      EXPECT_EQ(info.GetState(), delegating ? 13 : 14);
      EXPECT_TRUE(f.IsDownloaded());
      f.SetPicturePreviewPath(RecW(preview));
      EXPECT_EQ(info.GetPreviewPath(), delegating ? RecW(preview) : CStringW(L"info-preview"));
      f.SetPicturePreviewDownloaded(true);
      EXPECT_EQ(f.state, 16);
      EXPECT_EQ(info.GetState(), delegating ? 16 : 14);
      EXPECT_TRUE(f.IsPicturePreviewDownloaded());
      // A failed preview also empties the preview path, in the info too while delegating. Without
      // delegation the info keeps "info-preview", hence the comparison with `delegating`.
      f.SetPicturePreviewDownloaded(false);
      EXPECT_EQ(f.state, 15);
      EXPECT_TRUE(f.previewPath.IsEmpty());
      EXPECT_EQ(info.GetPreviewPath().IsEmpty(), delegating);
      EXPECT_FALSE(f.IsPicturePreviewDownloaded());
      f.SetDownloaded(false);
      EXPECT_EQ(f.state, 11);
      EXPECT_FALSE(f.IsDownloaded());
      // Holds in all six rounds: while delegating the flag was set and cleared again, and
      // otherwise it was not touched.
      EXPECT_EQ(info.isDownloaded, 0);
    }
  }
}

TEST(FileRecord, OneDownloadInfoSharedByThreeFiles) {
  COrvaFileDownloadInfo info;
  COrvaRawFile first(L"s1");
  COrvaRawFile second(L"s2");
  auto web = FullFile(100, 2);
  // The two raw files get no SetOrigin call, yet they share the info below. A file made with a
  // session must therefore already have an origin other than 0.
  for (IOrvaFile* f : {static_cast<IOrvaFile*>(&first), static_cast<IOrvaFile*>(&second), web.get()}) {
    // A size above 640 is needed on the first file, or its transferred size would be cut down
    // before it reaches the info.
    f->SetFileSize(1000);
    f->SetDownloadInfo(&info);
  }
  // Written through one file and read through all three. The web file's own state is 4, so its
  // answer of 10 can only come from the shared info.
  first.SetState(10);
  first.SetTransferredSize(640);
  for (IOrvaFile* f : {static_cast<IOrvaFile*>(&first), static_cast<IOrvaFile*>(&second), web.get()}) {
    EXPECT_EQ(f->GetState(), 10);
    EXPECT_EQ(f->GetTransferredSize(), 640u);
  }
  // A size of 0 cuts every transferred size down to 0, so the size has to be known before progress
  // is reported.
  COrvaRawFile empty(L"s");
  empty.SetTransferredSize(500);
  EXPECT_EQ(empty.GetTransferredSize(), 0u);  // a 0-byte file
}

TEST(FileRecord, ClonePerClassWithBoundInfos) {
  for (int32_t type : {1, 2, 3, 4, 5, 6, 7, 100}) {
    SCOPED_TRACE(type);
    auto file = FullFile(type, 1);
    COrvaFileDownloadInfo info;
    info.SetLocalPath(file->localPath);
    info.SetPreviewPath(file->GetPreviewPath());
    info.SetDownloaded(1);
    // State 12 and 77 bytes differ from the file's own values, so the checks below can tell
    // whether the copy shows the info's values or its own.
    info.SetState(12);
    info.SetTransferredSize(77);
    COrvaFileShareInfo share;
    share.SetWebFileId(file->GetWebFileId());
    auto* action = new COrvaFileShareAction;
    action->SetSharee(L"bob@h");
    share.AddAction(action);
    file->SetDownloadInfo(&info);
    file->SetShareInfo(&share);
    std::unique_ptr<IOrvaFile> copy(file->Clone());
    ASSERT_TRUE(copy);
    // The copy holds plain pointers to freshly cloned infos. The test takes them over here, so
    // that they are freed however it ends.
    std::unique_ptr<IOrvaFileDownloadInfo> copiedInfo(copy->downloadInfo);
    std::unique_ptr<IOrvaFileShareInfo> copiedShare(copy->shareInfo);
    ASSERT_TRUE(copiedInfo);
    ASSERT_TRUE(copiedShare);
    EXPECT_NE(copiedInfo.get(), &info);
    EXPECT_NE(copiedShare.get(), &share);
    ASSERT_EQ(copiedShare->GetActionCount(), 1u);
    EXPECT_NE(copiedShare->GetActionAt(0), action);
    EXPECT_EQ(copy->GetFileType(), type);
    EXPECT_EQ(copy->webFlags, file->webFlags);
    if (type == 3) {
      // The video copy takes its own fields, not the info's.
      EXPECT_EQ(copy->state, file->state);
      EXPECT_EQ(copy->transferredSize, file->transferredSize);
      // The video copy writes its own state through to its cloned info, so that info no longer has
      // the 12 it was cloned with.
      EXPECT_EQ(copiedInfo->GetState(), file->state);
    } else {
      EXPECT_EQ(copy->GetState(), 12);
      EXPECT_EQ(copy->GetTransferredSize(), 77u);
    }
    if (type == 100) {
      // The raw copy sets its downloaded flag into the cloned info first.
      EXPECT_EQ(copy->isDownloaded, 1);
    }
    // With the infos unbound, the getters used by the comparison answer from the files' own
    // fields.
    file->SetDownloadInfo(nullptr);
    copy->SetDownloadInfo(nullptr);
    // Compared without infos (the own fields; the video copy's state is its own as well).
    if (type != 3) copy->state = file->state;
    copy->transferredSize = file->transferredSize;
    // Clone leaves the downloaded flag alone except for raw files, and copies the picture tag
    // of pictures only.
    EXPECT_EQ(copy->pictureTag, type == 1 || type == 4 || type == 5 ? 1 : 0);
    // Made equal after its own check, so that the field-by-field comparison doesn't trip over a
    // difference that is already covered.
    copy->pictureTag = file->pictureTag;
    ExpectSameMessageFile(*file, *copy, type == 100);
  }
}

TEST(FileRecord, WebFilesEqualOnlyWithEqualRowsAndInfos) {
  // Type 7 has an integration info, which the test needs in order to show that this part doesn't
  // count in the comparison.
  auto base = FullFile(7, 2);
  COrvaFileDownloadInfo infoA;
  COrvaFileDownloadInfo infoB;
  COrvaFileShareInfo shareA;
  COrvaFileShareInfo shareB;
  // All infos carry the web file's id, so the two sides start out with equal values in separate
  // objects.
  for (COrvaFileDownloadInfo* i : {&infoA, &infoB}) i->SetWebFileId(base->GetWebFileId());
  for (COrvaFileShareInfo* s : {&shareA, &shareB}) s->SetWebFileId(base->GetWebFileId());
  auto bind = [&](IOrvaFile& f, COrvaFileDownloadInfo* i, COrvaFileShareInfo* s) {
    f.SetDownloadInfo(i);
    f.SetShareInfo(s);
  };
  bind(*base, &infoA, &shareA);
  std::unique_ptr<IOrvaFile> same(base->Clone());
  EXPECT_EQ(same->webFileKind, 0u);  // Clone leaves the kind word alone
  same->webFileKind = base->webFileKind;
  // The cloned infos must be taken over before bind replaces the pointers, or nothing would refer
  // to them any more.
  std::unique_ptr<IOrvaFileDownloadInfo> ownedInfo(same->downloadInfo);
  std::unique_ptr<IOrvaFileShareInfo> ownedShare(same->shareInfo);
  bind(*same, &infoB, &shareB);
  // The two files have different info objects here, so the infos are compared by their values and
  // not by address.
  EXPECT_TRUE(IsWebFileEqual(*base, *same));
  same->AsIntegrationFile()->info.fileName = L"other";  // the JSON is not compared
  EXPECT_TRUE(IsWebFileEqual(*base, *same));

  // The first ten entries change the file itself. The last two, at index 10 and 11, change infoB
  // and shareB and mean nothing unless those are bound to the file.
  const std::vector<std::function<void(IOrvaFile&)>> changes = {
      [](IOrvaFile& f) { f.fileName = L"other"; },
      [](IOrvaFile& f) { f.SetExtension(L"zip"); },
      [](IOrvaFile& f) { f.SetWebFileId(L"w-other"); },
      [](IOrvaFile& f) { f.SetFileSize(1); },
      [](IOrvaFile& f) { f.SetTimestamp(1); },
      [](IOrvaFile& f) { f.SetOwnerJid(L"zed@h"); },
      [](IOrvaFile& f) { f.webFlags = 0; },
      [](IOrvaFile& f) { f.webFileKind = 1; },
      [&](IOrvaFile& f) { f.SetDownloadInfo(nullptr); },
      [&](IOrvaFile& f) { f.SetShareInfo(nullptr); },
      [&](IOrvaFile&) { infoB.SetState(13); },
      [&](IOrvaFile&) { shareB.AddAction(new COrvaFileShareAction); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    std::unique_ptr<IOrvaFile> other(base->Clone());
    other->webFileKind = base->webFileKind;
    // The infos that Clone made are deleted here because the bind below puts this round's local
    // ones in their place.
    delete other->downloadInfo;
    delete other->shareInfo;
    COrvaFileDownloadInfo info;
    CopyDownloadInfo(infoA, info);
    // CopyDownloadInfo writes the computed answer into the flag; this line puts the stored value
    // of infoA there.
    info.isDownloaded = infoA.isDownloaded;
    COrvaFileShareInfo share;
    share.SetWebFileId(base->GetWebFileId());
    bind(*other, &info, &share);
    infoB.SetState(infoA.GetState());
    // Checked before each change, so that the inequality afterwards is the work of that one
    // change.
    EXPECT_TRUE(IsWebFileEqual(*base, *other));
    IOrvaFile& target = *other;
    // Done before the change, because entries 10 and 11 reach the file through infoB and shareB.
    if (i >= 10) bind(target, &infoB, &shareB);
    changes[i](target);
    EXPECT_FALSE(IsWebFileEqual(*base, *other));
    shareB.ClearActions();
  }
}

// The data model makes its files with the file classes' makers: a stored message file comes
// back as a picture bound to the web file's download info.
TEST_F(FileRowsTest, TheDataModelMakesFilesWithTheFileClasses) {
  auto picture = FullFile(4, 1);
  orva_data::FileDBRecord_s row;
  ASSERT_TRUE(FillFileRecordFromOrvaFile(*picture, row));
  // An interrupted transfer in state 10 is read as 12, which the test checks on the loaded file's
  // own state.
  row.interrupted = 1;
  row.state = 10;
  row.previewDownloaded = 0;  // a preview result would be the state
  orva_data::FileDownloadInfoDBRecord_s info;
  // The shared web file id is what lets the model connect this info with the message's file.
  info.webFileId = row.webFileId;
  info.state = 10;
  // The callback receives the database and stores both rows, so they are in place when the model
  // loads the file.
  Start([&](DB* db) {
    ASSERT_TRUE(db->SaveMessageFile(row));
    ASSERT_TRUE(db->SaveDownloadInfo(info));
  });
  IOrvaFile* loaded = model_->LoadFileOfMessage(row.messageId);
  ASSERT_TRUE(loaded);
  // The caller owns the loaded file. The infos bound to it stay with the model, which is why they
  // are unbound at the end of the test.
  std::unique_ptr<IOrvaFile> owned(loaded);
  ASSERT_TRUE(loaded->AsPictureFile());
  EXPECT_EQ(loaded->GetOrigin(), 1);
  EXPECT_EQ(loaded->state, 12);  // read as paused
  ASSERT_TRUE(loaded->GetDownloadInfo());
  // The file is bound to the model's own info object and not to a copy, so a state set through the
  // file is seen by whoever asks the model.
  EXPECT_EQ(loaded->GetDownloadInfo(), model_->GetFileDownloadInfo(row.webFileId));
  loaded->SetState(13);
  EXPECT_EQ(model_->GetFileDownloadInfo(row.webFileId)->GetState(), 13);
  // Pictures are shared on as copies: a web file of mine with the picture's values.
  std::unique_ptr<IOrvaFile> copy(model_->DuplicateFile(loaded));
  ASSERT_TRUE(copy);
  ASSERT_TRUE(copy->AsPictureFile());
  EXPECT_EQ(copy->GetFileType(), 4);
  EXPECT_EQ(copy->GetOrigin(), 2);
  EXPECT_EQ(copy->GetFileName(), loaded->GetFileName());
  EXPECT_EQ(copy->GetFileSize(), loaded->GetFileSize());
  // The copy belongs to the current user and not to ann@h, who owns the original.
  EXPECT_EQ(copy->GetOwnerJid(), myJid_);
  EXPECT_GT(copy->GetTimestamp(), 0);
  // The time is in milliseconds but cut to whole seconds, so it always ends in 000.
  EXPECT_EQ(copy->GetTimestamp() % 1000, 0);
  EXPECT_EQ(copy->GetDownloadInfo(), nullptr);
  COrvaRawFile raw(L"s");
  // Raw files aren't duplicated, so the model answers null and callers have to expect that.
  EXPECT_EQ(model_->DuplicateFile(&raw), nullptr);
  // Both infos are unbound before the unique_ptr destroys the file, so its end has no connection
  // to objects that the model still holds.
  loaded->SetDownloadInfo(nullptr);
  loaded->SetShareInfo(nullptr);
}

}  // namespace
}  // namespace ns_orva_messager
