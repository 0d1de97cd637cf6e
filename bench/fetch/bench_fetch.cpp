// Fetch throughput through the unixODBC driver manager: the kit (behind the test driver) against
// the SQLite ODBC driver reading the same rows from an in-memory database. The SQLite table is
// filled through its own ODBC connection from the test driver's generated table, so both sides
// read identical values; a checksum of every value read shows that they did.
//
//   bench_fetch [--rows N] [--test-driver PATH] [--sqlite-driver PATH]
//
// With --target emulator it reads the emulator's table through the driver instead, against a
// SQLite file copied from it (--fill); bench/fetch/bench_query.py starts the emulator and runs it.
// The execute and the fetch are timed apart; rows per second are the fetch's.
//
// This is an ODBC application: it links the driver manager only, never the kit.
#include <sql.h>
#include <sqlext.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr SQLULEN kArraySize = 1000;
constexpr SQLLEN kTextCapacity = 32;

/// Decimals are read as doubles: SQLite keeps them as REAL.
enum class Kind { BigInt, Int, Decimal, Double, Text, Timestamp };

/// The columns of a source's 10-column table and the SQLite table that holds a copy of its rows.
struct Table {
    std::vector<Kind> kinds;
    std::string sqliteCreate;
    int Columns() const { return static_cast<int>(kinds.size()); }
};

/// The test driver's generated table: 3 integers, 2 doubles, 3 short texts, 2 timestamps.
const Table kTestDriverTable = {
    {Kind::BigInt, Kind::Int, Kind::Int, Kind::Double, Kind::Double, Kind::Text, Kind::Text, Kind::Text,
     Kind::Timestamp, Kind::Timestamp},
    "CREATE TABLE million (id BIGINT, i1 INTEGER, i2 INTEGER, d1 DOUBLE, d2 DOUBLE, s1 VARCHAR(16), "
    "s2 VARCHAR(16), s3 VARCHAR(16), ts1 TIMESTAMP, ts2 TIMESTAMP)"};

/// The emulator's seeded table (bench/fetch/bench_query.py): 2 integers, 2 decimals, a double,
/// 3 short texts, 2 timestamps.
const Table kEmulatorTable = {
    {Kind::BigInt, Kind::Int, Kind::Decimal, Kind::Decimal, Kind::Double, Kind::Text, Kind::Text, Kind::Text,
     Kind::Timestamp, Kind::Timestamp},
    "CREATE TABLE million (id BIGINT, i1 INTEGER, dec1 DECIMAL(12,2), dec2 DECIMAL(12,2), d1 DOUBLE, "
    "s1 VARCHAR(16), s2 VARCHAR(16), s3 VARCHAR(16), ts1 TIMESTAMP, ts2 TIMESTAMP)"};

SQLSMALLINT CTypeOf(Kind kind)
{
    switch (kind) {
    case Kind::BigInt: return SQL_C_SBIGINT;
    case Kind::Int: return SQL_C_SLONG;
    case Kind::Decimal:
    case Kind::Double: return SQL_C_DOUBLE;
    case Kind::Text: return SQL_C_CHAR;
    case Kind::Timestamp: return SQL_C_TYPE_TIMESTAMP;
    }
    return SQL_C_DEFAULT;
}

SQLSMALLINT SqlTypeOf(Kind kind)
{
    switch (kind) {
    case Kind::BigInt: return SQL_BIGINT;
    case Kind::Int: return SQL_INTEGER;
    case Kind::Decimal: return SQL_DECIMAL;
    case Kind::Double: return SQL_DOUBLE;
    case Kind::Text: return SQL_VARCHAR;
    case Kind::Timestamp: return SQL_TYPE_TIMESTAMP;
    }
    return SQL_UNKNOWN_TYPE;
}

SQLLEN ElementSize(Kind kind)
{
    switch (kind) {
    case Kind::BigInt: return sizeof(SQLBIGINT);
    case Kind::Int: return sizeof(SQLINTEGER);
    case Kind::Decimal:
    case Kind::Double: return sizeof(SQLDOUBLE);
    case Kind::Text: return kTextCapacity;
    case Kind::Timestamp: return sizeof(SQL_TIMESTAMP_STRUCT);
    }
    return 0;
}

