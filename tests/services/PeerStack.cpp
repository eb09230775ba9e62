/*
 * Starts and stops the helper processes that the service tests talk to. Start builds a test PKI
 * and starts an identity emulator through shell scripts, then spawns the backend simulator with
 * its output in sim.log. It waits for the simulator's port files and exports environment variables
 * that point at the backend, the CA and the emulator. Shared starts one instance per test program
 * and caches the outcome, and a gtest global environment stops it when the tests end. Control and
 * DeleteAccounts drive the simulator's control API and the emulator through curl.
 */
#include "PeerStack.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ZEL::Test {

namespace {

// Returns 0 when the file is missing or does not yet hold a number; Start's wait loop treats 0 as
// "not listening yet".
int ReadPort(const std::string& AFile) {
  std::ifstream in(AFile);
  int port = 0;
  in >> port;
  return port;
}

// Returns std::system's raw status; callers only compare it with 0 or ignore it.
int Shell(const std::string& ACommand) { return std::system(ACommand.c_str()); }

}  // namespace

std::string TPeerStack::Start() {
  const std::string peers = SourceDir() + "/tests/peers";
  FDir = NewTempFolder("peers");
  // Paths are put in single quotes for the shell, and each script's output goes to a log that
  // failure messages can quote.
  if (Shell(peers + "/make-pki.sh '" + FDir + "/pki' > '" + FDir + "/pki.log' 2>&1") != 0) return "make-pki.sh failed";
  if (Shell(peers + "/identity.sh start '" + FDir + "/identity' > '" + FDir + "/identity.out' 2>&1") != 0)
    return "identity.sh failed; identity.out:\n" + ReadFileBytes(FDir + "/identity.out");
  // Set before the port is read, so that Stop stops the emulator even if a later step fails.
  FIdentityStarted = true;
  FIdentityPort = ReadPort(FDir + "/identity/identity.port");

  const std::string sim = ZEL_BACKEND_SIM;
  std::vector<std::string> args = {sim,
                                   "--cert", FDir + "/pki/server.crt",
                                   "--key", FDir + "/pki/server.key",
                                   "--rest-port-file", FDir + "/rest.port",
                                   "--control-port-file", FDir + "/control.port"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = FDir + "/sim.log";
  // The child's stdout goes to sim.log, truncated each run, and the next action makes its stderr a
  // copy of that descriptor.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, sim.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "cannot start " + sim;
  FSimPid = pid;
  // A bound that a loaded machine meets (the simulator of the sanitizer tree is unoptimised);
  // a simulator that ends meanwhile has failed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  // Ends when both ports have been read, when the 60 s deadline passes, or when the child has
  // exited.
  while ((FRestPort == 0 || FControlPort == 0) && std::chrono::steady_clock::now() < until) {
    if (waitpid(FSimPid, &status, WNOHANG) == FSimPid) {
      // The child has already been reaped, so Stop must not signal or wait on this pid again.
      FSimPid = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FRestPort = ReadPort(FDir + "/rest.port");
    FControlPort = ReadPort(FDir + "/control.port");
  }
  if (FRestPort == 0 || FControlPort == 0)
    return "the simulator did not start; sim.log:\n" + ReadFileBytes(FDir + "/sim.log");

  SetEnv("ZEL_BACKEND_URL", BackendURL());
  SetEnv("ZEL_CA_FILE", CAFile());
  SetEnv("FIREBASE_AUTH_EMULATOR_HOST", IdentityHost());
  return {};
}

namespace {

// One stack for the whole program: the emulator takes seconds to start. It is stopped when
// the tests end, before the test entry removes the private HOME that holds its folder.
TPeerStack& SharedStack() {
  static TPeerStack stack;
  return stack;
}

class TStopSharedStack : public ::testing::Environment {
public:
  void TearDown() override { SharedStack().Stop(); }
};

[[maybe_unused]] ::testing::Environment* const gStopSharedStack =
    ::testing::AddGlobalTestEnvironment(new TStopSharedStack);

}  // namespace

// The function-local static makes Start run only once, even when it fails; every later call gets
// the same error and a null pointer.
TPeerStack* TPeerStack::Shared(std::string& AError) {
  TPeerStack& stack = SharedStack();
  static const std::string error = stack.Start();
  AError = error;
  return error.empty() ? &stack : nullptr;
}

// Sends SIGTERM and then waits for the child, which returns from its wait loop within about 100 ms
// and shuts its servers down.
void TPeerStack::Stop() {
  if (FSimPid > 0) {
    kill(FSimPid, SIGTERM);
    int status = 0;
    waitpid(FSimPid, &status, 0);
    FSimPid = 0;
  }
  if (FIdentityStarted) {
    Shell(SourceDir() + "/tests/peers/identity.sh stop '" + FDir + "/identity' > /dev/null 2>&1");
    FIdentityStarted = false;
  }
}

// Returns the HTTP status that curl writes to control.out, or 0 when that file holds no number. A
// body is sent only for POST.
long TPeerStack::Control(const std::string& AMethod, const std::string& APath, const std::string& ABody) {
  const std::string out = FDir + "/control.out";
  const std::string cmd = "curl -s -o /dev/null -w '%{http_code}' -X " + AMethod + " -H 'Content-Type: application/json' " +
                          (AMethod == "POST" ? "--data-binary '" + (ABody.empty() ? std::string() : ABody) + "' " : "") +
                          "'" + ControlURL() + APath + "' > '" + out + "'";
  Shell(cmd);
  long status = 0;
  std::ifstream(out) >> status;
  return status;
}

// Clears every account the emulator holds for the zeldevstand project; the result is not checked.
void TPeerStack::DeleteAccounts() {
  Shell("curl -s -o /dev/null -X DELETE 'http://" + IdentityHost() +
        "/emulator/v1/projects/zeldevstand/accounts'");
}

}  // namespace ZEL::Test
