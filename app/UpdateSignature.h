#pragma once
// The check a downloaded program passes before it may replace the program
// on the device: its Authenticode signature verifies up to a trusted root
// (WinVerifyTrust, no user interface) and its signer certificate is the
// running program's (same subject, same public key). It fails closed: an
// unsigned running program, or a check that cannot run, refuses the
// download. Any thread; no windows.
#include <windows.h>

enum class UpdateSignature {
    kAccepted,
    kNotTrusted,       // unsigned, altered, or its chain ends nowhere trusted
    kOtherPublisher,   // verified, but not signed by the running program's signer
    kOwnUnsigned,      // the running program carries no signature to compare with
    kCannotCheck,      // the check itself failed to run
};

UpdateSignature CheckUpdateSignature(const wchar_t* downloaded, const wchar_t* runningProgram);
