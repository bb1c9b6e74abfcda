#pragma once
// zdevice-tool's commands on simulated sticks, through the device I/O port
// (the described tree's simulated flash devices when the registry names a
// tree): identify, read, write, low-format, and the security commands open,
// login, logout, set-password, set-hint and repartition. Each takes the arguments after
// its name and answers the exit code.
#include <cstdint>

// A whole decimal number of 32 bits; false for anything else.
bool ParseNumber(const wchar_t* text, uint32_t& out);

int IdentifyCommand(int argc, wchar_t** argv);
int ReadCommand(int argc, wchar_t** argv);
int WriteCommand(int argc, wchar_t** argv);
int LowFormatCommand(int argc, wchar_t** argv);
int OpenCommand(int argc, wchar_t** argv);
int LoginCommand(int argc, wchar_t** argv);
int LogoutCommand(int argc, wchar_t** argv);
// LETTER PW [current=PW] [hint=TEXT]: with either option a change of the
// password (logging in with the current one), else a plain set.
int SetPasswordCommand(int argc, wchar_t** argv);
int SetHintCommand(int argc, wchar_t** argv);
// LETTER SECUREKB CDKB MODE [current=PW] [password=PW] [hint=TEXT] [iso=FILE] [HOSTFILE...]
int RepartitionCommand(int argc, wchar_t** argv);
// The fingerprint sensor drives: ENROLL LETTER FINGER, VERIFY LETTER [abort],
// DELETE-FINGERS LETTER MASK, HIDDEN-DATA LETTER write TEXT|#LENGTH and
// HIDDEN-DATA LETTER read [LENGTH]. ZDEVICE_ANSWERS answers the questions.
int EnrollCommand(int argc, wchar_t** argv);
int VerifyCommand(int argc, wchar_t** argv);
int DeleteFingersCommand(int argc, wchar_t** argv);
int HiddenDataCommand(int argc, wchar_t** argv);
