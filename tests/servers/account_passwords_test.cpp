/*
 * Checks password storage against a real secret service, one private instance per scenario. Each
 * scenario starts the client program in that service's environment, hands it the steps as
 * arguments and compares its whole output with an expected transcript, so the order of statuses,
 * alerts and answers counts as much as their text. The transcripts are put together from shared
 * fragments defined ahead of the table. Afterwards the log file and the displayed lines are
 * searched for the passwords used. A separate test at the end pins the names of items and cache
 * keys without needing a keychain.
 */
#include "servers/account_passwords.h"
#include "servers/password_transcript.h"
#include "support/private_secret_service.h"
#include "support/temp_home.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <initializer_list>

using namespace Qt::StringLiterals;

namespace {

using Setup = PrivateSecretService::Setup;

const QString kUrl = u"http://127.0.0.1:8080/cal/"_s;
const QString kOtherUrl = u"https://dav.example.org/ann/"_s;
// Differs from the .Mac URL the client registers only in the case of scheme and host; the path is
// the same. A lookup with it must still be recognised as .Mac.
const QString kMacUrlOtherCase = u"HTTP://IDISK.EXAMPLE.COM/alice/"_s;
// The item name that put and drop steps need, since they bypass AccountPasswords. Constants in one
// file are initialised in the order they are written, so kUrl has to stand above it, and all of
// these above the scenario table.
const QString kItem = u"DAV Access : "_s + kUrl;
// Spaces and a non-ASCII letter travel unchanged; the second differs from the first only in case.
const QString kPassword = u" s3cret pässword "_s;
const QString kPasswordOtherCase = u" S3CRET PÄSSWORD "_s;
// Differs from kPassword in more than case. None of the passwords may contain '|' or a line break:
// the first would split the step, the second the transcript line.
const QString kOtherPassword = u"0ther-Secret"_s;
const QString kNone = QString::fromLatin1(kNotFoundText);

// The client splits at the same character. An empty field keeps its place: add with no account
// becomes "add|URL||password", and the password is still the third argument.
QString step(std::initializer_list<QString> fields)
{
    return QStringList(fields).join(u'|');
}

// What the user sees while a password is looked up in the keychain.
QStringList lookup(const QString& account)
{
    // Appears only when the keychain is really asked. A get answered from the cache prints its
    // answer with none of these lines before it, and that absence is what shows the cache was
    // used.
    return {u"status Getting "_s + account + u" account info"_s, u"status Accessing keychain"_s};
}

// Follows lookup() when add finds nothing stored and creates an item. The last entry is the
// client's own answer line, so a scenario must not add another.
const QStringList kItemAdded{u"status Creating keychain entry"_s,
                             u"status Adding new keychain item"_s,
                             u"status Password stored in the keychain"_s, u"add go on"_s};
// Without a service the second status is "Creating keychain" and not "Accessing keychain", so this
// cannot be built from lookup().
const QStringList kNoKeychain{u"status Getting joe account info"_s, u"status Creating keychain"_s};
// Expected both for a missing default keyring and for a locked one; get then answers "?", and add
// or edit is refused.
const QStringList kUnavailable = lookup(u"joe"_s) + QStringList{u"status No keychain found"_s};
// Shown by add and by edit alike when the stored password differs. The reply decides: 1 leads to
// kReplaced, 0 keeps the old password and refuses the step.
const QString kReplace =
    u"alert The keychain already holds a different password for joe at "_s + kUrl + u'.';
const QString kReplaced = u"status Password replaced"_s;

// One row of the table: the state of the keyring at the start, what the client is told to do, and
// what it must print.
struct Scenario
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char* name;
    Setup setup;
    QStringList steps;
    QStringList transcript; // the client's output: statuses, alerts and each step's answer
};

