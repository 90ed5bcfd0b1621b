#include "plist/xml_dictionary.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace XMLDictionary {

namespace {

// ---------------------------------------------------------------------------------------------
// Element names

enum class Element
{
    Unknown,
    Key,
    Dict,
    Array,
    String,
    Integer,
    Real,
    Date,
    Data,
    True,
    False,
    Null,
    Color,
    File
};

struct NamedElement
{
    QLatin1String name;
    Element element;
};

// Reading accepts null, color and file in both dialects: refusing them in a plist would only
// lose data that a writer put there on purpose.
constexpr NamedElement kElements[] = {
    {"key"_L1, Element::Key},       {"dict"_L1, Element::Dict},       {"array"_L1, Element::Array},
    {"string"_L1, Element::String}, {"integer"_L1, Element::Integer}, {"real"_L1, Element::Real},
    {"date"_L1, Element::Date},     {"data"_L1, Element::Data},       {"true"_L1, Element::True},
    {"false"_L1, Element::False},   {"null"_L1, Element::Null},       {"color"_L1, Element::Color},
    {"file"_L1, Element::File},
};

Element elementNamed(QStringView name)
{
    for (const NamedElement& e : kElements) {
        if (name.compare(e.name, Qt::CaseInsensitive) == 0)
            return e.element;
    }
    return Element::Unknown;
}

constexpr auto kPlistDoctype = "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"_L1;
constexpr auto kXmldictDoctype = "<!DOCTYPE xmldict PUBLIC \"-//Dizerud//DTD XMLDICT 1.1//EN\" "
                                 "\"https://dizerud.invalid/DTDs/xmldict-1.1.dtd\">"_L1;

constexpr double kPlistVersion = 1.0;
constexpr double kXmldictVersion = 1.1;

constexpr int kMaxDecimals = 15;

// Base64 lines are kept short so that a data block reads as a column in the file.
constexpr qsizetype kBase64LineLength = 45;

// ---------------------------------------------------------------------------------------------
// Text helpers

bool isXmlChar(char16_t u)
{
    return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) ||
           (u >= 0xE000 && u <= 0xFFFD);
}

// XML 1.0 cannot carry control characters or unpaired surrogates at all, not even as character
// references; one of them would make the whole file unreadable, so they are left out. A carriage
// return is written as a reference because readers turn a literal one into a line feed.
void appendEscaped(QString& out, QStringView text, bool inAttribute = false)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&':
            out += "&amp;"_L1;
            break;
        case u'<':
            out += "&lt;"_L1;
            break;
        case u'>':
            out += "&gt;"_L1;
            break;
        case u'\r':
            out += "&#13;"_L1;
            break;
        case u'"':
            out += inAttribute ? "&quot;"_L1 : "\""_L1;
            break;
        default:
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                out += c;
                out += text[++i];
            } else if (isXmlChar(c.unicode())) {
                out += c;
            }
            break;
        }
    }
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

qsizetype skipSpace(QStringView s, qsizetype i)
{
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n' || s[i] == u'\r'))
        ++i;
    return i;
}

