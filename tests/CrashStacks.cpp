#include "CrashStacks.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace ZEL::Test {

namespace {

// Only signals the program raises or meets itself: a kill from outside (CTest's time-out
// sends SIGKILL) leaves no stack. ThreadSanitizer reports a fault itself, with the stack,
// and its report does not survive a handler of ours before it: there only what it leaves
// to the program (an abort, an illegal instruction) is ours.
#if defined(__SANITIZE_THREAD__)
constexpr int cSignals[] = {SIGABRT, SIGILL};
#else
constexpr int cSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
#endif
// gdb loads the symbols of every library first (Qt WebEngine's are large); a gdb that hangs
// must not hold the program until the test's time-out.
constexpr int cGdbMilliseconds = 90'000;

// Everything the handler needs is made here at installation: in the handler the heap may be
// the damaged part, and its lock held by the very thread that crashed.
struct sigaction GPrevious[std::size(cSignals)];
pid_t GOwner = 0;  // a forked child that crashes is not ours to report
char GProgram[256];
char GGdb[4096];  // empty: no gdb on the PATH
char GPid[24];
char GArgNx[] = "-nx", GArgBatch[] = "-batch", GArgPid[] = "-p", GArgIex[] = "-iex", GArgEx[] = "-ex";
char GNoDebuginfod[] = "set debuginfod enabled off";
char GAllStacks[] = "thread apply all bt";
char* GGdbArgv[] = {GGdb, GArgNx, GArgBatch, GArgIex, GNoDebuginfod, GArgPid, GPid, GArgEx, GAllStacks, nullptr};
// Not the test's environment: a preloaded checking allocator or sanitizer options are not for gdb.
char GLang[] = "LC_ALL=C", GHome[] = "HOME=/tmp";
char* GGdbEnv[] = {GLang, GHome, nullptr};
// The thread printing the stacks (0: none yet).
std::atomic<long> GCrashing{0};
// The main thread's stack may be what overflowed: the handler runs beside it.
alignas(16) char GAltStack[64 * 1024];

void Say(const char* AText) {
  const std::size_t n = std::strlen(AText);
  if (::write(STDERR_FILENO, AText, n) < 0) {
  }
}

void SayNumber(long AValue) {
  char buf[24];
  char* p = buf + sizeof buf;
  *--p = '\0';
  const bool negative = AValue < 0;
  unsigned long v = negative ? 0UL - static_cast<unsigned long>(AValue) : static_cast<unsigned long>(AValue);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) *--p = '-';
  Say(p);
}