// Read a transcript by following the steps. In the first row add prints a lookup, then kItemAdded;
// the get after it prints only its answer, since the password is cached. After newrun the cache is
// empty, so the next get prints a lookup again and the last one, cached once more, does not. Steps
// such as newrun, answer, drop, lock and forget print nothing when they succeed and leave no
// entry. In the replacement row, the second attempt to add asks again with no new lookup, because
// the first attempt had already read the stored password.
const Scenario kScenarios[] = {
    {"AddedPasswordServesThisRunAndTheNext",
     Setup::UnlockedKeyring,
     {step({u"add"_s, kUrl, u"joe"_s, kPassword}), step({u"get"_s, kUrl, u"joe"_s}), u"newrun"_s,
      step({u"get"_s, kUrl, u"joe"_s}), step({u"get"_s, kUrl, u"joe"_s})},
     lookup(u"joe"_s) + kItemAdded + QStringList{u"get "_s + kPassword} + lookup(u"joe"_s) +
         QStringList{u"get "_s + kPassword, u"get "_s + kPassword}},
    {"CachedPasswordOutlivesItsItemUntilForgotten",
     Setup::UnlockedKeyring,
     {step({u"add"_s, kUrl, u"joe"_s, kPassword}), step({u"drop"_s, kItem, u"joe"_s}),
      step({u"get"_s, kUrl, u"joe"_s}), step({u"forget"_s, kUrl, u"joe"_s}),
      step({u"get"_s, kUrl, u"joe"_s})},
     lookup(u"joe"_s) + kItemAdded + QStringList{u"get "_s + kPassword} + lookup(u"joe"_s) +
         QStringList{u"get "_s + kNone}},
    {"ServerWithoutAccountGetsAnItem",
     Setup::UnlockedKeyring,
     {step({u"add"_s, kUrl, QString(), kPassword}), u"newrun"_s, step({u"get"_s, kUrl, QString()})},
     lookup(QString()) + kItemAdded + lookup(QString()) + QStringList{u"get "_s + kPassword}},
    // A password typed with Caps Lock on is another password: it must be possible to mend it.
    {"PasswordInOtherCaseIsAnotherPassword",
     Setup::UnlockedKeyring,
     {step({u"add"_s, kUrl, u"joe"_s, kPassword}), u"newrun"_s,
      step({u"add"_s, kUrl, u"joe"_s, kPasswordOtherCase}), u"newrun"_s,
      step({u"get"_s, kUrl, u"joe"_s})},
     lookup(u"joe"_s) + kItemAdded + lookup(u"joe"_s) +
         QStringList{kReplace, kReplaced, u"add go on"_s} + lookup(u"joe"_s) +
         QStringList{u"get "_s + kPasswordOtherCase}},
    {"DifferentPasswordReplacesTheStoredOneOnlyWhenConfirmed",
     Setup::UnlockedKeyring,
     {step({u"add"_s, kUrl, u"joe"_s, kPassword}), u"newrun"_s, u"answer|0"_s,
      step({u"add"_s, kUrl, u"joe"_s, kOtherPassword}), u"answer|1"_s,
      step({u"add"_s, kUrl, u"joe"_s, kOtherPassword}), u"newrun"_s,
      step({u"get"_s, kUrl, u"joe"_s})},
     lookup(u"joe"_s) + kItemAdded + lookup(u"joe"_s) +
         QStringList{kReplace, u"status The stored password was kept"_s, u"add refused"_s, kReplace,
                     kReplaced, u"add go on"_s} +
         lookup(u"joe"_s) + QStringList{u"get "_s + kOtherPassword}},
    {"RemovedItemIsGone",
     Setup::UnlockedKeyring,
     {step({u"add"_s, kUrl, u"joe"_s, kPassword}), step({u"delete"_s, kUrl, u"joe"_s}),
      step({u"get"_s, kUrl, u"joe"_s}), step({u"delete"_s, kUrl, u"joe"_s})},
     lookup(u"joe"_s) + kItemAdded + QStringList{u"delete go on"_s} + lookup(u"joe"_s) +
         QStringList{u"get "_s + kNone, u"delete go on"_s}},
    {"EditMovesTheItemToTheNewUrlAndAccount",
     Setup::UnlockedKeyring,
     {step({u"add"_s, kUrl, u"joe"_s, kPassword}), step({u"read"_s, kUrl, u"joe"_s}),
      step({u"edit"_s, kUrl, u"joe"_s, kOtherUrl, u"ann"_s, kPassword}),
      step({u"get"_s, kOtherUrl, u"ann"_s}), u"newrun"_s, step({u"get"_s, kOtherUrl, u"ann"_s}),
      step({u"get"_s, kUrl, u"joe"_s})},
     lookup(u"joe"_s) + kItemAdded + QStringList{u"read "_s + kPassword} + lookup(u"ann"_s) +
         QStringList{u"status Changing keychain entry"_s,
                     u"status Password stored in the keychain"_s, u"edit go on"_s,
                     u"get "_s + kPassword} +
         lookup(u"ann"_s) + QStringList{u"get "_s + kPassword} + lookup(u"joe"_s) +
         QStringList{u"get "_s + kNone}},
    {"EditOfThePasswordAloneReplacesIt",
     Setup::UnlockedKeyring,
     {step({u"add"_s, kUrl, u"joe"_s, kPassword}), u"newrun"_s, step({u"read"_s, kUrl, u"joe"_s}),
      step({u"edit"_s, kUrl, u"joe"_s, kUrl, u"joe"_s, kOtherPassword}), u"newrun"_s,
      step({u"get"_s, kUrl, u"joe"_s})},
     lookup(u"joe"_s) + kItemAdded + QStringList{u"read "_s + kPassword} + lookup(u"joe"_s) +
         QStringList{kReplace, kReplaced, u"edit go on"_s} + lookup(u"joe"_s) +
         QStringList{u"get "_s + kOtherPassword}},
    {"StoredNoPasswordTextCountsAsNone",
     Setup::UnlockedKeyring,
     {step({u"put"_s, kItem, u"joe"_s, AccountPasswords::kStoredNoPassword.toString()}),
      step({u"get"_s, kUrl, u"joe"_s}), step({u"add"_s, kUrl, u"joe"_s, kPassword}), u"newrun"_s,
      step({u"get"_s, kUrl, u"joe"_s})},
     lookup(u"joe"_s) + QStringList{u"get "_s + kNone} + kItemAdded + lookup(u"joe"_s) +
         QStringList{u"get "_s + kPassword}},
    {"MacPasswordNeedsTheMemberName",
     Setup::UnlockedKeyring,
     {step({u"get"_s, u".mac"_s, u"alice"_s}), step({u"member"_s, u"alice"_s}),
      step({u"put"_s, u"iTools"_s, u"alice"_s, kPassword}),
      step({u"get"_s, kMacUrlOtherCase, u"alice"_s})},
     lookup(u"alice"_s) +
         QStringList{u"status No iTools/.Mac account name found"_s,
                     u"alert Please set up your iTools account in the Internet panel of  your "
                     u"System Preferences"_s,
                     u"get "_s + kNone} +
         lookup(u"alice"_s) + QStringList{u"get "_s + kPassword}},
    {"NoSessionBusMeansNoKeychain",
     Setup::NoSessionBus,
     {u"offered"_s, step({u"get"_s, kUrl, u"joe"_s}), step({u"add"_s, kUrl, u"joe"_s, kPassword}),
      step({u"read"_s, kUrl, u"joe"_s})},
     QStringList{u"offered no"_s} + kNoKeychain + QStringList{u"get ??"_s} + kNoKeychain +
         QStringList{u"add refused"_s, u"read none"_s}},
    {"NoSecretServiceMeansNoKeychain",
     Setup::NoService,
     {u"offered"_s, step({u"get"_s, kUrl, u"joe"_s}), step({u"add"_s, kUrl, u"joe"_s, kPassword}),
      step({u"read"_s, kUrl, u"joe"_s})},
     QStringList{u"offered no"_s} + kNoKeychain + QStringList{u"get ??"_s} + kNoKeychain +
         QStringList{u"add refused"_s, u"read none"_s}},
    {"MissingDefaultKeyringIsUnavailable",
     Setup::NoDefaultKeyring,
     {u"offered"_s, step({u"get"_s, kUrl, u"joe"_s}), step({u"add"_s, kUrl, u"joe"_s, kPassword}),
      step({u"read"_s, kUrl, u"joe"_s})},
     QStringList{u"offered yes"_s} + kUnavailable + QStringList{u"get ?"_s} + kUnavailable +
         QStringList{u"add refused"_s, u"read none"_s}},
    // Reading through the keychain library would answer "no such item" here, or wait on an
    // unlock prompt where a display is open; "?" shows that it was never asked.
    {"LockedKeyringIsUnavailable",
     Setup::UnlockedKeyring,
     {step({u"add"_s, kUrl, u"joe"_s, kPassword}), u"lock"_s, u"newrun"_s,
      step({u"get"_s, kUrl, u"joe"_s}), step({u"read"_s, kUrl, u"joe"_s}),
      step({u"edit"_s, kUrl, u"joe"_s, kUrl, u"joe"_s, kOtherPassword})},
     lookup(u"joe"_s) + kItemAdded + kUnavailable + QStringList{u"get ?"_s, u"read none"_s} +
         kUnavailable + QStringList{u"edit refused"_s}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Scenario. It makes failure messages show the row's name in place of a dump of the struct.
void PrintTo(const Scenario& scenario, std::ostream* os)
{
    *os << scenario.name;
}

class AccountPasswordsTest : public ::testing::TestWithParam<Scenario>
{};

TEST_P(AccountPasswordsTest, KeychainStepsShowAndAnswerAsExpected)
{
    // A machine without the needed tools skips the scenarios instead of failing them.
    const QString missing = PrivateSecretService::missingTools();
    if (!missing.isEmpty())
        GTEST_SKIP() << "not installed: " << missing.toStdString();
    const Scenario& scenario = GetParam();
    PrivateSecretService service;
    QString error;
    ASSERT_TRUE(service.start(scenario.setup, &error)) << error.toStdString();

    const QString logFile = service.path() + u"/Dizerud_logfile"_s;
    QProcess client;
    // The service's environment leads the client to the private bus; with the inherited one it
    // could reach the keyring of whoever runs the tests.
    client.setProcessEnvironment(service.environment());
    // The log file goes first because the client takes its first argument as the log and all the
    // rest as steps.
    client.start(QStringLiteral(ACCOUNT_PASSWORDS_CLIENT), QStringList{logFile} + scenario.steps);
    // A keychain step waiting on a prompt never ends; that is the failure this bound catches.
    if (!client.waitForFinished(120000)) {
        // The second wait lets the killed process end, so its output can still be read. The
        // failure is not fatal: the comparison below then shows how far the transcript got.
        client.kill();
        client.waitForFinished();
        ADD_FAILURE() << "a keychain step blocked";
    }
    const QString output = QString::fromUtf8(client.readAllStandardOutput());
    // The client returns 2 for an unknown step and for a fatal message, so both are caught here
    // even if the output looks right.
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    // Dropping empty parts removes the piece after the final line break, which would otherwise
    // count as an extra line.
    const QStringList transcript = output.split(u'\n', Qt::SkipEmptyParts);
    // Joined into one string, a mismatch is reported by GoogleTest as a line-by-line difference.
    EXPECT_EQ(transcript.join(u'\n').toStdString(), scenario.transcript.join(u'\n').toStdString());

    // Passwords reach neither the log nor anything shown; the log must not be empty for that
    // to mean something.
    const QString log = QString::fromUtf8(readFile(logFile));
    EXPECT_TRUE(log.contains(u"theServerURL = "_s)) << log.toStdString();
    // Only statuses and alerts are searched: get and read lines print the password on purpose.
    const QStringList shown = transcript.filter(QRegularExpression(u"^(status|alert) "_s));
    for (const QString& password : {kPassword, kPasswordOtherCase, kOtherPassword}) {
        // Ignoring case also catches a password that was written out in capitals or small letters.
        EXPECT_FALSE(log.contains(password, Qt::CaseInsensitive)) << log.toStdString();
        EXPECT_FALSE(shown.join(u'\n').contains(password, Qt::CaseInsensitive));
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, AccountPasswordsTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& row) {
                             // Uses the row's name in place of its index, so one scenario can be
                             // picked with a test filter.
                             return std::string(row.param.name);
                         });

// Stored items are found again by this name, so changing its form would leave existing ones
// unreachable.
TEST(AccountPasswordsNaming, ItemsAndCacheKeysFollowUrlAndAccount)
{
    // Spelled out instead of using kItem, so the expected text does not depend on how that
    // constant is put together.
    EXPECT_EQ(AccountPasswords::serviceName(kUrl), u"DAV Access : http://127.0.0.1:8080/cal/"_s);
    EXPECT_EQ(AccountPasswords::cacheKey(kUrl, u"joe"_s), u"http://127.0.0.1:8080/cal/(joe)"_s);
}

} // namespace
