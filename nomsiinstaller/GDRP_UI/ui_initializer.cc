// CDUIInitializer's start and end of the UI: COM, GDI+ with its notification hook (the
// background thread is suppressed), the UI kit's DPI support and the process's privileges.
#include "nomsiinstaller/PureClean/impersonation.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/language.h"
#include "outside/uikit/scalable.h"
#include "platform/win/gdiplus.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace gp = plat::win::gdiplus;
namespace ws = plat::winsys;

CDUIInitializer::CDUIInitializer() {
  INSTALLER_LOG(INFO) << "Init gdi+, init com, init hdpi!";
  m_bComInitialized = ws::co_initialize_ex(ws::COINIT_APARTMENTTHREADED) >= 0;
  gp::GdiplusStartupInput input;
  input.GdiplusVersion = m_gdiplusVersion;
  input.DebugEventCallback = m_gdiplusDebugCallback;
  input.SuppressBackgroundThread = m_gdiplusSuppressBackgroundThread;
  input.SuppressExternalCodecs = m_gdiplusSuppressExternalCodecs;
  gp::GdiplusStartupOutput output;
  if (gp::GdiplusStartup(&m_gdiplusToken, &input, &output) == gp::Status::Ok && output.NotificationHook) {
    // Without the background thread, GDI+ needs the hook on the UI thread.
    if (output.NotificationHook(&m_gdiplusHookToken) == gp::Status::Ok) m_gdiplusUnhook = output.NotificationUnhook;
  }
  DuiLib::DpiSupport::Start();
  UpdatePrivilege();
}

CDUIInitializer::~CDUIInitializer() {
  PondraCleanup();
  DuiLib::DpiSupport::Stop();
  if (m_gdiplusHookToken && m_gdiplusUnhook) m_gdiplusUnhook(m_gdiplusHookToken);
  if (m_gdiplusToken) gp::GdiplusShutdown(m_gdiplusToken);
  if (m_bComInitialized) ws::co_uninitialize();
  INSTALLER_LOG(INFO) << "exit CDUIInitializer!";
}

}  // namespace installer
