// A program that crashes as its argument says, for the crash handler's tests. Started under
// the name gdb it stands in for gdb: it prints the signal state it was started with, tells the
// crashing program that the report is under way and waits for its answer.

#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "CrashStacks.h"

namespace {

// The stand-in gdb's end of the line to the crashing program (inherited across its start).
constexpr int cReportFd = 100;

char* GPage = nullptr;       // no access until a thread of the probe maps it again
char* GOtherPage = nullptr;  // never accessible

int ActAsGdb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) std::cout << "stand-in gdb " << line << '\n';
  std::cout.flush();
  char c = 'r';
  if (::write(cReportFd, &c, 1) == 1 && ::read(cReportFd, &c, 1) != 1) return 1;
  return 0;
}

__attribute__((noinline)) void TouchGuardedPage(char* APage) {
  *static_cast<volatile char*>(APage) = 1;
}

void MapAgain() {
  if (::mprotect(GPage, 4096, PROT_READ | PROT_WRITE) != 0) std::abort();
}

// A thread that waits for the report to begin, maps the page again and answers; then, when
// asked, crashes itself while the first crash is being reported.
std::thread DuringTheReport(bool ACrashToo) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || ::dup2(ends[0], cReportFd) != cReportFd) std::abort();
  return std::thread([own = ends[1], ACrashToo] {
    char c = 0;
    if (::read(own, &c, 1) != 1) return;
    MapAgain();
    if (::write(own, "d", 1) != 1) return;
    if (ACrashToo) TouchGuardedPage(GOtherPage);
  });
}

void OnFaultMapAgain(int) {
  const char text[] = "previous handler: page mapped again\n";
  if (::write(STDERR_FILENO, text, sizeof text - 1) < 0) {
  }
  MapAgain();
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = std::strrchr(argv[0], '/');
  if (std::strcmp(name ? name + 1 : argv[0], "gdb") == 0) return ActAsGdb();
  if (argc != 2) return 2;
  const std::string how = argv[1];
  ::close(cReportFd);
  void* pages = ::mmap(nullptr, 2 * 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return 2;
  GPage = static_cast<char*>(pages);
  GOtherPage = GPage + 4096;

  std::thread helper;
  if (how == "previous-handler-maps-again") {
    // Installed before the crash handler, as a sanitizer's is: it returns without ending.
    struct sigaction act = {};
    act.sa_handler = OnFaultMapAgain;
    sigemptyset(&act.sa_mask);
    ::sigaction(SIGSEGV, &act, nullptr);
  }
  ZEL::Test::InstallCrashStacks(argc, argv);
  if (how == "abort") {
    std::abort();
  } else if (how == "mapped-again-during-report") {
    helper = DuringTheReport(false);
  } else if (how == "second-crash-during-report") {
    helper = DuringTheReport(true);
  } else if (how == "signals-blocked-and-ignored") {
    // As in a thread that blocks every signal but the faults, where SIGPIPE is ignored.
    sigset_t all;
    sigfillset(&all);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, s);
    ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
  } else if (how != "previous-handler-maps-again" && how != "fault") {
    return 2;
  }
  TouchGuardedPage(GPage);
  if (helper.joinable()) helper.join();
  std::cerr << "ran on after the fault\n";
  return 0;
}