void CheckOdbc(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what)
{
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA)
        return;
    std::string message = std::string(what) + " failed (rc=" + std::to_string(rc) + ")";
    SQLCHAR state[6] = {0}, text[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof(text), &length));
         ++i)
        message += std::string("\n  ") + reinterpret_cast<char*>(state) + " " + reinterpret_cast<char*>(text);
    throw std::runtime_error(message);
}

/// Adds a value read into the checksum, the same way for both drivers.
struct Checksum {
    uint64_t value = 0;
    void Add(uint64_t v) { value = value * 1099511628211ull + v; }
    void AddCell(Kind kind, const void* data, SQLLEN length)
    {
        if (length == SQL_NULL_DATA) {
            Add(0xdeadbeef);
            return;
        }
        switch (kind) {
        case Kind::BigInt: Add(static_cast<uint64_t>(*static_cast<const SQLBIGINT*>(data))); break;
        case Kind::Int: Add(static_cast<uint64_t>(*static_cast<const SQLINTEGER*>(data))); break;
        case Kind::Decimal:
        case Kind::Double:
            // Nine decimals: SQLite's driver may carry doubles as 15-digit text.
            Add(static_cast<uint64_t>(std::llround(*static_cast<const SQLDOUBLE*>(data) * 1e9)));
            break;
        case Kind::Text:
            for (SQLLEN i = 0; i < length && i < kTextCapacity - 1; ++i)
                Add(static_cast<const unsigned char*>(data)[i]);
            break;
        case Kind::Timestamp: {
            const auto* ts = static_cast<const SQL_TIMESTAMP_STRUCT*>(data);
            Add((((static_cast<uint64_t>(ts->year) * 13 + ts->month) * 32 + ts->day) * 24 + ts->hour) * 3600 +
                ts->minute * 60u + ts->second);
            Add(ts->fraction / 1000000u);   // milliseconds: what both sides keep
            break;
        }
        }
    }
};

/// Column-wise buffers for a row array (and a parameter array) of kArraySize rows.
struct ColumnBuffers {
    const Table& table;
    std::vector<std::vector<unsigned char>> values;
    std::vector<std::vector<SQLLEN>> lengths;
    explicit ColumnBuffers(const Table& t) : table(t)
    {
        for (Kind kind : table.kinds) {
            values.emplace_back(static_cast<size_t>(ElementSize(kind)) * kArraySize);
            lengths.emplace_back(kArraySize);
        }
    }
    const void* Cell(int column, SQLULEN row) const { return values[column].data() + row * ElementSize(table.kinds[column]); }
};

