// Descriptor records: the type fields set together, the consistency check, header fields and
// where a bound value of a row lives.
#include "ODBC/Descriptor.h"
#include "Support/ErrorException.h"

#include <gtest/gtest.h>

namespace {

using namespace Simba::ODBC;

// One row: the concise type to set, the verbose type and datetime/interval code it should produce,
// the concise type stored (ODBC 2 numbers are mapped) and the default precision.
struct TypeCase {
    SQLSMALLINT concise;
    SQLSMALLINT type;
    SQLSMALLINT code;
    SQLSMALLINT storedConcise;
    SQLSMALLINT precision;
};

// Precision starts at 99, so the check sees whether SetConciseType overwrote it. Precision is
// checked when the table gives a non-zero value, or for any datetime type, where DATE must reset
// it to 0. Timestamps and interval seconds default to 6, DECIMAL to 38 and DOUBLE to 53. A
// character type's length defaults to 1.
TEST(Descriptor, TheConciseTypeSetsTheVerboseTypeCodeAndDefaults)
{
    const TypeCase cases[] = {
        {SQL_INTEGER, SQL_INTEGER, 0, SQL_INTEGER, 0},
        {SQL_TYPE_DATE, SQL_DATETIME, SQL_CODE_DATE, SQL_TYPE_DATE, 0},
        {SQL_TYPE_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 6},
        {SQL_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 6},   // the ODBC 2 number
        {SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL, SQL_CODE_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 6},
        {SQL_INTERVAL_MONTH, SQL_INTERVAL, SQL_CODE_MONTH, SQL_INTERVAL_MONTH, 0},
        {SQL_DECIMAL, SQL_DECIMAL, 0, SQL_DECIMAL, 38},
        {SQL_DOUBLE, SQL_DOUBLE, 0, SQL_DOUBLE, 53},
    };
    for (const TypeCase& c : cases) {
        DescriptorRecord record;
        record.precision = 99;
        SetConciseType(record, c.concise);
        EXPECT_EQ(record.type, c.type) << c.concise;
        EXPECT_EQ(record.datetimeIntervalCode, c.code) << c.concise;
        EXPECT_EQ(record.conciseType, c.storedConcise) << c.concise;
        if (c.precision != 0 || c.type == SQL_DATETIME) {
            EXPECT_EQ(record.precision, c.precision) << c.concise;
        }
    }
    DescriptorRecord text;
    SetConciseType(text, SQL_VARCHAR);
    EXPECT_EQ(text.length, 1u);
}

// With SQL_DATETIME set verbosely, the concise type comes from the code: TIME gives SQL_TYPE_TIME.
// A non-datetime, non-interval verbose type clears the code to 0 and becomes its own concise type.
TEST(Descriptor, AVerboseDatetimeTypeTakesItsConciseTypeFromTheCode)
{
    DescriptorRecord record;
    SetVerboseType(record, SQL_DATETIME);
    SetDatetimeIntervalCode(record, SQL_CODE_TIME);
    EXPECT_EQ(record.conciseType, SQL_TYPE_TIME);
    SetVerboseType(record, SQL_INTERVAL);   // keeps a code that is also an interval code
    EXPECT_EQ(record.conciseType, SQL_INTERVAL_MONTH);   // code 2 is MONTH among the intervals
    SetVerboseType(record, SQL_CHAR);
    EXPECT_EQ(record.datetimeIntervalCode, 0);
    EXPECT_EQ(record.conciseType, SQL_CHAR);
}

// CheckConsistency throws HY021 when record 1 does not fit the descriptor's kind. Application
// descriptors take only C types and implementation descriptors only SQL types. Numeric precision
// 50 and a scale above the precision are rejected, while 9 fractional timestamp digits are
// accepted.
TEST(Descriptor, ConsistencyCheck)
{
    struct Case {
        const char* name;
        DescriptorKind kind;
        void (*shape)(DescriptorRecord&);
        bool consistent;
    };
    const Case cases[] = {
        {"C long", DescriptorKind::AppRow, [](DescriptorRecord& r) { SetConciseType(r, SQL_C_SLONG); }, true},
        {"unknown C type", DescriptorKind::AppRow, [](DescriptorRecord& r) { SetConciseType(r, 1234); }, false},
        {"SQL type in an application descriptor", DescriptorKind::AppParam,
         [](DescriptorRecord& r) { SetConciseType(r, SQL_LONGVARCHAR); }, false},
        {"C type in the IPD", DescriptorKind::ImpParam, [](DescriptorRecord& r) { SetConciseType(r, SQL_C_SLONG); }, false},
        {"datetime without its code", DescriptorKind::ImpParam, [](DescriptorRecord& r) { SetVerboseType(r, SQL_DATETIME); },
         false},
        {"numeric precision too large", DescriptorKind::ImpParam,
         [](DescriptorRecord& r) {
             SetConciseType(r, SQL_NUMERIC);
             r.precision = 50;
         },
         false},
        {"numeric scale above precision", DescriptorKind::AppParam,
         [](DescriptorRecord& r) {
             SetConciseType(r, SQL_C_NUMERIC);
             r.precision = 5;
             r.scale = 6;
         },
         false},
        {"timestamp with 9 digits", DescriptorKind::ImpParam,
         [](DescriptorRecord& r) {
             SetConciseType(r, SQL_TYPE_TIMESTAMP);
             r.precision = 9;
         },
         true},
    };
    for (const Case& c : cases) {
        Descriptor descriptor(c.kind);
        // Record(1) gives access to record 1 so that the row's lambda can shape it.
        c.shape(descriptor.Record(1));
        if (c.consistent) {
            EXPECT_NO_THROW(descriptor.CheckConsistency(1)) << c.name;
            continue;
        }
        try {
            descriptor.CheckConsistency(1);
            ADD_FAILURE() << c.name;
        } catch (const Simba::Support::ErrorException& error) {
            EXPECT_EQ(error.GetSqlState(), "HY021") << c.name;
        }
    }
}

// SQL_DESC_ALLOC_TYPE is read-only, and SQL_DESC_TYPE is a record field, not a header field, so
// setting either as a header field gives HY091.
TEST(Descriptor, HeaderFieldsAndCopy)
{
    Descriptor source(DescriptorKind::AppParam);
    SQLLEN offset = 16;
    source.SetHeaderField(SQL_DESC_ARRAY_SIZE, 10);
    source.SetHeaderField(SQL_DESC_BIND_OFFSET_PTR, reinterpret_cast<uintptr_t>(&offset));
    source.SetHeaderField(SQL_DESC_COUNT, 3);
    SetConciseType(source.Record(2), SQL_C_WCHAR);
    EXPECT_EQ(source.HeaderField(SQL_DESC_COUNT), 3u);
    EXPECT_EQ(source.HeaderField(SQL_DESC_ALLOC_TYPE), static_cast<SQLULEN>(SQL_DESC_ALLOC_AUTO));
    for (SQLSMALLINT field : {SQL_DESC_ALLOC_TYPE, SQL_DESC_TYPE}) {
        try {
            source.SetHeaderField(field, 1);
            ADD_FAILURE() << field;
        } catch (const Simba::Support::ErrorException& error) {
            EXPECT_EQ(error.GetSqlState(), "HY091");
        }
    }

    // CopyFrom takes the array size, the bind offset pointer, the count and the records from the
    // source, but the target keeps its own allocation type.
    Descriptor copy(DescriptorKind::AppRow, SQL_DESC_ALLOC_USER);
    copy.CopyFrom(source);
    EXPECT_EQ(copy.arraySize, 10u);
    EXPECT_EQ(copy.bindOffsetPtr, &offset);
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.Find(2)->conciseType, SQL_C_WCHAR);
    EXPECT_EQ(copy.allocType, SQL_DESC_ALLOC_USER);   // the copy keeps its own allocation
}

