#pragma once
// The service's cell text read as a value of its column's type: one reading shared by the
// value-by-value path (CXQueryResult::RetrieveData) and the bulk functors, so that both give
// the same values and raise the same errors for the same text.
#include "TypeSystem/TDWExactNumericType.h"
#include "TypeSystem/TDWValues.h"
#include "conversion/CXSqlTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Simba {
namespace Caldrix {
namespace CellText {

/// "true" / "false" in any case, else a number 0-255.
uint8_t Boolean(const char* text, size_t length);
int64_t BigInt(const char* text, size_t length);
Support::TDWExactNumericType Decimal(const char* text, size_t length);
double Double(const char* text, size_t length);
Support::TDWDate Date(const char* text, size_t length);
Support::TDWTime Time(const char* text, size_t length, const CXColumnExtension& column);
Support::TDWTimestamp Timestamp(const char* text, size_t length, const CXColumnExtension& column);
/// The bytes of a hex text, into `out` (its capacity kept).
void Binary(const char* text, size_t length, std::string& out);

} // namespace CellText
} // namespace Caldrix
} // namespace Simba
