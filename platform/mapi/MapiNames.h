// Names of the published MAPI interface that the MinGW-w64 headers
// (mapidefs.h, mapix.h, mapitags.h, mspst.h) lack. Shared by the Outlook
// layer and the MAPI stand-in, so that both speak the same values.
#pragma once

#include <mapix.h>
#include <mspst.h>

// The personal folders file's path in wide characters.
#ifndef PR_PST_PATH_W
#define PR_PST_PATH_W PROP_TAG(PT_UNICODE, PST_EXTERN_PROPID_BASE + 0)
#endif
#ifndef PR_PST_PATH_A
#define PR_PST_PATH_A PROP_TAG(PT_STRING8, PST_EXTERN_PROPID_BASE + 0)
#endif

// The account name kept by the Internet mail service in its profile section.
#define PR_INET_MAIL_ACCOUNT_NAME_A PROP_TAG(PT_STRING8, 0x661F)

// Where MAPI keeps its profiles (under HKEY_CURRENT_USER) and the value that
// names the default one.
#define MAPI_PROFILES_KEY_W L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles"
#define MAPI_DEFAULT_PROFILE_VALUE_W L"DefaultProfile"

// The message services that the Outlook layer creates.
#define MAPI_SERVICE_UNICODE_PST "MSUPST MS"
#define MAPI_SERVICE_ANSI_PST "MSPST MS"
#define MAPI_SERVICE_CONTACTS "CONTAB"
#define MAPI_SERVICE_INTERNET_MAIL "IMAIL"

// FGetComponentPath, which mapistub.dll forwards to the MAPI library.
typedef BOOL(STDAPICALLTYPE FGETCOMPONENTPATH)(LPSTR szComponent, LPSTR szQualifier, LPSTR szDllPath,
                                               DWORD cchBufferSize, BOOL fInstall);
typedef FGETCOMPONENTPATH* LPFGETCOMPONENTPATH;

// Folder hidden from the user's view, and the store's Unicode support bit.
#ifndef PR_ATTR_HIDDEN
#define PR_ATTR_HIDDEN PROP_TAG(PT_BOOLEAN, 0x10F4)
#endif
#ifndef STORE_UNICODE_OK
#define STORE_UNICODE_OK ((ULONG)0x00040000)
#endif
// The interface of an attachment's data stream opened as a compound file.
#define MAPI_IID_ISTREAMDOCFILE_FIRST 0x0002032BUL
