#pragma once
// What the folder-pair dialog hands back: the pair's identifier (the title
// of its profile .ini and the name of its device copy), the computer
// folder, the direction (a sync rule code 0-4) and the compression choice.
#include "sync/engine/PairNames.h"

#include <string>

class FolderEntry {
public:
    const std::wstring& GetIdentifier() const { return m_identifier; }
    void SetIdentifier(const std::wstring& text) { m_identifier = text; }
    const std::wstring& GetPath() const { return m_path; }
    void SetPath(const std::wstring& text) { m_path = text; }
    int GetRule() const { return m_rule; }
    void SetRule(int code) { m_rule = code; }
    bool IsCompressed() const { return m_compressed; }
    void SetCompressed(bool on) { m_compressed = on; }
    bool IsCompressionChanged() const { return m_compressionChanged; }
    void SetCompressionChanged(bool on) { m_compressionChanged = on; }

private:
    std::wstring m_identifier;
    std::wstring m_path;
    int m_rule = 0;
    bool m_compressed = false;
    bool m_compressionChanged = false;
};
