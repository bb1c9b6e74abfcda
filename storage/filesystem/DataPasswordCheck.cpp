#include "storage/filesystem/DataPasswordCheck.h"

#include <memory>
#include <mutex>

namespace {

struct Held {
    std::mutex mutex;
    std::shared_ptr<const DataPasswordCheck::Check> check;
};

// Never destroyed: the program's objects that set or ask it may go during
// the static destruction at exit, in any order.
Held& TheHeld()
{
    static Held* held = new Held;
    return *held;
}

} // namespace

namespace DataPasswordCheck {

void Set(Check check)
{
    auto taken = check ? std::make_shared<const Check>(std::move(check)) : nullptr;
    Held& held = TheHeld();
    std::shared_ptr<const Check> old;
    {
        const std::lock_guard<std::mutex> lock(held.mutex);
        old = std::move(held.check);
        held.check = std::move(taken);
    }
}

bool Accepts(const wchar_t* password)
{
    if (!password || !*password)
        return false;
    Held& held = TheHeld();
    std::shared_ptr<const Check> check;
    {
        const std::lock_guard<std::mutex> lock(held.mutex);
        check = held.check;
    }
    return !check || (*check)(password);
}

} // namespace DataPasswordCheck
