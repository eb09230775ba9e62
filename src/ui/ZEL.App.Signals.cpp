#include "ZEL.App.Signals.h"

#include "ZEL.ExceptionReporter.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZEL::App::Signals {

namespace {

// HUP: the terminal the program was started from has closed.
constexpr int cSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe's write end, read by the handler (lock-free, so safe in a signal handler).
std::atomic<int> GWriteEnd{-1};
struct sigaction GPrevious[std::size(cSignals)];
// Which handlers were put in place; HUP is not where it was ignored.
bool GSet[std::size(cSignals)] = {};
// The pipe of InstallForProcess, for the life of the process.
int GProcessPipe[2] = {-1, -1};

void OnSignal(int ASignal) {
  const int LSavedErrno = errno;
  const char LByte = static_cast<char>(ASignal);
  const int LFd = GWriteEnd.load();
  // A full pipe loses this byte only: the ones before it end the program already.
  if (LFd >= 0 && ::write(LFd, &LByte, 1) < 0) {
  }
  errno = LSavedErrno;
}

bool MakePipe(int (&APipe)[2]) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, APipe) == 0) return true;
  APipe[0] = APipe[1] = -1;
  return false;
}

// Puts OnSignal in place, keeping what was there in GPrevious. HUP stays ignored where the
// program was started so: that is how nohup keeps a program running after its terminal.
void SetHandlers() {
  for (std::size_t I = 0; I < std::size(cSignals); ++I) {
    GSet[I] = false;
    if (::sigaction(cSignals[I], nullptr, &GPrevious[I]) != 0) continue;
    if (cSignals[I] == SIGHUP && GPrevious[I].sa_handler == SIG_IGN) continue;
    struct sigaction LAction = {};
    LAction.sa_handler = OnSignal;
    sigemptyset(&LAction.sa_mask);
    LAction.sa_flags = SA_RESTART;
    GSet[I] = ::sigaction(cSignals[I], &LAction, nullptr) == 0;
  }
}

void RestoreHandlers() {
  for (std::size_t I = 0; I < std::size(cSignals); ++I)
    if (GSet[I]) ::sigaction(cSignals[I], &GPrevious[I], nullptr);
}

}  // namespace

void InstallForProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  if (GProcessPipe[1] >= 0 || !MakePipe(GProcessPipe)) return;
  GWriteEnd = GProcessPipe[1];
  SetHandlers();
}

TEndOnSignals::TEndOnSignals(std::function<void(int)> AOnSignal) : FOnSignal(std::move(AOnSignal)) {
  if (GProcessPipe[0] >= 0) {
    // The process's pipe, with what arrived before this object was made.
    FPipe[0] = GProcessPipe[0];
    FPipe[1] = GProcessPipe[1];
  } else if (MakePipe(FPipe)) {
    FOwnPipe = true;
  } else {
    return;
  }
  FNotifier = new QSocketNotifier(FPipe[0], QSocketNotifier::Read);
  QObject::connect(FNotifier, &QSocketNotifier::activated, [this] { Drain(); });
  if (!FOwnPipe) return;
  GWriteEnd = FPipe[1];
  SetHandlers();
}

TEndOnSignals::~TEndOnSignals() {
  if (!FNotifier) return;
  delete FNotifier;
  // The process's handlers stay: a signal from here to the process's end changes nothing.
  if (!FOwnPipe) return;
  RestoreHandlers();
  GWriteEnd = -1;
  ::close(FPipe[0]);
  ::close(FPipe[1]);
}

void TEndOnSignals::Drain() {
  char LBytes[16];
  ssize_t LRead = 0;
  while ((LRead = ::read(FPipe[0], LBytes, sizeof LBytes)) > 0)
    for (ssize_t I = 0; I < LRead; ++I)
      ExceptionReporter::Guarded("Signal handling", [&] {
        if (FOnSignal) FOnSignal(static_cast<unsigned char>(LBytes[I]));
      });
}

}  // namespace ZEL::App::Signals
