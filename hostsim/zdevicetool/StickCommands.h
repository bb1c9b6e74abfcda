#pragma once
// zdevice-tool's commands on simulated sticks, through the device I/O port
// (the described tree's simulated flash devices when the registry names a
// tree): identify, read, write, low-format. Each takes the arguments after
// its name and answers the exit code.
#include <cstdint>
#include <functional>

class GenericUSBManager;
class IoJobNotifier;

// A whole decimal number of 32 bits; false for anything else.
bool ParseNumber(const wchar_t* text, uint32_t& out);

int IdentifyCommand(int argc, wchar_t** argv);
int ReadCommand(int argc, wchar_t** argv);
int WriteCommand(int argc, wchar_t** argv);
int LowFormatCommand(int argc, wchar_t** argv);

// Runs body on the stick's chip manager (ZDEVICE_CHIP_TYPE=N picks the
// family instead of identification) with a notifier that prints errors,
// then prints the progress seen and the result; answers the exit code.
int RunOnStickManager(const wchar_t* letter, const std::function<bool(GenericUSBManager&, IoJobNotifier&)>& body);

// The security commands (StickSecurityCommands.cpp).
int OpenCommand(int argc, wchar_t** argv);
int LoginCommand(int argc, wchar_t** argv);
int LogoutCommand(int argc, wchar_t** argv);
int SetPasswordCommand(int argc, wchar_t** argv);
int SetHintCommand(int argc, wchar_t** argv);
int RepartitionCommand(int argc, wchar_t** argv);
