#pragma once

#include <QString>

#include <gtest/gtest.h>

// A failure status reads "Failure (CODE) on "SERVER": what it means and what to do"; a table
// names only its "Failure (CODE)" part. Other statuses must match exactly.
inline ::testing::AssertionResult statusIs(const QString& actual, const QString& expected)
{
    const bool failure = expected.startsWith(QStringLiteral("Failure ("));
    if (failure ? actual.startsWith(expected + QStringLiteral(" on \"")) : actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "status \"" << actual.toStdString() << "\" is not \""
                                         << expected.toStdString() << (failure ? " on …\"" : "\"");
}
