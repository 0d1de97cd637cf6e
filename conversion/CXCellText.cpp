/*
 * Reads one cell's text as a typed value. Each reader forwards to the kit's number parsers or the
 * driver's date and time parsers; only the boolean reader adds a rule of its own.
 */
#include "conversion/CXCellText.h"

#include "Platform/values/DataConversion.h"
#include "TypeSystem/NumberConverter.h"
#include "TypeSystem/SqlData.h"

#include <strings.h>

namespace Simba {
namespace Caldrix {
namespace CellText {

uint8_t Boolean(const char* text, size_t length)
{
    // The length check makes the match exact: "TRUE" gives 1, while "truex" (length 5) goes on to
    // the number reading.
    if (length == 4 && strncasecmp(text, "true", 4) == 0)
        return 1;
    if (length == 5 && strncasecmp(text, "false", 5) == 0)
        return 0;
    // Any other text is read as an unsigned 8-bit number, so "1" gives 1.
    return Support::StringToInteger<uint8_t>(text, length);
}

int64_t BigInt(const char* text, size_t length)
{
    return Support::StringToInteger<int64_t>(text, length);
}

Support::TDWExactNumericType Decimal(const char* text, size_t length)
{
    return Support::TDWExactNumericType::FromString(text, length);
}

double Double(const char* text, size_t length)
{
    return Support::NumberConverter::ConvertStringToFloatingPoint(text, length);
}

Support::TDWDate Date(const char* text, size_t length)
{
    return cx::DataConversions::parseCaldrixDate(text, length);
}

Support::TDWTime Time(const char* text, size_t length, const CXColumnExtension& column)
{
    return cx::DataConversions::parseCaldrixTime(text, length, column.scale);
}

Support::TDWTimestamp Timestamp(const char* text, size_t length, const CXColumnExtension& column)
{
    // The column's logical type, scale, time-zone choice and out-of-range switch all reach the
    // parser, so the same text can read differently in two columns.
    return cx::DataConversions::parseCaldrixTimestamp(text, length, column.logicalType, column.scale,
                                                      column.honorClientTimeZone, column.outOfRangeError);
}

void Binary(const char* text, size_t length, std::string& out)
{
    // It writes into the caller's string, so a bulk functor can reuse one scratch buffer across
    // rows.
    Support::DSITypeUtilities::HexStringToBinary(text, length, out);
}

} // namespace CellText
} // namespace Caldrix
} // namespace Simba
