/*
 * Shared test helpers: a bounded wait that keeps the Qt event loop turning, scoped changes to the
 * file-size limit and to environment variables, and small folder and file helpers. TFileSizeLimit
 * and TScopedEnv save what they find in their constructors and put it back in their destructors.
 * When they are nested on the same limit or variable, each restores the state it saw, so they only
 * come back out in reverse order. Environment writes go through Qt's qputenv and qunsetenv. A TZ
 * change is followed by tzset and Time::RereadZone, so the time code sees the new zone.
 */
#include "TestSupport.h"

#include "ZEL.Time.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ZEL::Test {

bool WaitUntil(const std::function<bool()>& APredicate, std::chrono::milliseconds ATimeout) {
  const auto deadline = std::chrono::steady_clock::now() + ATimeout;
  while (!APredicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The predicate is checked before the deadline, so a zero timeout still tests it once. Each
    // pass handles pending events for at most 5 ms and then sleeps 200 microseconds, so work
    // posted to this thread can run without the loop spinning.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
  return true;
}

TFileSizeLimit::TFileSizeLimit(unsigned long long ABytes) {
  // Ignoring SIGXFSZ turns a write past the limit into an EFBIG failure instead of ending the
  // process; the old handler is kept for the destructor.
  FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  FOldSoft = limit.rlim_cur;
  // Only the soft limit changes and the hard limit is kept, so the destructor may raise the soft
  // limit back up to its old value.
  limit.rlim_cur = static_cast<rlim_t>(ABytes);
  setrlimit(RLIMIT_FSIZE, &limit);
}

TFileSizeLimit::~TFileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  // The limit is read again so that the hard limit stays as it is now and only the soft one is put
  // back.
  limit.rlim_cur = static_cast<rlim_t>(FOldSoft);
  setrlimit(RLIMIT_FSIZE, &limit);
  // The handler comes back only after the limit is lifted.
  std::signal(SIGXFSZ, FOldHandler);
}

void LimitFileSizeInChild(unsigned long long ABytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(ABytes);
  setrlimit(RLIMIT_FSIZE, &limit);
  // An ignored signal stays ignored across exec, so the child resets SIGXFSZ to its default with
  // an empty mask and no flags; this undoes an SIG_IGN inherited from a live TFileSizeLimit.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

void SetEnv(const char* AName, const std::string& AValue) { qputenv(AName, QByteArray::fromStdString(AValue)); }

void UnsetEnv(const char* AName) { qunsetenv(AName); }

TScopedEnv::TScopedEnv(std::string AName, const char* AValue) : FName(std::move(AName)) {
  // isNull tells an unset variable from one set to empty text, so an empty old value is restored
  // as empty rather than removed.
  if (const QByteArray old = qgetenv(FName.c_str()); !old.isNull()) {
    FHadOld = true;
    FOld = old.toStdString();
  }
  if (AValue)
    SetEnv(FName.c_str(), AValue);
  else
    UnsetEnv(FName.c_str());
  // tzset is called whatever the name, so the C library's local time follows a TZ change.
  tzset();
  if (FName == "TZ") Time::RereadZone();
}

TScopedEnv::~TScopedEnv() {
  if (FHadOld)
    SetEnv(FName.c_str(), FOld);
  else
    UnsetEnv(FName.c_str());
  tzset();
  if (FName == "TZ") Time::RereadZone();
}

std::string NewTempFolder(const std::string& APrefix) {
  // The counter is shared by all calls of the process, so successive calls give "t.1", "t.2" and
  // so on under the same parent.
  static std::atomic<int> counter{0};
  const char* home = std::getenv("HOME");
  std::filesystem::path p = std::filesystem::path(home ? home : "/tmp") /
                            (APrefix + "." + std::to_string(++counter));
  // Anything left at this path, for instance by an earlier run that reached the same counter
  // value, is removed so that the folder starts empty.
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

std::string ReadFileBytes(const std::string& APath) {
  // If the file cannot be opened, inserting its rdbuf only sets failbit on out, and the result is
  // "".
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace ZEL::Test