// The leading decimal integer of s; numbers beyond 32 bits are clamped to the nearest limit, so a
// larger count from another writer reads as "very many" rather than as a wrapped negative.
std::int32_t leadingInteger(QStringView s)
{
    qsizetype i = skipSpace(s, 0);
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        negative = s[i++] == u'-';
    qint64 magnitude = 0;
    for (; i < s.size() && isAsciiDigit(s[i]); ++i) {
        if (magnitude <= std::numeric_limits<std::uint32_t>::max())
            magnitude = magnitude * 10 + (s[i].unicode() - u'0');
    }
    const qint64 value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(std::clamp<qint64>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The leading decimal number of s (optional sign, digits with an optional fraction, optional
// exponent), or 0 when s does not start with one. "inf" and "nan" are taken too, as other writers
// produce them for values this one writes the same way.
double leadingReal(QStringView s)
{
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    qsizetype i = skipSpace(s, 0);
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        negative = s[i++] == u'-';
    const qsizetype mantissaStart = i;
    qsizetype digits = 0;
    for (; i < s.size() && isAsciiDigit(s[i]); ++i)
        ++digits;
    if (i < s.size() && s[i] == u'.') {
        ++i;
        for (; i < s.size() && isAsciiDigit(s[i]); ++i)
            ++digits;
    }
    if (digits == 0) {
        const QStringView rest = s.mid(mantissaStart);
        if (rest.startsWith("inf"_L1, Qt::CaseInsensitive))
            return negative ? -kInfinity : kInfinity;
        if (rest.startsWith("nan"_L1, Qt::CaseInsensitive))
            return std::numeric_limits<double>::quiet_NaN();
        return 0.0;
    }
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < s.size() && (s[j] == u'-' || s[j] == u'+'))
            negativeExponent = s[j++] == u'-';
        if (j < s.size() && isAsciiDigit(s[j])) {
            while (j < s.size() && isAsciiDigit(s[j]))
                ++j;
            i = j;
        } else {
            negativeExponent = false;
        }
    }
    // from_chars does not take a leading '+', and works on bytes; the span is plain ASCII.
    const QByteArray ascii = s.mid(mantissaStart, i - mantissaStart).toLatin1();
    double magnitude = 0.0;
    const std::from_chars_result result = std::from_chars(
        ascii.constData(), ascii.constData() + ascii.size(), magnitude, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        magnitude = negativeExponent ? 0.0 : kInfinity;
    else if (result.ec != std::errc())
        magnitude = 0.0;
    return negative ? -magnitude : magnitude;
}

quint32 leadingHex(QStringView s)
{
    quint32 value = 0;
    for (const QChar c : s) {
        quint32 digit = 0;
        if (isAsciiDigit(c))
            digit = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        else
            break;
        // Only 24 bits are a colour; longer texts keep their last six digits.
        value = ((value << 4) | digit) & 0xFFFFFFu;
    }
    return value;
}

// Dates are written in local time without a zone. The ISO form with 'T' and a trailing 'Z' (UTC)
// is read too, because other property-list writers use it.
QDateTime parseDate(const QString& text)
{
    static const QRegularExpression form(
        u"^\\s*([0-9]{4})-([0-9]{2})-([0-9]{2})[ T]([0-9]{2}):([0-9]{2}):([0-9]{2})(Z?)"_s);
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {};
    const QDate date(m.capturedView(1).toInt(), m.capturedView(2).toInt(),
                     m.capturedView(3).toInt());
    const QTime time(m.capturedView(4).toInt(), m.capturedView(5).toInt(),
                     m.capturedView(6).toInt());
    return QDateTime(date, time, m.capturedView(7).isEmpty() ? Qt::LocalTime : Qt::UTC);
}

QByteArray decodeBase64(const QString& text)
{
    // Line ends and indentation in the text are not base64 characters; the decoder skips them.
    return QByteArray::fromBase64(text.toLatin1());
}

// ---------------------------------------------------------------------------------------------
// Writing

class Writer
{
public:
    explicit Writer(bool plist) : m_plist(plist) {}

    QString write(const PlistDict& root)
    {
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"_L1;
        m_out += m_plist ? kPlistDoctype : kXmldictDoctype;
        m_out += u'\n';
        m_seen.insert(&root);
        if (m_plist) {
            m_out += "<plist version=\"1.0\">\n<dict>"_L1;
            m_stack.push_back({&root, nullptr, 0, 1, "dict"_L1});
        } else {
            m_out += "<xmldict version=\"1.1\">"_L1;
            m_stack.push_back({&root, nullptr, 0, 1, "xmldict"_L1});
        }
        // An explicit stack keeps a deeply nested tree from exhausting the call stack.
        while (!m_stack.empty()) {
            Frame& top = m_stack.back();
            const qsizetype count =
                top.dict ? top.dict->entries().size() : top.list->values().size();
            if (top.next == count) {
                newline(top.depth - 1);
                m_out += "</"_L1 + top.tag + u'>';
                m_stack.pop_back();
                continue;
            }
            const int depth = top.depth;
            const qsizetype index = top.next++;
            if (top.dict) {
                const auto& [key, value] = top.dict->entries().at(index);
                newline(depth);
                m_out += "<key>"_L1;
                appendEscaped(m_out, key);
                m_out += "</key>"_L1;
                newline(depth);
                writeValue(value, depth);
            } else {
                newline(depth);
                writeValue(top.list->values().at(index), depth);
            }
        }
        if (m_plist)
            m_out += "\n</plist>"_L1;
        m_out += u'\n';
        return m_out;
    }

private:
    struct Frame
    {
        const PlistDict* dict;
        const PlistList* list;
        qsizetype next;
        int depth; // depth of the entries inside
        QLatin1String tag;
    };

    void newline(int depth)
    {
        m_out += u'\n';
        m_out += QString(depth, u'\t');
    }

    void writeEmpty(QLatin1String tag) { m_out += u'<' + tag + "/>"_L1; }

    void writeText(QLatin1String tag, QStringView text)
    {
        m_out += u'<' + tag + u'>';
        appendEscaped(m_out, text);
        m_out += "</"_L1 + tag + u'>';
    }

    void writeBase64(QLatin1String tag, const QByteArray& bytes, int depth)
    {
        m_out += u'<' + tag + u'>';
        const QByteArray encoded = bytes.toBase64();
        for (qsizetype i = 0; i < encoded.size(); i += kBase64LineLength) {
            newline(depth);
            m_out += QLatin1String(encoded.mid(i, kBase64LineLength));
        }
        newline(depth);
        m_out += "</"_L1 + tag + u'>';
    }

    void writeValue(const PlistValue& value, int depth)
    {
        switch (value.kind()) {
        case PlistValue::Kind::Nil:
            writeEmpty(m_plist ? "false"_L1 : "null"_L1);
            break;
        case PlistValue::Kind::Integer:
            writeText("integer"_L1, QString::number(value.toInt()));
            break;
        case PlistValue::Kind::Real:
            writeText("real"_L1, formatReal(value.toReal()));
            break;
        case PlistValue::Kind::Date:
            writeText("date"_L1, value.toDate().toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
            break;
        case PlistValue::Kind::String:
            writeText("string"_L1, value.toString());
            break;
        case PlistValue::Kind::Boolean:
            writeEmpty(value.toBool() ? "true"_L1 : "false"_L1);
            break;
        case PlistValue::Kind::Color:
            if (m_plist)
                writeEmpty("false"_L1);
            else
                writeText(
                    "color"_L1,
                    QString(u'#' + QString::number(value.toColor().rgb & 0xFFFFFFu, 16).toUpper()));
            break;
        case PlistValue::Kind::Data:
            writeBase64("data"_L1, value.toData(), depth);
            break;
        case PlistValue::Kind::File:
            if (m_plist)
                writeEmpty("false"_L1);
            else
                writeBase64("file"_L1, value.toFileRef().location, depth);
            break;
        case PlistValue::Kind::Dict: {
            const DictPtr dict = value.toDict();
            // A container met a second time is cut off, which keeps a self-referring tree finite.
            if (!dict || m_seen.contains(dict.get())) {
                writeEmpty("dict"_L1);
                break;
            }
            m_seen.insert(dict.get());
            m_out += "<dict>"_L1;
            m_stack.push_back({dict.get(), nullptr, 0, depth + 1, "dict"_L1});
            break;
        }
        case PlistValue::Kind::List: {
            const ListPtr list = value.toList();
            if (!list || m_seen.contains(list.get())) {
                writeEmpty("array"_L1);
                break;
            }
            m_seen.insert(list.get());
            m_out += "<array>"_L1;
            m_stack.push_back({nullptr, list.get(), 0, depth + 1, "array"_L1});
            break;
        }
        }
    }

    const bool m_plist;
    QString m_out;
    std::vector<Frame> m_stack;
    QSet<const void*> m_seen;
};

// ---------------------------------------------------------------------------------------------
// Reading
//
// The document is read in two passes. The first checks the whole document and reduces the entries
// to a flat list of events; only when it succeeded does the second apply them to the target, so a
// failure leaves the target as it was while the merging rules still act on the target itself.

struct Event
{
    enum class Type
    {
        Key,
        Value,
        Open,
        Close,
        Unknown
    };
    Type type;
    Element element = Element::Unknown;
    QString text;
};

double versionOf(const QXmlStreamAttributes& attributes)
{
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.qualifiedName().compare("version"_L1, Qt::CaseInsensitive) == 0)
            return leadingReal(a.value());
    }
    return 0.0;
}

bool declaresEntities(const QXmlStreamReader& xml)
{
    return !xml.entityDeclarations().isEmpty() || xml.text().contains("<!ENTITY"_L1);
}

class Scanner
{
public:
    // Events for the entries of the document, or nothing when it is to be refused.
    std::optional<std::vector<Event>> scan(const QByteArray& text)
    {
        QXmlStreamReader xml(text);
        // Names are compared as written; prefixes carry no meaning in either dialect.
        xml.setNamespaceProcessing(false);
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                // Entity declarations are refused outright: no property list needs them, and
                // their expansion is the classic way to make a small file eat all memory.
                if (declaresEntities(xml))
                    return std::nullopt;
                break;
            case QXmlStreamReader::StartElement:
                if (!startElement(xml))
                    return std::nullopt;
                break;
            case QXmlStreamReader::EndElement:
                endElement(xml);
                break;
            case QXmlStreamReader::Characters:
                if (capturing()) {
                    if (m_depth == m_captureDepth)
                        m_text += xml.text();
                    else
                        appendEscaped(m_text, xml.text());
                }
                break;
            case QXmlStreamReader::Comment:
                if (capturing())
                    m_text += "<!--"_L1 + xml.text() + "-->"_L1;
                break;
            case QXmlStreamReader::ProcessingInstruction:
                if (capturing()) {
                    m_text += "<?"_L1 + xml.processingInstructionTarget();
                    if (!xml.processingInstructionData().isEmpty())
                        m_text += u' ' + xml.processingInstructionData();
                    m_text += "?>"_L1;
                }
                break;
            case QXmlStreamReader::EntityReference:
                if (capturing())
                    m_text += u'&' + xml.name() + u';';
                break;
            default:
                break;
            }
        }
        if (xml.hasError() || !m_sawEntries)
            return std::nullopt;
        return std::move(m_events);
    }

