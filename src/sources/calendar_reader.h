#pragma once

#include <QString>

#include <functional>

class QIODevice;

// The items of one calendar, handed to the assembly one at a time, whatever the store keeps them
// in. Each item is a whole calendar (or the one file holding them all) that the line rules read.
class CalendarReader
{
public:
    using Problem = std::function<void(const QString& message)>;

    CalendarReader() = default;
    virtual ~CalendarReader() = default;
    Q_DISABLE_COPY_MOVE(CalendarReader)

    // The next item, open and positioned at its start; null after the last. The device stays
    // valid until the next call.
    virtual QIODevice* next() = 0;
    // Whether the reading broke off, so what was handed out is not the whole calendar and must
    // not be published in place of the last good copy. A single bad item is not that.
    virtual bool broken() const { return false; }
};
