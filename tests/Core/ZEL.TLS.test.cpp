// Threads that used TLS may still be ending when a program exits: the pool's threads after
// their requests, the broker client's network thread. Run in child processes until that
// moment is met: the heap must come through whole every time.

#include <gtest/gtest.h>

#include <link.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace {

// glibc's checking allocator beside libc itself ("" when there is none). Under the
// sanitizers their own allocator checks the frees instead.
std::string MallocCheckLibrary() {
#if defined(__SANITIZE_ADDRESS__)
  return {};
#else
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* AInfo, std::size_t, void* AFound) {
        const std::filesystem::path path(AInfo->dlpi_name ? AInfo->dlpi_name : "");
        if (path.filename() != "libc.so.6") return 0;
        const auto candidate = path.parent_path() / "libc_malloc_debug.so.0";
        if (std::filesystem::exists(candidate)) *static_cast<std::string*>(AFound) = candidate.string();
        return 1;
      },
      &found);
  return found;
#endif
}

TEST(TLSAtExit, ThreadsThatUsedTLSEndingAsTheProgramExitsLeaveTheHeapWhole) {
  const std::string checker = MallocCheckLibrary();
  const std::string report = ZEL::Test::NewTempFolder("tls") + "/report.txt";
  const std::string env = checker.empty() ? std::string() : "LD_PRELOAD=" + checker + " MALLOC_CHECK_=3 ";
  const std::string command = env + "timeout 30 " + ZEL_TLS_EXIT_CHILD + " > " + report + " 2>&1";
  // With OpenSSL's exit clean-up beside the ending threads, the heap was damaged within the
  // first few runs; the count leaves no room for chance.
  constexpr int cRuns = 100;
  for (int run = 1; run <= cRuns; ++run) {
    const int status = std::system(command.c_str());
    const std::string text = ZEL::Test::ReadFileBytes(report);
    // A damaged heap may still exit 0: the report was being printed as the process ended.
    if (status != 0 || !text.empty())
      FAIL() << "run " << run << " of " << cRuns << " ended with exit code " << WEXITSTATUS(status)
             << " (above 128: the signal it died of, plus 128) and printed:\n"
             << text;
  }
}

}  // namespace
