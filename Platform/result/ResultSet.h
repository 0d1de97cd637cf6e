#pragma once
// The rows of one statement: the inline "rowset" of the query reply, then the chunks the
// downloader fetches, read row by row as text cells or in column segments for bulk fetches.

#include "Platform/values/Json.h"
#include "Platform/result/ResultChunkDownloader.h"
#include "Platform/result/ResultSetMetadata.h"
#include "Platform/session/ResultSetSession.h"
#include "Platform/session/SessionParameters.h"
#include "Platform/values/StringView.h"

#include "Conversion/SqlToCBulkConverter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cx {

/// The driver's own segment layout: cells as offsets into a downloaded chunk's text buffer.
struct OffsetColumnSegment {
    Simba::Support::SegmentHeader header; ///< layout SEGMENT_LAYOUT_CUSTOM_FIRST
    const char* text;
    const CellRef* cells;                 ///< length -1 marks NULL
};

/// Deletes a segment record by its layout.
struct ColumnSegmentDeleter {
    void operator()(Simba::Support::SegmentHeader* header) const;
};
using ColumnSegmentPtr = std::unique_ptr<Simba::Support::SegmentHeader, ColumnSegmentDeleter>;

class IResultSet {
public:
    /// The session is not owned and may be null.
    explicit IResultSet(IResultSetSession* session = nullptr) : m_session(session) {}
    virtual ~IResultSet() = default;
    IResultSet(const IResultSet&) = delete;
    IResultSet& operator=(const IResultSet&) = delete;

    /// True when a row is current.
    virtual bool next() = 0;
    virtual std::string getString(uint32_t column) = 0;
    /// The cell's characters, valid until the current chunk changes.
    virtual StringView getStringView(uint32_t column) = 0;
    /// How many rows from the current one a bulk fetch may cover (never across a chunk).
    virtual uint32_t getBulkRowCount(uint32_t) { return 0; }
    /// A segment (layout first) of rows current .. current + rows - 1 of one column.
    virtual ColumnSegmentPtr getColumnSegmentForBulk(uint32_t, int32_t) { return nullptr; }
    virtual void skipRows(uint32_t) {}
    virtual bool isNull(uint32_t column) = 0;
    virtual uint32_t getRowCount() = 0;
    virtual int32_t getNumberOfBinds() = 0;
    /// Takes the output formats, the honour-client-time-zone flag for TIMESTAMP_NTZ and the
    /// bulk-fetch flag that the parameters carry; absent ones leave their field as it is.
    virtual void applySessionParameters(const CommonSessionParameters& parameters);

    const std::string& getTimestampOutputFormat() const { return m_timestampOutputFormat; }
    const std::string& getTimestampLtzOutputFormat() const { return m_timestampLtzOutputFormat; }
    const std::string& getTimestampNtzOutputFormat() const { return m_timestampNtzOutputFormat; }
    const std::string& getTimestampTzOutputFormat() const { return m_timestampTzOutputFormat; }
    const std::string& getDateOutputFormat() const { return m_dateOutputFormat; }
    const std::string& getTimeOutputFormat() const { return m_timeOutputFormat; }
    const std::string& getBinaryOutputFormat() const { return m_binaryOutputFormat; }
    const std::string& getQueryId() const { return m_queryId; }
    bool honorClientTimeZoneForNtz() const { return m_honorClientTzForNtz; }
    bool useBulkFetching() const { return m_useBulkFetching; }
    int64_t statementTypeId() const { return m_statementTypeId; }
    const ColumnMetadataList& columns() const { return *m_columns; }
    IResultSetSession* session() const { return m_session; }

protected:
    IResultSetSession* m_session;
    std::string m_timestampOutputFormat = "DY, DD MON YYYY HH24:MI:SS TZHTZM";
    std::string m_timestampLtzOutputFormat;
    std::string m_timestampNtzOutputFormat;
    std::string m_timestampTzOutputFormat;
    std::string m_dateOutputFormat = "YYYY-MM-DD";
    std::string m_timeOutputFormat = "HH24:MI:SS";
    bool m_honorClientTzForNtz = true;
    std::string m_binaryOutputFormat = "HEX";
    bool m_useBulkFetching = false;
    std::string m_queryId;
    int64_t m_statementTypeId = 0;
    std::unique_ptr<ColumnMetadataList> m_columns = std::make_unique<ColumnMetadataList>();
};

class ResultSet : public IResultSet {
public:
    /// Over a query reply's "data"; starts the chunk downloads unless describeOnly. The reply's
    /// current objects and session parameters go to the session, and every incident raised
    /// while the result is made or read is reported with it before it is thrown on.
    ResultSet(SharedJsonValue data, IResultSetSession* session, int64_t initialResultSize, bool describeOnly);
    ~ResultSet() override;

    bool next() override;
    std::string getString(uint32_t column) override;
    StringView getStringView(uint32_t column) override;
    uint32_t getBulkRowCount(uint32_t wanted) override;
    ColumnSegmentPtr getColumnSegmentForBulk(uint32_t column, int32_t rows) override;
    void skipRows(uint32_t rows) override;
    bool isNull(uint32_t column) override;
    uint32_t getRowCount() override { return m_rowCount; }
    int32_t getNumberOfBinds() override { return m_numberOfBinds; }
    /// The base's parameters, then the parser choice and the memory limit.
    void applySessionParameters(const CommonSessionParameters& parameters) override;

    uint64_t memoryLimit() const { return m_memoryLimit; }
    bool usesParser2() const { return m_useParser2; }
    uint32_t prefetchThreads() const { return m_prefetchThreads; }
    bool hasDownloader() const { return m_downloader != nullptr; }
    const HeaderLines& chunkHeaderLines() const { return m_chunkHeaders; }
    int64_t resultVersion() const { return m_resultVersion; }
    int64_t totalResultSize() const { return m_totalResultSize; }

protected:
    ResultSet() = default;
    /// Makes the next row of the current chunk current.
    bool prepareNextRow();

private:
    void init(const ResultSessionSettings& settings, bool describeOnly);
    bool nextRow();
    /// Makes the chunk the downloader hands over current; false for a chunk of no rows.
    bool enterChunk(ResultChunk& chunk);
    const picojson::value& cell(uint32_t column) const;
    const CellRef& bufferCell(uint32_t column) const;

    SharedJsonValue m_data;
    uint32_t m_rowCount = 0;
    uint32_t m_currentRowIndex = 0;
    uint32_t m_nextRowIndex = 0;
    uint64_t m_rowsInChunk = 0;
    const picojson::array* m_chunkRows = nullptr;
    const picojson::array* m_currentRow = nullptr;
    int32_t m_numberOfBinds = 0;
    std::unique_ptr<ResultChunkDownloader> m_downloader;
    ResultChunk* m_currentChunk = nullptr;
    bool m_useParser2 = false;
    uint64_t m_memoryLimit = 0x60000000;
    uint64_t m_totalWaitTime = 0;
    int64_t m_totalResultSize = 0;
    int64_t m_resultVersion = 0;
    uint32_t m_prefetchThreads = 1;
    HeaderLines m_chunkHeaders;
    std::vector<std::vector<Simba::Support::PointerLength>> m_cellLists;
};

/// A result with no rows.
class EmptyResultSet : public ResultSet {
public:
    EmptyResultSet() = default;
    bool next() override { return false; }
};

} // namespace cx
