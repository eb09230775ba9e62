// Started by the TLS tests: threads that used TLS end just as the program exits, the way a
// pool thread does after its request or the broker client's network thread at the end.
// Exits 0 and prints nothing when the heap came through whole.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ZEL.TLS.h"

namespace {

// Many threads, ending a little apart from one another: the exit's clean-up takes some
// microseconds, and one of them then ends inside it whatever the machine's speed.
constexpr int cThreads = 64;
constexpr auto cApart = std::chrono::nanoseconds(500);
std::atomic<int> GReady{0};
std::atomic<bool> GGo{false};

}  // namespace

int main() {
  if (!ZEL::TLS::InitForProcess()) {
    std::fputs("OpenSSL could not be initialised\n", stderr);
    return 2;
  }
  for (int i = 0; i < cThreads; ++i)
    std::thread([i] {
      // A context made and freed leaves this thread's OpenSSL state, freed as the thread ends.
      SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
      GReady.fetch_add(1);
      while (!GGo.load()) std::this_thread::yield();
      const auto end = std::chrono::steady_clock::now() + cApart * i;
      while (std::chrono::steady_clock::now() < end) {
      }
    }).detach();
  while (GReady.load() < cThreads) std::this_thread::yield();
  GGo.store(true);
  std::exit(0);
}
