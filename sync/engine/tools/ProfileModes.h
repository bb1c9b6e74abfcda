#pragma once
// The modes of zsync-profile-tool (zsync-tool hands them on; see
// SyncTool.cpp for the usage).
// --profile: reads and writes one profile file; --profiles: runs every
// profile of a folder through one run object, with or without its
// progress dialog.
int ProfileMode(int argc, wchar_t** argv);
int ProfilesMode(int argc, wchar_t** argv);
