// The loopback ports of the peer scripts (lib.sh, broker.sh): a port chosen for one stack stays
// its own until it lets it go, also while nothing listens there (a broker stopped to be started
// again), so that no other stack's picker hands it out meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The checkout's tests/peers (a generated source of the build).
const char* PeersScriptsDir();

namespace ZelPeers {
namespace {

// AWidth consecutive loopback ports, bound for the test's length without a listener, with
// SO_REUSEADDR: nothing else binds them (a program that binds them without that option) or
// listens there meanwhile, the pickers see them free, and a broker (mosquitto sets the
// option) may still listen on them.
class TPortRun {
public:
  explicit TPortRun(int AWidth) {
    std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100 && FSockets.empty(); ++attempt) {
      // Below the kernel's usual ephemeral range, where the scripts draw from.
      const int first = 20000 + static_cast<int>(random() % 12000);
      for (int i = 0; i < AWidth && Bind(first + i); ++i) {
      }
      if (static_cast<int>(FSockets.size()) == AWidth) {
        First = first;
        return;
      }
      Close();
    }
  }
  ~TPortRun() { Close(); }
  TPortRun(const TPortRun&) = delete;
  TPortRun& operator=(const TPortRun&) = delete;

  bool Held() const { return First > 0; }
  int Port(int AIndex) const { return First + AIndex; }
  int Width() const { return static_cast<int>(FSockets.size()); }

private:
  bool Bind(int APort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(APort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return false;
    }
    FSockets.push_back(fd);
    return true;
  }
  void Close() {
    for (const int fd : FSockets) ::close(fd);
    FSockets.clear();
  }

  std::vector<int> FSockets;
  int First = 0;
};

struct TRun {
  int Status = -1;
  std::string Out;
};

// Each test: its own ports (P0, P1, ... in the script) and its own folder of reservations and
// owners (W), with lib.sh and the scripts' folder (PEERS) at hand.
class PeersPorts : public testing::Test {
protected:
  void SetUp() override {
    char folder[] = "/tmp/zel-peers-ports.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    Work = folder;
  }
  void TearDown() override {
    if (!Work.empty()) std::filesystem::remove_all(Work);
  }

