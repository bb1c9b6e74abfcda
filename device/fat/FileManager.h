#pragma once
// The list of host files to be copied into an area, and the volume of the
// current device they are copied into.
#include <windows.h>   // DeleteFile is a macro of it: declared and defined alike

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FatVolume;
class IScsiIo;
class IoJobNotifier;

class FileManager {
public:
    explicit FileManager(IoJobNotifier* notifier);
    virtual ~FileManager();

    void AddFile(const std::wstring& hostPath) { m_files.push_back(hostPath); }
    void ClearFiles() { m_files.clear(); }
    const std::vector<std::wstring>& Files() const { return m_files; }

    void SetDevice(IScsiIo* device);
    bool SelectArea(uint32_t firstSector);
    bool DeleteFile(const std::wstring& name);
    bool WriteFile(const std::wstring& hostPath, uint32_t directory);
    int GetTotalSteps() const;
    bool WriteAll();

private:
    std::vector<std::wstring> m_files;
    std::unique_ptr<FatVolume> m_volume;
    IoJobNotifier* m_notifier;
};
