#pragma once
// Small helpers shared by the tests.

#include <chrono>
#include <functional>
#include <string>

namespace ZEL::Test {

// Runs the UI thread's event loop until APredicate holds or the time is up; returns
// whether it held. Tests on the UI thread use it to wait for work handed to it.
bool WaitUntil(const std::function<bool()>& APredicate,
               std::chrono::milliseconds ATimeout = std::chrono::seconds(10));

// Set and unset a variable through Qt, whose reads (the client's) are locked against them:
// a session's threads may be reading overrides while a test changes them, and the C
// library's setenv can move the variables while its getenv walks them.
void SetEnv(const char* AName, const std::string& AValue);
void UnsetEnv(const char* AName);

// Sets an environment variable for the life of the object, restoring the old value.
class TScopedEnv {
public:
  TScopedEnv(std::string AName, const char* AValue);
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  std::string FName;
  bool FHadOld = false;
  std::string FOld;
};

// A disk that takes no more than ABytes a file, for the life of the object: a write past it
// fails (EFBIG) as on a full disk. It holds for every file of the process, its log files too
// (their lines then go to standard error). The code under test here runs without the
// program's entry, which ignores SIGXFSZ, so this object ignores it for the process; a
// process started meanwhile would inherit that: start the program under a limit with
// LimitFileSizeInChild instead.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(unsigned long long ABytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  unsigned long long FOldSoft = 0;
  void (*FOldHandler)(int) = nullptr;
};

// For a child process between fork and exec (async-signal-safe): files no bigger than ABytes
// and SIGXFSZ at its default, as for a program started under `ulimit -f`; what the program
// then meets is its own handling.
void LimitFileSizeInChild(unsigned long long ABytes);

// A fresh empty folder under the test's private HOME.
std::string NewTempFolder(const std::string& APrefix = "t");

// The whole file as bytes ("" when it cannot be read).
std::string ReadFileBytes(const std::string& APath);

// The built simulator and client of this tree, where a test program starts them (generated
// beside it; ZEL_BACKEND_SIM and ZEL_CLIENT_PROGRAM stand for these calls there).
const char* BuiltSimulator();
const char* BuiltClient();
// The core tests' program whose threads that used TLS end as it exits (ZEL_TLS_EXIT_CHILD).
const char* BuiltTLSExitChild();

// The checkout this tree was configured from (generated; not a compile definition, which
// would keep every test object out of the compiler cache of another clone).
std::string SourceDir();

// The path of a fixture file of tests/Core/data. Not found through __FILE__: the compiler
// cache's base folder makes that relative to the build folder, which is not the folder the
// tests run in.
inline std::string FixturePath(const std::string& AName) {
#if defined(ZEL_FUZZ_DATA_DIR)
  return std::string(ZEL_FUZZ_DATA_DIR) + "/" + AName;
#else
  return SourceDir() + "/tests/Core/data/" + AName;
#endif
}

}  // namespace ZEL::Test
