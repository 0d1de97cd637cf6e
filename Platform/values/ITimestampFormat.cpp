/*
 * Compiles the service's timestamp format text into a list of tokens. Calendar elements and the
 * literal text between them collect into one token with a strftime pattern, while each fraction
 * ("FF") and each time-zone element gets a token of its own and first closes the run before it.
 * Each predefined format registers itself by text in predefinedByText, and the first one builds
 * the shared element tables that compile reads. getOrCompile returns a predefined format when the
 * text matches one; otherwise it compiles the text once into the caller's cache.
 */
#include "Platform/values/ITimestampFormat.h"

#include <cstring>

namespace cx {

namespace {

// Only the id constructor checks this flag. compile looks codes up with at(), which throws
// std::out_of_range on empty tables, so a format built from text alone needs a predefined format
// to have been built first.
bool elementTablesBuilt = false;

// Calendar elements by first letter, in the order they are tried.
constexpr std::string_view kCalendarElements[] = {"YYYY", "DD", "DY", "MM", "MI", "MON", "HH24", "HH12",
                                                  "AM",   "PM", "SS"};
// The longer elements come before "TZH". Otherwise "TZH:TZM" would match "TZH" and leave ":TZM"
// behind as literal text.
constexpr std::string_view kTimeZoneElements[] = {"TZD", "TZIDX", "TZH:TZM", "TZHTZM", "TZH"};

// Expects position <= text.size(), which holds because callers pass i < size. Example: on "HH2" at
// 0, "HH24" fails because only 3 characters remain.
bool startsWith(const std::string& text, size_t position, std::string_view element)
{
    return text.size() - position >= element.size() && text.compare(position, element.size(), element) == 0;
}

/// Literal text reaches strftime, so a percent sign must stay a percent sign.
void appendLiteral(std::string& pattern, char c)
{
    // '%' becomes "%%", which strftime prints as one '%'.
    pattern += c;
    if (c == '%')
        pattern += '%';
}

// A run of literal characters adds only one LITERAL code. For example, "YYYY-MM" gives the codes
// YEAR, LITERAL, MONTH.
void addLiteralCode(TimestampFormatToken& token)
{
    if (token.codes.empty() || token.codes.back() != TimestampElement::LITERAL)
        token.codes.push_back(TimestampElement::LITERAL);
}

} // namespace

// These maps are defined above the array in the same file, so they are initialized before the
// predefined constructors use them.
std::map<std::string, const TimestampFormat*> TimestampFormat::predefinedByText;
std::map<std::string_view, std::string> TimestampFormat::elementStrftime;
std::map<std::string_view, int32_t> TimestampFormat::elementCodes;

// Ids 1 and 3 have the same text, so predefinedByText maps that text to id 1.
const TimestampFormat PredefinedTimestampFormats[kPredefinedTimestampFormatCount] = {
    {0, "YYYY-MM-DD HH24:MI:SS.FFZtz=TZIDX"},
    {1, "YYYY-MM-DD HH24:MI:SS.FFTZH:TZM"},
    {2, "YYYY-MM-DD\"T\"HH24:MI:SS.FFTZH:TZM"},
    {3, "YYYY-MM-DD HH24:MI:SS.FFTZH:TZM"},
    {4, "YYYY-MM-DD HH24:MI:SS.FF TZH:TZM"},
    {5, "YYYY-MM-DD HH24:MI:SS.FF TZHTZM"},
    {6, "YYYY-MM-DD HH24:MI:SS TZH:TZM"},
    {7, "YYYY-MM-DD HH24:MI:SS TZHTZM"},
    {8, "YYYY-MM-DD\"T\"HH24:MI:SS.FF"},
    {9, "YYYY-MM-DD HH24:MI:SS.FF"},
    {10, "YYYY-MM-DD\"T\"HH24:MI:SS"},
    {11, "YYYY-MM-DD HH24:MI:SS"},
    {12, "YYYY-MM-DD\"T\"HH24:MI"},
    {13, "YYYY-MM-DD HH24:MI"},
    {14, "YYYY-MM-DD\"T\"HH24"},
    {15, "YYYY-MM-DD HH24"},
    {16, "YYYY-MM-DD"},
    {17, "DD-MON-YYYY"},
    {18, "MM/DD/YYYY"},
    {19, "YYYY-MM-DD\"T\"HH24:MI:SSTZH:TZM"},
    {20, "YYYY-MM-DD HH24:MI:SSTZH:TZM"},
    {21, "YYYY-MM-DD\"T\"HH24:MITZH:TZM"},
    {22, "YYYY-MM-DD HH24:MITZH:TZM"},
    {23, "DY, DD MON YYYY HH24:MI:SS TZHTZM"},
    {24, "DY, DD MON YYYY HH24:MI:SS.FF TZHTZM"},
    {25, "DY, DD MON YYYY HH12:MI:SS AM TZHTZM"},
    {26, "DY, DD MON YYYY HH12:MI:SS.FF AM TZHTZM"},
    {27, "DY, DD MON YYYY HH24:MI:SS"},
    {28, "DY, DD MON YYYY HH24:MI:SS.FF"},
    {29, "DY, DD MON YYYY HH12:MI:SS AM"},
    {30, "DY, DD MON YYYY HH12:MI:SS.FF AM"},
    {31, "DY MON DD HH24:MI:SS TZHTZM YYYY"},
    {32, "MM/DD/YYYY HH24:MI:SS"},
    {33, "HH24:MI:SS.FFTZH:TZM"},
    {34, "HH24:MI:SS.FF"},
    {35, "HH24:MI:SS"},
    {36, "HH12:MI:SS AM"},
};

TimestampFormat::TimestampFormat(int32_t id, const char* text) : m_id(id), m_text(text)
{
    predefinedByText.emplace(m_text, this); // an existing text keeps its first format
    if (!elementTablesBuilt)
        initElementTables();
    // Runs after the tables are built, because compile reads elementCodes and elementStrftime.
    compile(m_text);
}

TimestampFormat::TimestampFormat(const std::string& text) : m_text(text) { compile(m_text); }

void TimestampFormat::initElementTables()
{
    using namespace TimestampElement;
    // Four digits also before the year 1000: the calendar formatter's plain %Y does not pad.
    elementStrftime = {{"YYYY", "%04Y"}, {"MM", "%m"}, {"MON", "%b"}, {"DD", "%d"}, {"DY", "%a"}, {"HH24", "%H"},
                       {"HH12", "%I"}, {"AM", "%p"}, {"PM", "%p"},  {"MI", "%M"}, {"SS", "%S"}};
    // FF and the time-zone elements have codes but no strftime entry, because compile never gives
    // their tokens a pattern.
    elementCodes = {{"YYYY", YEAR},       {"MM", MONTH},       {"MON", MONTH_NAME},  {"DD", DAY},
                    {"DY", WEEKDAY},      {"HH24", HOUR24},    {"HH12", HOUR12},     {"AM", MERIDIEM},
                    {"PM", MERIDIEM},     {"MI", MINUTE},      {"SS", SECOND},       {"FF", FRACTION},
                    {"TZH:TZM", TZ_HOUR_MINUTE}, {"TZHTZM", TZ_HOUR_MINUTE_PACKED}, {"TZH", TZ_HOUR},
                    {"TZD", TZ_GMT},      {"TZIDX", TZ_INDEX}};
    elementTablesBuilt = true;
}

// The match is exact and case-sensitive; the result is nullptr when no predefined format has this
// text.
const TimestampFormat* TimestampFormat::findPredefined(const std::string& text)
{
    const auto found = predefinedByText.find(text);
    return found == predefinedByText.end() ? nullptr : found->second;
}

void TimestampFormat::getOrCompile(const TimestampFormat*& out, const std::string& text, Cache& cache)
{
    out = findPredefined(text);
    if (out != nullptr)
        return;
    // operator[] inserts an empty entry on first use, which the next line fills. The cache owns
    // the format, so out stays valid as long as that entry lives.
    std::unique_ptr<TimestampFormat>& cached = cache[text];
    if (!cached)
        cached = std::make_unique<TimestampFormat>(text);
    out = cached.get();
}

void TimestampFormat::compile(const std::string& text)
{
    m_tokens.clear();
    m_hasTimeZone = false;
    TimestampFormatToken current;
    // A token is pushed only once it holds a code. Text from an empty pair of quotes therefore
    // stays in current until a later element joins it.
    auto closeCurrent = [&] {
        if (!current.codes.empty()) {
            m_tokens.push_back(std::move(current));
            current = TimestampFormatToken();
        }
    };

    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            // Quoted text is literal; it counts as a literal so that it closes its token before
            // a fraction or time-zone element and is always shown.
            const size_t close = text.find('"', i + 1);
            // A quote that is never closed takes the rest of the text as literal.
            const size_t stop = close == std::string::npos ? text.size() : close;
            current.text += '"';
            for (size_t k = i + 1; k < stop; ++k) {
                appendLiteral(current.pattern, text[k]);
                current.text += text[k];
            }
            if (stop > i + 1)
                addLiteralCode(current);
            if (close != std::string::npos)
                current.text += '"';
            i = close == std::string::npos ? text.size() : close + 1;
            continue;
        }

