#pragma once
// Receives the progress of one file copy: the file's total size and the
// bytes copied so far. Called on the copying thread; the copier ignores the
// answer.
#include <windows.h>

class ICopyCallback {
public:
    virtual int OnCopyProgress(ULONGLONG total, ULONGLONG copied) = 0;

    virtual ~ICopyCallback() = default;
};
