// The one test entry: a private HOME and runtime folder, then a QApplication on the
// offscreen platform, so no test touches the real user's folders or needs a display.

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "CrashStacks.h"
#include "TestSupport.h"
#include "ZEL.TLS.h"
#include "ZEL.Time.h"

namespace {

std::string MakePrivateHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zeltest.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  const std::filesystem::path home(tmpl);
  for (const char* sub : {"runtime", "data", "config", "cache", "Documents"})
    std::filesystem::create_directories(home / sub);
  chmod((home / "runtime").c_str(), 0700);
  setenv("HOME", tmpl.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  return tmpl;
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// Qt, glib, libcurl, libmosquitto, OpenSSL and the other system libraries are not built with
// ThreadSanitizer. What they do through the calls it intercepts (memcpy, malloc and free, a
// mutex's own memory) is left out (ignore_noninstrumented_modules), while their locks and
// threads still count: so our code is checked wherever it runs, in a pool task or a slot that
// Qt calls too. (A suppression by module, as race:libQt6Core.so.6, would match every report
// whose stack passes through Qt's event loop or a thread Qt started: nearly all of ours.)
// Chromium inside Qt WebEngine (the web view window) and PulseAudio's thread, which Qt
// Multimedia starts when it lists the devices, are such libraries too. Nothing more leaves out
// their races: a frame of theirs shows in a report only where they call instrumented code, our
// own among it (the web view's certificate and navigation handlers, a script's callback), so a
// suppression by their library (race:libQt6WebEngineCore.so.6) hid races of ours; and
// called_from_lib would hide their locks as well, so that Chromium's hand-overs through the
// string code it shares with us (its calls bind to our programs' copies) would be reported.
// Left: Chromium leaves some of its pool threads unjoined at the end, a thread leak made and
// run by Chromium alone (the report has only the stack that made the thread).
extern "C" const char* __tsan_default_suppressions() {
  return "thread:libQt6WebEngineCore.so.6\n";
}
extern "C" const char* __tsan_default_options() {
  return "halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// Qt, fontconfig and the GPU and sound libraries keep allocations until the process ends;
// the leak check would report theirs at every exit, so it is off here (the fuzz target
// runs it on the model). Qt WebEngine's Chromium frees some objects through a base of
// another size, which no suppression can name; -Wall's delete-non-virtual-dtor warns of
// ours. Any other report ends the test program.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0 new_delete_type_mismatch=0 halt_on_error=1 detect_stack_use_after_return=1 "
         "strict_init_order=1 check_initialization_order=1";
}
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1 print_stacktrace=1";
}
#endif

int main(int argc, char** argv) {
  // Before any thread starts: a crash, also at the exit, leaves every thread's stack.
  ZEL::Test::InstallCrashStacks(argc, argv);
  // As the client does: the pool's and the broker client's threads may end as the test
  // program exits, and OpenSSL's exit clean-up must not free their state beside them.
  ZEL::TLS::InitForProcess();
  const std::string home = MakePrivateHome();
  // The same surroundings for every test, whoever starts it.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Europe/Berlin unless ZEL_TEST_TZ names another zone (scripts/stress.sh --at moves it so
  // that a local midnight falls where the end-to-end tests run on the real clock).
  const char* zone = std::getenv("ZEL_TEST_TZ");
  setenv("TZ", zone && *zone ? zone : "Europe/Berlin", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  tzset();
  // The zone is read once here, before any thread runs; scoped changes reread it.
  ZEL::Time::RereadZone();
#if defined(__SANITIZE_THREAD__)
  // The second client that some tests start is built with ThreadSanitizer too: it gets the
  // same suppressions and options (a file in the private HOME), and a report ends it.
  {
    const std::string supp = home + "/tsan.supp";
    std::ofstream(supp) << __tsan_default_suppressions();
    const char* given = std::getenv("TSAN_OPTIONS");
    setenv("TSAN_OPTIONS",
           (std::string(__tsan_default_options()) + " suppressions=" + supp + (given ? " " + std::string(given) : ""))
               .c_str(),
           1);
  }
#endif
#if defined(__SANITIZE_ADDRESS__)
  // The simulator and the second client that some tests start are built with the sanitizers too.
  setenv("ASAN_OPTIONS", "detect_leaks=0 new_delete_type_mismatch=0", 0);
#endif

  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  const int rc = RUN_ALL_TESTS();

  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return rc;
}
