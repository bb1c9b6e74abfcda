#pragma once
// Holds the algorithm id the program uses for its files (AES with a 128-bit
// key unless set otherwise) and makes ciphers for it.
#include "storage/ICrypt.h"

class CryptAlgorithm {
public:
    ALG_ID GetAlgorithm() const { return m_algorithm; }
    void SetAlgorithm(ALG_ID algorithm) { m_algorithm = algorithm; }
    // As ::CreateCrypt with the held id.
    HRESULT CreateCrypt(ICrypt** out) const;

private:
    ALG_ID m_algorithm = 0x6612;
};
