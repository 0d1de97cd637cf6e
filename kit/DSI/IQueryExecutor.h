#pragma once
// The protocol one prepared query follows: its parameters are described, their data is
// finalized, it is executed with every parameter set, and its results are read. Calls come
// from the ODBC layer in that order; CancelExecute may come from another thread while Execute
// runs.
#include "DSI/IResults.h"
#include "DSI/Parameters.h"

#include <cstdint>

namespace Simba {
namespace DSI {

class IWarningListener;

class IQueryExecutor {
public:
    virtual ~IQueryExecutor() = default;

    /// Asks a running Execute to end; it then throws OperationCanceledException (HY008).
    virtual void CancelExecute() = 0;
    /// Forgets an earlier cancel before the next execution.
    virtual void ClearCancel() = 0;

    virtual uint16_t GetNumParams() = 0;
    /// Describes the parameters (SQLDescribeParam). The default leaves the manager as it is.
    virtual void PopulateParameters(ParameterManager& /*manager*/) {}
    /// Every parameter's data is present from here on.
    virtual void FinalizePushedParamData() = 0;

    /// Runs the query once per input set; sets each set's status entry.
    virtual void Execute(IWarningListener* warnings, ParameterSetIterator& inputs,
                         ParameterSetStatusSet& statuses) = 0;
    /// The results of the last Execute, owned by the executor.
    virtual IResults& GetResults() = 0;
};

} // namespace DSI
} // namespace Simba
