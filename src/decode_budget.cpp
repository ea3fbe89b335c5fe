/*
 * Counts memory in whole units on a semaphore, taken by a Hold and returned when it is destroyed.
 */
#include "decode_budget.h"

#include <algorithm>

ByteBudget::ByteBudget(qint64 limit_bytes)
    : _limit_units(int(std::max<qint64>(1, limit_bytes / UNIT))), _units(_limit_units)
{
}

// Rounds up, so 1025 bytes take 2 units; the cap at the limit keeps acquire() from waiting
// forever.
ByteBudget::Hold::Hold(ByteBudget &budget, qint64 bytes)
    : _budget(budget), _units(int(std::clamp<qint64>((bytes + UNIT - 1) / UNIT, 1, budget._limit_units)))
{
    _budget._units.acquire(_units);
}

ByteBudget::Hold::~Hold()
{
    _budget._units.release(_units);
}

ByteBudget &decode_budget()
{
    static ByteBudget budget(DECODE_BUDGET_BYTES);
    return budget;
}