private:
    bool capturing() const { return m_captureDepth > 0; }
    bool skipping() const { return m_skipDepth > 0; }

    bool startElement(const QXmlStreamReader& xml)
    {
        if (++m_depth > kMaxDepth)
            return false;
        const QStringView name = xml.qualifiedName();
        if (m_depth == 1) {
            m_plist = name.compare("plist"_L1, Qt::CaseInsensitive) == 0;
            m_version = versionOf(xml.attributes());
            if (!m_plist) {
                if (m_version > kXmldictVersion)
                    return false;
                enterEntries();
            }
            return true;
        }
        if (m_plist && m_depth == 2 && !m_sawEntries) {
            // The root's first element child holds the entries and must be a dict.
            if (elementNamed(name) != Element::Dict || m_version > kPlistVersion)
                return false;
            enterEntries();
            return true;
        }
        if (capturing()) {
            appendStartTag(xml);
            return true;
        }
        if (skipping() || !m_inEntries)
            return true;
        // Every element inside the entries that is not a container starts a capture or a skip,
        // so this element's parent is the entries' root or a dict or array.
        const Element element = elementNamed(name);
        switch (element) {
        case Element::Dict:
        case Element::Array:
            m_events.push_back({Event::Type::Open, element, {}});
            break;
        case Element::Unknown:
            m_events.push_back({Event::Type::Unknown, element, {}});
            m_skipDepth = m_depth;
            break;
        default:
            m_captureElement = element;
            m_captureDepth = m_depth;
            m_text.clear();
            break;
        }
        return true;
    }

    void endElement(const QXmlStreamReader& xml)
    {
        if (capturing()) {
            if (m_depth == m_captureDepth) {
                const auto type =
                    m_captureElement == Element::Key ? Event::Type::Key : Event::Type::Value;
                m_events.push_back({type, m_captureElement, std::move(m_text)});
                m_text = QString();
                m_captureDepth = 0;
            } else {
                m_text += "</"_L1 + xml.qualifiedName() + u'>';
            }
        } else if (skipping()) {
            if (m_depth == m_skipDepth)
                m_skipDepth = 0;
        } else if (m_inEntries) {
            if (m_depth == m_entriesDepth)
                m_inEntries = false;
            else
                m_events.push_back({Event::Type::Close, Element::Unknown, {}});
        }
        --m_depth;
    }

    void enterEntries()
    {
        m_sawEntries = true;
        m_inEntries = true;
        m_entriesDepth = m_depth;
    }

    void appendStartTag(const QXmlStreamReader& xml)
    {
        m_text += u'<' + xml.qualifiedName();
        for (const QXmlStreamAttribute& a : xml.attributes()) {
            m_text += u' ' + a.qualifiedName() + "=\""_L1;
            appendEscaped(m_text, a.value(), true);
            m_text += u'"';
        }
        m_text += u'>';
    }

    std::vector<Event> m_events;
    int m_depth = 0;
    bool m_plist = false;
    double m_version = 0.0;
    bool m_sawEntries = false;
    bool m_inEntries = false;
    int m_entriesDepth = 0;
    int m_captureDepth = 0;
    Element m_captureElement = Element::Unknown;
    QString m_text;
    int m_skipDepth = 0;
};

