#pragma once
// The worker threads a storage client moves the parts of one large object on: as many as the
// transfer asks for, at most one a processor and at least one, started at the first use.

#include "caldrix/client/util/ThreadPool.h"

#include <memory>

namespace Caldrix {
namespace Client {
namespace Storage {

class PartPool {
public:
    explicit PartPool(unsigned parallel);

    Util::ThreadPool& get();

private:
    unsigned m_threadCount;
    std::unique_ptr<Util::ThreadPool> m_pool;
};

} // namespace Storage
} // namespace Client
} // namespace Caldrix
