/*
 * Runs a tree of operations depth first, a node's own events before its children, and stops at the
 * first one that fails for good. Each node notes what it completed in a list on the stack. On
 * failure that list is undone and the failure passes up, so that each enclosing node undoes its
 * own completed part in turn. The failure of an optional event counts as success.
 */
#include "nomsiinstaller/action_logger.h"

#include <new>

#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/installer_log.h"

namespace installer {

COrvaEventItem::~COrvaEventItem() {
  if (m_bBorrowed) return;
  for (IOrvaACIDEvent* e : m_events) delete e;
  for (IOrvaEventItem* c : m_children) delete c;
}

IOrvaEventItem* CreateEventItem() { return new (std::nothrow) COrvaEventItem(false); }

bool OrvaActionLogger::Execute(IOrvaEventItem* root, int retries, int& errorCode) {
  if (!root) {
    errorCode = 10001;
    return false;
  }
  return __HandleEventItem(root, retries, errorCode);
}

bool OrvaActionLogger::__HandleEventItem(IOrvaEventItem* node, int retries, int& errorCode) {
  auto* item = dynamic_cast<COrvaEventItem*>(node);
  if (!item) {
    errorCode = 10002;
    ErrorOccur(10002, 14, L"NULL Parameter", 0, L"");
    return false;
  }
  // Borrowing, because the tree still owns these events and children; an owning list would delete
  // them as soon as this call returns.
  COrvaEventItem done(true);
  bool ok = true;
  for (IOrvaACIDEvent* e : item->Events()) {
    if (!__HandleEvent(e, retries, errorCode)) {
      ok = false;
      break;
    }
    done.AddEvent(e);
  }
  if (ok) {
    for (IOrvaEventItem* child : item->Children()) {
      if (!child || !__HandleEventItem(child, retries, errorCode)) {
        ok = false;
        break;
      }
      // Only a completed child is listed. One that failed has already undone its own part, so it
      // is not undone twice.
      done.AddChild(child);
    }
  }
  if (!ok) __DoRollback(&done);
  return ok;
}

bool OrvaActionLogger::__HandleEvent(IOrvaACIDEvent* event, int retries, int& errorCode) {
  if (!event) {
    errorCode = 10002;
    ErrorOccur(10002, 14, L"NULL parameter", 0, L"");
    return false;
  }
  if (retries == 0) {
    errorCode = 10002;
    ErrorOccur(10002, 14, L"Retry times cannot be 0", 0, L"");
    return false;
  }
  bool succeeded = false;
  // A pass is one Do and, if that fails, an Undo and a second Do, so retries = 3 allows up to six
  // calls of Do.
  for (int pass = 0; pass < retries && !succeeded; ++pass) {
    if (event->Do(errorCode)) {
      succeeded = true;
      break;
    }
    INSTALLER_LOG(WARNING) << "[__HandleEvent] Fail to execute event, now do rollback";
    event->Undo();
    succeeded = event->Do(errorCode);
  }
  if (!succeeded) INSTALLER_LOG(WARNING) << "[__HandleEvent] Failed to execute event after tried:" << retries << " times";
  if (succeeded) {
    if (m_pSink) m_pSink->OnStepForward();
    return true;
  }
  if (event->IsOptional()) {
    // Do left its failure code here; it is cleared because the caller sees this event as done. The
    // event also joins the completed list, so a later rollback calls its Undo.
    errorCode = 0;
    if (m_pSink) m_pSink->OnStepForward();
    return true;
  }
  return false;
}

void OrvaActionLogger::__DoRollback(IOrvaEventItem* node) {
  INSTALLER_LOG(INFO) << "[__DoRollback]";
  auto* item = dynamic_cast<COrvaEventItem*>(node);
  if (!item) {
    ErrorOccur(10002, 14, L"NULL Parameter", 0, L"");
    return;
  }
  for (IOrvaACIDEvent* e : item->Events()) e->Undo();
  for (IOrvaEventItem* child : item->Children()) {
    if (!child) break;
    __DoRollback(child);
  }
}

}  // namespace installer