PlistValue convert(Element element, const QString& text)
{
    switch (element) {
    case Element::String:
        return text;
    case Element::Integer:
        return leadingInteger(text);
    case Element::Real:
        return leadingReal(text);
    case Element::Date:
        return parseDate(text);
    case Element::Data:
        return decodeBase64(text);
    case Element::True:
        return true;
    case Element::False:
        return false;
    case Element::Color:
        return PlistColor{leadingHex(QStringView(text).mid(1))};
    case Element::File:
        return PlistFileRef{decodeBase64(text)};
    default:
        return {};
    }
}

struct Target
{
    PlistDict* dict;
    PlistList* list;
    // Keeps a container alive while it is read even when no entry holds it (a dict without a key).
    std::shared_ptr<void> owner;
    std::optional<QString> pendingKey;

    void store(const PlistValue& value)
    {
        if (list)
            list->append(value);
        else if (pendingKey)
            dict->set(*pendingKey, value);
        pendingKey.reset();
    }
};

void apply(PlistDict& root, const std::vector<Event>& events)
{
    std::vector<Target> stack{{&root, nullptr, nullptr, std::nullopt}};
    for (const Event& event : events) {
        Target& top = stack.back();
        switch (event.type) {
        case Event::Type::Key:
            if (top.pendingKey)
                top.pendingKey.reset();
            else
                top.pendingKey = event.text;
            break;
        case Event::Type::Value:
            top.store(convert(event.element, event.text));
            break;
        case Event::Type::Unknown:
            top.pendingKey.reset();
            break;
        case Event::Type::Open:
            if (event.element == Element::Dict) {
                DictPtr dict;
                if (top.dict && top.pendingKey)
                    dict = top.dict->dict(*top.pendingKey);
                if (!dict)
                    dict = PlistDict::create();
                top.store(dict);
                PlistDict* raw = dict.get();
                stack.push_back({raw, nullptr, std::move(dict), std::nullopt});
            } else {
                ListPtr list = PlistList::create();
                top.store(list);
                PlistList* raw = list.get();
                stack.push_back({nullptr, raw, std::move(list), std::nullopt});
            }
            break;
        case Event::Type::Close:
            stack.pop_back();
            break;
        }
    }
}

} // namespace