  // Runs AScript in bash (errexit on) that may pick from APorts alone; its output and status.
  TRun Bash(const TPortRun& APorts, const std::string& AScript) const {
    std::ostringstream script;
    script << "set -euo pipefail\n"
           << "PEERS='" << PeersScriptsDir() << "'\n"
           << ". \"$PEERS/lib.sh\"\n"
           << "export ZEL_PEER_PORTS_DIR='" << Work << "/reserved'\n"
           << "export ZEL_PEER_PORT_RANGE='" << APorts.Port(0) << " " << APorts.Port(APorts.Width() - 1) << "'\n"
           << "W='" << Work << "'\n";
    for (int i = 0; i < APorts.Width(); ++i) script << "P" << i << "=" << APorts.Port(i) << "\n";
    script << AScript << "\n";
    const std::string file = Work + "/script.sh";
    std::ofstream(file) << script.str();
    TRun run;
    FILE* pipe = ::popen(("bash '" + file + "' 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.Out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // The ports of AOut's lines that begin with APrefix.
  static std::vector<int> PortsOf(const std::string& AOut, const std::string& APrefix) {
    std::vector<int> ports;
    std::istringstream lines(AOut);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(APrefix, 0) == 0) ports.push_back(std::atoi(line.c_str() + APrefix.size()));
    return ports;
  }

  std::string Work;
};

// What another stack's picker may hand out, by what holds the ports: a picker's port is its
// owner's until the owner lets it go, or its file or folder goes, or it lists the port no more.
TEST_F(PeersPorts, APickerNeverHandsOutAPortReservedByAnother) {
  const TPortRun ports(3);
  ASSERT_TRUE(ports.Held()) << "no three free ports in a row";
  const struct {
    const char* Name;
    const char* Setup;
    std::set<int> Allowed;  // indexes of the ports; empty: the picker must fail
  } cases[] = {
      {"nothing reserved", "", {0, 1, 2}},
      {"a stopped broker's port", "peer_reserve_port $P0 $W/a.port", {1, 2}},
      {"two stopped brokers' ports", "peer_reserve_port $P0 $W/a.port; peer_reserve_port $P2 $W/b.port", {1}},
      {"a port given back",
       "peer_reserve_port $P0 $W/a.port; peer_reserve_port $P1 $W/b.port; peer_release_ports $W/a.port",
       {0, 2}},
      {"an owner whose folder is gone",
       "mkdir $W/c; peer_reserve_port $P0 $W/c/broker.port; peer_reserve_port $P1 $W/b.port; rm -r $W/c",
       {0, 2}},
      {"an owner that lists another port now",
       "peer_reserve_port $P0 $W/a.port; peer_reserve_port $P1 $W/b.port; echo $P2 > $W/a.port",
       {0, 2}},
      {"every port reserved",
       "peer_reserve_port $P0 $W/a.port; peer_reserve_port $P1 $W/b.port; peer_reserve_port $P2 $W/c.port",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Work + "/reserved");
    for (const char* owner : {"/a.port", "/b.port", "/c.port"}) std::filesystem::remove(Work + owner);
    // Another stack's broker draws for one owner until the picker has nothing left for it: it
    // must have taken each free port once and none of another's. Let go, its ports are free
    // again, and the others' still not. One draw more than there are ports: a picker that
    // hands out a port twice shows.
    const TRun run = Bash(ports, std::string(c.Setup) + R"SH(
for round in 1 2; do
  for _ in 1 2 3 4; do
    p="$(peer_free_port $W/draw.port 2>/dev/null)" || break
    echo "drew$round $p"
  done
  peer_release_ports $W/draw.port
done
echo finished)SH");
    ASSERT_EQ(run.Status, 0) << run.Out;
    ASSERT_NE(run.Out.find("finished"), std::string::npos) << run.Out;
    std::vector<int> allowed;
    for (const int index : c.Allowed) allowed.push_back(ports.Port(index));
    for (const char* round : {"drew1 ", "drew2 "}) {
      std::vector<int> drawn = PortsOf(run.Out, round);
      std::sort(drawn.begin(), drawn.end());
      EXPECT_EQ(drawn, allowed) << round << "(the ports: " << ports.Port(0) << ".." << ports.Port(ports.Width() - 1)
                                << ")\n" << run.Out;
    }
  }
}

// Pickers that run at once never reserve one port twice.
TEST_F(PeersPorts, PickersAtOnceTakeAPortEach) {
  const TPortRun ports(4);
  ASSERT_TRUE(ports.Held()) << "no four free ports in a row";
  const TRun run = Bash(ports,
                        "for i in 1 2 3 4; do (echo \"drew $(peer_free_port $W/o$i.port)\") & done\n"
                        "wait");
  ASSERT_EQ(run.Status, 0) << run.Out;
  const std::vector<int> drawn = PortsOf(run.Out, "drew ");
  EXPECT_EQ(std::set<int>(drawn.begin(), drawn.end()).size(), 4u) << run.Out;
}

// A broker stopped with --keep-port: brokers of other stacks started meanwhile take other
// ports, and it starts again on its own. Two ports: the second stack's broker must take the
// other one, and a third finds none left rather than the stopped broker's.
TEST_F(PeersPorts, ABrokerStoppedToComeBackKeepsItsPort) {
  const TPortRun ports(2);
  ASSERT_TRUE(ports.Held()) << "no two free ports in a row";
  // The broker's certificate alone, as its own CA: nothing connects here, and make-pki.sh would
  // cost some thirty openssl runs.
  const TRun run = Bash(ports, R"SH(
mkdir "$W/pki"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 -days 1 \
  -keyout "$W/pki/broker.key" -out "$W/pki/broker.crt" 2> /dev/null
cp "$W/pki/broker.crt" "$W/pki/ca.crt"
"$PEERS/broker.sh" start "$W/a" "$W/pki" > /dev/null
echo "a=$(cat "$W/a/broker.port")"
"$PEERS/broker.sh" stop "$W/a" --keep-port
"$PEERS/broker.sh" start "$W/b" "$W/pki" > /dev/null
echo "b=$(cat "$W/b/broker.port")"
if "$PEERS/broker.sh" start "$W/c" "$W/pki" > "$W/c.out" 2>&1; then echo "c started"; fi
grep -q "no free loopback port found" "$W/c.out" && echo "c found none"
"$PEERS/broker.sh" stop "$W/b"
"$PEERS/broker.sh" restart "$W/a" > /dev/null
peer_port_open "$(cat "$W/a/broker.port")" && echo "a back"
"$PEERS/broker.sh" stop "$W/a"
[ ! -e "$W/a/broker.port" ] && echo "a let go"
)SH");
  const std::vector<int> a = PortsOf(run.Out, "a=");
  const std::vector<int> b = PortsOf(run.Out, "b=");
  ASSERT_EQ(a.size(), 1u) << run.Out;
  EXPECT_EQ(b, std::vector<int>{ports.Port(a[0] == ports.Port(0) ? 1 : 0)}) << run.Out;
  EXPECT_EQ(run.Out.find("c started"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("c found none"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("a back"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("a let go"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Status, 0) << run.Out;
}

// A start that fails once it has drawn its ports keeps none of them reserved (here the file it
// writes next is a folder, so set -e ends it).
TEST_F(PeersPorts, AStartThatFailsLetsGoOfItsPorts) {
  const TPortRun ports(3);
  ASSERT_TRUE(ports.Held()) << "no three free ports in a row";
  const struct {
    const char* Name;
    const char* Start;
    std::string Blocked;  // the file written after the draw
  } cases[] = {
      {"broker", R"("$PEERS/broker.sh" start "$W/run" "$W/pki")", "mosquitto.conf"},
      {"identity emulator", R"("$PEERS/identity.sh" start "$W/run")", "firebase.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Work + "/reserved");
    std::filesystem::remove_all(Work + "/run");
    const TRun run = Bash(ports, "mkdir -p \"$W/pki\" \"$W/run/" + c.Blocked + "\"\n" +
                                     R"(touch "$W/pki/ca.crt" "$W/pki/broker.crt" "$W/pki/broker.key"
if )" + c.Start + R"SH(; then echo started; fi
for p in $P0 $P1 $P2; do if peer_port_reserved $p; then echo "kept $p"; fi; done
echo finished)SH");
    ASSERT_EQ(run.Status, 0) << run.Out;
    ASSERT_NE(run.Out.find("finished"), std::string::npos) << run.Out;
    // It failed where it should, after the draw.
    EXPECT_NE(run.Out.find(c.Blocked + ": Is a directory"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("started"), std::string::npos) << run.Out;
    EXPECT_EQ(PortsOf(run.Out, "kept "), std::vector<int>{}) << run.Out;
  }
}

}  // namespace
}  // namespace ZelPeers
