#pragma once
// Secrets in wide strings (passwords, digests): overwritten before they go.
#include <string>

// Overwrites the text's characters, then empties it.
void WipeText(std::wstring& text);
