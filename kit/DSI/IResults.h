#pragma once
// The results of one execution: row counts and result sets, read in order (SQLMoreResults
// moves to the next).
#include <cstdint>
#include <memory>
#include <vector>

namespace Simba {
namespace DSI {

enum ResultType { RESULT_ROW_COUNT, RESULT_SET };

class IResult {
public:
    virtual ~IResult() = default;
    virtual ResultType GetResultType() const = 0;
    virtual bool HasRowCount() const = 0;
    /// The number of rows affected or in the set; ROW_COUNT_UNKNOWN when not known.
    virtual uint64_t GetRowCount() const = 0;
    static constexpr uint64_t ROW_COUNT_UNKNOWN = UINT64_MAX;
};

/// The rows an INSERT, UPDATE or DELETE touched; may be set after construction.
class DSIRowCountResult : public IResult {
public:
    explicit DSIRowCountResult(uint64_t rowCount = ROW_COUNT_UNKNOWN) : m_rowCount(rowCount) {}
    ResultType GetResultType() const override { return RESULT_ROW_COUNT; }
    bool HasRowCount() const override { return m_rowCount != ROW_COUNT_UNKNOWN; }
    uint64_t GetRowCount() const override { return m_rowCount; }
    void SetRowCount(uint64_t rowCount) { m_rowCount = rowCount; }

private:
    uint64_t m_rowCount;
};

/// An owning, ordered list of results with a current position.
class IResults {
public:
    void Add(std::unique_ptr<IResult> result) { m_results.push_back(std::move(result)); }
    void Clear();
    /// Back to the first result.
    void Rewind() { m_current = 0; }
    /// The current result, null after the last.
    IResult* GetCurrentResult() const;
    /// Moves on; false when no result follows.
    bool MoveToNextResult();
    size_t Count() const { return m_results.size(); }

private:
    std::vector<std::unique_ptr<IResult>> m_results;
    size_t m_current = 0;
};

} // namespace DSI
} // namespace Simba
