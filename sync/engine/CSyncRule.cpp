/*
 * Turns an entry's situation into an action by a table lookup under the stored rule code.
 */
#include "sync/engine/CSyncRule.h"

namespace {

// Rows: situations 0 to 5; columns: rules 0 to 4. Situation 8 (failed)
// stays 8 under every rule.
using A = SyncAction;
// One-way rules ignore which file is newer: situation 4 under rule 2 gives UpdateDevice, so the
// computer's older file wins.
constexpr SyncAction kActions[6][5] = {
    {A::None, A::None, A::None, A::None, A::None},
    {A::CopyNewToDevice, A::None, A::CopyNewToDevice, A::DeleteOnComputer, A::CopyNewToDevice},
    {A::CopyNewToComputer, A::CopyNewToComputer, A::None, A::CopyNewToComputer, A::DeleteOnDevice},
    {A::FolderOnBoth, A::UpdateComputer, A::UpdateDevice, A::UpdateComputer, A::UpdateDevice},
    {A::UpdateComputer, A::UpdateComputer, A::UpdateDevice, A::UpdateComputer, A::UpdateDevice},
    {A::UpdateDevice, A::UpdateComputer, A::UpdateDevice, A::UpdateComputer, A::UpdateDevice},
};

} // namespace

std::int32_t CSyncRule::MapAction(std::int32_t situation) const
{
    const auto rule = static_cast<SyncRuleCode>(m_rule);
    // Both values index the table directly, so this check must come first; situations 6 to 8 have
    // no row.
    if (rule < SyncRuleCode::BothWays || rule > SyncRuleCode::MirrorToDevice || situation < 0 ||
        situation > static_cast<std::int32_t>(SyncAction::UpdateDevice))
        return situation;
    return static_cast<std::int32_t>(kActions[situation][m_rule]);
}
