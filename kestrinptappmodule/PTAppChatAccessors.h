// The module-wide accessors the social chat's manager reaches the application object through
// (beside PTAppAccessors.h): its chat state, the data helper's rebuild, the server's refusal of
// the account and my own picture and name. Each does nothing (0) without an application
// object. UI thread only.
#pragma once

#include "outside/jvt/jvt_string.h"

// The application's social chat state (0 without an application object) and its change.
int PTApp_GetIMState();
void PTApp_SetIMState(int state);
// The application rebuilds its data helper (CKVPTApp::ResetDataHelper).
void PTApp_ResetDataHelper(int reason);
// The social chat server refused the account (CKVPTApp::OnIMSignedOffByServer).
void PTApp_OnIMSignedOffByServer();
// My own social picture file and name (CKVPTApp::SetMyAvatarPath, SetMyScreenName).
void PTApp_SetMyAvatarPath(const Jvt::CStringW& path);
void PTApp_SetMyScreenName(const Jvt::CStringW& name);
