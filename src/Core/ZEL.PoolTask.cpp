#include "ZEL.PoolTask.h"

#include <QThreadPool>

#include <memory>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* AAddress);
extern "C" void __tsan_release(void* AAddress);
#endif

namespace ZEL::PoolTask {

namespace {

// The pool hands a task to its thread under Qt's own lock, which ThreadSanitizer cannot see
// (Qt is not instrumented): without these it would take the task's captures, written here and
// read there, for a race. They order exactly what the lock orders.
void Released([[maybe_unused]] void* AAddress) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(AAddress);
#endif
}

void Acquired([[maybe_unused]] void* AAddress) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(AAddress);
#endif
}

}  // namespace

void Start(std::function<void()> AWork) {
  auto LWork = std::make_shared<std::function<void()>>(std::move(AWork));
  Released(LWork.get());
  QThreadPool::globalInstance()->start([LWork] {
    Acquired(LWork.get());
    (*LWork)();
  });
}

}  // namespace ZEL::PoolTask