QString formatReal(double value)
{
    if (std::isnan(value))
        return u"nan"_s;
    if (std::isinf(value))
        return value < 0 ? u"-inf"_s : u"inf"_s;
    // The shortest digits that read back as the same number, so that 123456.789 is not written
    // with the binary representation's noise in its last places; cut to 15 decimals only when the
    // shortest form has more.
    const double magnitude = std::fabs(value);
    QString digits = QString::number(magnitude, 'f', QLocale::FloatingPointShortest);
    const qsizetype point = digits.indexOf(u'.');
    if (point < 0)
        digits += ".0"_L1;
    else if (digits.size() - point - 1 > kMaxDecimals)
        digits = QString::number(magnitude, 'f', kMaxDecimals);
    qsizetype end = digits.size();
    while (digits.at(end - 1) == u'0' && digits.at(end - 2) != u'.')
        --end;
    digits.truncate(end);
    if (digits.startsWith("0."_L1))
        digits.remove(0, 1);
    // A tiny negative number that rounds to zero is written without a sign: "-.0" would read back
    // as a negative zero that nobody asked for.
    const bool zero = digits == ".0"_L1;
    return value < 0 && !zero ? u'-' + digits : digits;
}

QByteArray ExportXMLString(const PlistDict& dict, bool plist)
{
    return Writer(plist).write(dict).toUtf8();
}

bool SaveXML(const PlistDict& dict, const QString& path, bool plist, QString* error)
{
    const QByteArray text = ExportXMLString(dict, plist);
    QSaveFile file(path);
    // Unbuffered, so that a short write (full disk, file size limit) shows in write()'s count:
    // a buffered short write is lost at commit(), which then reports success for a cut file.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // The file holds account names and server addresses: the owner's alone, also when an
        // older copy was open to others.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (file.write(text) == text.size() && file.size() == text.size()) {
            if (file.commit())
                return true;
        } else {
            file.cancelWriting();
        }
    }
    if (error)
        *error = u"Cannot write %1: %2"_s.arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
}

bool LoadXML(PlistDict& dict, const QByteArray& text)
{
    const std::optional<std::vector<Event>> events = Scanner().scan(text);
    if (!events)
        return false;
    apply(dict, *events);
    return true;
}

bool loadFile(PlistDict& dict, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LoadXML(dict, file.readAll());
}

} // namespace XMLDictionary
