/*
 * Checks the reference-counted object model: result codes, identifiers, creation, interface
 * queries, the smart pointer and aggregation. CFooBar puts two interfaces over a single count and
 * reports its end to an Events record outside the object, so a test can still read it after the
 * object is gone. COuter and CInner form an aggregate in which the inner object's public interface
 * forwards counting and queries to the outer one. Tests that look for leaks take the live object
 * count first and expect the same number at the end.
 */
#include "media/base/tqn_unknown.h"

#include <gtest/gtest.h>

namespace Pelam {
namespace tqn_unknown_test_cases {
namespace {

class IFoo : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("11111111-2222-3333-4444-555555555555");
  virtual int Foo() = 0;

 protected:
  // Protected and not virtual, so deleting through an IFoo pointer does not compile; the object
  // has to go through Release.
  ~IFoo() = default;
};

class IBar : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
  virtual int Bar() = 0;

 protected:
  ~IBar() = default;
};

// Must outlive the object that points to it, because the destructor writes here. A
// countInFinalRelease of -1 means that FinalRelease has not run.
struct Events {
  int finalReleases = 0;
  int destroyed = 0;
  int countInFinalRelease = -1;
};

class CFooBar final : public CTqnUnknown, public IFoo, public IBar {
 public:
  explicit CFooBar(Events* e) : m_e(e) {}
  ~CFooBar() override { ++m_e->destroyed; }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    // IFoo and IBar sit at different addresses within the object, so the cast must name the
    // requested one before the pointer becomes a void pointer.
    if (iid == IFoo::kIID) return GetInterface(static_cast<IFoo*>(this), ppv);
    if (iid == IBar::kIID) return GetInterface(static_cast<IBar*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  int Foo() override { return 1; }
  int Bar() override { return 2; }
  void FinalRelease() override {
    ++m_e->finalReleases;
    // The test expects 1 here, not 0. With the count held at one, the AddRef and Release below go
    // from 1 to 2 and back, and do not reach zero a second time.
    m_e->countInFinalRelease = RefCount();
    // A teardown step that takes and drops a reference must not destroy the object twice.
    AddRef();
    Release();
  }

 private:
  Events* m_e;
};

TEST(ObjectModel, ResultCodeTable) {
  struct Row {
    HRESULT code;
    uint32_t value;
  } rows[] = {
      {PELAM_OK, 0},
      {PELAM_S_FALSE, 1},
      {PELAM_E_FAIL, 0x80000001u},
      {PELAM_E_OUTOFMEMORY, 0x80000002u},
      {PELAM_E_INVALIDARG, 0x80000003u},
      {PELAM_E_NOTIMPL, 0x80000004u},
      {PELAM_E_NOINTERFACE, 0x80000005u},
      {PELAM_E_POINTER, 0x80000006u},
      {PELAM_E_NOTINIT, 0x80000007u},
      {PELAM_E_ALREADY_CONNECTED, 0x80000101u},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(static_cast<uint32_t>(r.code), r.value);
    // A code counts as success when its top bit is clear: PELAM_S_FALSE, with value 1, succeeds,
    // while 0x80000001 fails.
    EXPECT_EQ(Succeeded(r.code), r.value < 0x80000000u) << std::hex << r.value;
  }
}

TEST(ObjectModel, IdentifierParsing) {
  constexpr IID iid = MakeIID("54292D69-97E6-4AC5-BF91-B162FB4C9E97");
  EXPECT_EQ(iid.Data1, 0x54292D69u);
  EXPECT_EQ(iid.Data2, 0x97E6u);
  EXPECT_EQ(iid.Data3, 0x4AC5u);
  // The last two groups are stored byte by byte in the order of the text, so "BF91" becomes 0xBF,
  // 0x91. The first three groups are compared as whole numbers.
  const uint8_t tail[8] = {0xBF, 0x91, 0xB1, 0x62, 0xFB, 0x4C, 0x9E, 0x97};
  EXPECT_EQ(0, std::memcmp(iid.Data4, tail, 8));
  EXPECT_EQ(IID_ITqnUnknown.Data2, 0x2510u);
  EXPECT_NE(iid, IID_ITqnUnknown);
}

TEST(ObjectModel, CreatorHandsOutOneReferenceAndQueryInterfaceRules) {
  const int32_t liveBefore = GetLiveObjectCount();
  Events e;
  auto* fresh = new CFooBar(&e);
  EXPECT_EQ(fresh->RefCount(), 0);
  // With a count of zero there is nothing to release, so the object is deleted directly, through
  // the base with the virtual destructor. This also counts as destroyed, hence the reset of e.
  delete static_cast<CTqnUnknown*>(fresh);
  e = Events{};

  IFoo* foo = nullptr;
  ASSERT_EQ(CreateInstance<CFooBar>(IFoo::kIID, reinterpret_cast<void**>(&foo), kNoInit, &e), PELAM_OK);
  ASSERT_NE(foo, nullptr);
  EXPECT_EQ(GetLiveObjectCount(), liveBefore + 1);
  // The creator's own reference is gone and the caller's is the one left. The cast back is valid
  // because foo came from a CFooBar.
  EXPECT_EQ(static_cast<CFooBar*>(foo)->RefCount(), 1);

  // Null out-pointer: PELAM_E_POINTER, count unchanged.
  EXPECT_EQ(foo->QueryInterface(IBar::kIID, nullptr), PELAM_E_POINTER);
  EXPECT_EQ(static_cast<CFooBar*>(foo)->RefCount(), 1);

  // Unknown identifier: PELAM_E_NOINTERFACE and a null pointer written.
  void* p = reinterpret_cast<void*>(0x1);
  // p starts out non-null, so the null found afterwards was written by the failed query.
  EXPECT_EQ(foo->QueryInterface(MakeIID("00000000-0000-0000-0000-000000000001"), &p), PELAM_E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  // ITqnUnknown through any interface is the same pointer.
  IBar* bar = nullptr;
  ASSERT_EQ(QueryInterfaceAs(foo, &bar), PELAM_OK);
  ITqnUnknown* u1 = nullptr;
  ITqnUnknown* u2 = nullptr;
  ASSERT_EQ(foo->QueryInterface(IID_ITqnUnknown, reinterpret_cast<void**>(&u1)), PELAM_OK);
  ASSERT_EQ(bar->QueryInterface(IID_ITqnUnknown, reinterpret_cast<void**>(&u2)), PELAM_OK);
  EXPECT_EQ(u1, u2);
  // The identity pointer differs from the IBar address. Comparing as void pointers keeps the
  // compiler from converting one to the other first.
  EXPECT_NE(static_cast<void*>(u1), static_cast<void*>(bar));
  // One count per object, whichever interface is used.
  EXPECT_EQ(static_cast<CFooBar*>(foo)->RefCount(), 4);
  EXPECT_EQ(bar->Bar(), 2);
  // Release returns the count that remains, so the four calls give 3, 2, 1 and 0, through
  // whichever interface they are made.
  EXPECT_EQ(u1->Release(), 3u);
  EXPECT_EQ(u2->Release(), 2u);
  EXPECT_EQ(bar->Release(), 1u);
  EXPECT_EQ(e.finalReleases, 0);
  EXPECT_EQ(foo->Release(), 0u);
  EXPECT_EQ(e.finalReleases, 1);
  EXPECT_EQ(e.countInFinalRelease, 1);
  EXPECT_EQ(e.destroyed, 1);
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

TEST(ObjectModel, CreationPatternFailures) {
  Events e;
  // Refused before an object has been built and torn down, as the destroyed count stays at 0.
  EXPECT_EQ(CreateInstance<CFooBar>(IFoo::kIID, nullptr, kNoInit, &e), PELAM_E_INVALIDARG);
  EXPECT_EQ(e.destroyed, 0);
  void* out = nullptr;
  // Here the object is built, its initializer reports failure, and it is destroyed again without
  // reaching the caller.
  EXPECT_EQ(CreateInstance<CFooBar>(IFoo::kIID, &out, [](CFooBar*) { return false; }, &e), PELAM_E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(e.destroyed, 1);
  // Initialization succeeds but the query for the interface fails; the object must go as well,
  // which brings the count to 2.
  EXPECT_EQ(CreateInstance<CFooBar>(MakeIID("00000000-0000-0000-0000-000000000002"), &out, kNoInit, &e),
            PELAM_E_NOINTERFACE);
  EXPECT_EQ(e.destroyed, 2);
}

TEST(ObjectModel, PtrAttachReleasesTheOldObjectWithoutAddingReferences) {
  Events a, b;
  CTqnPtr<IFoo> ptr;
  ASSERT_EQ(CreateInstance<CFooBar>(IFoo::kIID, ptr.ReceiveVoid(), kNoInit, &a), PELAM_OK);
  IFoo* second = nullptr;
  ASSERT_EQ(CreateInstance<CFooBar>(IFoo::kIID, reinterpret_cast<void**>(&second), kNoInit, &b), PELAM_OK);
  // Attach takes over the reference that second already holds and drops the one on the first
  // object. Had it added a reference, the count below would be 2 and the object would leak.
  ptr.Attach(second);
  EXPECT_EQ(a.destroyed, 1);
  EXPECT_EQ(static_cast<CFooBar*>(second)->RefCount(), 1);
  ptr.Attach(nullptr);
  EXPECT_EQ(b.destroyed, 1);
  EXPECT_FALSE(ptr);
}

// An aggregatable inner object: its exposed interface delegates to the owner.
class CInner final : public CTqnUnknown2, public IBar {
 public:
  explicit CInner(ITqnUnknown* outer) : CTqnUnknown2(outer) {}
  // This is the inner object's own lookup. The ordinary QueryInterface on its IBar goes to the
  // owner instead.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IBar::kIID) return GetInterface(static_cast<IBar*>(this), ppv);
    return CTqnUnknown2::NonDelegatingQueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN2()
  int Bar() override { return 7; }
};

// An outer object that exposes IFoo itself and IBar through its inner object.
class COuter final : public CTqnUnknown, public IFoo {
 public:
  // The outer object owns the inner one through the inner's own count. A plain AddRef would be
  // forwarded to the outer object, which would then keep itself alive.
  COuter() { m_inner = new CInner(static_cast<IFoo*>(this)); m_inner->NonDelegatingAddRef(); }
  ~COuter() override { m_inner->NonDelegatingRelease(); }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    if (iid == IFoo::kIID) return GetInterface(static_cast<IFoo*>(this), ppv);
    // Must use the non-delegating query: the ordinary one would forward back to this method and
    // recurse without end.
    if (iid == IBar::kIID) return m_inner->NonDelegatingQueryInterface(iid, ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  PELAM_DECLARE_TQN_UNKNOWN()
  int Foo() override { return 3; }
  CInner* m_inner;
};

TEST(ObjectModel, AggregationDelegatesToTheOwner) {
  const int32_t liveBefore = GetLiveObjectCount();
  IFoo* foo = nullptr;
  ASSERT_EQ(CreateInstance<COuter>(IFoo::kIID, reinterpret_cast<void**>(&foo), kNoInit), PELAM_OK);
  // The outer and the inner object are counted separately.
  EXPECT_EQ(GetLiveObjectCount(), liveBefore + 2);
  IBar* bar = nullptr;
  ASSERT_EQ(QueryInterfaceAs(foo, &bar), PELAM_OK);
  EXPECT_EQ(bar->Bar(), 7);
  // The reference taken for bar is the outer object's.
  EXPECT_EQ(static_cast<COuter*>(foo)->RefCount(), 2);
  // Identity through the inner interface is the outer object's.
  ITqnUnknown* u1 = nullptr;
  ITqnUnknown* u2 = nullptr;
  ASSERT_EQ(bar->QueryInterface(IID_ITqnUnknown, reinterpret_cast<void**>(&u1)), PELAM_OK);
  ASSERT_EQ(foo->QueryInterface(IID_ITqnUnknown, reinterpret_cast<void**>(&u2)), PELAM_OK);
  EXPECT_EQ(u1, u2);
  // And the inner interface reaches IFoo of the outer object.
  IFoo* foo2 = nullptr;
  ASSERT_EQ(QueryInterfaceAs(bar, &foo2), PELAM_OK);
  EXPECT_EQ(foo2, foo);
  foo2->Release();
  u1->Release();
  u2->Release();
  bar->Release();
  // Five references were taken: foo, bar, u1, u2 and foo2. Four are gone, so this one ends the
  // outer object, whose destructor then drops the inner one.
  EXPECT_EQ(foo->Release(), 0u);
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

TEST(ObjectModel, StandaloneAggregatableObjectIsItsOwnOwner) {
  const int32_t liveBefore = GetLiveObjectCount();
  // Without an owner the inner object counts and answers for itself. Its count is zero until the
  // query below takes the first reference.
  auto* inner = new CInner(nullptr);
  IBar* bar = nullptr;
  ASSERT_EQ(inner->NonDelegatingQueryInterface(IBar::kIID, reinterpret_cast<void**>(&bar)), PELAM_OK);
  EXPECT_EQ(inner->RefCount(), 1);
  ITqnUnknown* u = nullptr;
  ASSERT_EQ(bar->QueryInterface(IID_ITqnUnknown, reinterpret_cast<void**>(&u)), PELAM_OK);
  // With no outer object, the identity is the inner object's own non-delegating side.
  EXPECT_EQ(u, inner->GetInner());
  EXPECT_EQ(inner->RefCount(), 2);
  u->Release();
  // The last reference destroys the object, so the test has no delete of its own.
  EXPECT_EQ(bar->Release(), 0u);
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

}  // namespace
}  // namespace tqn_unknown_test_cases
}  // namespace Pelam
