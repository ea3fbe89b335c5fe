#pragma once

// The bytes that decodes may hold at once across every thread: a decode waits until its picture's
// buffer fits in what the others leave, so many threads on large PNG or WebP files cannot hold
// gigabytes between them. A picture larger than the whole budget waits for all others and runs alone.

#include <QSemaphore>
#include <QtGlobal>

class ByteBudget
{
public:
    explicit ByteBudget(qint64 limit_bytes);

    // Holds a share of the budget for its lifetime.
    class Hold
    {
    public:
        Hold(ByteBudget &budget, qint64 bytes);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        ByteBudget &_budget;
        int _units;
    };

    qint64 limit_bytes() const { return qint64(_limit_units) * UNIT; }
    qint64 available_bytes() const { return qint64(_units.available()) * UNIT; }

private:
    static constexpr qint64 UNIT = 1024;
    int _limit_units;
    QSemaphore _units;
};

// Bytes that picture decodes may hold at once, the whole program over.
constexpr qint64 DECODE_BUDGET_BYTES = 192LL * 1024 * 1024;

ByteBudget &decode_budget();