class Connection {
public:
    Connection(SQLHENV env, const std::string& connectionString)
    {
        CheckOdbc(SQLAllocHandle(SQL_HANDLE_DBC, env, &m_dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle(DBC)");
        CheckOdbc(SQLDriverConnect(m_dbc, nullptr, (SQLCHAR*)connectionString.c_str(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, m_dbc, connectionString.c_str());
    }
    ~Connection()
    {
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    SQLHDBC Handle() const { return m_dbc; }

private:
    SQLHDBC m_dbc = SQL_NULL_HDBC;
};

class Statement {
public:
    explicit Statement(const Connection& connection)
    {
        CheckOdbc(SQLAllocHandle(SQL_HANDLE_STMT, connection.Handle(), &m_stmt), SQL_HANDLE_DBC, connection.Handle(),
              "SQLAllocHandle(STMT)");
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT Handle() const { return m_stmt; }
    void Check(SQLRETURN rc, const char* what) const { CheckOdbc(rc, SQL_HANDLE_STMT, m_stmt, what); }
    void Exec(const std::string& sql) const { Check(SQLExecDirect(m_stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), sql.c_str()); }

    /// Binds the buffers as a column-wise row array; the rows fetched are counted in `fetched`.
    void BindRowArray(ColumnBuffers& buffers, SQLULEN* fetched) const
    {
        const std::vector<Kind>& kinds = buffers.table.kinds;
        Check(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0), "ROW_BIND_TYPE");
        Check(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kArraySize, 0), "ROW_ARRAY_SIZE");
        Check(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, fetched, 0), "ROWS_FETCHED_PTR");
        for (size_t c = 0; c < kinds.size(); ++c)
            Check(SQLBindCol(m_stmt, static_cast<SQLUSMALLINT>(c + 1), CTypeOf(kinds[c]), buffers.values[c].data(),
                             ElementSize(kinds[c]), buffers.lengths[c].data()),
                  "SQLBindCol");
    }

private:
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
};

using Clock = std::chrono::steady_clock;

/// What one read took: the execute and the fetch of every row, timed apart.
struct Measured {
    uint64_t rows = 0;
    double executeSeconds = 0;
    double fetchSeconds = 0;
    double fetchCpuSeconds = 0;   // of the whole process: the download threads' share included
    uint64_t checksum = 0;
    double RowsPerSecond() const { return fetchSeconds > 0 ? static_cast<double>(rows) / fetchSeconds : 0; }
};

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// User and system CPU time of this process so far.
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Row by row, every cell with SQLGetData.
Measured FetchWithGetData(const Connection& connection, const Table& table, const std::string& query)
{
    Measured m;
    Checksum sum;
    Statement stmt(connection);
    const auto start = Clock::now();
    stmt.Exec(query);
    m.executeSeconds = SecondsSince(start);
    const auto fetchStart = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    unsigned char cell[64];
    for (SQLRETURN rc; (rc = SQLFetch(stmt.Handle())) != SQL_NO_DATA; ++m.rows) {
        stmt.Check(rc, "SQLFetch");
        for (int c = 0; c < table.Columns(); ++c) {
            const Kind kind = table.kinds[c];
            SQLLEN length = 0;
            stmt.Check(SQLGetData(stmt.Handle(), static_cast<SQLUSMALLINT>(c + 1), CTypeOf(kind), cell,
                                  kind == Kind::Text ? kTextCapacity : sizeof(cell), &length),
                       "SQLGetData");
            sum.AddCell(kind, cell, length);
        }
    }
    m.fetchSeconds = SecondsSince(fetchStart);
    m.fetchCpuSeconds = ProcessCpuSeconds() - cpuStart;
    m.checksum = sum.value;
    return m;
}

/// Bound columns, 1,000 rows a fetch.
Measured FetchWithRowArrays(const Connection& connection, const Table& table, const std::string& query)
{
    Measured m;
    Checksum sum;
    Statement stmt(connection);
    ColumnBuffers buffers(table);
    SQLULEN fetched = 0;
    stmt.BindRowArray(buffers, &fetched);
    const auto start = Clock::now();
    stmt.Exec(query);
    m.executeSeconds = SecondsSince(start);
    const auto fetchStart = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    for (SQLRETURN rc; (rc = SQLFetch(stmt.Handle())) != SQL_NO_DATA;) {
        stmt.Check(rc, "SQLFetch");
        for (SQLULEN r = 0; r < fetched; ++r)
            for (int c = 0; c < table.Columns(); ++c)
                sum.AddCell(table.kinds[c], buffers.Cell(c, r), buffers.lengths[c][r]);
        m.rows += fetched;
    }
    m.fetchSeconds = SecondsSince(fetchStart);
    m.fetchCpuSeconds = ProcessCpuSeconds() - cpuStart;
    m.checksum = sum.value;
    return m;
}

/// Copies the source's rows into the SQLite table with parameter arrays.
void FillSqlite(const Connection& source, const Table& table, const std::string& sourceQuery, const Connection& sqlite)
{
    Statement create(sqlite);
    create.Exec("DROP TABLE IF EXISTS million");
    create.Exec(table.sqliteCreate);
    CheckOdbc(SQLSetConnectAttr(sqlite.Handle(), SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_HANDLE_DBC,
          sqlite.Handle(), "AUTOCOMMIT off");

    Statement read(source);
    ColumnBuffers buffers(table);
    SQLULEN fetched = 0;
    read.BindRowArray(buffers, &fetched);
    read.Exec(sourceQuery);

    Statement insert(sqlite);
    SQLULEN processed = 0;
    insert.Check(SQLPrepare(insert.Handle(), (SQLCHAR*)"INSERT INTO million VALUES (?,?,?,?,?,?,?,?,?,?)", SQL_NTS),
                 "SQLPrepare(INSERT)");
    insert.Check(SQLSetStmtAttr(insert.Handle(), SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)SQL_PARAM_BIND_BY_COLUMN, 0),
                 "PARAM_BIND_TYPE");
    insert.Check(SQLSetStmtAttr(insert.Handle(), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), "PARAMS_PROCESSED_PTR");
    for (int c = 0; c < table.Columns(); ++c) {
        const Kind kind = table.kinds[c];
        const SQLULEN size = kind == Kind::Text ? 16 : kind == Kind::Timestamp ? 23 : kind == Kind::Decimal ? 12 : 0;
        const SQLSMALLINT digits = kind == Kind::Timestamp ? 3 : kind == Kind::Decimal ? 2 : 0;
        insert.Check(SQLBindParameter(insert.Handle(), static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, CTypeOf(kind),
                                      SqlTypeOf(kind), size, digits, buffers.values[c].data(), ElementSize(kind),
                                      buffers.lengths[c].data()),
                     "SQLBindParameter");
    }
    for (SQLRETURN rc; (rc = SQLFetch(read.Handle())) != SQL_NO_DATA;) {
        read.Check(rc, "SQLFetch(source)");
        insert.Check(SQLSetStmtAttr(insert.Handle(), SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)fetched, 0), "PARAMSET_SIZE");
        insert.Check(SQLExecute(insert.Handle()), "SQLExecute(INSERT)");
    }
    CheckOdbc(SQLEndTran(SQL_HANDLE_DBC, sqlite.Handle(), SQL_COMMIT), SQL_HANDLE_DBC, sqlite.Handle(), "SQLEndTran");
}

/// A private driver-manager configuration naming the drivers.
std::string WriteConfiguration(const std::string& driverSections)
{
    char folder[] = "/tmp/cx-bench-fetch-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    std::ofstream(std::string(folder) + "/odbcinst.ini") << driverSections;
    std::ofstream(std::string(folder) + "/odbc.ini");
    setenv("ODBCSYSINI", folder, 1);
    setenv("ODBCINI", (std::string(folder) + "/odbc.ini").c_str(), 1);
    return folder;
}

void RemoveConfiguration(const std::string& folder)
{
    std::remove((folder + "/odbcinst.ini").c_str());
    std::remove((folder + "/odbc.ini").c_str());
    rmdir(folder.c_str());
}

/// Peak resident set of this process so far.
long PeakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void Print(const char* driver, const char* mode, const Measured& m)
{
    std::printf("%-10s %-22s %9llu rows  execute %7.3f s  fetch %7.3f s (CPU %7.3f s) %11.0f rows/s  checksum %016llx\n",
                driver, mode, static_cast<unsigned long long>(m.rows), m.executeSeconds, m.fetchSeconds,
                m.fetchCpuSeconds, m.RowsPerSecond(), static_cast<unsigned long long>(m.checksum));
}

/// The two sources read side by side: the driver under test and the SQLite ODBC driver.
struct Sources {
    const char* name;
    const Table& table;
    const Connection& driver;
    std::string driverQuery;
    const Connection& sqlite;
};

/// Reads every row four ways (row arrays first, so the peak resident set after it is that read's)
/// and prints the figures; false when the drivers read different values.
bool Compare(const Sources& s)
{
    const std::string sqliteQuery = "SELECT * FROM million";
    const Measured driverArrays = FetchWithRowArrays(s.driver, s.table, s.driverQuery);
    const long peakMegabytes = PeakResidentMegabytes();
    const Measured sqliteArrays = FetchWithRowArrays(s.sqlite, s.table, sqliteQuery);
    const Measured driverGetData = FetchWithGetData(s.driver, s.table, s.driverQuery);
    const Measured sqliteGetData = FetchWithGetData(s.sqlite, s.table, sqliteQuery);
    Print(s.name, "row arrays of 1000", driverArrays);
    Print("SQLite", "row arrays of 1000", sqliteArrays);
    Print(s.name, "SQLGetData row by row", driverGetData);
    Print("SQLite", "SQLGetData row by row", sqliteGetData);
    std::printf("fetch ratio %s/SQLite: row arrays %.2fx (target 2x), SQLGetData %.2fx (target 1.5x)\n", s.name,
                driverArrays.RowsPerSecond() / sqliteArrays.RowsPerSecond(),
                driverGetData.RowsPerSecond() / sqliteGetData.RowsPerSecond());
    std::printf("peak resident set after the %s row-array read: %ld MB\n", s.name, peakMegabytes);
    const bool same = driverGetData.checksum == sqliteGetData.checksum && driverArrays.checksum == sqliteArrays.checksum &&
                      driverGetData.checksum == driverArrays.checksum;
    std::printf("checksums %s\n", same ? "agree: both drivers read the same values" : "DIFFER");
    return same;
}

struct Options {
    std::string target = "testdriver";
    uint64_t rows = 1000000;
    std::string testDriver = CX_TEST_DRIVER_LIBRARY;
    std::string sqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
    std::string driver;        // emulator target: the driver library
    std::string connect;       // emulator target: connection attributes after DRIVER=
    std::string sqliteFile;    // emulator target: the SQLite copy of the emulator's table
    bool fillOnly = false;     // emulator target: only copy the rows into sqliteFile
};

const char kUsage[] =
    "usage: %s [--rows N] [--test-driver PATH] [--sqlite-driver PATH]\n"
    "       %s --target emulator --driver PATH --connect ATTRIBUTES --sqlite-file PATH [--fill] [--sqlite-driver PATH]\n";

bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--fill") {
            o.fillOnly = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (option == "--rows")
            o.rows = std::strtoull(value.c_str(), nullptr, 10);
        else if (option == "--target")
            o.target = value;
        else if (option == "--test-driver")
            o.testDriver = value;
        else if (option == "--sqlite-driver")
            o.sqliteDriver = value;
        else if (option == "--driver")
            o.driver = value;
        else if (option == "--connect")
            o.connect = value;
        else if (option == "--sqlite-file")
            o.sqliteFile = value;
        else
            return false;
    }
    if (o.target == "emulator")
        return !o.driver.empty() && !o.connect.empty() && !o.sqliteFile.empty();
    return o.target == "testdriver";
}

