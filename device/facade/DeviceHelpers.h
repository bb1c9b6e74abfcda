#pragma once
// Small helpers of the device layer: ids from instance paths, byte order,
// hexadecimal text, the controllers' CRC-16, the vendor transfer size and
// drive-letter masks. Pure functions; any thread.
#include <windows.h>

#include <cstddef>
#include <cstdint>

// The 4 hexadecimal digits after "VEN_" (else "VID_") of the path, any case;
// -1 when neither prefix is present or a digit is missing or not hexadecimal.
int ParseVendorId(const wchar_t* instancePath);
// The same after "DEV_", else "PID_".
int ParseProductId(const wchar_t* instancePath);

uint16_t ByteSwap16(uint16_t value);
uint32_t ByteSwap32(uint32_t value);
uint64_t ByteSwap64(uint32_t low, uint32_t high);

void FormatHexByte(uint8_t value, wchar_t out[2]);
void FormatHexWord(uint16_t value, wchar_t out[4]);
// Two digits per byte, no terminator.
void FormatHexBytes(const uint8_t* bytes, wchar_t* out, size_t count);
// 32 digits and a terminating 0, no braces or dashes.
void FormatGuidHex(const GUID& guid, wchar_t out[33]);

// CRC-16/UMTS (polynomial 0x8005, initial 0, no reflection, no final XOR);
// 0 for no bytes.
uint16_t Crc16(const uint8_t* bytes, size_t count);

// Transfer length of the vendor read after the controller-information
// command: 512, 1024, 2048 or 4096.
uint32_t VendorTransferSize(uint16_t value, uint8_t flags, uint8_t kind);

// Clears the lowest of bits 0-25 in mask and returns its letter; 0 when none.
wchar_t TakeLowestDriveLetter(uint32_t& mask);
