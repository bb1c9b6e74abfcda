/* Shared by the stand-in's objects: every vtable slot first answers
   E_NOTIMPL through one stub (on x86-64 the caller cleans the stack, so one
   stub serves every slot); the used slots are set afterwards. */
#pragma once
#include <stddef.h>

void StandInFillWithStub(void* vtbl, size_t size);
