/*
 * Turns the service's JSON reply to a query into a row cursor. The constructor reads the reply's
 * final context, its session parameters and its column types. It keeps the inline "rowset" as the
 * first chunk and, when the reply lists further "chunks", starts a downloader for them. next()
 * walks the inline rows first and then each downloaded chunk in turn. Cell readers take values
 * from the JSON row while m_currentRow is set, and from the chunk's cell buffers otherwise. Bulk
 * readers hand out column segments that cover the rows from the current one to the end of the
 * chunk.
 */
#include "Platform/ResultSet.h"

#include "Platform/CXIncident.h"
#include "Platform/Logger.h"

#include "KitCodes.h"

#include <algorithm>
#include <stdexcept>

namespace cx {

namespace {

/// The reply's "parameters" list ({"name", "value"} objects) by name; null when absent.
const picojson::value& parameter(const picojson::value& parameters, const std::string& name)
{
    // A shared null value, so that a missing name can be returned by reference just like a found
    // one.
    static const picojson::value absent;
    if (parameters.is<picojson::null>())
        return absent;
    // The search is linear, and the first entry with the name wins.
    for (const picojson::value& entry : json::get<picojson::array>(parameters)) {
        if (json::get<std::string>(json::get(entry, "name")) == name)
            return json::get(entry, "value");
    }
    return absent;
}

void takeText(const picojson::value& parameters, const std::string& name, std::string& field)
{
    const picojson::value& value = parameter(parameters, name);
    // An absent parameter leaves the field at its earlier value.
    if (!value.is<picojson::null>())
        field = json::get<std::string>(value);
}

void takeFlag(const picojson::value& parameters, const std::string& name, bool& field)
{
    // The field's current value serves as the default, so an absent flag keeps it.
    field = json::getd<bool>(parameter(parameters, name), field);
}

uint32_t prefetchThreadsFor(unsigned hardwareThreads, const picojson::value& parameters)
{
    // An unknown hardware count gives one thread, and fewer than four hardware threads give two.
    // Otherwise the parameter, default 4, is capped at half the hardware threads and raised to at
    // least 1. For 16 threads and no parameter that is min(8, 4) = 4; a parameter of 0 gives 1.
    if (hardwareThreads == 0)
        return 1;
    if (hardwareThreads < 4)
        return 2;
    const int64_t asked = json::getd<int64_t>(parameter(parameters, "CLIENT_PREFETCH_THREADS"), 4);
    return static_cast<uint32_t>(std::max<int64_t>(1, std::min<int64_t>(hardwareThreads / 2, asked)));
}

} // namespace

ResultSet::ResultSet(SharedJsonValue data, const ResultSessionSettings& session, int64_t initialResultSize,
                     bool describeOnly)
    : m_data(std::move(data)), m_totalResultSize(initialResultSize)
{
    CX_LOG_TRACE("cx", "ResultSet", "ResultSet", "Constructing ResultSet%s", "");
    // The reply lives in m_data, which this object holds, and the row pointers taken below point
    // into it.
    const picojson::value& reply = *m_data;
    m_rowCount = static_cast<uint32_t>(json::getd<int64_t>(json::get(reply, "returned"), 0));
    const std::string qrmk = json::getd<std::string>(json::get(reply, "qrmk"), "");

    m_finalDatabase = json::getd<std::string>(json::get(reply, "finalDatabaseName"), "");
    m_finalSchema = json::getd<std::string>(json::get(reply, "finalSchemaName"), "");
    m_finalWarehouse = json::getd<std::string>(json::get(reply, "finalWarehouseName"), "");
    m_finalRole = json::getd<std::string>(json::get(reply, "finalRoleName"), "");

    const picojson::value& parameters = json::get(reply, "parameters");
    // This call must come before the chunk set-up below, because it sets m_useParser2, which
    // decides the prefetch thread count.
    applyParameters(parameters);
    TypeMappingFlags flags;
    takeFlag(parameters, "ODBC_USE_CUSTOM_SQL_DATA_TYPES", flags.customTypes);
    takeFlag(parameters, "ODBC_TREAT_DECIMAL_AS_INT", flags.decimalAsInt);
    takeFlag(parameters, "ODBC_TREAT_BIG_NUMBER_AS_STRING", flags.bigNumberAsText);
    // These three flags are read separately and steer only how column types are mapped.
    m_columns = ColumnMetadata::listFromRowtype(json::get(reply, "rowtype"), flags);

    m_statementTypeId = json::getd<int64_t>(json::get(reply, "statementTypeId"), 0);
    m_queryId = json::getd<std::string>(json::get(reply, "queryId"), "");
    m_numberOfBinds = json::getd<int>(json::get(reply, "numberOfBinds"), 0);

    const picojson::value& rowset = json::get(reply, "rowset");
    if (!rowset.is<picojson::null>()) {
        // The inline rows become the first chunk, and m_rowsInChunk counts them for
        // prepareNextRow.
        m_chunkRows = &json::get<picojson::array>(rowset);
        m_rowsInChunk = m_chunkRows->size();
    }

    const picojson::value& chunks = json::get(reply, "chunks");
    size_t chunkCount = 0;
    if (!chunks.is<picojson::null>()) {
        chunkCount = json::get<picojson::array>(chunks).size();
        m_resultVersion = json::getd<int64_t>(json::get(reply, "version"), 0);
        // A describe-only reply still logs its chunk count but starts no downloader, so next()
        // ends after the inline rows.
        if (!describeOnly) {
            m_chunkHeaders = ResultChunkDownloader::headerLinesOf(json::get(reply, "chunkHeaders"));
            // Without the second parser the chunks arrive through a single thread.
            m_prefetchThreads = m_useParser2 ? prefetchThreadsFor(session.hardwareThreads, parameters) : 1;
            ResultChunkDownloader::Config config;
            config.prefetchThreads = static_cast<int32_t>(m_prefetchThreads);
            // There are two slots per thread, so with 4 threads up to 8 chunks can be in flight or
            // waiting.
            config.prefetchSlots = static_cast<int32_t>(2 * m_prefetchThreads);
            config.columnCount = static_cast<int32_t>(m_columns->size());
            config.memoryLimit = m_memoryLimit;
            config.qrmk = qrmk;
            config.chunkHeaders = m_chunkHeaders;
            config.caBundlePath = session.caBundlePath;
            config.ocspMode = session.ocspMode;
            config.requestTimeout = session.httpTimeout;
            config.retryTimeout = session.networkTimeout;
            config.chunkWaitTimeout = session.chunkWaitTimeout;
            m_downloader = std::make_unique<ResultChunkDownloader>(std::move(config));
            m_downloader->startThreads(chunks);
        }
    }
    CX_LOG_TRACE("cx", "ResultSet", "ResultSet",
                 "number of bind parameters: %d, number of offline chunks: %zu, first chunk row count: %llu, "
                 "result version=%lld",
                 m_numberOfBinds, chunkCount, static_cast<unsigned long long>(m_rowsInChunk),
                 static_cast<long long>(m_resultVersion));
}

ResultSet::~ResultSet()
{
    // Results without a "chunks" list, and describe-only ones, have no downloader to end.
    if (m_downloader) {
        m_downloader->end();
        CX_LOG_INFO("cx", "ResultSet", "~ResultSet", "Ended the downloader, total_wait_time_on_chunks=%llu",
                    static_cast<unsigned long long>(m_totalWaitTime));
    }
}

void ResultSet::applyParameters(const picojson::value& parameters)
{
    takeText(parameters, "TIMESTAMP_OUTPUT_FORMAT", m_timestampOutputFormat);
    takeText(parameters, "TIMESTAMP_LTZ_OUTPUT_FORMAT", m_timestampLtzOutputFormat);
    takeText(parameters, "TIMESTAMP_NTZ_OUTPUT_FORMAT", m_timestampNtzOutputFormat);
    takeText(parameters, "TIMESTAMP_TZ_OUTPUT_FORMAT", m_timestampTzOutputFormat);
    takeText(parameters, "DATE_OUTPUT_FORMAT", m_dateOutputFormat);
    takeText(parameters, "TIME_OUTPUT_FORMAT", m_timeOutputFormat);
    takeText(parameters, "BINARY_OUTPUT_FORMAT", m_binaryOutputFormat);
    takeFlag(parameters, "CLIENT_HONOR_CLIENT_TZ_FOR_TIMESTAMP_NTZ", m_honorClientTzForNtz);
    takeFlag(parameters, "ODBC_USE_BULK_FETCHING", m_useBulkFetching);
    takeFlag(parameters, "ODBC_USE_NEW_JSON_PARSER2", m_useParser2);
    // Held in 64 bits, so that limits of 4096 MB and more are kept as given.
    const picojson::value& limit = parameter(parameters, "CLIENT_MEMORY_LIMIT");
    if (!limit.is<picojson::null>()) {
        const int64_t megabytes = json::get<int64_t>(limit);
        // The bound of 2^40 megabytes keeps the shift below within 64 bits.
        CX_ASSERT(megabytes >= 0 && megabytes < (int64_t(1) << 40), "client_memory_limit_out_of_range");
        // Megabytes are shifted to bytes: 8192 MB becomes 8192 << 20 = 8589934592 bytes.
        m_memoryLimit = static_cast<uint64_t>(megabytes) << 20;
    }
}

bool ResultSet::prepareNextRow()
{
    // Advances within the current chunk only. At its end this returns false and leaves fetching
    // the next chunk to next().
    if (m_nextRowIndex >= m_rowsInChunk)
        return false;
    if (m_chunkRows) {
        // m_currentRowIndex is the row now being read, and m_nextRowIndex is the one after it.
        m_currentRowIndex = m_nextRowIndex++;
        const picojson::value& row = m_chunkRows->at(m_currentRowIndex);
        if (!row.is<picojson::array>()) {
            CX_LOG_ERROR("cx", "ResultSet", "prepareNextRow", "Invalid result chunk data, row not an array: %s",
                         row.serialize().c_str());
            // The error log line above carries the row's JSON text.
            CX_THROW_INCIDENT("CXInvalidResultChunkData", "row not an array");
        }
        m_currentRow = &row.get<picojson::array>();
        return true;
    }
    // Rows of downloaded chunks are read through bufferCell, so only the index moves here.
    if (!m_currentChunk)
        return false;
    m_currentRowIndex = m_nextRowIndex++;
    return true;
}

bool ResultSet::next()
{
    if (prepareNextRow())
        return true;
    // The inline rows are done. Clearing these pointers switches the cell readers over to the
    // chunk buffers.
    m_chunkRows = nullptr;
    m_currentRow = nullptr;
    if (!m_downloader) {
        CX_LOG_INFO("cx", "ResultSet", "next", "No offline chunks %s", "");
        return false;
    }
    // A chunk of zero rows is skipped: only the end of the chunk list ends the result.
    for (;;) {
        m_currentChunk = m_downloader->getNextChunkToConsume(&m_totalWaitTime);
        if (!m_currentChunk) {
            CX_LOG_INFO("cx", "ResultSet", "next", "End of consuming all chunks, total_result_size=%lld, "
                        "total_wait_time=%llu", static_cast<long long>(m_totalResultSize),
                        static_cast<unsigned long long>(m_totalWaitTime));
            // The downloader is ended once its list runs out. Setting m_rowsInChunk to 0 makes
            // later prepareNextRow calls return false.
            m_downloader->end();
            m_rowsInChunk = 0;
            m_nextRowIndex = 0;
            return false;
        }
        m_nextRowIndex = 0;
        m_currentRowIndex = 0;
        // The running total starts from initialResultSize and grows by each chunk's uncompressed
        // size.
        m_totalResultSize += m_currentChunk->uncompressedSize();
        m_rowsInChunk = static_cast<uint64_t>(m_currentChunk->rowCount());
        CX_LOG_TRACE("cx", "ResultSet", "next", "chunk URL: %s, row count: %llu", m_currentChunk->url().c_str(),
                     static_cast<unsigned long long>(m_rowsInChunk));
        if (m_rowsInChunk == 0)
            continue;
        // Each chunk must have as many columns as the result metadata, because bufferCell looks
        // cells up by metadata column.
        if (m_currentChunk->columns().size() != m_columns->size())
            CX_THROW_INCIDENT("CXInvalidResultChunkData", "result not an array");
        return prepareNextRow();
    }
}

const picojson::value& ResultSet::cell(uint32_t column) const
{
    // Only valid while the current row is an inline JSON row; at() raises for a column past the
    // row's end.
    return m_currentRow->at(column);
}

const CellRef& ResultSet::bufferCell(uint32_t column) const
{
    CX_ASSERT(m_currentChunk != nullptr, "no_current_row");
    // Chunk cells are held per column first, then per row.
    return m_currentChunk->columns().at(column).at(m_currentRowIndex);
}

bool ResultSet::isNull(uint32_t column)
{
    if (m_currentRow)
        return cell(column).is<picojson::null>();
    // A negative length marks a null cell in the chunk buffers.
    return bufferCell(column).length < 0;
}

StringView ResultSet::getStringView(uint32_t column)
{
    // The view points into either the JSON string or the chunk's column data, and stays valid only
    // while that row's chunk is current.
    if (m_currentRow) {
        const std::string& text = json::get<std::string>(cell(column));
        return StringView(text.data(), static_cast<uint32_t>(text.size()));
    }
    const CellRef& ref = bufferCell(column);
    CX_ASSERT(ref.length >= 0, "null_cell_read_as_text");
    return StringView(m_currentChunk->columnData() + ref.offset, static_cast<uint32_t>(ref.length));
}

std::string ResultSet::getString(uint32_t column)
{
    const StringView view = getStringView(column);
    return std::string(view.data(), view.size());
}

uint32_t ResultSet::getBulkRowCount(uint32_t wanted)
{
    // Counts rows from the current one to the chunk's end. With 100 rows, current row 95 and 10
    // wanted, the result is 5.
    const uint64_t left = m_rowsInChunk > m_currentRowIndex ? m_rowsInChunk - m_currentRowIndex : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(wanted, left));
}

