// Download infos, share infos and their actions: local copies on real files, clones, the
// earliest-first order of share actions, the comparison and copy of download infos.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/OrvaFileInfos.h"
#include "tools/testing/files.h"

namespace ns_orva_messager {
namespace {

Jvt::CStringW InfosWide(const std::string& s) { return Jvt::UTF8ToWide(s); }

// Makes a heap action whose ref is built from the sharee, so "bob" gives "ref-bob". The file id is
// the same for each, which leaves time, sharee and ref to tell two actions apart. The tests hand
// every result to a COrvaFileShareInfo and delete none themselves.
COrvaFileShareAction* Action(int64_t time, const wchar_t* sharee) {
  auto* a = new COrvaFileShareAction;
  a->SetShareTime(time);
  a->SetSharee(sharee);
  a->SetFileId(L"w1");
  a->SetShareRef(std::wstring(L"ref-") + sharee);
  return a;
}

TEST(FileDownloadInfo, DownloadedOnlyWithAFileThatHasContent) {
  const std::string full = tqn::test::tmp_path("infos/full.bin");
  const std::string empty = tqn::test::tmp_path("infos/empty.bin");
  tqn::test::write_file(full, "data");
  tqn::test::write_file(empty, "");
  // The expected answer is the flag combined with a look at the disk: a set flag counts for
  // nothing when the path is empty, missing, a folder or a file of 0 bytes.
  const struct {
    std::string path;
    int32_t flag;
    bool downloaded;
  } cases[] = {
      {full, 1, true},
      {full, 0, false},                                          // the flag is not set
      {empty, 1, false},                                         // 0 bytes
      {tqn::test::tmp_path("infos/deleted.bin"), 1, false},      // gone
      {tqn::test::tmp_path("infos"), 1, false},                  // a folder
      {"", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    COrvaFileDownloadInfo info;
    info.SetLocalPath(InfosWide(c.path));
    info.SetDownloaded(c.flag);
    // The preview gets the same path and flag as the local copy, so one table row checks both
    // answers against the same rule.
    info.SetPreviewPath(InfosWide(c.path));
    info.SetPreviewDownloaded(c.flag);
    EXPECT_EQ(info.IsDownloaded(), c.downloaded);
    EXPECT_EQ(info.IsPreviewDownloaded(), c.downloaded);
  }
  // One state field serves both transfers: 10 answers IsDownloading alone, 14 answers
  // IsPreviewDownloading alone, and 0 and 13 answer neither.
  COrvaFileDownloadInfo info;
  for (int32_t state : {0, 10, 14, 13}) {
    info.SetState(state);
    EXPECT_EQ(info.IsDownloading(), state == 10);
    EXPECT_EQ(info.IsPreviewDownloading(), state == 14);
  }
}

TEST(FileDownloadInfo, CloneCompareCopyAndRows) {
  const std::string full = tqn::test::tmp_path("infos2/full.bin");
  tqn::test::write_file(full, "data");
  COrvaFileDownloadInfo info;
  info.SetLocalPath(InfosWide(full));
  // This path leads to no file while the preview flag below is set to 1, so the stored flag and
  // the computed answer disagree on purpose. The checks on the clone, the copy and the row depend
  // on that difference.
  info.SetPreviewPath(L"/no/preview.png");
  info.SetWebFileId(L"w1");
  info.SetDownloaded(1);
  info.SetPreviewDownloaded(1);
  info.SetState(13);
  // 5 << 30 is 5368709120, which doesn't fit in 32 bits, so a narrowing anywhere in the clone
  // would show.
  info.SetTransferredSize(uint64_t{5} << 30);
  std::unique_ptr<IOrvaFileDownloadInfo> clone(info.Clone());
  EXPECT_EQ(clone->GetLocalPath(), info.localPath);
  EXPECT_EQ(clone->GetPreviewPath(), info.previewPath);
  EXPECT_EQ(clone->GetWebFileId(), L"w1");
  EXPECT_EQ(clone->GetState(), 13);
  EXPECT_EQ(clone->GetTransferredSize(), uint64_t{5} << 30);
  EXPECT_TRUE(clone->IsDownloaded());
  EXPECT_FALSE(clone->IsPreviewDownloaded());  // its preview file is missing

  // The stored preview flag is set but the computed one is not: unequal until the copy.
  EXPECT_FALSE(IsDownloadInfoEqual(*clone, info));
  COrvaFileDownloadInfo copy;
  // The copy stores the source's computed answers as its flags: the missing preview file makes
  // isPreviewDownloaded 0, and the real local file keeps isDownloaded at 1. After that the two
  // compare as equal.
  CopyDownloadInfo(*clone, copy);
  EXPECT_EQ(copy.isPreviewDownloaded, 0);
  EXPECT_EQ(copy.isDownloaded, 1);
  EXPECT_TRUE(IsDownloadInfoEqual(*clone, copy));
  // Starts from a copy that equals the clone and changes one field, so a true result can come from
  // that field alone. The seven calls cover every field the comparison has to look at.
  const auto differing = [&](auto change) {
    COrvaFileDownloadInfo other;
    CopyDownloadInfo(*clone, other);
    change(other);
    return !IsDownloadInfoEqual(*clone, other);
  };
  EXPECT_TRUE(differing([](COrvaFileDownloadInfo& o) { o.isDownloaded = 0; }));
  EXPECT_TRUE(differing([](COrvaFileDownloadInfo& o) { o.isPreviewDownloaded = 1; }));
  EXPECT_TRUE(differing([](COrvaFileDownloadInfo& o) { o.state = 12; }));
  EXPECT_TRUE(differing([](COrvaFileDownloadInfo& o) { o.transferredSize = 1; }));
  EXPECT_TRUE(differing([](COrvaFileDownloadInfo& o) { o.webFileId = L"w2"; }));
  EXPECT_TRUE(differing([](COrvaFileDownloadInfo& o) { o.localPath = L"/x"; }));
  EXPECT_TRUE(differing([](COrvaFileDownloadInfo& o) { o.previewPath = L"/y"; }));

  // The data model's row, column by column.
  info.SetTransferredSize(1234);
  orva_data::FileDownloadInfoDBRecord_s row;
  info.WriteToRecord(row);
  EXPECT_EQ(row.text1, info.localPath);
  EXPECT_EQ(row.text2, info.previewPath);
  EXPECT_EQ(row.number1, 1);
  // The row carries the stored flag and not the computed answer: it is 1 although no preview file
  // exists.
  EXPECT_EQ(row.number2, 1);
  EXPECT_EQ(row.state, 13);
  EXPECT_EQ(row.number3, 1234);
  EXPECT_EQ(row.webFileId, L"w1");
  COrvaFileDownloadInfo back;
  back.ReadFromRecord(row);
  // Reading a row and writing it again must give the same columns; otherwise values would drift
  // with each load and save.
  orva_data::FileDownloadInfoDBRecord_s again;
  back.WriteToRecord(again);
  EXPECT_EQ(again.text1, row.text1);
  EXPECT_EQ(again.text2, row.text2);
  EXPECT_EQ(again.number1, row.number1);
  EXPECT_EQ(again.number2, row.number2);
  EXPECT_EQ(again.state, row.state);
  EXPECT_EQ(back.transferredSize, 1234u);
  EXPECT_EQ(back.GetWebFileID(), L"w1");
}

TEST(FileShareInfo, EarliestFirstWithNullsLastAndEqualTimesInOrder) {
  COrvaFileShareInfo info;
  EXPECT_EQ(info.GetEarliestAction(), nullptr);
  COrvaFileShareAction* late = Action(30, L"late");
  COrvaFileShareAction* first10 = Action(10, L"first10");
  COrvaFileShareAction* second10 = Action(10, L"second10");
  COrvaFileShareAction* negative = Action(-5, L"negative");
  // The list is assigned directly because AddAction drops null pointers, and this case needs two
  // of them inside the list.
  info.GetActions() = {late, nullptr, first10, second10, nullptr, negative};
  // Asking for the earliest action also sorts the stored list in place: times 30, null, 10, 10,
  // null, -5 become -5, 10, 10, 30, null, null. Positions read before this call no longer hold
  // after it.
  EXPECT_EQ(info.GetEarliestAction(), negative);
  // The comparison is by pointer, so it also shows that the two actions with time 10 keep their
  // insertion order.
  EXPECT_EQ(info.GetActions(), (ShareActionList{negative, first10, second10, late, nullptr, nullptr}));
  EXPECT_EQ(info.GetActionAt(0), negative);
  // Null entries count as well; index 6 is one past the end and answers null.
  EXPECT_EQ(info.GetActionCount(), 6u);
  EXPECT_EQ(info.GetActionAt(6), nullptr);

  // The clone skips the null entries and copies every field.
  std::unique_ptr<IOrvaFileShareInfo> clone(info.Clone());
  ASSERT_EQ(clone->GetActionCount(), 4u);
  for (uint64_t i = 0; i < 4; ++i) {
    // The same index works on both sides because the sort moved the nulls behind the four real
    // actions.
    IOrvaShareAction* a = clone->GetActionAt(i);
    IOrvaShareAction* b = info.GetActionAt(i);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->GetShareTime(), b->GetShareTime());
    EXPECT_EQ(a->GetSharee(), b->GetSharee());
    EXPECT_EQ(a->GetFileId(), b->GetFileId());
    EXPECT_EQ(a->GetShareRef(), b->GetShareRef());
  }
}

TEST(FileShareInfo, RemoveSetAndTheDataModelsOperations) {
  COrvaFileShareInfo info;
  info.SetWebFileId(L"w1");
  COrvaFileShareAction* a = Action(1, L"ann");
  COrvaFileShareAction* b = Action(2, L"bob");
  info.AddAction(a);
  info.AddAction(nullptr);
  info.AddShareAction(b);
  EXPECT_EQ(info.GetActionCount(), 2u);

  EXPECT_FALSE(info.RemoveAction(nullptr));
  // This action lives on the stack and isn't in the list. RemoveAction answers true for it all the
  // same, so true doesn't prove that something was removed; a null pointer is what gives false.
  COrvaFileShareAction foreign;
  EXPECT_TRUE(info.RemoveAction(&foreign));  // not ours: nothing changes
  EXPECT_EQ(info.GetActions(), (ShareActionList{a, b}));
  EXPECT_TRUE(info.RemoveAction(a));
  EXPECT_EQ(info.GetActions(), ShareActionList{b});

  // The data model removes an action equal in every field.
  orva_data::FileShareInfoDBRecord_s row;
  b->WriteToRecord(row);
  EXPECT_EQ(row.firstText, L"bob");
  EXPECT_EQ(row.lastText, L"ref-bob");
  // A separate object with the same values as b: RemoveShareAction finds its match by value, where
  // RemoveAction goes by pointer. With no match left, the second call answers false.
  COrvaFileShareAction equal;
  equal.ReadFromRecord(row);
  EXPECT_EQ(info.GetShareActions(), std::vector<COrvaFileShareAction*>{b});
  EXPECT_TRUE(info.RemoveShareAction(&equal));
  EXPECT_EQ(info.GetActionCount(), 0u);
  EXPECT_FALSE(info.RemoveShareAction(&equal));

  info.SetActions({Action(5, L"x"), Action(6, L"y")});
  // The argument is a reference to the object's own list or a copy of its pointers, so clearing
  // the old actions first would destroy what is about to be stored.
  info.SetActions(info.GetActions());  // itself: kept
  EXPECT_EQ(info.GetActionCount(), 2u);
  // SetActions replaces the list and doesn't append: two actions before, one after.
  info.SetActions({Action(7, L"z")});
  ASSERT_EQ(info.GetActionCount(), 1u);
  EXPECT_EQ(info.GetActionAt(0)->GetSharee(), L"z");
  EXPECT_EQ(info.GetFileID(), L"w1");
  info.ClearShareActions();
  EXPECT_EQ(info.GetActionCount(), 0u);
}

}  // namespace
}  // namespace ns_orva_messager
