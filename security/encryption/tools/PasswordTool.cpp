// zpassword-tool IN OUT: for each line of IN (UTF-8, one password a line)
// writes "<legacy digest> <verifier>" to OUT, for the outside checks of the
// password verifier (encryption_checks.py). Exit code 0 when every line was
// done.
#include "security/encryption/PasswordVerifier.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::wstring FromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

std::string Ascii(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zpassword-tool IN OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ofstream out(argv[2], std::ios::binary);
    if (!in || !out)
        return 1;
    std::string line;
    while (std::getline(in, line)) {
        const std::wstring password = FromUtf8(line);
        const std::wstring verifier = MakePasswordVerifier(password.c_str());
        if (password.empty() || verifier.empty())
            return 1;
        out << Ascii(ComputePasswordDigest(password.c_str())) << ' ' << Ascii(verifier) << '\n';
    }
    return out.good() ? 0 : 1;
}