void ColumnSegmentDeleter::operator()(Simba::Support::SegmentHeader* header) const
{
    // The header is each record's first member, so the record starts at the header.
    if (header->layout == Simba::Support::SEGMENT_LAYOUT_CUSTOM_FIRST)
        delete reinterpret_cast<OffsetColumnSegment*>(header);
    else
        delete reinterpret_cast<Simba::Support::PointerLengthSegment*>(header);
}

ColumnSegmentPtr ResultSet::getColumnSegmentForBulk(uint32_t column, int32_t rows)
{
    // A zero or negative request gives an empty segment.
    const uint32_t count = rows > 0 ? std::min(static_cast<uint32_t>(rows), getBulkRowCount(rows)) : 0;
    // Downloaded chunks already hold cells as offsets into one text buffer, so the segment simply
    // points at them from the current row onward.
    if (!m_chunkRows) {
        CX_ASSERT(m_currentChunk != nullptr, "no_current_row");
        const ColumnCells& cells = m_currentChunk->columns().at(column);
        auto segment = std::make_unique<OffsetColumnSegment>();
        segment->header = {Simba::Support::SEGMENT_LAYOUT_CUSTOM_FIRST, count};
        segment->text = m_currentChunk->columnData();
        segment->cells = cells.data() + m_currentRowIndex;
        // Ownership passes to the ColumnSegmentPtr, whose deleter reads the layout from the header
        // to free the right record type.
        return ColumnSegmentPtr(&segment.release()->header);
    }
    // The segment's values point into this column's reused list. A segment therefore stays valid
    // only until the next call for the same column, or until skipRows.
    if (m_cellLists.size() <= column)
        m_cellLists.resize(column + 1);
    std::vector<Simba::Support::PointerLength>& list = m_cellLists[column];
    list.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const picojson::value& value = m_chunkRows->at(m_currentRowIndex + i);
        CX_ASSERT(value.is<picojson::array>(), "row_not_an_array");
        const picojson::value& cellValue = value.get<picojson::array>().at(column);
        // Null cells get the CELL_NULL length and booleans become "1" or "0". Every other cell
        // must be a JSON string, and its bytes are pointed at in place.
        if (cellValue.is<picojson::null>())
            list.push_back({nullptr, static_cast<int32_t>(Simba::Support::CELL_NULL)});
        else if (cellValue.is<bool>())
            list.push_back({cellValue.get<bool>() ? "1" : "0", 1});
        else {
            const std::string& text = json::get<std::string>(cellValue);
            list.push_back({text.data(), static_cast<int32_t>(text.size())});
        }
    }
    auto segment = std::make_unique<Simba::Support::PointerLengthSegment>();
    segment->header = {Simba::Support::SEGMENT_LAYOUT_POINTER_LENGTH, count};
    segment->values = list.data();
    return ColumnSegmentPtr(&segment.release()->header);
}

void ResultSet::skipRows(uint32_t rows)
{
    // Swapping with an empty vector frees the lists' memory, not only their entries.
    std::vector<std::vector<Simba::Support::PointerLength>>().swap(m_cellLists);
    m_currentRowIndex += rows;
    m_nextRowIndex += rows;
    // Only inline rows need m_currentRow moved; the chunk buffers work from the index alone. The
    // check skips the move past the chunk's end or onto a row that is not an array.
    if (m_chunkRows && m_currentRowIndex < m_chunkRows->size() && (*m_chunkRows)[m_currentRowIndex].is<picojson::array>())
        m_currentRow = &(*m_chunkRows)[m_currentRowIndex].get<picojson::array>();
}

} // namespace cx
