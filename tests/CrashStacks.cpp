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
#include <cstdint>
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
// A second crash waits for the first one's report, then for a sanitizer's (which may take long
// to name the frames of the large libraries), and only then ends the process itself.
constexpr long cOtherCrashMilliseconds = cGdbMilliseconds + 60'000;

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

// The kernel's own form of sigaction (glibc's differs): only SIG_DFL is set with it.
struct KernelSigaction {
  void* Handler;
  unsigned long Flags;
  void* Restorer;
  std::uint64_t Mask;
};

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
    // gdb starts with no signal blocked or ignored. It would inherit the handler's mask (under
    // ThreadSanitizer every signal), and a blocked SIGCHLD or SIGINT stalls it.
    const std::uint64_t none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    const KernelSigaction byDefault = {};
    for (int s = 1; s <= 64; ++s)
      if (s != SIGKILL && s != SIGSTOP) ::syscall(SYS_rt_sigaction, s, &byDefault, nullptr, sizeof none);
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

// What was in place before us takes the signal next, called from here with the signal's own
// context: a sanitizer's handler reports the fault's stack from it, and ends the process. When
// there is none, or it returns, the default action ends the process with this signal, raised
// again here at once: the faulting instruction is not run again, as a fault that does not come
// again (the page was mapped meanwhile) would let the program run on after its report.
[[noreturn]] void PassOn(int ASignal, siginfo_t* AInfo, void* AContext, long AThread) {
  struct sigaction previous = {};
  previous.sa_handler = SIG_DFL;
  for (std::size_t i = 0; i < std::size(cSignals); ++i)
    if (cSignals[i] == ASignal) previous = GPrevious[i];
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    // Put back first: a fault inside it is its own to report.
    ::sigaction(ASignal, &previous, nullptr);
    if (previous.sa_flags & SA_SIGINFO)
      previous.sa_sigaction(ASignal, AInfo, AContext);
    else
      previous.sa_handler(ASignal);
  }
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(ASignal, &fallback, nullptr);
  // The handler runs with the signal blocked (under ThreadSanitizer with every signal):
  // unblocked, it arrives as the call that raises it returns.
  std::uint64_t mask = 1ULL << (ASignal - 1);
  ::syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, &mask, nullptr, sizeof mask);
  ::syscall(SYS_tgkill, ::getpid(), AThread, ASignal);
  ::_exit(128 + ASignal);  // not reached
}

void OnFatal(int ASignal, siginfo_t* AInfo, void* AContext) {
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
      // Another thread is reporting, and ends the process once its report and a sanitizer's
      // are done. Should that never come, this one ends it.
      Nap(cOtherCrashMilliseconds);
    }
    // The reporting thread crashed again inside the handler: straight on.
  }
  PassOn(ASignal, AInfo, AContext, thread);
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
