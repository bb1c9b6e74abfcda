#pragma once
// The zip wrapper's callback: slows long archive work down by 5 ms for each
// MiB of data it moves, so that the machine stays responsive, and never
// cancels. Data counts across calls and entries, so many small files pause
// as often as one large file of the same size. Called on the thread running
// the kit operation.
#include "platform/zip/ZipCallback.h"

#include <cstdint>

class ZipProgressHandler : public zip::ZipActionCallback {
public:
    // The actions the wrapper registers the handler for.
    static constexpr unsigned kMask = 0x83E9;
    static constexpr unsigned kPauseMilliseconds = 5;
    static constexpr std::uint64_t kPauseBytes = std::uint64_t{1} << 20;

    void Begin(zip::ZipActions action, std::uint64_t total) override;
    bool Callback(std::uint64_t progress) override;

    // Milliseconds paused so far (for a look at the throttling).
    std::uint64_t GetPausedMilliseconds() const { return m_paused; }

private:
    bool m_countsBytes = true;
    std::uint64_t m_pending = 0;
    std::uint64_t m_paused = 0;
};
