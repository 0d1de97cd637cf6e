/*
 * Walks a query result row by row. The first reply's JSON supplies the column metadata, the
 * session parameters and possibly an inline first rowset, and a background downloader supplies any
 * further chunks. Rows are read in one of two modes: through picojson row arrays (m_chunkRows and
 * m_currentRow), or through per-column CellRef references into a chunk's text buffer
 * (m_currentChunk). next moves the cursor and crosses into the next downloaded chunk when the
 * current one is used up; the cell readers and bulk segment builders then read the row at
 * m_currentRowIndex. Session parameters must be applied before the downloader is configured,
 * because its configuration reads the parser choice and the memory limit.
 */
#include "Platform/result/ResultSet.h"

#include "Platform/support/CXIncident.h"
#include "Platform/http/IncidentReport.h"
#include "Platform/support/Logger.h"
#include "Platform/values/ReportableUrl.h"

#include "KitCodes.h"

#include <algorithm>
#include <stdexcept>

namespace cx {

namespace {

// Leaves the field at its current value when the name is absent, so a field keeps its default or
// earlier setting unless the parameters name it.
template <typename Value>
void take(const std::unordered_map<std::string, Value>& values, const char* name, Value& field)
{
    const auto it = values.find(name);
    if (it != values.end())
        field = it->second;
}

// Picks the chunk download thread count. No reported hardware threads gives 1, and fewer than 4
// gives 2. Otherwise CLIENT_PREFETCH_THREADS (4 by default) is capped at half the hardware threads
// and raised to at least 1. Example: 16 hardware threads and a setting of 12 give min(8, 12) = 8;
// a setting of 0 gives 1.
uint32_t prefetchThreadsFor(unsigned hardwareThreads, const CommonSessionParameters& parameters)
{
    if (hardwareThreads == 0)
        return 1;
    if (hardwareThreads < 4)
        return 2;
    int32_t asked = 4;
    take(parameters.integers, "CLIENT_PREFETCH_THREADS", asked);
    return std::max<uint32_t>(1, std::min<uint32_t>(hardwareThreads / 2, static_cast<uint32_t>(asked)));
}

/// Runs one step of the result set; an incident it raises is reported with the session and
/// thrown on unchanged.
template <typename Step>
auto reportingIncidents(IResultSetSession* session, Step step) -> decltype(step())
{
    try {
        return step();
    } catch (const CXIncident& incident) {
        if (session)
            session->reportIncident(incident);
        // A bare throw rethrows the very object caught, so the caller sees the original incident
        // and not a sliced copy.
        throw;
    }
}

} // namespace

void IResultSet::applySessionParameters(const CommonSessionParameters& parameters)
{
    take(parameters.texts, "TIMESTAMP_OUTPUT_FORMAT", m_timestampOutputFormat);
    take(parameters.texts, "TIMESTAMP_LTZ_OUTPUT_FORMAT", m_timestampLtzOutputFormat);
    take(parameters.texts, "TIMESTAMP_NTZ_OUTPUT_FORMAT", m_timestampNtzOutputFormat);
    take(parameters.texts, "TIMESTAMP_TZ_OUTPUT_FORMAT", m_timestampTzOutputFormat);
    take(parameters.texts, "DATE_OUTPUT_FORMAT", m_dateOutputFormat);
    take(parameters.texts, "TIME_OUTPUT_FORMAT", m_timeOutputFormat);
    take(parameters.texts, "BINARY_OUTPUT_FORMAT", m_binaryOutputFormat);
    take(parameters.booleans, "CLIENT_HONOR_CLIENT_TZ_FOR_TIMESTAMP_NTZ", m_honorClientTzForNtz);
    take(parameters.booleans, "ODBC_USE_BULK_FETCHING", m_useBulkFetching);
}

void ResultSet::applySessionParameters(const CommonSessionParameters& parameters)
{
    // Base fields are taken first, then this class's own parameters.
    IResultSet::applySessionParameters(parameters);
    take(parameters.booleans, "ODBC_USE_NEW_JSON_PARSER2", m_useParser2);
    // Megabytes, held in 64 bits so that limits of 4096 MB and more are kept as given.
    const auto limit = parameters.integers.find("CLIENT_MEMORY_LIMIT");
    if (limit != parameters.integers.end())
        m_memoryLimit = static_cast<uint64_t>(static_cast<uint32_t>(limit->second)) << 20;
}

ResultSet::ResultSet(SharedJsonValue data, IResultSetSession* session, int64_t initialResultSize, bool describeOnly)
    : IResultSet(session), m_data(std::move(data)), m_totalResultSize(initialResultSize)
{
    CX_LOG_TRACE("cx", "ResultSet", "ResultSet", "Constructing ResultSet%s", "");
    // Without a session the default settings are used, and incidents are still thrown but not
    // reported.
    const ResultSessionSettings settings = session ? session->getResultSessionSettings() : ResultSessionSettings();
    // init runs inside the wrapper, so a failure while reading the reply is reported with the
    // session before the constructor throws.
    reportingIncidents(session, [&] { init(settings, describeOnly); });
}

void ResultSet::init(const ResultSessionSettings& settings, bool describeOnly)
{
    const picojson::value& reply = *m_data;
    // A reply without "returned" gives a row count of 0.
    m_rowCount = static_cast<uint32_t>(json::getd<int64_t>(json::get(reply, "returned"), 0));
    const std::string qrmk = json::getd<std::string>(json::get(reply, "qrmk"), "");

    const std::string database = json::getd<std::string>(json::get(reply, "finalDatabaseName"), "");
    const std::string schema = json::getd<std::string>(json::get(reply, "finalSchemaName"), "");
    const std::string warehouse = json::getd<std::string>(json::get(reply, "finalWarehouseName"), "");
    const std::string role = json::getd<std::string>(json::get(reply, "finalRoleName"), "");
    if (m_session)
        m_session->updateCurrentObjects(database, schema, warehouse, role);

    const CommonSessionParameters parameters(json::get(reply, "parameters"));
    // The session applies the parameters first and this result set second. Both must happen before
    // the downloader configuration below reads m_useParser2 and m_memoryLimit.
    if (m_session)
        m_session->applySessionParameters(parameters);
    applySessionParameters(parameters);
    const auto incidents = parameters.booleans.find("CLIENT_DISABLE_INCIDENTS");
    // The incident throttle is changed only when the reply names this parameter; otherwise its
    // current setting stays.
    if (incidents != parameters.booleans.end())
        IncidentThrottle::getInstance().setDisabled(incidents->second);
    TypeMappingFlags flags;
    flags.load(parameters);
    m_columns = ColumnMetadata::listFromRowtype(json::get(reply, "rowtype"), flags);

    m_statementTypeId = json::getd<int64_t>(json::get(reply, "statementTypeId"), 0);
    m_queryId = json::getd<std::string>(json::get(reply, "queryId"), "");
    m_numberOfBinds = json::getd<int>(json::get(reply, "numberOfBinds"), 0);

    const picojson::value& rowset = json::get(reply, "rowset");
    // With an inline rowset, the first rows are served from the reply itself: m_chunkRows points
    // into the JSON held by m_data.
    if (!rowset.is<picojson::null>()) {
        m_chunkRows = &json::get<picojson::array>(rowset);
        m_rowsInChunk = m_chunkRows->size();
    }

    const picojson::value& chunks = json::get(reply, "chunks");
    size_t chunkCount = 0;
    if (!chunks.is<picojson::null>()) {
        chunkCount = json::get<picojson::array>(chunks).size();
        m_resultVersion = json::getd<int64_t>(json::get(reply, "version"), 0);
        // A describe-only result reads the chunk count and version but starts no downloader, so
        // next ends after any inline rows.
        if (!describeOnly) {
            m_chunkHeaders = ResultChunkDownloader::headerLinesOf(json::get(reply, "chunkHeaders"));
            // More than one download thread is used only with the new parser. There are twice as
            // many prefetch slots as threads, e.g. 8 threads give 16 slots.
            m_prefetchThreads = m_useParser2 ? prefetchThreadsFor(settings.hardwareThreads, parameters) : 1;
            ResultChunkDownloader::Config config;
            config.prefetchThreads = static_cast<int32_t>(m_prefetchThreads);
            config.prefetchSlots = static_cast<int32_t>(2 * m_prefetchThreads);
            config.columnCount = static_cast<int32_t>(m_columns->size());
            config.memoryLimit = m_memoryLimit;
            config.useNewJsonParser = m_useParser2;
            config.qrmk = qrmk;
            config.chunkHeaders = m_chunkHeaders;
            config.caBundlePath = settings.caBundlePath;
            config.ocspMode = settings.ocspMode;
            config.requestTimeout = settings.httpTimeout;
            config.retryTimeout = settings.networkTimeout;
            config.proxy = settings.proxy;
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
    // The downloader is ended here as well, for the case where next never reached the end of the
    // chunk list.
    if (m_downloader) {
        m_downloader->end();
        CX_LOG_INFO("cx", "ResultSet", "~ResultSet", "Ended the downloader, total_wait_time_on_chunks=%llu",
                    static_cast<unsigned long long>(m_totalWaitTime));
    }
}

bool ResultSet::prepareNextRow()
{
    // m_nextRowIndex is the row the next call will return. Reaching m_rowsInChunk means the
    // current source is exhausted.
    if (m_nextRowIndex >= m_rowsInChunk)
        return false;
    // In JSON mode, each row must be an array; anything else raises an incident naming the bad
    // row.
    if (m_chunkRows) {
        m_currentRowIndex = m_nextRowIndex++;
        const picojson::value& row = m_chunkRows->at(m_currentRowIndex);
        if (!row.is<picojson::array>()) {
            CX_LOG_ERROR("cx", "ResultSet", "prepareNextRow", "Invalid result chunk data, row not an array: %s",
                         row.serialize().c_str());
            CX_THROW_INCIDENT("CXInvalidResultChunkData", "row not an array");
        }
        m_currentRow = &row.get<picojson::array>();
        return true;
    }
    // In buffer mode only the index advances; the cell readers look up m_currentRowIndex in the
    // chunk's column references.
    if (!m_currentChunk)
        return false;
    m_currentRowIndex = m_nextRowIndex++;
    return true;
}

bool ResultSet::next()
{
    return reportingIncidents(m_session, [this] { return nextRow(); });
}

bool ResultSet::nextRow()
{
    if (prepareNextRow())
        return true;
    // Clearing both JSON pointers switches the readers to buffer mode, unless the next chunk again
    // carries JSON rows.
    m_chunkRows = nullptr;
    m_currentRow = nullptr;
    if (!m_downloader) {
        CX_LOG_INFO("cx", "ResultSet", "next", "No offline chunks %s", "");
        return false;
    }
    // A chunk of zero rows is skipped: only the end of the chunk list ends the result.
    for (;;) {
        ResultChunk* chunk = m_downloader->getNextChunkToConsume(&m_totalWaitTime);
        // A null chunk means no chunk remains, so the counters are reset and the downloader is
        // ended.
        if (!chunk) {
            CX_LOG_INFO("cx", "ResultSet", "next", "End of consuming all chunks, total_result_size=%lld, "
                        "total_wait_time=%llu", static_cast<long long>(m_totalResultSize),
                        static_cast<unsigned long long>(m_totalWaitTime));
            m_currentChunk = nullptr;
            m_downloader->end();
            m_rowsInChunk = 0;
            m_nextRowIndex = 0;
            return false;
        }
        if (enterChunk(*chunk))
            return prepareNextRow();
    }
}

// Resets both indices so that the following prepareNextRow returns row 0. An empty chunk still
// adds its size to the total but returns false, so the caller fetches another.
bool ResultSet::enterChunk(ResultChunk& chunk)
{
    m_currentChunk = &chunk;
    m_chunkRows = chunk.rows();
    m_nextRowIndex = 0;
    m_currentRowIndex = 0;
    m_totalResultSize += chunk.uncompressedSize();
    m_rowsInChunk = static_cast<uint64_t>(chunk.rowCount());
    CX_LOG_TRACE("cx", "ResultSet", "next", "chunk URL: %s, row count: %llu", reportableUrl(chunk.url()).c_str(),
                 static_cast<unsigned long long>(m_rowsInChunk));
    if (m_rowsInChunk == 0)
        return false;
    // Rows parsed whole are checked row by row; column buffers must match the columns.
    if (!m_chunkRows && chunk.columns().size() != m_columns->size())
        CX_THROW_INCIDENT("CXInvalidResultChunkData", "result not an array");
    return true;
}

const picojson::value& ResultSet::cell(uint32_t column) const
{
    // at throws std::out_of_range for a column beyond the row's length.
    return m_currentRow->at(column);
}

const CellRef& ResultSet::bufferCell(uint32_t column) const
{
    CX_ASSERT(m_currentChunk != nullptr, "no_current_row");
    // Both lookups are bounds-checked: the column, then the current row within that column.
    return m_currentChunk->columns().at(column).at(m_currentRowIndex);
}

bool ResultSet::isNull(uint32_t column)
{
    if (m_currentRow)
        return cell(column).is<picojson::null>();
    // The chunk parser stores length -1 for a NULL cell.
    return bufferCell(column).length < 0;
}

StringView ResultSet::getStringView(uint32_t column)
{
    // Either view points into storage owned elsewhere, the row's JSON string or the chunk's text,
    // and is valid only while that storage lives.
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
    // Counts from the current row inclusive: 100 rows with the current row at 95 and 10 wanted
    // give 5.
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
    // Buffer mode makes no copy. The segment refers to the chunk's text and to the cell references
    // starting at the current row, so it is usable only while that chunk stays current.
    if (!m_chunkRows) {
        CX_ASSERT(m_currentChunk != nullptr, "no_current_row");
        const ColumnCells& cells = m_currentChunk->columns().at(column);
        auto segment = std::make_unique<OffsetColumnSegment>();
        segment->header = {Simba::Support::SEGMENT_LAYOUT_CUSTOM_FIRST, count};
        segment->text = m_currentChunk->columnData();
        segment->cells = cells.data() + m_currentRowIndex;
        // The caller gets the header's address; ColumnSegmentDeleter uses its layout tag to delete
        // the whole record.
        return ColumnSegmentPtr(&segment.release()->header);
    }
    // JSON mode keeps one reusable list per column. A later call for the same column clears and
    // refills it, which changes what an earlier segment for that column points at.
    if (m_cellLists.size() <= column)
        m_cellLists.resize(column + 1);
    std::vector<Simba::Support::PointerLength>& list = m_cellLists[column];
    list.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const picojson::value& value = m_chunkRows->at(m_currentRowIndex + i);
        CX_ASSERT(value.is<picojson::array>(), "row_not_an_array");
        const picojson::value& cellValue = value.get<picojson::array>().at(column);
        // Nulls get a null pointer with CELL_NULL, booleans become the literals "1" or "0", and
        // every other value is read as a string.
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
    // Swapping with an empty vector releases the lists' memory, not just their contents.
    std::vector<std::vector<Simba::Support::PointerLength>>().swap(m_cellLists);
    m_currentRowIndex += rows;
    m_nextRowIndex += rows;
    // Only JSON mode needs m_currentRow moved; the buffer-mode readers use m_currentRowIndex
    // directly.
    if (m_chunkRows && m_currentRowIndex < m_chunkRows->size() && (*m_chunkRows)[m_currentRowIndex].is<picojson::array>())
        m_currentRow = &(*m_chunkRows)[m_currentRowIndex].get<picojson::array>();
}

} // namespace cx
