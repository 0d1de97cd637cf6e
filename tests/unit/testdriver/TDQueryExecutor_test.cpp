// The test driver's executor on its own, without the ODBC layer: prepared commands, parameter
// sets, results, cancel and timeout, and the rows its result sets hand out.
#include "TDQueryExecutor.h"

#include "DSI/DSISimpleResultSet.h"
#include "Support/ErrorException.h"
#include "TDBuiltinTables.h"
#include "TDDriver.h"
#include "TypeSystem/TDWExactNumericType.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <chrono>
#include <thread>

namespace {

using namespace Simba::TestDriver;
using Simba::DSI::DSISimpleResultSet;
using Simba::DSI::ParameterSet;
using Simba::DSI::ParameterSetIterator;
using Simba::DSI::ParameterSetStatusSet;
using Simba::DSI::ParameterSource;
using Simba::Support::ErrorException;
using Simba::Support::SqlData;
using Simba::Support::SqlTypeMetadataFactory;

// Keeps each posted warning in order, so a test can read the SQL state and row number of a
// parameter set that failed without Execute throwing.
class RecordingListener : public Simba::DSI::IWarningListener {
public:
    void PostWarning(const ErrorException& warning) override { posted.push_back(warning); }
    std::vector<ErrorException> posted;
};

// Members are built in declaration order, each from the one above it: environment from driver,
// connection from environment, statement from connection, engine from statement. They are
// destroyed in reverse.
class TDQueryExecutorTest : public ::testing::Test {
protected:
    TDDriver driver;
    TDEnvironment environment{&driver};
    TDConnection connection{&environment};
    std::unique_ptr<Simba::DSI::DSIStatement> statement = connection.CreateStatement();
    std::unique_ptr<Simba::DSI::DSIDataEngine> engine = statement->CreateDataEngine();
    // Passed to every Execute through Run.
    RecordingListener warnings;

    // Errors found while preparing, such as unknown tables or bad syntax, are thrown from this
    // call.
    std::unique_ptr<Simba::DSI::IQueryExecutor> Prepare(const char* sql) { return engine->Prepare(simba_wstring(sql)); }

    /// Runs a command once per parameter set; returns the statuses.
    std::vector<Simba::DSI::ParameterSetStatus> Run(Simba::DSI::IQueryExecutor& executor,
                                                     std::vector<ParameterSet> sets = {})
    {
        // With no sets, one empty set is used, so a command without parameters still runs once and
        // yields one status.
        const size_t count = sets.empty() ? 1 : sets.size();
        if (sets.empty())
            sets.resize(1);
        ParameterSetIterator inputs(std::move(sets));
        ParameterSetStatusSet statuses(count);
        // Execute can throw ErrorException (a failing single set, a cancel, a timeout). In that
        // case no statuses are returned.
        executor.Execute(&warnings, inputs, statuses);
        std::vector<Simba::DSI::ParameterSetStatus> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(statuses.Get(i));
        return out;
    }

    // The executor is freed at the end of this statement, and its statuses are discarded.
    void Exec(const char* sql) { Run(*Prepare(sql)); }

    // Returns the executor's current result as a row set. A row-count result, such as the first
    // result of MULTI, throws instead. This works on a prepared select before it has run.
    static DSISimpleResultSet& Set(Simba::DSI::IQueryExecutor& executor)
    {
        auto* set = dynamic_cast<DSISimpleResultSet*>(executor.GetResults().GetCurrentResult());
        if (set == nullptr)
            throw std::runtime_error("no result set");
        return *set;
    }

    static uint64_t RowCount(Simba::DSI::IQueryExecutor& executor)
    {
        return executor.GetResults().GetCurrentResult()->GetRowCount();
    }

    /// The whole cell of the current row.
    static std::unique_ptr<SqlData> Cell(DSISimpleResultSet& set, uint16_t column)
    {
        // A new SqlData from the column's metadata. Offset 0 with size -1 reads the whole value at
        // once.
        auto data = std::make_unique<SqlData>(set.GetSelectColumns().GetColumn(column).GetMetadata());
        set.RetrieveData(column, *data, 0, -1);
        return data;
    }