const char* SignalName(int ASignal) {
  switch (ASignal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

void Nap(long AMilliseconds) {
  timespec t{AMilliseconds / 1000, (AMilliseconds % 1000) * 1'000'000};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// gdb, attached to this process, prints every thread's stack. The child is made and started
// by system calls alone: glibc's fork takes the heap's locks first, which a crash inside the
// allocator may hold, and a sanitizer's fork does more still. True when gdb printed them.
bool PrintEveryStack() {
  if (GGdb[0] == '\0') {
    Say("(no gdb on the PATH)\n");
    return false;
  }
  // Where Yama restricts ptrace to ancestors, the child may still attach to us.
  ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const long child = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  if (child < 0) return false;
  if (child == 0) {
    const long null = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
    if (null >= 0) ::syscall(SYS_dup3, null, STDIN_FILENO, 0);
    ::syscall(SYS_dup3, STDERR_FILENO, STDOUT_FILENO, 0);  // in order with the lines around it
    ::syscall(SYS_execve, GGdb, GGdbArgv, GGdbEnv);
    ::syscall(SYS_exit_group, 127);
  }
  int status = 0;
  for (long waited = 0;; waited += 50) {
    const long done = ::syscall(SYS_wait4, child, &status, WNOHANG, nullptr);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (waited >= cGdbMilliseconds) {
      ::kill(static_cast<pid_t>(child), SIGKILL);
      ::syscall(SYS_wait4, child, &status, 0, nullptr);
      Say("(gdb did not finish in time)\n");
      return false;
    }
    Nap(50);
  }
}

void PrintOwnStack() {
  Say("The crashing thread's own stack:\n");
  void* frames[128];
  const int n = ::backtrace(frames, static_cast<int>(std::size(frames)));
  ::backtrace_symbols_fd(frames, n, STDERR_FILENO);
}

// What was in place before us takes the signal next: a sanitizer's handler reports, and
// otherwise the default action ends the process, so that its status stays a death by that
// signal. Put back and met afresh, not called from here: a sanitizer's report from inside
// another handler loses its stack. A fault meets it as the faulting instruction runs again;
// a raised signal (abort) is raised again, and arrives once this handler has returned.
void PassOn(int ASignal, const siginfo_t* AInfo, long AThread) {
  struct sigaction next = {};
  next.sa_handler = SIG_DFL;
  sigemptyset(&next.sa_mask);
  for (std::size_t i = 0; i < std::size(cSignals); ++i)
    if (cSignals[i] == ASignal && GPrevious[i].sa_handler != SIG_IGN) next = GPrevious[i];
  ::sigaction(ASignal, &next, nullptr);
  if (AInfo && AInfo->si_code > 0) return;
  ::syscall(SYS_tgkill, ::getpid(), AThread, ASignal);
}

void OnFatal(int ASignal, siginfo_t* AInfo, void*) {
  const int savedErrno = errno;
  const long thread = ::syscall(SYS_gettid);
  if (::getpid() == GOwner) {
    long none = 0;
    if (GCrashing.compare_exchange_strong(none, thread)) {
      Say("\n*** ");
      Say(GProgram);
      Say(": ");
      Say(SignalName(ASignal));
      Say(" in thread ");
      SayNumber(thread);
      Say(" of process ");
      Say(GPid);
      Say(". The stack of every thread follows. ***\n");
      if (!PrintEveryStack()) PrintOwnStack();
      Say("*** End of the stacks. ***\n");
    } else if (none != thread) {
      // Another thread is reporting; it ends the process.
      for (;;) ::pause();
    }
    // The reporting thread crashed again inside the handler: straight on.
  }
  PassOn(ASignal, AInfo, thread);
  errno = savedErrno;
}

void FindGdb() {
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = (end > start ? dirs.substr(start, end - start) : std::string(".")) + "/gdb";
    if (::access(candidate.c_str(), X_OK) == 0 && candidate.size() < sizeof GGdb) {
      std::memcpy(GGdb, candidate.c_str(), candidate.size() + 1);
      return;
    }
    start = end + 1;
  }
}

}  // namespace

void InstallCrashStacks(int AArgc, char** AArgv) {
  for (int i = 1; i < AArgc; ++i)
    if (std::strncmp(AArgv[i], "--gtest_internal_run_death_test", 31) == 0) return;
  GOwner = ::getpid();
  const std::string pid = std::to_string(GOwner);
  std::memcpy(GPid, pid.c_str(), pid.size() + 1);
  const char* program = AArgc > 0 && AArgv[0] ? AArgv[0] : "test program";
  if (const char* slash = std::strrchr(program, '/')) program = slash + 1;
  std::strncpy(GProgram, program, sizeof GProgram - 1);
  FindGdb();
  // The unwinder is loaded now (its first use allocates), not inside the handler.
  void* warm[2];
  ::backtrace(warm, 2);

  stack_t current = {};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t alt = {};
    alt.ss_sp = GAltStack;
    alt.ss_size = sizeof GAltStack;
    ::sigaltstack(&alt, nullptr);
  }
  for (std::size_t i = 0; i < std::size(cSignals); ++i) {
    struct sigaction action = {};
    action.sa_sigaction = OnFatal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigaction(cSignals[i], &action, &GPrevious[i]);
  }
}

}  // namespace ZEL::Test
