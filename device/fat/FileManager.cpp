/*
 * Keeps one volume for the current device and runs deletions and copies of host files through it.
 * SetDevice must come first: until then the operations return false and GetTotalSteps answers -1,
 * which differs from the 0 of an empty list.
 */
#include "device/fat/FileManager.h"

#include "device/fat/FatVolume.h"

#include <windows.h>

FileManager::FileManager(IoJobNotifier* notifier) : m_notifier(notifier) {}

FileManager::~FileManager() = default;

void FileManager::SetDevice(IScsiIo* device)
{
    // Replacing the volume drops the area start set on the old one, so SelectArea has to follow
    // again.
    m_volume = std::make_unique<FatVolume>(device, m_notifier);
}

bool FileManager::SelectArea(uint32_t firstSector)
{
    if (!m_volume)
        return false;
    m_volume->SetAreaStart(firstSector);
    return m_volume->Mount();
}

bool FileManager::DeleteFile(const std::wstring& name)
{
    return m_volume && m_volume->DeleteFile(name, 0);
}

bool FileManager::WriteFile(const std::wstring& hostPath, uint32_t directory)
{
    if (!m_volume || (!m_volume->IsMounted() && !m_volume->Mount()))
        return false;
    return m_volume->WriteHostFile(hostPath, directory);
}

int FileManager::GetTotalSteps() const
{
    if (!m_volume)
        return -1;
    int total = 0;
    for (const std::wstring& path : m_files)
        total += m_volume->GetFileSteps(path);
    return total;
}

bool FileManager::WriteAll()
{
    if (!m_volume || !m_volume->Mount())
        return false;
    for (const std::wstring& path : m_files) {
        // A listed file that no longer exists is passed over, while a failed copy ends the run.
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        if (!m_volume->WriteHostFile(path, 0))
            return false;
    }
    return true;
}
