// Fetch throughput through the unixODBC driver manager: the kit (behind the test driver) against
// the SQLite ODBC driver reading the same rows from an in-memory database. The SQLite table is
// filled through its own ODBC connection from the test driver's generated table, so both sides
// read identical values; a checksum of every value read shows that they did.
//
//   bench_fetch [--rows N] [--test-driver PATH] [--sqlite-driver PATH]
//
// This is an ODBC application: it links the driver manager only, never the kit.
#include <sql.h>
#include <sqlext.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kColumns = 10;
constexpr SQLULEN kArraySize = 1000;
constexpr SQLLEN kTextCapacity = 32;

/// Column types of the generated table: 3 integers, 2 doubles, 3 short texts, 2 timestamps.
enum class Kind { BigInt, Int, Double, Text, Timestamp };
const Kind kKinds[kColumns] = {Kind::BigInt, Kind::Int,  Kind::Int,  Kind::Double,    Kind::Double,
                               Kind::Text,   Kind::Text, Kind::Text, Kind::Timestamp, Kind::Timestamp};

SQLSMALLINT CTypeOf(Kind kind)
{
    switch (kind) {
    case Kind::BigInt: return SQL_C_SBIGINT;
    case Kind::Int: return SQL_C_SLONG;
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
    std::vector<std::vector<unsigned char>> values;
    std::vector<std::vector<SQLLEN>> lengths;
    ColumnBuffers()
    {
        for (Kind kind : kKinds) {
            values.emplace_back(static_cast<size_t>(ElementSize(kind)) * kArraySize);
            lengths.emplace_back(kArraySize);
        }
    }
    const void* Cell(int column, SQLULEN row) const { return values[column].data() + row * ElementSize(kKinds[column]); }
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
        Check(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0), "ROW_BIND_TYPE");
        Check(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kArraySize, 0), "ROW_ARRAY_SIZE");
        Check(SQLSetStmtAttr(m_stmt, SQL_ATTR_ROWS_FETCHED_PTR, fetched, 0), "ROWS_FETCHED_PTR");
        for (int c = 0; c < kColumns; ++c)
            Check(SQLBindCol(m_stmt, static_cast<SQLUSMALLINT>(c + 1), CTypeOf(kKinds[c]), buffers.values[c].data(),
                             ElementSize(kKinds[c]), buffers.lengths[c].data()),
                  "SQLBindCol");
    }

private:
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
};

/// Row by row, every cell with SQLGetData.
uint64_t FetchWithGetData(const Connection& connection, const std::string& query, Checksum& sum)
{
    Statement stmt(connection);
    stmt.Exec(query);
    unsigned char cell[64];
    uint64_t rows = 0;
    for (SQLRETURN rc; (rc = SQLFetch(stmt.Handle())) != SQL_NO_DATA; ++rows) {
        stmt.Check(rc, "SQLFetch");
        for (int c = 0; c < kColumns; ++c) {
            SQLLEN length = 0;
            stmt.Check(SQLGetData(stmt.Handle(), static_cast<SQLUSMALLINT>(c + 1), CTypeOf(kKinds[c]), cell,
                                  kKinds[c] == Kind::Text ? kTextCapacity : sizeof(cell), &length),
                       "SQLGetData");
            sum.AddCell(kKinds[c], cell, length);
        }
    }
    return rows;
}

/// Bound columns, 1,000 rows a fetch.
uint64_t FetchWithRowArrays(const Connection& connection, const std::string& query, Checksum& sum)
{
    Statement stmt(connection);
    ColumnBuffers buffers;
    SQLULEN fetched = 0;
    stmt.BindRowArray(buffers, &fetched);
    stmt.Exec(query);
    uint64_t rows = 0;
    for (SQLRETURN rc; (rc = SQLFetch(stmt.Handle())) != SQL_NO_DATA;) {
        stmt.Check(rc, "SQLFetch");
        for (SQLULEN r = 0; r < fetched; ++r)
            for (int c = 0; c < kColumns; ++c)
                sum.AddCell(kKinds[c], buffers.Cell(c, r), buffers.lengths[c][r]);
        rows += fetched;
    }
    return rows;
}

