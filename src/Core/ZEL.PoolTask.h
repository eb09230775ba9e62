#pragma once
// Work for Qt's global thread pool. Every pool task of ours starts here.

#include <functional>

namespace ZEL::PoolTask {

// Queues AWork on QThreadPool::globalInstance(), as its start() does. What the caller wrote
// before the call is seen by AWork. AWork must not let an exception out.
void Start(std::function<void()> AWork);

}  // namespace ZEL::PoolTask
