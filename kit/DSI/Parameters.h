#pragma once
// Parameters as an executor sees them: their descriptions (what SQLDescribeParam answers),
// the values of one parameter set already converted from the application's C type into the
// representation of the bound SQL type, and the status of each set.
#include "Support/simba_wstring.h"
#include "TypeSystem/SqlData.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Simba {
namespace DSI {

/// What the executor says about one parameter.
struct ParameterDescription {
    int16_t sqlType = 0;            // SQL_UNKNOWN_TYPE until described
    int16_t parameterType = 1;      // SQL_PARAM_INPUT
    uint64_t length = 0;
    int16_t decimalDigits = 0;
    bool nullable = true;
};

/// The descriptions of a query's parameters, numbered from 1.
class ParameterManager {
public:
    explicit ParameterManager(uint16_t count) : m_descriptions(count) {}
    uint16_t Count() const { return static_cast<uint16_t>(m_descriptions.size()); }
    /// Throws DSIException "InvalidParamNumber" outside 1 .. Count().
    ParameterDescription& Get(uint16_t number);

private:
    std::vector<ParameterDescription> m_descriptions;
};

/// One input value of one parameter set.
class ParameterSource {
public:
    ParameterSource(uint16_t number, std::unique_ptr<Support::SqlData> value);
    uint16_t GetNumber() const { return m_number; }
    /// The ODBC SQL type the application bound.
    int16_t GetSQLType() const { return m_value->GetMetadata().GetSqlType(); }
    bool IsNull() const { return m_value->IsNull(); }
    /// The converted value: character data in the type's encoding, integers of the type's width,
    /// TDWExactNumericType, double or float, bytes, the date/time/timestamp records.
    const Support::SqlData& GetInputData() const { return *m_value; }

    /// Parameters are unnamed unless the application named them (SQL_DESC_NAME of the IPD).
    bool IsUnnamed() const { return m_name.IsNull() || m_name.Str().empty(); }
    const simba_wstring& GetName() const { return m_name; }
    void SetName(const simba_wstring& name) { m_name = name; }
    /// The application sent the value at execution time (SQLPutData); the pieces are joined.
    bool IsPushedValue() const { return m_pushed; }
    void SetPushedValue(bool pushed) { m_pushed = pushed; }
    /// The application asked for the parameter's default (SQL_DEFAULT_PARAM); no value then.
    bool IsInputDefaultValue() const { return m_default; }
    void SetInputDefaultValue(bool isDefault) { m_default = isDefault; }
    bool IsUnsigned() const { return m_value->GetMetadata().IsUnsigned(); }
    /// The encoding of character data (EncodingType): UTF-16LE for the wide types, else UTF-8.
    int32_t GetEncoding() const { return m_value->GetMetadata().GetEncoding(); }

private:
    uint16_t m_number;
    std::unique_ptr<Support::SqlData> m_value;
    simba_wstring m_name;
    bool m_pushed = false;
    bool m_default = false;
};

using ParameterSet = std::vector<ParameterSource>;

/// Walks the parameter sets of one execution.
class ParameterSetIterator {
public:
    explicit ParameterSetIterator(std::vector<ParameterSet> sets) : m_sets(std::move(sets)) {}
    size_t GetNumberOfSets() const { return m_sets.size(); }
    /// The next set, or null after the last.
    const ParameterSet* Next() { return m_next < m_sets.size() ? &m_sets[m_next++] : nullptr; }
    void Reset() { m_next = 0; }

private:
    std::vector<ParameterSet> m_sets;
    size_t m_next = 0;
};

enum ParameterSetStatus : uint16_t {
    PARAM_SET_SUCCESS = 0,
    PARAM_SET_DIAG_UNAVAILABLE = 1, // SQL_PARAM_DIAG_UNAVAILABLE
    PARAM_SET_ERROR = 5,          // SQL_PARAM_ERROR
    PARAM_SET_SUCCESS_WITH_INFO = 6, // SQL_PARAM_SUCCESS_WITH_INFO
    PARAM_SET_UNUSED = 7,         // SQL_PARAM_UNUSED
};

/// One status a set, unused until the executor sets it.
class ParameterSetStatusSet {
public:
    explicit ParameterSetStatusSet(size_t sets) : m_statuses(sets, PARAM_SET_UNUSED) {}
    void Set(size_t set, ParameterSetStatus status) { m_statuses.at(set) = status; }
    ParameterSetStatus Get(size_t set) const { return m_statuses.at(set); }
    size_t Size() const { return m_statuses.size(); }

private:
    std::vector<ParameterSetStatus> m_statuses;
};

} // namespace DSI
} // namespace Simba