/// Copies the test driver's generated rows into the SQLite table with parameter arrays.
void FillSqlite(const Connection& source, const std::string& sourceQuery, const Connection& sqlite)
{
    Statement create(sqlite);
    create.Exec("CREATE TABLE million (id BIGINT, i1 INTEGER, i2 INTEGER, d1 DOUBLE, d2 DOUBLE, s1 VARCHAR(16), "
                "s2 VARCHAR(16), s3 VARCHAR(16), ts1 TIMESTAMP, ts2 TIMESTAMP)");
    CheckOdbc(SQLSetConnectAttr(sqlite.Handle(), SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_HANDLE_DBC,
          sqlite.Handle(), "AUTOCOMMIT off");

    Statement read(source);
    ColumnBuffers buffers;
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
    for (int c = 0; c < kColumns; ++c) {
        const Kind kind = kKinds[c];
        insert.Check(SQLBindParameter(insert.Handle(), static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, CTypeOf(kind),
                                      SqlTypeOf(kind), kind == Kind::Text ? 16 : (kind == Kind::Timestamp ? 23 : 0),
                                      kind == Kind::Timestamp ? 3 : 0, buffers.values[c].data(), ElementSize(kind),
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

struct Measured {
    uint64_t rows;
    double seconds;
    uint64_t checksum;
    double RowsPerSecond() const { return seconds > 0 ? static_cast<double>(rows) / seconds : 0; }
};

Measured Measure(const std::function<uint64_t(Checksum&)>& run)
{
    Checksum sum;
    const auto start = std::chrono::steady_clock::now();
    const uint64_t rows = run(sum);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {rows, elapsed.count(), sum.value};
}

/// A private driver-manager configuration naming both drivers.
std::string WriteConfiguration(const std::string& testDriver, const std::string& sqliteDriver)
{
    char folder[] = "/tmp/cx-bench-fetch-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    std::ofstream(std::string(folder) + "/odbcinst.ini")
        << "[CxTestDriver]\nDriver=" << testDriver << "\n[SQLiteBench]\nDriver=" << sqliteDriver << "\n";
    std::ofstream(std::string(folder) + "/odbc.ini");
    setenv("ODBCSYSINI", folder, 1);
    setenv("ODBCINI", (std::string(folder) + "/odbc.ini").c_str(), 1);
    return folder;
}

void Print(const char* driver, const char* mode, const Measured& m)
{
    std::printf("%-14s %-22s %10llu rows %8.3f s %12.0f rows/s  checksum %016llx\n", driver, mode,
                static_cast<unsigned long long>(m.rows), m.seconds, m.RowsPerSecond(),
                static_cast<unsigned long long>(m.checksum));
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t rows = 1000000;
    std::string testDriver = CX_TEST_DRIVER_LIBRARY;
    std::string sqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rows")
            rows = std::strtoull(argv[i + 1], nullptr, 10);
        else if (option == "--test-driver")
            testDriver = argv[i + 1];
        else if (option == "--sqlite-driver")
            sqliteDriver = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: %s [--rows N] [--test-driver PATH] [--sqlite-driver PATH]\n", argv[0]);
            return 2;
        }
    }
    if (access(sqliteDriver.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "the SQLite ODBC driver is missing (%s): install libsqliteodbc\n", sqliteDriver.c_str());
        return 2;
    }
    try {
        const std::string folder = WriteConfiguration(testDriver, sqliteDriver);
        SQLHENV env = SQL_NULL_HENV;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        {
            const Connection kit(env, "DRIVER={CxTestDriver}");
            const Connection sqlite(env, "DRIVER={SQLiteBench};Database=:memory:");
            const std::string kitQuery = "SELECT * FROM million " + std::to_string(rows);
            const std::string sqliteQuery = "SELECT * FROM million";
            const auto fillStart = std::chrono::steady_clock::now();
            FillSqlite(kit, kitQuery, sqlite);
            const std::chrono::duration<double> fill = std::chrono::steady_clock::now() - fillStart;
            std::printf("%llu rows x %d columns (integers, doubles, short texts, timestamps); SQLite filled in %.1f s\n",
                        static_cast<unsigned long long>(rows), kColumns, fill.count());

            const Measured kitGetData = Measure([&](Checksum& s) { return FetchWithGetData(kit, kitQuery, s); });
            const Measured sqliteGetData = Measure([&](Checksum& s) { return FetchWithGetData(sqlite, sqliteQuery, s); });
            const Measured kitArrays = Measure([&](Checksum& s) { return FetchWithRowArrays(kit, kitQuery, s); });
            const Measured sqliteArrays = Measure([&](Checksum& s) { return FetchWithRowArrays(sqlite, sqliteQuery, s); });
            Print("kit", "SQLGetData row by row", kitGetData);
            Print("SQLite", "SQLGetData row by row", sqliteGetData);
            Print("kit", "row arrays of 1000", kitArrays);
            Print("SQLite", "row arrays of 1000", sqliteArrays);
            std::printf("ratio kit/SQLite: SQLGetData %.2fx, row arrays %.2fx (target: at least 2x with row arrays)\n",
                        kitGetData.RowsPerSecond() / sqliteGetData.RowsPerSecond(),
                        kitArrays.RowsPerSecond() / sqliteArrays.RowsPerSecond());
            const bool same = kitGetData.checksum == sqliteGetData.checksum && kitArrays.checksum == sqliteArrays.checksum &&
                              kitGetData.checksum == kitArrays.checksum;
            std::printf("checksums %s\n", same ? "agree: both drivers read the same values" : "DIFFER");
            if (!same) {
                SQLFreeHandle(SQL_HANDLE_ENV, env);
                return 1;
            }
        }
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        std::remove((folder + "/odbcinst.ini").c_str());
        std::remove((folder + "/odbc.ini").c_str());
        rmdir(folder.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
