// The sender of the calendar plug-in's messages: the plug-in runs a hidden host window of class
// "OrvaOutLookPlugin_HostWindow" and takes each message as a WM_COPYDATA of a UTF-8 text.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class IQPPTAppIPCSink;

class COutlookIPC {
 public:
  COutlookIPC() = default;
  // Nothing to let go: the object only forgets its sink.
  virtual ~COutlookIPC();
  COutlookIPC(const COutlookIPC&) = delete;
  COutlookIPC& operator=(const COutlookIPC&) = delete;

  // The application object's IPC sink (set while it is constructed).
  virtual void SetSink(IQPPTAppIPCSink* sink) { m_sink = sink; }
  IQPPTAppIPCSink* GetSink() const { return m_sink; }

  // Sends the text as the action to the window the decimal handle text names, else to every
  // host window of the plug-in (synchronously: each has handled it when this returns). 1 when
  // it went to at least one window.
  virtual int SendActionToCalendarPlugin(int32_t action, const Jvt::CStringW& text,
                                         const Jvt::CStringW& handleText);

 private:
  IQPPTAppIPCSink* m_sink = nullptr;
};

// The plug-in host window's class (compared exactly).
inline const wchar_t* OutlookPluginHostWindowClass() { return L"OrvaOutLookPlugin_HostWindow"; }