    static std::string Bytes(const SqlData& data)
    {
        return std::string(static_cast<const char*>(data.GetBuffer()), static_cast<size_t>(data.GetLength()));
    }
};

// Parameter numbers start at 1, matching ParameterManager::Get(1) below. The value's SQL type is
// chosen freely and converted to the column's type on insert.
ParameterSource Param(uint16_t number, int16_t sqlType, const std::string& bytes)
{
    auto value = std::make_unique<SqlData>(*SqlTypeMetadataFactory::CreateStandard(sqlType, false));
    value->SetBytes(bytes.data(), bytes.size());
    return ParameterSource(number, std::move(value));
}

template <typename T>
ParameterSource Param(uint16_t number, int16_t sqlType, T fixed)
{
    auto value = std::make_unique<SqlData>(*SqlTypeMetadataFactory::CreateStandard(sqlType, false));
    value->SetFixed(fixed);
    return ParameterSource(number, std::move(value));
}

// No value is set, so the parameter is null.
ParameterSource NullParam(uint16_t number, int16_t sqlType)
{
    return ParameterSource(number, std::make_unique<SqlData>(*SqlTypeMetadataFactory::CreateStandard(sqlType, false)));
}

ParameterSet Set2(ParameterSource a, ParameterSource b)
{
    ParameterSet set;
    set.push_back(std::move(a));
    set.push_back(std::move(b));
    return set;
}

TEST_F(TDQueryExecutorTest, SelectIsDescribedBeforeItRuns)
{
    auto executor = Prepare("SELECT * FROM types");
    // Prepared but not run: the 18 columns are already described, with column 9 as NUMERIC(18,4).
    const auto& columns = Set(*executor).GetSelectColumns();
    ASSERT_EQ(columns.GetColumnCount(), 18);
    EXPECT_EQ(columns.GetColumn(0).GetName().GetAsUTF8(), "c_char");
    EXPECT_EQ(columns.GetColumn(2).GetMetadata().GetSqlType(), SQL_WVARCHAR);
    EXPECT_EQ(columns.GetColumn(9).GetMetadata().GetPrecision(), 18);
    EXPECT_EQ(columns.GetColumn(9).GetMetadata().GetScale(), 4);
    EXPECT_EQ(columns.GetColumn(17).GetMetadata().GetSqlType(), SQL_GUID);
    EXPECT_EQ(executor->GetNumParams(), 0);
}

// The table has three rows: ordinary values, then extremes, then all nulls.
TEST_F(TDQueryExecutorTest, TypesHasValuesThenEdgesThenNulls)
{
    auto executor = Prepare("SELECT * FROM types");
    Run(*executor);
    DSISimpleResultSet& set = Set(*executor);
    ASSERT_TRUE(set.Move(Simba::DSI::FETCH_NEXT, 0));
    // The CHAR value is padded with spaces to ten bytes.
    EXPECT_EQ(Bytes(*Cell(set, 0)), "abc       ");
    EXPECT_EQ(Bytes(*Cell(set, 2)), Cell::Wide(u"Gr\u00fc\u00dfe, \u4e16\u754c").bytes);
    EXPECT_EQ(Cell(set, 3)->GetLength(), static_cast<int64_t>(kLongTextLength));
    EXPECT_EQ(Cell(set, 7)->GetFixed<int32_t>(), INT32_MAX);
    EXPECT_EQ(Cell(set, 9)->GetFixed<Simba::Support::TDWExactNumericType>().ToString(), "12345.6789");
    EXPECT_EQ(Cell(set, 14)->GetFixed<Simba::Support::TDWTimestamp>().fraction, 123456000u);
    ASSERT_TRUE(set.Move(Simba::DSI::FETCH_NEXT, 0));
    EXPECT_EQ(Cell(set, 8)->GetFixed<int64_t>(), INT64_MAX);
    // The edge row holds an empty string, which has length 0 but is not null.
    EXPECT_EQ(Cell(set, 1)->GetLength(), 0);
    EXPECT_FALSE(Cell(set, 1)->IsNull());
    ASSERT_TRUE(set.Move(Simba::DSI::FETCH_NEXT, 0));
    for (uint16_t column = 0; column < 18; ++column)
        EXPECT_TRUE(Cell(set, column)->IsNull()) << column;
    // A fourth Move fails, so there are exactly three rows.
    EXPECT_FALSE(set.Move(Simba::DSI::FETCH_NEXT, 0));
}

TEST_F(TDQueryExecutorTest, LongTextInPartsReassemblesExactly)
{
    auto executor = Prepare("SELECT * FROM types");
    Run(*executor);
    DSISimpleResultSet& set = Set(*executor);
    ASSERT_TRUE(set.Move(Simba::DSI::FETCH_NEXT, 0));
    const std::string whole = Bytes(*Cell(set, 3));
    std::string joined;
    SqlData part(set.GetSelectColumns().GetColumn(3).GetMetadata());
    bool more = true;
    while (more) {
        // Each call asks for at most 4093 bytes, starting at the number of bytes joined so far.
        // The loop ends when RetrieveData reports nothing more.
        more = set.RetrieveData(3, part, static_cast<int64_t>(joined.size()), 4093);
        joined += Bytes(part);
    }
    EXPECT_EQ(joined, whole);
    // The text starts with numbered blocks, so a part at the wrong offset would change the joined
    // text.
    EXPECT_EQ(whole.substr(0, 16), "[000000][000001]");
}

TEST_F(TDQueryExecutorTest, CellsAreReadOnlyOnARowOfTheSet)
{
    auto executor = Prepare("SELECT * FROM types");
    Run(*executor);
    DSISimpleResultSet& set = Set(*executor);
    SqlData data(set.GetSelectColumns().GetColumn(0).GetMetadata());
    const auto stateOf = [&](uint16_t column) {
        try {
            set.RetrieveData(column, data, 0, -1);
            return std::string("none");
        } catch (const ErrorException& error) {
            return error.GetSqlState();
        }
    };
    // 24000 comes back before the first row and again after CloseCursor. Column index 18 is one
    // past the last (0 to 17), giving 07009.
    EXPECT_EQ(stateOf(0), "24000");     // before the first row
    ASSERT_TRUE(set.Move(Simba::DSI::FETCH_NEXT, 0));
    EXPECT_EQ(stateOf(18), "07009");
    EXPECT_EQ(stateOf(0), "none");
    set.CloseCursor();
    EXPECT_EQ(stateOf(0), "24000");
    EXPECT_FALSE(set.Move(Simba::DSI::FETCH_NEXT, 0));
}

TEST_F(TDQueryExecutorTest, InsertedParametersComeBackConvertedToTheColumns)
{
    Exec("CREATE TABLE t (n INTEGER, s VARCHAR(10))");
    auto insert = Prepare("INSERT INTO t VALUES (?, ?)");
    // Parameters are described by their target columns: both report a length of 10 and the
    // column's SQL type.
    EXPECT_EQ(insert->GetNumParams(), 2);
    Simba::DSI::ParameterManager described(2);
    insert->PopulateParameters(described);
    EXPECT_EQ(described.Get(1).sqlType, SQL_INTEGER);
    EXPECT_EQ(described.Get(1).length, 10u);
    EXPECT_EQ(described.Get(2).sqlType, SQL_VARCHAR);
    EXPECT_EQ(described.Get(2).length, 10u);

    std::vector<ParameterSet> sets;
    // A BIGINT 5 and wide "five" go into INTEGER and VARCHAR. The second set's null text comes
    // back null.
    sets.push_back(Set2(Param<int64_t>(1, SQL_BIGINT, 5), Param(2, SQL_WVARCHAR, Cell::Wide(u"five").bytes)));
    sets.push_back(Set2(Param<int32_t>(1, SQL_INTEGER, -6), NullParam(2, SQL_VARCHAR)));
    EXPECT_EQ(Run(*insert, std::move(sets)),
              (std::vector<Simba::DSI::ParameterSetStatus>{Simba::DSI::PARAM_SET_SUCCESS, Simba::DSI::PARAM_SET_SUCCESS}));
    // One row counted per successful set.
    EXPECT_EQ(RowCount(*insert), 2u);

    auto select = Prepare("SELECT * FROM t");
    Run(*select);
    DSISimpleResultSet& set = Set(*select);
    ASSERT_TRUE(set.Move(Simba::DSI::FETCH_NEXT, 0));
    EXPECT_EQ(Cell(set, 0)->GetFixed<int32_t>(), 5);
    EXPECT_EQ(Bytes(*Cell(set, 1)), "five");
    ASSERT_TRUE(set.Move(Simba::DSI::FETCH_NEXT, 0));
    EXPECT_EQ(Cell(set, 0)->GetFixed<int32_t>(), -6);
    EXPECT_TRUE(Cell(set, 1)->IsNull());
    EXPECT_FALSE(set.Move(Simba::DSI::FETCH_NEXT, 0));
}

TEST_F(TDQueryExecutorTest, ABadSetOfAnArrayIsReportedOnItsRowAndTheOthersGoIn)
{
    // VARCHAR(3) makes the second set's "two!" (four characters) fail with 22001. The other sets
    // still go in.
    Exec("CREATE TABLE t (n INTEGER, s VARCHAR(3))");
    auto insert = Prepare("INSERT INTO t VALUES (?, ?)");
    std::vector<ParameterSet> sets;
    sets.push_back(Set2(Param<int32_t>(1, SQL_INTEGER, 1), Param(2, SQL_VARCHAR, std::string("one"))));
    sets.push_back(Set2(Param<int32_t>(1, SQL_INTEGER, 2), Param(2, SQL_VARCHAR, std::string("two!"))));
    sets.push_back(Set2(Param<int32_t>(1, SQL_INTEGER, 3), Param(2, SQL_VARCHAR, std::string("six"))));
    EXPECT_EQ(Run(*insert, std::move(sets)),
              (std::vector<Simba::DSI::ParameterSetStatus>{Simba::DSI::PARAM_SET_SUCCESS, Simba::DSI::PARAM_SET_ERROR,
                                                           Simba::DSI::PARAM_SET_SUCCESS}));
    EXPECT_EQ(RowCount(*insert), 2u);
    ASSERT_EQ(warnings.posted.size(), 1u);
    EXPECT_EQ(warnings.posted[0].GetSqlState(), "22001");
    // The failed set is posted as a warning with row number 2, counted from 1.
    EXPECT_EQ(warnings.posted[0].GetRowNumber(), 2);

    // One set alone fails the execution and inserts nothing.
    std::vector<ParameterSet> single;
    single.push_back(Set2(Param<int32_t>(1, SQL_INTEGER, 4), Param(2, SQL_VARCHAR, std::string("four"))));
    // The same failure with only one set throws instead. DELETE then counts only the two earlier
    // rows, showing "four" was not inserted.
    EXPECT_THROW(Run(*insert, std::move(single)), ErrorException);
    auto remove = Prepare("DELETE FROM t");
    Run(*remove);
    EXPECT_EQ(RowCount(*remove), 2u);
}

TEST_F(TDQueryExecutorTest, PreparingAgainstTablesThatAreNotThereFails)
{
    Exec("CREATE TABLE t (n INTEGER)");
    // Preparing fails for a missing table (42S02), for two values into a one-column table (21S01)
    // and for bad syntax (42000).
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT * FROM missing", "42S02"},
        {"INSERT INTO missing VALUES (?)", "42S02"},
        {"DELETE FROM missing", "42S02"},
        {"INSERT INTO t VALUES (?, ?)", "21S01"},
        {"SELECT * FROM nonsense here", "42000"},
    };
    for (const auto& [sql, state] : cases) {
        try {
            Prepare(sql);
            ADD_FAILURE() << sql;
        } catch (const ErrorException& error) {
            EXPECT_EQ(error.GetSqlState(), state) << sql;
        }
    }
    // CREATE of an existing table, including the built-in "types", prepares fine and fails only
    // when run, with 42S01.
    for (const char* taken : {"CREATE TABLE t (m INTEGER)", "CREATE TABLE types (m INTEGER)"}) {
        auto create = Prepare(taken);
        try {
            Run(*create);
            ADD_FAILURE() << taken;
        } catch (const ErrorException& error) {
            EXPECT_EQ(error.GetSqlState(), "42S01") << taken;
        }
    }
}

