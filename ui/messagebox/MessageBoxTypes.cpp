/*
 * Tests result codes by mask, so a button's code is still recognised with MB_RESULT_DONTSHOWAGAIN
 * added to it.
 */
#include "ui/messagebox/MessageBoxTypes.h"

namespace {

// The sign is tested first because -1 has all bits set and would otherwise match each mask.
bool HasAll(int result, int mask)
{
    return result >= 0 && (result & mask) == mask;
}

} // namespace

bool IsMsgBoxOk(int result) { return HasAll(result, MB_RESULT_OK); }
bool IsMsgBoxCancel(int result) { return result < 0 || HasAll(result, MB_RESULT_CANCEL); }
bool IsMsgBoxYes(int result) { return HasAll(result, MB_RESULT_YES); }
bool IsMsgBoxNo(int result) { return result < 0 || HasAll(result, MB_RESULT_NO); }
bool IsMsgBoxRetry(int result) { return HasAll(result, MB_RESULT_RETRY); }
bool IsMsgBoxContinue(int result) { return HasAll(result, MB_RESULT_CONTINUE); }
bool IsMsgBoxDontShowAgain(int result) { return HasAll(result, MB_RESULT_DONTSHOWAGAIN); }
