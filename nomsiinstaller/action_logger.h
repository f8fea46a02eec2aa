// The action logger: runs a tree of reversible operations, tries each one in a few passes (an
// operation that fails is undone before it is tried again), and when one finally fails undoes
// everything the run completed, node by node, depth first. Progress goes to an optional sink.
#pragma once

#include <vector>

#include "nomsiinstaller/acid_event.h"

namespace installer {

class IOrvaEventItem {
 public:
  virtual ~IOrvaEventItem() = default;
  virtual void AddEvent(IOrvaACIDEvent* event) = 0;  // null is ignored
  virtual void AddChild(IOrvaEventItem* child) = 0;  // null is ignored
};

class COrvaEventItem : public IOrvaEventItem {
 public:
  // A borrowing node lists what others own; an owning one deletes its operations, then its
  // children, when it goes.
  explicit COrvaEventItem(bool borrowed = false) : m_bBorrowed(borrowed) {}
  ~COrvaEventItem() override;
  COrvaEventItem(const COrvaEventItem&) = delete;
  COrvaEventItem& operator=(const COrvaEventItem&) = delete;

  void AddEvent(IOrvaACIDEvent* event) override {
    if (event) m_events.push_back(event);
  }
  void AddChild(IOrvaEventItem* child) override {
    if (child) m_children.push_back(child);
  }
  const std::vector<IOrvaEventItem*>& Children() const { return m_children; }
  const std::vector<IOrvaACIDEvent*>& Events() const { return m_events; }

 private:
  bool m_bBorrowed;
  std::vector<IOrvaEventItem*> m_children;
  std::vector<IOrvaACIDEvent*> m_events;
};

// An owning node; null when memory runs out.
IOrvaEventItem* CreateEventItem();

class IOrvaActionLoggerSink {
 public:
  virtual ~IOrvaActionLoggerSink() = default;
  virtual void OnStepForward() = 0;
  virtual void OnStepBack() = 0;
};

class OrvaActionLogger {
 public:
  explicit OrvaActionLogger(IOrvaActionLoggerSink* sink) : m_pSink(sink) {}
  ~OrvaActionLogger() { m_pSink = nullptr; }

  // Runs the tree with `retries` passes per operation; errorCode is set by the caller to 0.
  bool Execute(IOrvaEventItem* root, int retries, int& errorCode);

 private:
  bool __HandleEventItem(IOrvaEventItem* node, int retries, int& errorCode);
  bool __HandleEvent(IOrvaACIDEvent* event, int retries, int& errorCode);
  void __DoRollback(IOrvaEventItem* node);

  IOrvaActionLoggerSink* m_pSink;
};

}  // namespace installer