        bool matched = false;
        // The first element that matches wins. For example, "MON" fails "MM" and "MI" and then
        // matches "MON".
        for (std::string_view element : kCalendarElements) {
            if (startsWith(text, i, element)) {
                current.codes.push_back(elementCodes.at(element));
                current.pattern += elementStrftime.at(element);
                current.text += element;
                i += element.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;

        if (startsWith(text, i, "FF")) {
            closeCurrent();
            TimestampFormatToken fraction;
            fraction.text = "FF";
            fraction.codes.push_back(TimestampElement::FRACTION);
            fraction.fractionDigits = -1;
            i += 2;
            // Only one digit is read. "FF3" gives 3, a bare "FF" gives -1, and "FF12" gives 1
            // followed by a literal "2".
            if (i < text.size() && text[i] >= '0' && text[i] <= '9')
                fraction.fractionDigits = text[i++] - '0';
            m_tokens.push_back(std::move(fraction));
            continue;
        }

        for (std::string_view element : kTimeZoneElements) {
            if (startsWith(text, i, element)) {
                closeCurrent();
                TimestampFormatToken zone;
                zone.text = element;
                zone.codes.push_back(elementCodes.at(element));
                m_tokens.push_back(std::move(zone));
                m_hasTimeZone = true;
                i += element.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;

        // Any other character, including lowercase letters, is literal. In format 0, "Ztz="
        // between "FF" and "TZIDX" becomes one token with pattern "Ztz=".
        addLiteralCode(current);
        appendLiteral(current.pattern, c);
        current.text += c;
        ++i;
    }
    // Pushes the last run, for example "HH24:MI:SS" in format 35.
    closeCurrent();
}

} // namespace cx