TEST_F(TDQueryExecutorTest, AnOpenSelectKeepsItsSnapshot)
{
    Exec("CREATE TABLE t (n INTEGER)");
    auto select = Prepare("SELECT * FROM t");
    Run(*select);
    auto insert = Prepare("INSERT INTO t VALUES (?)");
    std::vector<ParameterSet> sets(1);
    sets[0].push_back(Param<int32_t>(1, SQL_INTEGER, 1));
    Run(*insert, std::move(sets));
    // The select ran before the insert, so its open result still shows the table as empty.
    EXPECT_FALSE(Set(*select).Move(Simba::DSI::FETCH_NEXT, 0));
    Run(*select);    // a new execution reads the table as it is now
    EXPECT_TRUE(Set(*select).Move(Simba::DSI::FETCH_NEXT, 0));
}

TEST_F(TDQueryExecutorTest, MultiGivesARowCountThenASet)
{
    auto executor = Prepare("MULTI");
    Run(*executor);
    Simba::DSI::IResults& results = executor->GetResults();
    // MULTI yields two results: a row count of 2, then a set.
    ASSERT_EQ(results.Count(), 2u);
    EXPECT_EQ(results.GetCurrentResult()->GetResultType(), Simba::DSI::RESULT_ROW_COUNT);
    EXPECT_EQ(results.GetCurrentResult()->GetRowCount(), 2u);
    ASSERT_TRUE(results.MoveToNextResult());
    DSISimpleResultSet& set = Set(*executor);
    int32_t expected = 1;
    while (set.Move(Simba::DSI::FETCH_NEXT, 0))
        EXPECT_EQ(Cell(set, 0)->GetFixed<int32_t>(), expected++);
    // The loop saw the values 1, 2, 3 in order, so expected stops at 4.
    EXPECT_EQ(expected, 4);
    EXPECT_FALSE(results.MoveToNextResult());
}

