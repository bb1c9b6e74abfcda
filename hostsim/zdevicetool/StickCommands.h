#pragma once
// zdevice-tool's commands on simulated sticks, through the device I/O port
// (the described tree's simulated flash devices when the registry names a
// tree): identify, read, write, low-format. Each takes the arguments after
// its name and answers the exit code.
int IdentifyCommand(int argc, wchar_t** argv);
int ReadCommand(int argc, wchar_t** argv);
int WriteCommand(int argc, wchar_t** argv);
int LowFormatCommand(int argc, wchar_t** argv);
