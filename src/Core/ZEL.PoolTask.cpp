#include "ZEL.PoolTask.h"

#include <QThreadPool>

#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* AAddress);
extern "C" void __tsan_release(void* AAddress);
#endif

namespace ZEL::PoolTask {

namespace {

// The pool hands a task to its thread under its one lock, which ThreadSanitizer cannot see
// (Qt is not instrumented): without these it would take a task's captures, written here and
// read there, for a race. One token for the whole pool, as the pool has one lock.
[[maybe_unused]] char HandOver;

void Released() {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(&HandOver);
#endif
}

void Acquired() {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(&HandOver);
#endif
}

}  // namespace

void Start(std::function<void()> AWork) {
  // Made before the release: the task reads nothing of ours before its acquire.
  std::function<void()> LTask = [LWork = std::move(AWork)] {
    Acquired();
    LWork();
  };
  Released();
  QThreadPool::globalInstance()->start(std::move(LTask));
}

}  // namespace ZEL::PoolTask
