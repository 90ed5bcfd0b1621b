/*
 * Checks the text a user gets for a failed request, built from the status code and the kind of
 * request. One table covers plain statuses; the lines after it cover codes from a multi-status
 * answer and a timeout.
 */
#include "http/failure_text.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The same code means different things for different requests; each text says what to do.
TEST(FailureText, StatusesAreExplainedForTheRequestThatGotThem)
{
    struct Case
    {
        int status;
        HttpRequestKind kind;
        // Compared with startsWith, so wording after this part can change without touching the
        // table.
        QString advice; // the start of it
    };
    // Pairs with the same code show where the kind matters: 404 blames the folder for an upload
    // but the file itself for a delete, and 500 mentions the folder only for an upload. 418 stands
    // for codes without advice of their own.
    const Case cases[] = {
        {401, HttpRequestKind::Upload, u"wrong account name or password"_s},
        {403, HttpRequestKind::Upload, u"no permission to write into the server's folder"_s},
        {403, HttpRequestKind::Delete, u"no permission to delete the file"_s},
        {404, HttpRequestKind::Upload, u"the folder in the server's URL does not exist"_s},
        {409, HttpRequestKind::Listing, u"the folder in the server's URL does not exist"_s},
        {404, HttpRequestKind::Delete, u"the file is no longer on the server"_s},
        {405, HttpRequestKind::Upload, u"the server does not allow this there"_s},
        {412, HttpRequestKind::Upload, u"the server refused the file (precondition failed)"_s},
        {423, HttpRequestKind::Delete, u"the file is locked on the server"_s},
        {507, HttpRequestKind::Upload, u"the server is full"_s},
        // Some servers answer a PUT into a missing folder with 500.
        {500, HttpRequestKind::Upload, u"server error: check that the folder"_s},
        {500, HttpRequestKind::Listing, u"server error: try again later"_s},
        {503, HttpRequestKind::Upload, u"server error: try again later"_s},
        {301, HttpRequestKind::Upload, u"the server sends requests to another address"_s},
        {418, HttpRequestKind::Upload, u"the server refused the request"_s},
    };
    for (const Case& c : cases) {
        const RequestFailure failure = statusFailure(c.status, c.kind);
        EXPECT_EQ(failure.code, QString::number(c.status));
        EXPECT_TRUE(failure.advice.startsWith(c.advice))
            << c.status << ": " << qPrintable(failure.advice);
        // For 409 the text begins: Failure (409) on "Work": the folder in the server's URL does
        // not exist.
        EXPECT_TRUE(failure.text(u"Work"_s).startsWith(u"Failure ("_s + failure.code +
                                                       u") on \"Work\": "_s + c.advice));
    }
    EXPECT_EQ(multiStatusFailure(412, HttpRequestKind::Upload).code, u"412"_s);
    // With no inner status (0), the code falls back to 207, that of the multi-status answer
    // itself.
    EXPECT_EQ(multiStatusFailure(0, HttpRequestKind::Upload).code, u"207"_s);
    EXPECT_EQ(timeoutFailure(90).text(u"S"_s),
              u"Failure (timeout) on \"S\": no answer within 90 seconds: check that the server "
              "is running and reachable"_s);
}