TEST_F(TDQueryExecutorTest, CancelFromAnotherThreadEndsAWaitWithHY008)
{
    auto executor = Prepare("WAIT 60");
    std::thread canceller([&] {
        // The cancel comes about 50 ms into a wait that would otherwise last 60 seconds, and ends
        // it with HY008.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        executor->CancelExecute();
    });
    try {
        Run(*executor);
        ADD_FAILURE() << "the wait was not cancelled";
    } catch (const ErrorException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY008");
    }
    canceller.join();

    // A cancel stays until it is cleared; then the command runs to its end.
    auto shortWait = Prepare("WAIT 0.01");
    // A cancel made before Execute is kept, and the next run fails. After ClearCancel the
    // 0.01-second wait completes.
    shortWait->CancelExecute();
    EXPECT_THROW(Run(*shortWait), ErrorException);
    shortWait->ClearCancel();
    EXPECT_NO_THROW(Run(*shortWait));
}

TEST_F(TDQueryExecutorTest, TheQueryTimeoutEndsAWaitWithHYT00)
{
    // A one-second query timeout on the statement ends WAIT 30 with HYT00.
    statement->SetProperty(Simba::DSI::DSI_STMT_QUERY_TIMEOUT, Simba::Support::AttributeData::MakeNativeUIntType(1));
    auto executor = Prepare("WAIT 30");
    try {
        Run(*executor);
        ADD_FAILURE() << "no timeout";
    } catch (const ErrorException& error) {
        EXPECT_EQ(error.GetSqlState(), "HYT00");
    }
}

