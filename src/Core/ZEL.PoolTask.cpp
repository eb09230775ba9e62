#include "ZEL.PoolTask.h"

#include <QThreadPool>

#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* AAddress);
extern "C" void __tsan_release(void* AAddress);
#endif

namespace ZEL::PoolTask {

namespace {

// The pool hands a task to its thread under its own lock, which ThreadSanitizer cannot see
// (Qt is not instrumented): without a release here and an acquire there it would take a
// task's captures, written here and read there, for a race. The token is the task itself,
// so that a task is ordered after its own start only, not after every start before it.
struct TTask {
  std::function<void()> Work;

  void operator()() {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(this);
#endif
    Work();
  }
};

}  // namespace

void Start(std::function<void()> AWork) {
  // TTask is too large for std::function's own buffer, so it lives on the heap, and the moves
  // on the way into the pool move the pointer, not the task: the address stays its own.
  std::function<void()> LTask = TTask{std::move(AWork)};
#if defined(__SANITIZE_THREAD__)
  __tsan_release(LTask.target<TTask>());
#endif
  QThreadPool::globalInstance()->start(std::move(LTask));
}

}  // namespace ZEL::PoolTask
