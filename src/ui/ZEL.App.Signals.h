#pragma once
// Ctrl+C (SIGINT), TERM and HUP end the program the way closing its window does: the handler
// only writes to a pipe, and the UI thread, woken by it, does the ending. A HUP that the
// program was started with ignored (nohup) stays ignored.

#include <functional>

class QSocketNotifier;

namespace ZEL::App::Signals {

// The program's first step, before any file is written: from here on INT, TERM and HUP are
// kept in the pipe until a TEndOnSignals acts on them (a signal during the start-up ends the
// program once its loop runs, as a later one does), for the rest of the process; and a write
// past the file-size limit (SIGXFSZ) or into a closed pipe (SIGPIPE) fails instead of ending
// the process.
void InstallForProcess();

class TEndOnSignals {
public:
  // AOnSignal runs on the UI thread with the signal's number, once for each signal.
  explicit TEndOnSignals(std::function<void(int)> AOnSignal);
  // Without InstallForProcess, puts the handlers back that were there before.
  ~TEndOnSignals();
  TEndOnSignals(const TEndOnSignals&) = delete;
  TEndOnSignals& operator=(const TEndOnSignals&) = delete;

  // Whether the handlers are in place (a pipe could be made).
  bool Installed() const { return FNotifier != nullptr; }

private:
  void Drain();

  std::function<void(int)> FOnSignal;
  int FPipe[2] = {-1, -1};
  bool FOwnPipe = false;
  QSocketNotifier* FNotifier = nullptr;
};

}  // namespace ZEL::App::Signals