/// The test driver's generated rows, copied into an in-memory SQLite database.
bool RunTestDriver(SQLHENV env, const Options& o)
{
    const Connection kit(env, "DRIVER={CxTestDriver}");
    const Connection sqlite(env, "DRIVER={SQLiteBench};Database=:memory:;StepAPI=1");
    const std::string kitQuery = "SELECT * FROM million " + std::to_string(o.rows);
    const auto fillStart = Clock::now();
    FillSqlite(kit, kTestDriverTable, kitQuery, sqlite);
    std::printf("%llu rows x %d columns (integers, doubles, short texts, timestamps); SQLite filled in %.1f s\n",
                static_cast<unsigned long long>(o.rows), kTestDriverTable.Columns(), SecondsSince(fillStart));
    return Compare({"kit", kTestDriverTable, kit, kitQuery, sqlite});
}

/// The emulator's table through the driver, against its copy in a SQLite file (made by --fill).
bool RunEmulator(SQLHENV env, const Options& o)
{
    const Connection driver(env, "DRIVER={CxDriver};" + o.connect);
    const Connection sqlite(env, "DRIVER={SQLiteBench};StepAPI=1;Database=" + o.sqliteFile);
    const std::string query = "SELECT * FROM million";
    if (o.fillOnly) {
        const auto fillStart = Clock::now();
        FillSqlite(driver, kEmulatorTable, query, sqlite);
        std::printf("SQLite file %s filled from the emulator in %.1f s\n", o.sqliteFile.c_str(), SecondsSince(fillStart));
        return true;
    }
    std::printf("emulator table x %d columns (integers, decimals, doubles, short texts, timestamps)\n",
                kEmulatorTable.Columns());
    return Compare({"driver", kEmulatorTable, driver, query, sqlite});
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr, kUsage, argv[0], argv[0]);
        return 2;
    }
    if (access(o.sqliteDriver.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "the SQLite ODBC driver is missing (%s): install libsqliteodbc\n", o.sqliteDriver.c_str());
        return 2;
    }
    try {
        const std::string folder = WriteConfiguration("[CxTestDriver]\nDriver=" + o.testDriver + "\n[CxDriver]\nDriver=" +
                                                      o.driver + "\n[SQLiteBench]\nDriver=" + o.sqliteDriver + "\n");
        SQLHENV env = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        const bool same = o.target == "emulator" ? RunEmulator(env, o) : RunTestDriver(env, o);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        RemoveConfiguration(folder);
        return same ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