// Locate(base, row, size) gives the address of one row's value. Column-wise, which is the default,
// it is base + 3 * 8 = base + 24. With bindType 40 it is row-wise: base + 3 * 40 = base + 120.
// With the offset added, row 1 is 40 + 4 = base + 44. A null base stays null. FixedCTypeSize gives
// the struct size for fixed C types and 0 for variable-length ones such as SQL_C_CHAR.
TEST(Descriptor, LocateAppliesTheOffsetAndTheBindingOrientation)
{
    Descriptor descriptor(DescriptorKind::AppRow);
    char buffer[256];
    EXPECT_EQ(descriptor.Locate(buffer, 3, 8), buffer + 24);   // column-wise: element stride
    descriptor.bindType = 40;
    EXPECT_EQ(descriptor.Locate(buffer, 3, 8), buffer + 120);  // row-wise: row stride
    SQLLEN offset = 4;
    descriptor.bindOffsetPtr = &offset;
    EXPECT_EQ(descriptor.Locate(buffer, 1, 8), buffer + 44);
    EXPECT_EQ(descriptor.Locate(static_cast<char*>(nullptr), 1, 8), nullptr);
    EXPECT_EQ(FixedCTypeSize(SQL_C_TYPE_TIMESTAMP), static_cast<SQLLEN>(sizeof(SQL_TIMESTAMP_STRUCT)));
    EXPECT_EQ(FixedCTypeSize(SQL_C_CHAR), 0);
}

} // namespace
