/*
 * Tests XMLDictionary, which writes nested dictionaries as XML in two dialects, plist and the
 * program's own xmldict, and merges such documents back into a dictionary. Layout is checked
 * against exact text, while reading is checked by comparing whole value trees built with dictOf
 * and listOf. Two tables drive parameterised tests, one for value kinds and one for reading rules,
 * and their row names become test names. The last tests use real files, including an exchange with
 * Python's plistlib, which guards against reader and writer sharing the same mistake.
 */
#include "plist/xml_dictionary.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Entries are set in the order given. The layout test depends on that, since its expected text
// lists the keys in the same order.
DictPtr dictOf(std::initializer_list<std::pair<QString, PlistValue>> entries)
{
    DictPtr dict = PlistDict::create();
    for (const auto& [key, value] : entries)
        dict->set(key, value);
    return dict;
}

ListPtr listOf(std::initializer_list<PlistValue> values)
{
    ListPtr list = PlistList::create();
    for (const PlistValue& value : values)
        list->append(value);
    return list;
}

// Returns the bytes 0 to count - 1, so a blob of any length above zero starts with a NUL and would
// be cut to nothing by code that treats it as a C string.
QByteArray bytesUpTo(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened looks the same as an empty one, so compare the result with
    // content that is not empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Opening with WriteOnly empties an existing file first. A short write counts as failure, and
    // the file is closed when the QFile goes out of scope.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::string text(const QByteArray& bytes)
{
    // gtest prints a std::string as readable text and shows a line diff when long ones differ,
    // which the XML comparisons need to be of use.
    return bytes.toStdString();
}

// ---------------------------------------------------------------------------------------------

TEST(FormatReal, WritesAtLeastOneAndAtMostFifteenDecimals)
{
    // The zero before the point is dropped and trailing zeros are cut, but one decimal stays, so 3
    // becomes "3.0". At fifteen decimals -1e-20 rounds to zero and must lose its sign too, giving
    // ".0" and not "-.0". Large values are written out in full, without an exponent.
    const std::pair<double, QString> rows[] = {
        {0.5, u".5"_s},
        {3.0, u"3.0"_s},
        {-0.25, u"-.25"_s},
        {0.0, u".0"_s},
        {1.0 / 3.0, u".333333333333333"_s},
        {-123456.789, u"-123456.789"_s},
        {1e-20, u".0"_s},
        {-1e-20, u".0"_s},
        {2.0e15, u"2000000000000000.0"_s},
    };
    for (const auto& [value, expected] : rows)
        EXPECT_EQ(XMLDictionary::formatReal(value), expected) << value;
}

// ---------------------------------------------------------------------------------------------

TEST(ExportXMLString, LaysOutBothDialectsAndCutsRepeatedContainers)
{
    // The dictionary includes three values that test the differences between the dialects: nothing
    // and tint have no plist form and are written there as <false/>, while xmldict keeps them as
    // <null/> and <color>.
    DictPtr root = dictOf({
        {u"Name"_s, u"A & B"_s},
        {u"count"_s, -5},
        {u"ratio"_s, 0.25},
        {u"on"_s, false},
        {u"nothing"_s, PlistValue()},
        {u"tint"_s, PlistColor{0xFF}},
        {u"blob"_s, bytesUpTo(40)},
        {u"sub"_s, dictOf({{u"list"_s, listOf({1, 2})}, {u"empty"_s, PlistDict::create()}})},
    });
    // The dictionary now contains itself. Export has to notice the container it is already inside
    // and write a bare <dict/> for it, or it would never end. A truly empty dictionary is written
    // differently, as an opening and a closing tag.
    root->set(u"self"_s, root);

    // The 40 bytes of blob make 56 Base64 characters, split into a line of 45 and one of 11, both
    // indented as deep as the <data> tag.
    const QByteArray expectedPlist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>Name</key>\n"
        "\t<string>A &amp; B</string>\n"
        "\t<key>count</key>\n"
        "\t<integer>-5</integer>\n"
        "\t<key>ratio</key>\n"
        "\t<real>.25</real>\n"
        "\t<key>on</key>\n"
        "\t<false/>\n"
        "\t<key>nothing</key>\n"
        "\t<false/>\n"
        "\t<key>tint</key>\n"
        "\t<false/>\n"
        "\t<key>blob</key>\n"
        "\t<data>\n"
        "\tAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gI\n"
        "\tSIjJCUmJw==\n"
        "\t</data>\n"
        "\t<key>sub</key>\n"
        "\t<dict>\n"
        "\t\t<key>list</key>\n"
        "\t\t<array>\n"
        "\t\t\t<integer>1</integer>\n"
        "\t\t\t<integer>2</integer>\n"
        "\t\t</array>\n"
        "\t\t<key>empty</key>\n"
        "\t\t<dict>\n"
        "\t\t</dict>\n"
        "\t</dict>\n"
        "\t<key>self</key>\n"
        "\t<dict/>\n"
        "</dict>\n"
        "</plist>\n";
    // Here the entries sit directly under the root element, with no <dict> around them, yet they
    // are indented by one tab just as in the plist text.
    const QByteArray expectedXmldict =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE xmldict PUBLIC \"-//Dizerud//DTD XMLDICT 1.1//EN\" "
        "\"https://dizerud.invalid/DTDs/xmldict-1.1.dtd\">\n"
        "<xmldict version=\"1.1\">\n"
        "\t<key>Name</key>\n"
        "\t<string>A &amp; B</string>\n"
        "\t<key>count</key>\n"
        "\t<integer>-5</integer>\n"
        "\t<key>ratio</key>\n"
        "\t<real>.25</real>\n"
        "\t<key>on</key>\n"
        "\t<false/>\n"
        "\t<key>nothing</key>\n"
        "\t<null/>\n"
        "\t<key>tint</key>\n"
        "\t<color>#FF</color>\n"
        "\t<key>blob</key>\n"
        "\t<data>\n"
        "\tAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gI\n"
        "\tSIjJCUmJw==\n"
        "\t</data>\n"
        "\t<key>sub</key>\n"
        "\t<dict>\n"
        "\t\t<key>list</key>\n"
        "\t\t<array>\n"
        "\t\t\t<integer>1</integer>\n"
        "\t\t\t<integer>2</integer>\n"
        "\t\t</array>\n"
        "\t\t<key>empty</key>\n"
        "\t\t<dict>\n"
        "\t\t</dict>\n"
        "\t</dict>\n"
        "\t<key>self</key>\n"
        "\t<dict/>\n"
        "</xmldict>\n";

    EXPECT_EQ(text(XMLDictionary::ExportXMLString(*root, true)), text(expectedPlist));
    EXPECT_EQ(text(XMLDictionary::ExportXMLString(*root, false)), text(expectedXmldict));
    root->remove(u"self"_s); // the cycle would otherwise outlive the test
}

// ---------------------------------------------------------------------------------------------
// Every kind written in each dialect and read back.

struct KindCase
{
    const char* name;
    PlistValue value;
    // What comes back after a trip through the plist dialect. It differs from value for the kinds
    // plist cannot hold, nil, color and file, which return as false.
    PlistValue fromPlist;
    PlistValue fromXmldict;
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// KindCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class KindRoundTrip : public testing::TestWithParam<KindCase>
{};

TEST_P(KindRoundTrip, ReadsBackWhatTheDialectCanHold)
{
    const KindCase& c = GetParam();
    // Export takes a dictionary, so the value under test travels under a single key.
    const DictPtr written = dictOf({{u"v"_s, c.value}});
    for (const bool plist : {true, false}) {
        SCOPED_TRACE(plist ? "plist" : "xmldict");
        PlistDict read;
        // A failed assertion leaves the whole test body, so if the plist pass cannot be read the
        // xmldict pass is not run.
        ASSERT_TRUE(XMLDictionary::LoadXML(read, XMLDictionary::ExportXMLString(*written, plist)));
        ASSERT_TRUE(read.contains(u"v"_s));
        EXPECT_TRUE(read.value(u"v"_s) == (plist ? c.fromPlist : c.fromXmldict));
    }
}

// Local time in whole seconds, because the written form "YYYY-MM-DD HH:MM:SS" carries neither a
// zone nor fractions that could be read back.
const QDateTime kLocalDate(QDate(2024, 3, 9), QTime(14, 5, 6));
// Collects what XML handles specially. A parser turns a raw "\r\n" into "\n", so the carriage
// return survives only if it is written as a character reference, and "]]>" may not stand
// unescaped in text. The last letters need two and three bytes in UTF-8 and, for the emoji, four.
const QString kAwkwardText = u"Tab\t & <b> \"q\" 'a' \r\n \u00e9 \u65e5\u672c \U0001F600 ]]>"_s;
// The path is held as bytes, not as a QString; the last two are the UTF-8 form of "é".
const PlistFileRef kFileRef{QByteArrayLiteral("/home/u/Kalender \xc3\xa9")};

// The row name becomes part of the test name, so gtest requires it to be unique and made of
// letters, digits and underscores. The emptyData row checks that a blob of length zero returns as
// data and does not turn into nil.
INSTANTIATE_TEST_SUITE_P(
    XMLDictionary, KindRoundTrip,
    testing::Values(KindCase{"integer", -7, -7, -7}, KindCase{"real", 0.25, 0.25, 0.25},
                    KindCase{"false", false, false, false}, KindCase{"true", true, true, true},
                    KindCase{"string", kAwkwardText, kAwkwardText, kAwkwardText},
                    KindCase{"date", kLocalDate, kLocalDate, kLocalDate},
                    KindCase{"data", bytesUpTo(100), bytesUpTo(100), bytesUpTo(100)},
                    KindCase{"emptyData", QByteArray(), QByteArray(), QByteArray()},
                    KindCase{"nil", PlistValue(), false, PlistValue()},
                    KindCase{"color", PlistColor{0x12AB}, false, PlistColor{0x12AB}},
                    KindCase{"file", kFileRef, false, kFileRef},
                    KindCase{"dict", dictOf({{u"a"_s, 1}, {u"b"_s, listOf({1, 2})}}),
                             dictOf({{u"a"_s, 1}, {u"b"_s, listOf({1, 2})}}),
                             dictOf({{u"a"_s, 1}, {u"b"_s, listOf({1, 2})}})},
                    KindCase{"list", listOf({1, 2}), listOf({1, 2}), listOf({1, 2})}),
    [](const testing::TestParamInfo<KindCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Reading rules. Every document is read into a dictionary that already holds "keep"; a refused
// document must leave it exactly as it was.

struct ReadCase
{
    const char* name;
    // Given as bytes because some rows are not text. The "binary" row passes its length of 6
    // explicitly, since its first byte is a NUL and would otherwise end the literal.
    QByteArray document;
    DictPtr added; // null: the document is refused
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

QByteArray xmldict(const QByteArray& body)
{
    // Wraps the body in a version 1.1 root. The closing tag comes last, so chopping three
    // characters off the result leaves the document unfinished.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmldict version=\"1.1\">" + body +
           "</xmldict>";
}

QByteArray nestedArrays(int levels)
{
    // The arrays hang below the root dictionary, which is why kMaxDepth - 1 of them are still
    // accepted and kMaxDepth are refused. The innermost one is empty.
    return xmldict("<key>n</key>" + QByteArray("<array>").repeated(levels) +
                   QByteArray("</array>").repeated(levels));
}

DictPtr nestedLists(int levels)
{
    // One empty list exists before the loop, so the loop starts at 1 and wraps it levels - 1
    // times: three levels give [[[]]], matching nestedArrays(3).
    ListPtr list = PlistList::create();
    for (int i = 1; i < levels; ++i)
        list = listOf({list});
    return dictOf({{u"n"_s, list}});
}

// Builds a tiny document whose entities each repeat the one before ten times. Expanding l9 would
// give 10^9 copies of "lol", three billion characters, so the reader has to refuse the document
// without expanding it.
QByteArray billionLaughs()
{
    QByteArray doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE xmldict [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        doc += "<!ENTITY l" + QByteArray::number(i) + " \"" +
               QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    }
    return doc + "]>\n<xmldict version=\"1.1\"><key>s</key><string>&l9;</string></xmldict>";
}

class Reading : public testing::TestWithParam<ReadCase>
{};

TEST_P(Reading, FollowsTheRulesOrLeavesTheDictionaryAlone)
{
    const ReadCase& c = GetParam();
    PlistDict dict;
    dict.set(u"keep"_s, u"x"_s);
    const bool ok = XMLDictionary::LoadXML(dict, c.document);

    // Starts as the state a refused document must leave behind. For an accepted one the new
    // entries are added on top, so a single comparison serves both outcomes.
    const DictPtr expected = dictOf({{u"keep"_s, u"x"_s}});
    if (c.added) {
        for (const auto& [key, value] : c.added->entries())
            expected->set(key, value);
    }
    EXPECT_EQ(ok, c.added != nullptr);
    // The dictionary is copied into a shared pointer because PlistValue takes containers that way.
    // On failure the dictionary is shown as xmldict, which can express the kinds plist would
    // flatten to false.
    EXPECT_TRUE(PlistValue(expected) == PlistValue(std::make_shared<PlistDict>(dict)))
        << text(XMLDictionary::ExportXMLString(dict, false));
}

// In pendingKeys the element after a key uses that key up, whatever it is: "b" is taken as the
// value of "a", so 2 has no key left and is dropped, and <unknown> costs 3 its key in the same
// way. Numbers are read up to the first character that does not fit, so " -12abc" is -12 and "abc"
// is 0, and integers are clamped to 32 bits. In textKeepsChildMarkup a child element stays as
// markup with its escapes, while "&lt;" directly in the string is decoded.
INSTANTIATE_TEST_SUITE_P(
    XMLDictionary, Reading,
    testing::Values(
        ReadCase{"elementNamesIgnoreCase", xmldict("<KEY>n</KEY><Integer>42</Integer>"),
                 dictOf({{u"n"_s, 42}})},
        ReadCase{"plistWithoutVersion",
                 "<plist><dict><key>n</key><integer>1</integer></dict></plist>",
                 dictOf({{u"n"_s, 1}})},
        ReadCase{"xmldictWithoutVersion", "<xmldict><key>n</key><true/></xmldict>",
                 dictOf({{u"n"_s, true}})},
        ReadCase{"xmldictNewerVersion", "<xmldict version=\"1.2\"><key>n</key><true/></xmldict>",
                 nullptr},
        ReadCase{"plistNewerVersion",
                 "<plist version=\"1.1\"><dict><key>n</key><true/></dict></plist>", nullptr},
        ReadCase{"plistArrayFirst",
                 "<plist version=\"1.0\"><array/><dict><key>n</key><true/></dict></plist>",
                 nullptr},
        ReadCase{"plistWithoutElement", "<plist version=\"1.0\">text</plist>", nullptr},
        ReadCase{"notXml", "key = value\n", nullptr},
        ReadCase{"binary", QByteArray("\x00\xff\xfe<\x01\x02", 6), nullptr},
        ReadCase{"truncated", xmldict("<key>n</key><integer>1</integer>").chopped(3), nullptr},
        ReadCase{"nullAndFalse", xmldict("<key>a</key><null/><key>b</key><false/>"),
                 dictOf({{u"a"_s, PlistValue()}, {u"b"_s, false}})},
        ReadCase{"pendingKeys",
                 xmldict("<integer>1</integer>"
                         "<key>a</key><key>b</key><integer>2</integer>"
                         "<key>c</key><unknown><key>x</key></unknown><integer>3</integer>"
                         "<key>d</key><array><key>y</key><integer>4</integer></array>"),
                 dictOf({{u"d"_s, listOf({4})}})},
        ReadCase{"textKeepsChildMarkup",
                 xmldict("<key>s</key><string>a<b x='1'>c &amp; d</b>&lt;<!--n--></string>"),
                 dictOf({{u"s"_s, u"a<b x=\"1\">c &amp; d</b><<!--n-->"_s}})},
        ReadCase{"leadingNumbers",
                 xmldict("<key>i</key><integer> -12abc</integer>"
                         "<key>none</key><integer>abc</integer>"
                         "<key>big</key><integer>99999999999</integer>"
                         "<key>small</key><integer>-99999999999</integer>"
                         "<key>r</key><real>1.5e3x</real>"
                         "<key>c</key><color>#FF00</color>"),
                 dictOf({{u"i"_s, -12},
                         {u"none"_s, 0},
                         {u"big"_s, 2147483647},
                         {u"small"_s, static_cast<std::int32_t>(-2147483648LL)},
                         {u"r"_s, 1500.0},
                         {u"c"_s, PlistColor{0xFF00}}})},
        ReadCase{"isoUtcDate", xmldict("<key>d</key><date>2024-05-06T07:08:09Z</date>"),
                 dictOf({{u"d"_s, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC)}})},
        ReadCase{"nestingAtTheLimit", nestedArrays(XMLDictionary::kMaxDepth - 1),
                 nestedLists(XMLDictionary::kMaxDepth - 1)},
        ReadCase{"nestingBeyondTheLimit", nestedArrays(XMLDictionary::kMaxDepth), nullptr},
        ReadCase{"nestingFarBeyondTheLimit", nestedArrays(100000), nullptr},
        ReadCase{"billionLaughs", billionLaughs(), nullptr},
        ReadCase{"externalEntity",
                 "<?xml version=\"1.0\"?>\n"
                 "<!DOCTYPE xmldict [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
                 "<xmldict><key>s</key><string>&x;</string></xmldict>",
                 nullptr}),
    [](const testing::TestParamInfo<ReadCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Files

TEST(LoadFile, MergesIntoTheDictionaryAndItsNestedDictionaries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"prefs.plist"_s);
    // Longer than a careless overwrite would cover: leftovers after the closing tag would make the
    // file unreadable as XML.
    ASSERT_TRUE(writeAll(path, "older, longer content that SaveXML must replace entirely"));

    // "SUB" has to find the existing "sub", so key lookup during the merge must ignore letter case
    // at this level.
    const DictPtr saved = dictOf({
        {u"SUB"_s, dictOf({{u"same"_s, 3}, {u"new"_s, 2}})},
        {u"other"_s, u"o"_s},
    });
    QString error;
    ASSERT_TRUE(XMLDictionary::SaveXML(*saved, path, true, &error)) << error.toStdString();

    // Kept in its own handle so that its identity can be compared after loading. "old" must
    // survive, "same" must be replaced and "new" must be added.
    const DictPtr sub = dictOf({{u"old"_s, 1}, {u"same"_s, 1}});
    PlistDict dict;
    dict.set(u"keep"_s, 1);
    dict.set(u"sub"_s, sub);
    ASSERT_TRUE(XMLDictionary::loadFile(dict, path));

    // The program keeps handles on nested dictionaries, so the very same object must be updated.
    EXPECT_EQ(dict.dict(u"sub"_s), sub);
    EXPECT_TRUE(PlistValue(sub) ==
                PlistValue(dictOf({{u"old"_s, 1}, {u"same"_s, 3}, {u"new"_s, 2}})));
    EXPECT_EQ(dict.value(u"keep"_s).toInt(), 1);
    EXPECT_EQ(dict.value(u"other"_s).toString(), u"o"_s);

    EXPECT_FALSE(XMLDictionary::loadFile(dict, dir.filePath(u"missing.plist"_s)));
    // The three are "keep", "sub" and "other". A separate "SUB" entry would make four, and the
    // failed load of a missing file must not have changed anything.
    EXPECT_EQ(dict.size(), 3);
}

TEST(SaveXML, FailsWhenThePathCannotBeCreated)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(u"plain-file"_s);
    ASSERT_TRUE(writeAll(file, "x"));

    QString error;
    // The parent of this path is a plain file, so it cannot be created by any user, whatever the
    // permissions are.
    EXPECT_FALSE(XMLDictionary::SaveXML(PlistDict(), file + u"/prefs.plist"_s, true, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SaveXML, FailsInAReadOnlyFolderAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"prefs.plist"_s);
    const QByteArray old = "old content";
    ASSERT_TRUE(writeAll(path, old));
    // The folder loses its write permission but the file keeps its own, so what is blocked is
    // creating, renaming or removing entries.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    // Declared after dir, so it runs before the QTemporaryDir destructor, which could not delete
    // the contents of a read-only folder. It also runs when the test is skipped or an assertion
    // returns early.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    const QString probe = dir.filePath(u"probe"_s);
    // Root, for one, is not held back by permission bits. Trying a real write settles the matter
    // without asking who the user is.
    if (writeAll(probe, "p")) {
        QFile::remove(probe);
        GTEST_SKIP() << "this user can write into a read-only folder";
    }

    QString error;
    // Overwriting the old file in place would succeed here, as the file itself is still writable.
    // The expected failure shows that SaveXML needs to create something in the folder, which is
    // what keeps the old content whole.
    EXPECT_FALSE(XMLDictionary::SaveXML(*dictOf({{u"n"_s, 1}}), path, true, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), old);
    // Hidden files are listed too, so that a temporary file left behind under a dotted name would
    // be caught.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"prefs.plist"_s});
}

// ---------------------------------------------------------------------------------------------
// An independent reader and writer: Python's plistlib.

QString python()
{
    // Empty when the program is not on the search path; both tests below then skip themselves.
    return QStandardPaths::findExecutable(u"python3"_s);
}

// With -c the script is passed as text and the argument arrives as sys.argv[1]. A failure is
// recorded with EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
// value, so callers go on with whatever was printed.
QByteArray runPython(const QString& script, const QString& argument)
{
    QProcess process;
    process.start(python(), {u"-c"_s, script, argument});
    // Waits at most a minute. The result is also false if the process never started, and the exit
    // code is looked at only after it is true.
    const bool finished = process.waitForFinished(60000);
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << text(process.readAllStandardError());
    return process.readAllStandardOutput();
}

TEST(Interoperation, PlistlibReadsWhatWeWrite)
{
    if (python().isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"ours.plist"_s);
    // Dates are left out: the local "YYYY-MM-DD HH:MM:SS" form is not one plistlib reads.
    const DictPtr dict = dictOf({
        {u"text"_s, kAwkwardText},
        {u"count"_s, -42},
        {u"ratio"_s, 0.25},
        {u"whole"_s, 3.0},
        {u"on"_s, true},
        {u"off"_s, false},
        {u"blob"_s, bytesUpTo(100)},
        {u"sub"_s, dictOf({{u"list"_s, listOf({1, u"two"_s, dictOf({})})}})},
    });
    ASSERT_TRUE(XMLDictionary::SaveXML(*dict, path, true));

    // JSON has no type for bytes, so plain() turns them into an object with a "hex" entry, and the
    // expected document below is built the same way. That also keeps a blob distinguishable from a
    // string.
    const QString script = uR"(
import json, plistlib, sys
def plain(v):
    if isinstance(v, bytes): return {'hex': v.hex()}
    if isinstance(v, dict): return {k: plain(x) for k, x in v.items()}
    if isinstance(v, list): return [plain(x) for x in v]
    return v
with open(sys.argv[1], 'rb') as f:
    print(json.dumps(plain(plistlib.load(f))))
)"_s;
    // When the script fails its output is empty, which parses to a null document, so the
    // comparison below fails as well.
    const QJsonDocument read = QJsonDocument::fromJson(runPython(script, path));
    const QJsonDocument expected = QJsonDocument::fromVariant(QVariantMap{
        {u"text"_s, kAwkwardText},
        {u"count"_s, -42},
        {u"ratio"_s, 0.25},
        {u"whole"_s, 3.0},
        {u"on"_s, true},
        {u"off"_s, false},
        {u"blob"_s, QVariantMap{{u"hex"_s, QString::fromLatin1(bytesUpTo(100).toHex())}}},
        {u"sub"_s, QVariantMap{{u"list"_s, QVariantList{1, u"two"_s, QVariantMap()}}}},
    });
    EXPECT_EQ(read, expected) << text(read.toJson());
}

TEST(Interoperation, WeReadWhatPlistlibWrites)
{
    if (python().isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"theirs.plist"_s);
    const QString script = uR"(
import datetime, plistlib, sys
data = {
    'text': '\u00dcml\u00e4ut & <tags> \U0001F600',
    'count': -42,
    'huge': 9999999999,
    'tiny': 1e-05,
    'half': 0.5,
    'on': True,
    'off': False,
    'when': datetime.datetime(2024, 5, 6, 7, 8, 9),
    'blob': bytes(range(100)),
    'sub': {'list': [1, 'two', 3.0, {}]},
}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(data, f)
)"_s;
    // The return value is not needed, because the script writes to the file and runPython reports
    // a failure itself.
    runPython(script, path);

    PlistDict dict;
    ASSERT_TRUE(XMLDictionary::loadFile(dict, path)) << text(readAll(path));
    // The datetime in the script has no zone, but plistlib writes it with a trailing "Z", so it is
    // expected back as UTC.
    const DictPtr expected = dictOf({
        {u"text"_s, u"\u00dcml\u00e4ut & <tags> \U0001F600"_s},
        {u"count"_s, -42},
        {u"huge"_s, 2147483647}, // clamped to 32 bits
        {u"tiny"_s, 1e-05},
        {u"half"_s, 0.5},
        {u"on"_s, true},
        {u"off"_s, false},
        {u"when"_s, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC)},
        {u"blob"_s, bytesUpTo(100)},
        {u"sub"_s, dictOf({{u"list"_s, listOf({1, u"two"_s, 3.0, dictOf({})})}})},
    });
    // plistlib sorts keys when it writes, while expected lists them in the order of the script, so
    // this comparison relies on key order not counting.
    EXPECT_TRUE(PlistValue(expected) == PlistValue(std::make_shared<PlistDict>(dict)))
        << text(XMLDictionary::ExportXMLString(dict, false));
}

} // namespace
