/*
 * Checks that the error record's set, clear and copy calls keep its fields right and free every
 * string they replace. The library's tracked-block count is the leak measure throughout.
 * clearRecord zero-fills a record and then clears it. expectClear checks the cleared state the
 * other steps are compared with: code 0, SQLSTATE "00000", no message or file, and an empty query
 * id.
 */
#include "caldrix/core/Error.h"

#include "caldrix/core/Memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CX_ERROR_RECORD clearRecord()
{
    CX_ERROR_RECORD record{};
    cx_error_clear(&record);
    return record;
}

void expectClear(const CX_ERROR_RECORD& record)
{
    EXPECT_EQ(record.code, 0);
    EXPECT_STREQ(record.sqlstate, "00000");
    EXPECT_EQ(record.message, nullptr);
    EXPECT_STREQ(record.query_id, "");
    EXPECT_EQ(record.file, nullptr);
}

// Runs under LeakSanitizer in the sanitizer build: every sequence must free what it set.
TEST(CoreErrorRecord, SetClearCopySequences)
{
    // Read before the first set, so each later check compares the live blocks against this
    // starting count.
    size_t before = cx_mem_report(false);
    CX_ERROR_RECORD record = clearRecord();

    CX_ERROR_SET(&record, 240016, "gone", "08003", "");
    EXPECT_EQ(record.code, 240016);
    EXPECT_STREQ(record.sqlstate, "08003");
    EXPECT_STREQ(record.message, "gone");
    EXPECT_STREQ(record.query_id, "");
    EXPECT_NE(record.file, nullptr);

    // The 40-character query id is cut to 36. The temporary string lives to the end of the full
    // statement, so its pointer stays valid during the call.
    CX_ERROR_SET(&record, 240000, "second", nullptr, std::string(40, 'q').c_str());
    EXPECT_STREQ(record.sqlstate, "08003");   // a null SQLSTATE keeps the old one
    EXPECT_STREQ(record.message, "second");
    EXPECT_EQ(std::string(record.query_id), std::string(36, 'q'));
    EXPECT_EQ(cx_mem_report(false), before + 1);   // the first message was freed

    cx_error_clear(&record);
    expectClear(record);
    cx_error_clear(&record);
    expectClear(record);

    // A message set without SQLSTATE after a clear is freed by the next clear too.
    CX_ERROR_SET(&record, 240010, nullptr, "123456789", nullptr);
    EXPECT_STREQ(record.sqlstate, "12345");
    EXPECT_STREQ(record.message, "");
    cx_error_clear(&record);
    // A null SQLSTATE keeps the "00000" that the clear wrote.
    CX_ERROR_SET(&record, 240010, "kept", nullptr, nullptr);
    EXPECT_STREQ(record.sqlstate, "00000");
    cx_error_clear(&record);
    EXPECT_EQ(cx_mem_report(false), before);
}

TEST(CoreErrorRecord, CopyCarriesEveryFieldAndAClearSourceStaysClear)
{
    size_t before = cx_mem_report(false);
    CX_ERROR_RECORD source = clearRecord();
    CX_ERROR_RECORD destination = clearRecord();
    CX_ERROR_SET(&destination, 240012, "old", "HY000", "q");

    // Copying a cleared source must also free the destination's "old" message, or the count at the
    // end would not match.
    cx_error_copy(&destination, &source);
    expectClear(destination);

    CX_ERROR_SET(&source, 240011, "status 404", "08001", "01234567-89ab-cdef-0123-456789abcdef");
    cx_error_copy(&destination, &source);
    EXPECT_EQ(destination.code, 240011);
    EXPECT_STREQ(destination.sqlstate, "08001");
    EXPECT_STREQ(destination.message, "status 404");
    // The message is duplicated, not shared, so freeing the source cannot leave the destination
    // dangling.
    EXPECT_NE(destination.message, source.message);
    EXPECT_STREQ(destination.query_id, source.query_id);
    EXPECT_EQ(destination.line, source.line);

    // Null records on either side of a copy, and in the set call, are expected to be ignored.
    cx_error_copy(nullptr, &source);
    cx_error_copy(&destination, nullptr);
    cx_error_set(nullptr, 1, "ignored", nullptr, nullptr, __FILE__, __LINE__);
    cx_error_clear(&source);
    cx_error_clear(&destination);
    EXPECT_EQ(cx_mem_report(false), before);
}

} // namespace
