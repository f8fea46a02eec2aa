// The action logger over counting operations: retries, ignored optional failures, the progress
// steps and the rollback order through nested nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nomsiinstaller/action_logger.h"
#include "nomsiinstaller/error_record.h"

namespace action_logger_test_cases {

namespace {

using namespace installer;

// Records "<name>.do" and "<name>.undo" into a shared journal; fails the first `failures` Do calls.
class Counting : public IOrvaACIDEvent {
 public:
  Counting(std::vector<std::string>* journal, std::string name, int failures, bool optional = false,
           int code = 10006)
      : journal_(journal), name_(std::move(name)), failures_(failures), optional_(optional), code_(code) {}
  bool Do(int& errorCode) override {
    journal_->push_back(name_ + ".do");
    ++dos;
    if (failures_ < 0 || dos <= failures_) {
      errorCode = code_ + dos;  // each attempt leaves its own code: the run must keep the last
      return false;
    }
    errorCode = 0;
    return true;
  }
  void Undo() override {
    journal_->push_back(name_ + ".undo");
    ++undos;
  }
  bool IsOptional() override { return optional_; }
  int dos = 0;
  int undos = 0;

 private:
  std::vector<std::string>* journal_;
  std::string name_;
  int failures_;  // -1: always
  bool optional_;
  int code_;
};

struct Steps : IOrvaActionLoggerSink {
  void OnStepForward() override { ++forward; }
  void OnStepBack() override { ++back; }
  int forward = 0;
  int back = 0;
};

std::vector<std::string> UndosOf(const std::vector<std::string>& journal) {
  std::vector<std::string> out;
  for (const std::string& e : journal)
    if (e.size() > 5 && e.compare(e.size() - 5, 5, ".undo") == 0) out.push_back(e);
  return out;
}

TEST(ActionLogger, FailsOnceThenSucceeds) {
  std::vector<std::string> j;
  IOrvaEventItem* root = CreateEventItem();
  auto* op = new Counting(&j, "a", 1);
  root->AddEvent(op);
  Steps steps;
  OrvaActionLogger logger(&steps);
  int code = 0;
  EXPECT_TRUE(logger.Execute(root, 3, code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(op->dos, 2);
  EXPECT_EQ(op->undos, 1);
  EXPECT_EQ(steps.forward, 1);
  delete root;
}

TEST(ActionLogger, OptionalAlwaysFailingCountsOneStepAndIsUndoneOnALaterFailure) {
  std::vector<std::string> j;
  IOrvaEventItem* root = CreateEventItem();
  auto* opt = new Counting(&j, "opt", -1, true);
  auto* after = new Counting(&j, "after", 0);
  auto* bad = new Counting(&j, "bad", -1, false, 10006);
  root->AddEvent(opt);
  root->AddEvent(after);
  root->AddEvent(bad);
  Steps steps;
  OrvaActionLogger logger(&steps);
  int code = 0;
  EXPECT_FALSE(logger.Execute(root, 3, code));
  EXPECT_EQ(opt->dos, 6);
  EXPECT_EQ(after->dos, 1);
  EXPECT_EQ(bad->dos, 6);
  EXPECT_EQ(bad->undos, 3);
  EXPECT_EQ(code, 10006 + 6);  // the last attempt's code
  EXPECT_EQ(steps.forward, 2);
  EXPECT_EQ(steps.back, 0);
  // opt: three undos of its passes and one of the rollback; after: the rollback's one.
  EXPECT_EQ(opt->undos, 4);
  EXPECT_EQ(after->undos, 1);
  const std::vector<std::string> tail(j.end() - 2, j.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"opt.undo", "after.undo"}));
  delete root;
}

TEST(ActionLogger, OptionalFailureAloneLeavesCodeZeroAndTheRunContinues) {
  std::vector<std::string> j;
  IOrvaEventItem* root = CreateEventItem();
  auto* opt = new Counting(&j, "opt", -1, true);
  auto* next = new Counting(&j, "next", 0);
  root->AddEvent(opt);
  root->AddEvent(next);
  Steps steps;
  OrvaActionLogger logger(&steps);
  int code = 0;
  EXPECT_TRUE(logger.Execute(root, 3, code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(opt->dos, 6);
  EXPECT_EQ(next->dos, 1);
  EXPECT_EQ(steps.forward, 2);
  delete root;
}

TEST(ActionLogger, ZeroRetriesFailsBeforeAnyDo) {
  std::vector<std::string> j;
  IOrvaEventItem* root = CreateEventItem();
  auto* op = new Counting(&j, "a", 0);
  root->AddEvent(op);
  OrvaActionLogger logger(nullptr);
  int code = 0;
  EXPECT_FALSE(logger.Execute(root, 0, code));
  EXPECT_EQ(code, 10002);
  EXPECT_EQ(op->dos, 0);
  InstallErrorRecord last;
  ASSERT_TRUE(GetLastErrorRecord(&last));
  EXPECT_EQ(last.code, 10002);
  EXPECT_EQ(last.context, 14);
  delete root;
}

TEST(ActionLogger, EmptyTreeAndNullRoot) {
  IOrvaEventItem* root = CreateEventItem();
  Steps steps;
  OrvaActionLogger logger(&steps);
  int code = 0;
  EXPECT_TRUE(logger.Execute(root, 3, code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(steps.forward, 0);
  delete root;
  EXPECT_FALSE(logger.Execute(nullptr, 3, code));
  EXPECT_EQ(code, 10001);
}

// root: r1 r2, children A (a1, child A1 (x1)), B (b1, b2 failing).
// B's own completed b1 is undone first, then root's r1 r2, then A's a1 and A1's x1: depth first.
TEST(ActionLogger, FailingChildRollsBackItselfThenParentThenEarlierSiblingsDepthFirst) {
  std::vector<std::string> j;
  IOrvaEventItem* root = CreateEventItem();
  root->AddEvent(new Counting(&j, "r1", 0));
  root->AddEvent(new Counting(&j, "r2", 0));
  IOrvaEventItem* a = CreateEventItem();
  a->AddEvent(new Counting(&j, "a1", 0));
  IOrvaEventItem* a1 = CreateEventItem();
  a1->AddEvent(new Counting(&j, "x1", 0));
  a->AddChild(a1);
  IOrvaEventItem* b = CreateEventItem();
  b->AddEvent(new Counting(&j, "b1", 0));
  auto* b2 = new Counting(&j, "b2", -1);
  b->AddEvent(b2);
  IOrvaEventItem* c = CreateEventItem();
  auto* c1 = new Counting(&j, "c1", 0);
  c->AddEvent(c1);
  root->AddChild(a);
  root->AddChild(b);
  root->AddChild(c);
  Steps steps;
  OrvaActionLogger logger(&steps);
  int code = 0;
  EXPECT_FALSE(logger.Execute(root, 3, code));
  EXPECT_EQ(steps.forward, 5);
  EXPECT_EQ(c1->dos, 0);
  std::vector<std::string> undos = UndosOf(j);
  // b2's own three pass undos come first.
  ASSERT_EQ(undos.size(), 3u + 5u);
  EXPECT_EQ(std::vector<std::string>(undos.begin() + 3, undos.end()),
            (std::vector<std::string>{"b1.undo", "r1.undo", "r2.undo", "a1.undo", "x1.undo"}));
  delete root;
}

// Deleting an owning root deletes every operation and node once; a borrowing node deletes none.
struct Tracked : IOrvaACIDEvent {
  explicit Tracked(int* deaths) : deaths_(deaths) {}
  ~Tracked() override { ++*deaths_; }
  bool Do(int& e) override { return e = 0, true; }
  void Undo() override {}
  bool IsOptional() override { return false; }
  int* deaths_;
};

TEST(ActionLogger, OwningAndBorrowedNodes) {
  int deaths = 0;
  IOrvaEventItem* root = CreateEventItem();
  auto* t = new Tracked(&deaths);
  root->AddEvent(t);
  root->AddEvent(nullptr);
  IOrvaEventItem* child = CreateEventItem();
  child->AddEvent(new Tracked(&deaths));
  root->AddChild(child);
  root->AddChild(nullptr);
  {
    COrvaEventItem borrowed(true);
    borrowed.AddEvent(t);
    borrowed.AddChild(child);
  }
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(static_cast<COrvaEventItem*>(root)->Events().size(), 1u);
  EXPECT_EQ(static_cast<COrvaEventItem*>(root)->Children().size(), 1u);
  delete root;
  EXPECT_EQ(deaths, 2);
}

}  // namespace
}  // namespace action_logger_test_cases
