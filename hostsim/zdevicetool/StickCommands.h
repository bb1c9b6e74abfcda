#pragma once
// zdevice-tool's commands on simulated sticks, through the device I/O port
// (the described tree's simulated flash devices when the registry names a
// tree): identify, read, write, low-format. Each takes the arguments after
// its name and answers the exit code.
#include <cstdint>

// A whole decimal number of 32 bits; false for anything else.
bool ParseNumber(const wchar_t* text, uint32_t& out);

int IdentifyCommand(int argc, wchar_t** argv);
int ReadCommand(int argc, wchar_t** argv);
int WriteCommand(int argc, wchar_t** argv);
int LowFormatCommand(int argc, wchar_t** argv);
