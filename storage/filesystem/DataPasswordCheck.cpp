#include "storage/filesystem/DataPasswordCheck.h"

#include <memory>
#include <mutex>

namespace {

std::mutex g_mutex;
std::shared_ptr<const DataPasswordCheck::Check> g_check;

} // namespace

namespace DataPasswordCheck {

void Set(Check check)
{
    auto held = check ? std::make_shared<const Check>(std::move(check)) : nullptr;
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_check = std::move(held);
}

bool Accepts(const wchar_t* password)
{
    if (!password || !*password)
        return false;
    std::shared_ptr<const Check> check;
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        check = g_check;
    }
    return !check || (*check)(password);
}

} // namespace DataPasswordCheck