TEST_F(TDQueryExecutorTest, GeneratedRowsAreComputedFromTheRowNumber)
{
    auto executor = Prepare("SELECT * FROM million 3");
    Run(*executor);
    DSISimpleResultSet& set = Set(*executor);
    ASSERT_EQ(set.GetSelectColumns().GetColumnCount(), 10);
    ASSERT_TRUE(set.Move(Simba::DSI::FETCH_NEXT, 0));
    // The second row is row number 1, counting from 0. The expected values below are those
    // generated for that number.
    ASSERT_TRUE(set.Move(Simba::DSI::FETCH_NEXT, 0));    // row number 1
    EXPECT_EQ(Cell(set, 0)->GetFixed<int64_t>(), 2);
    EXPECT_EQ(Cell(set, 1)->GetFixed<int32_t>(), 7919);
    EXPECT_EQ(Cell(set, 2)->GetFixed<int32_t>(), -499);
    EXPECT_DOUBLE_EQ(Cell(set, 3)->GetFixed<double>(), 0.25);
    EXPECT_DOUBLE_EQ(Cell(set, 4)->GetFixed<double>(), 0.5);
    EXPECT_EQ(Bytes(*Cell(set, 5)), "row-1");
    EXPECT_EQ(Bytes(*Cell(set, 6)), "name1");
    EXPECT_EQ(Bytes(*Cell(set, 7)), "k9e3779b1");
    const auto ts2 = Cell(set, 9)->GetFixed<Simba::Support::TDWTimestamp>();
    EXPECT_EQ(ts2.minute, 1);
    EXPECT_EQ(ts2.fraction, 1000000u);
    ASSERT_TRUE(set.Move(Simba::DSI::FETCH_NEXT, 0));
    // The third Move succeeds and the fourth fails: "million 3" gives exactly three rows.
    EXPECT_FALSE(set.Move(Simba::DSI::FETCH_NEXT, 0));
}

} // namespace
