/*
 * Checks that private data stays private on Linux: process memory, newly made folders, and the
 * diagnostic log. The folder and log tests run under a fixed umask, so the modes they find come
 * from the code and not from the tester's shell. The log is tested twice, first as plain text
 * through withoutCredentials and then as a real file written by DiagnosticLog.
 */
#include "core/diagnostic_log.h"
#include "core/private_files.h"
#include "support/manual_clock.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Runs with the usual umask, which alone would leave new files readable by everyone.
class UsualUmask : public ::testing::Test
{
protected:
    // The umask belongs to the whole process, so the old one is kept and put back for the tests
    // that follow.
    UsualUmask() : m_old(::umask(022)) {}
    ~UsualUmask() override { ::umask(m_old); }

    QTemporaryDir dir;

private:
    mode_t m_old;
};

TEST(ProcessMemory, IsNeitherDumpedNorOpenToOtherProcesses)
{
    // Needs a process that is still dumpable: protectProcessMemory must not have run earlier in
    // it, or the change to 0 would prove nothing.
    ASSERT_EQ(::prctl(PR_GET_DUMPABLE), 1);
    protectProcessMemory();
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0);
}

TEST_F(UsualUmask, NewFoldersAreTheOwnersAloneAndOldOnesKeepTheirModes)
{
    const QString fresh = dir.path() + u"/a/b/dizerud"_s;
    ASSERT_TRUE(makePrivateFolder(fresh));
    EXPECT_EQ(fileMode(fresh), 0700);
    // 0755 is what 0777 leaves under umask 022.
    EXPECT_EQ(fileMode(dir.path() + u"/a/b"_s), 0755); // the parents are not ours to close
    ASSERT_TRUE(makePrivateFolder(fresh));

    const QString shared = dir.path() + u"/shared"_s;
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_TRUE(makePrivateFolder(shared));
    EXPECT_EQ(fileMode(shared), 0755);

    const QString file = dir.path() + u"/file"_s;
    QFile(file).open(QIODevice::WriteOnly);
    // A plain file in the way counts as failure, not as an existing folder.
    EXPECT_FALSE(makePrivateFolder(file));
}

TEST(DiagnosticLogText, AuthorizationValuesAreLeftOut)
{
    struct Case
    {
        QString logged, kept;
    };
    // The name matches in any letter case and is written back in one spelling. The value goes up
    // to the line end, whose \r stays, and a Proxy- prefix survives. Without a colon the word is
    // ordinary text.
    const Case cases[] = {
        {u"Authorization: Basic am9lOnNlY3JldA=="_s, u"Authorization: (left out)"_s},
        {u"PUT /dav/a.ics\nauthorization: Digest username=\"joe\", response=\"ab\"\r\nHost: x"_s,
         u"PUT /dav/a.ics\nAuthorization: (left out)\r\nHost: x"_s},
        {u"> Proxy-Authorization: Basic eA==\n< WWW-Authenticate: Basic realm=\"dav\""_s,
         u"> Proxy-Authorization: (left out)\n< WWW-Authenticate: Basic realm=\"dav\""_s},
        {u"AUTHORIZATION:secret"_s, u"Authorization: (left out)"_s},
        {u"no authorization needed"_s, u"no authorization needed"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withoutCredentials(c.logged), c.kept) << qPrintable(c.logged);
}

TEST_F(UsualUmask, NewLogIsTheOwnersAloneAndHoldsNoPassword)
{
    ManualTickClock clock;
    const QString path = dir.path() + u"/logs/dizerud.log"_s;
    DiagnosticLog log(path, clock, u"2.0"_s);
    log.g_debugFlag = true;
    log.Log(u"request\nAuthorization: Basic am9lOnNlY3JldA==\n"_s);
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(fileMode(dir.path() + u"/logs"_s), 0700);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("request\nAuthorization: (left out)\n"));
    // Searches the whole file, so a second copy of the value outside the header line would be
    // found too.
    EXPECT_FALSE(text.contains("am9l"));
}

} // namespace
