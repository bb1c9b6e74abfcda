#pragma once
// The window framework's exception types. They are thrown on the UI thread
// (constructors of window classes, PreSubclassWindow, argument checks of
// controls) and leave SubclassWindow, Create or DoModal as C++ exceptions
// once the Win32 call has returned.
#include <new>
#include <stdexcept>

namespace fw {

// A window class, bitmap, image list or other system resource could not be
// made or loaded.
class ResourceException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An argument outside what the call accepts (a column index past the end).
class InvalidArgumentException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Memory for a window's own data could not be had.
class MemoryException : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "out of memory"; }
};

} // namespace fw
