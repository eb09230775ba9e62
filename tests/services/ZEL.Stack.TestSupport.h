#pragma once
// The whole local stack of tests/peers (broker over TLS, identity emulator, backend and edge
// simulator) run for one suite, with the environment that points the program at it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "ZEL.Auth.Service.h"
#include "ZEL.Auth.TestSupport.h"
#include "ZEL.Http.Curl.h"
#include "ZEL.IoC.Container.h"
#include "ZEL.MQTT.TestSupport.h"
#include "ZEL.REST.Service.h"
#include "ZEL.Time.h"

namespace ZEL::Test {

using TEnvPairs = std::vector<std::pair<std::string, std::string>>;

// The simulator the stack runs: the one the build names, else $ZEL_BACKEND_SIM; "" without one.
inline std::string BackendSimulator() {
#ifdef ZEL_BACKEND_SIM
  return ZEL_BACKEND_SIM;
#else
  const char* LEnv = std::getenv("ZEL_BACKEND_SIM");
  return LEnv ? LEnv : "";
#endif
}

// Short keeper timings, so that a broker gone for good ends a session within a test.
inline const TEnvPairs& QuickKeeper() {
  static const TEnvPairs LPairs = {{"ZEL_MQTT_KEEPER_WAIT_MS", "300"}, {"ZEL_MQTT_KEEPER_RETRY_MS", "100"}};
  return LPairs;
}

// Bounds of the events the broker timings lead to, from the timings the environment sets now
// (TStackRun's connect time-out, QuickKeeper, a test's own wait), with a margin that a loaded,
// unoptimised tree meets: a test waits for the event, the bound only ends a wait that failed.
inline constexpr std::chrono::seconds cLoadMargin{20};
// A broker that goes closes our socket at once; one that goes silent is found by the
// keep-alive, within one and a half of it.
inline std::chrono::milliseconds LossBound() {
  return std::chrono::milliseconds(MQTT::Service::KeepAliveSeconds() * 1500) + cLoadMargin;
}
// One attempt of the reconnect keeper: its wait, then at most the connection's time-out.
inline std::chrono::milliseconds KeeperAttemptBound() {
  return MQTT::Service::KeeperWait() + MQTT::Service::ConnectTimeout() + cLoadMargin;
}

// A fixed-offset zone (POSIX form) whose local noon is about now: the seed's alerts of the last
// hours and those raised meanwhile fall on one local day ("Today", the view's first range),
// whatever the hour of the machine's own day.
inline std::string ZoneOfNoonNow() {
  const std::int64_t LUtcMinute = Time::ToUnixSeconds(Time::Now()) / 60 % 1440;
  const std::int64_t LWest = LUtcMinute - 720;  // POSIX counts the offset west of UTC
  const std::int64_t LAbs = LWest < 0 ? -LWest : LWest;
  const auto LTwo = [](std::int64_t AValue) { return (AValue < 10 ? "0" : "") + std::to_string(AValue); };
  return std::string("ZEL") + (LWest < 0 ? "-" : "+") + LTwo(LAbs / 60) + ":" + LTwo(LAbs % 60);
}

// The service is connected and the broker has acknowledged every topic it asked for: what is
// published from now on reaches it. Connected alone is not enough: a clean session gets
// nothing published before its subscription is in place.
inline bool AllSubscribed(IZELMQTTService* AService) {
  auto* LMQTT = dynamic_cast<TZELMQTTService*>(AService);
  if (!LMQTT || !LMQTT->IsConnected()) return false;
  const std::vector<std::string> LAsked = LMQTT->Client().SessionSubscriptions();
  const std::vector<std::string> LAccepted = LMQTT->AcceptedTopics();
  return !LAsked.empty() && std::all_of(LAsked.begin(), LAsked.end(), [&](const std::string& ATopic) {
    return std::find(LAccepted.begin(), LAccepted.end(), ATopic) != LAccepted.end();
  });
}

class TStackRun {
public:
  TStackRun() = default;
  ~TStackRun() { Stop(); }
  TStackRun(const TStackRun&) = delete;
  TStackRun& operator=(const TStackRun&) = delete;

  // Starts the stack in a new folder named after AName and takes over its stack.env, the
  // client certificates and a short connect timeout, then AExtraEnv, into the environment.
  // With AIdentityData the identity emulator keeps its accounts in that folder from one
  // stack to the next, as the demo command does. An error text, or empty once it runs.
  std::string Start(const std::string& AName, const TEnvPairs& AExtraEnv = {}, const std::string& AIdentityData = {}) {
    Stop();
    FRun = NewTempFolder(AName);
    const std::string LSim = BackendSimulator();
    if (LSim.empty() || !std::filesystem::exists(LSim)) return "the backend simulator is not built: " + LSim;
    const std::string LCmd = PeersDir() + "/stack.sh start '" + FRun + "' --sim '" + LSim + "' --owner " +
                             std::to_string(getpid()) +
                             (AIdentityData.empty() ? std::string() : " --identity-data '" + AIdentityData + "'") +
                             " > '" + FRun + ".log' 2>&1";
    // The log goes with the message: the folder is gone once the test program has ended.
    if (Shell(LCmd) != 0) return "the stack did not start; " + FRun + ".log:\n" + ReadFileBytes(FRun + ".log");
    std::ifstream LIn(FRun + "/stack.env");
    for (std::string LLine; std::getline(LIn, LLine);) {
      const auto LEq = LLine.find('=');
      if (LEq != std::string::npos) SetEnv(LLine.substr(0, LEq), LLine.substr(LEq + 1), true);
    }
    SetEnv("ZEL_MQTT_CONNECT_TIMEOUT_MS", "3000");
    SetEnv("ZEL_MQTT_CERTS_DIR", CertsFolderOf(Value("ZEL_PKI_DIR"), "mobile_app"));
    for (const auto& [LName, LValue] : AExtraEnv) SetEnv(LName, LValue);
    return {};
  }

  // Stops every party and gives the environment back; safe to call more than once.
  void Stop() {
    if (!FRun.empty()) Shell(PeersDir() + "/stack.sh stop '" + FRun + "' > /dev/null 2>&1");
    FRun.clear();
    // Last set first, so that a name set twice gets its first old value back.
    while (!FEnv.empty()) FEnv.pop_back();
    FValues.clear();
  }

  // A key of stack.env ("" when it has none).
  const std::string& Value(const std::string& AKey) const {
    static const std::string LNone;
    const auto LAt = FValues.find(AKey);
    return LAt == FValues.end() ? LNone : LAt->second;
  }
  const std::string& Folder() const { return FRun; }

  // A call to the simulator's control port; its HTTP status ("000" when none answered), and
  // its body into ABody when given.
  std::string Control(const std::string& AMethod, const std::string& APath, const std::string& AData,
                      std::string* ABody = nullptr) const {
    const std::string LOut = FRun + "/control.out";
    const std::string LBody = FRun + "/control.answer";
    Shell("curl -s -o '" + (ABody ? LBody : std::string("/dev/null")) + "' -w '%{http_code}' -X " + AMethod +
          " -H 'Content-Type: application/json' -d '" + AData + "' '" + Value("ZEL_SIM_CONTROL_URL") + APath + "' > '" +
          LOut + "'");
    if (ABody) *ABody = ReadFileBytes(LBody);
    return ReadFileBytes(LOut);
  }
  // The body of a control-port GET.
  std::string ControlBody(const std::string& APath) const {
    const std::string LOut = FRun + "/control.body";
    Shell("curl -s '" + Value("ZEL_SIM_CONTROL_URL") + APath + "' > '" + LOut + "'");
    return ReadFileBytes(LOut);
  }

  std::string BrokerFolder() const { return Value("ZEL_PEERS_DIR") + "/broker"; }
  // Stops the broker; its port stays reserved for RestartBroker (no other stack takes it).
  bool StopBroker() {
    return Shell(PeersDir() + "/broker.sh stop '" + BrokerFolder() + "' --keep-port > /dev/null 2>&1") == 0;
  }
  // The same broker again on its port, where the session and the edges look for it. True once
  // it runs; else the script's word is a failure of the test, and broker.log says more.
  bool RestartBroker() const {
    const std::string LOut = FRun + "/restart.out";
    if (Shell(PeersDir() + "/broker.sh restart '" + BrokerFolder() + "' > '" + LOut + "' 2>&1") == 0) return true;
    ADD_FAILURE() << "broker.sh restart: " << ReadFileBytes(LOut);
    return false;
  }

private:
  void SetEnv(const std::string& AName, const std::string& AValue, bool AFromStack = false) {
    if (AFromStack) FValues[AName] = AValue;
    FEnv.push_back(std::make_unique<TScopedEnv>(AName, AValue.c_str()));
  }

  std::string FRun;
  std::map<std::string, std::string> FValues;
  std::vector<std::unique_ptr<TScopedEnv>> FEnv;
};

// How many answers for APath the simulator holds now (-1 when it cannot say).
inline int HeldAnswers(const TStackRun& AStack, const std::string& APath) {
  using TJSON = nlohmann::ordered_json;
  const TJSON LFaults = TJSON::parse(AStack.ControlBody("/faults"), nullptr, false);
  if (!LFaults.is_object() || !LFaults.contains("held") || !LFaults["held"].is_object()) return -1;
  return LFaults["held"].value(APath, 0);
}

// The longest a test may hold an answer back: well inside the client's own request time-out,
// which counts from the request on and has the answer's way to the client still ahead.
inline std::chrono::milliseconds HeldAnswerBound() { return Http::Curl::TLimits{}.ResponseTimeout * 2 / 3; }

// The simulator's answer to the next request for APath, made when the request comes and held
// until Release, so that a test puts what is to come first before it by events, not by time.
// "hold" then sends the right answer; "timeout" a 504, also once ABoundMs has passed (a client
// that blocks on the answer then ends its wait too, instead of the test's). The test fails when
// a release released nothing, or when the answer was held beyond HeldAnswerBound (the client
// may have given up on it by then). Gone out of scope it leaves nothing for the next test: a
// hold never used is cleared, an answer still held is released.
class THeldAnswer {
public:
  THeldAnswer(const TStackRun& AStack, std::string APath, const std::string& AMode = "hold", int ABoundMs = 600000)
      : FStack(AStack), FPath(std::move(APath)) {
    FArmed = FStack.Control("POST", "/faults",
                            R"({"path":")" + FPath + R"(","mode":")" + AMode + R"(","count":1,"delayMs":)" +
                                std::to_string(ABoundMs) + "}") == "200";
  }
  ~THeldAnswer() {
    if (!FArmed || FReleased) return;
    // The setting first: no request takes it after the release.
    Clear();
    FStack.Control("POST", "/faults/release", R"({"path":")" + FPath + R"("})");
  }
  THeldAnswer(const THeldAnswer&) = delete;
  THeldAnswer& operator=(const THeldAnswer&) = delete;

  // Whether the simulator took the setting.
  bool Armed() const { return FArmed; }
  // Waits until the request came and its answer is held.
  bool WaitHeld(std::chrono::milliseconds AWithin = std::chrono::seconds(20)) const {
    return WaitUntil([this] { return HeldAnswers(FStack, FPath) >= 1; }, AWithin);
  }
  // Sends the held answer (once). False, and a failure of the test that says why, when it was
  // not sent, or held so long that the client may have ended its wait before.
  bool Release() {
    if (FReleased) return true;
    if (!FArmed) {
      ADD_FAILURE() << "no answer for " << FPath << " to release: the simulator did not take the hold";
      return false;
    }
    FReleased = true;
    std::string LBody;
    const std::string LStatus = FStack.Control("POST", "/faults/release", R"({"path":")" + FPath + R"("})", &LBody);
    const nlohmann::json LAnswer = nlohmann::json::parse(LBody, nullptr, false);
    if (LStatus != "200" || !LAnswer.is_object()) {
      ADD_FAILURE() << "the release of " << FPath << " failed: " << LStatus << " " << LBody;
      return false;
    }
    if (LAnswer.value("released", 0) < 1) {
      Clear();
      ADD_FAILURE() << "the release of " << FPath << " released nothing: its request never came, or its answer "
                    << "had gone by itself";
      return false;
    }
    const std::chrono::milliseconds LHeld{LAnswer.value("heldMs", std::int64_t{0})};
    if (LHeld > HeldAnswerBound()) {
      ADD_FAILURE() << "the answer for " << FPath << " was held " << LHeld.count() << " ms, near the client's own "
                    << Http::Curl::TLimits{}.ResponseTimeout.count()
                    << " ms request time-out: the client may have given up on it before the release";
      return false;
    }
    return true;
  }

private:
  // The setting goes, so that it holds no later request.
  void Clear() const { FStack.Control("POST", "/faults", R"({"path":")" + FPath + R"(","mode":"none"})"); }

  const TStackRun& FStack;
  std::string FPath;
  bool FArmed = false;
  bool FReleased = false;
};

// Another client of the broker, subscribed to every topic: once it has a publication, the
// broker has handled it, and handed it on to every client subscribed then. Its events come
// on the UI thread, as the test waits.
class TBrokerWitness {
public:
  explicit TBrokerWitness(const TStackRun& AStack) : FStack(AStack), FClient(NewMQTTClient()) {
    static int LCount = 0;
    const std::string LPki = AStack.Value("ZEL_PKI_DIR");
    IMQTTClient::TEvents LEvents;
    LEvents.OnSSLIOHandlerConfiguration = [LPki](TMQTTTLSOptions& AOptions) {
      AOptions.CertFile = LPki + "/edge.crt";
      AOptions.KeyFile = LPki + "/edge.key";
      AOptions.CAFile = LPki + "/ca.crt";
    };
    LEvents.OnConnectedStatusChanged = [this](bool AConnected, TMQTTConnectionStatus) {
      if (AConnected) FClient->Subscribe("#");
    };
    LEvents.OnSubscriptionAcknowledged = [this](int, const std::vector<TMQTTSubscriptionAck>& AAcks) {
      FSubscribed = !AAcks.empty() && AAcks.front().Accepted;
    };
    LEvents.OnPublishReceived = [this](int, const std::string&, const std::string& APayload) {
      FPayloads.push_back(APayload);
    };
    FClient->SetEvents(std::move(LEvents));
    FClient->SetBrokerHost(AStack.Value("ZEL_MQTT_BROKER_HOST"));
    FClient->SetBrokerPort(static_cast<std::uint32_t>(std::stoul(AStack.Value("ZEL_MQTT_BROKER_PORT"))));
    FClient->SetClientID("zel-test-witness-" + std::to_string(getpid()) + "-" + std::to_string(++LCount));
    FClient->Connect(true);
  }
  ~TBrokerWitness() { FClient->Shutdown(); }
  TBrokerWitness(const TBrokerWitness&) = delete;
  TBrokerWitness& operator=(const TBrokerWitness&) = delete;

  bool WaitSubscribed() const { return WaitUntil([this] { return FSubscribed; }, std::chrono::seconds(20)); }
  // Waits until the broker has handled everything the simulator published so far: a marker
  // it publishes now comes after all of it on its one connection.
  bool WaitSimulatorPublished() {
    const std::string LMarker = "zel-test-witness-marker-" + std::to_string(++FMarkers);
    if (FStack.Control("POST", "/publish", nlohmann::json{{"topic", "zel-test/witness"}, {"payload", LMarker}}.dump()) !=
        "200")
      return false;
    return WaitFor(LMarker);
  }
  // Waits for a publication whose payload holds AText.
  bool WaitFor(const std::string& AText) const {
    return WaitUntil(
        [&] {
          return std::any_of(FPayloads.begin(), FPayloads.end(),
                             [&](const std::string& APayload) { return APayload.find(AText) != std::string::npos; });
        },
        std::chrono::seconds(20));
  }

private:
  const TStackRun& FStack;
  int FMarkers = 0;
  std::unique_ptr<IMQTTClient> FClient;
  bool FSubscribed = false;
  std::vector<std::string> FPayloads;
};

// While alive, the client's attempts to connect after the first AFree wait until Release
// (or the end of scope): a test puts the broker's return before an attempt by events, not by
// the time its restart takes.
class TConnectsHeld {
public:
  TConnectsHeld(IMQTTClient& AClient, int AFree) : FClient(AClient) { FClient.SetHoldConnects(AFree); }
  ~TConnectsHeld() { Release(); }
  TConnectsHeld(const TConnectsHeld&) = delete;
  TConnectsHeld& operator=(const TConnectsHeld&) = delete;

  // Waits until an attempt waits.
  bool WaitHeld() const {
    return WaitUntil([this] { return FClient.HoldingConnect(); }, KeeperAttemptBound());
  }
  void Release() { FClient.SetHoldConnects(-1); }

private:
  IMQTTClient& FClient;
};

// The broker stops until the client has lost it (ADuringOutage runs then), and comes back
// with the backend's next alert pull (the catch-up's) held: its answer is made when asked and
// sent once AWhileHeld has run, so what AWhileHeld does (a live alert, a dismiss, an item sent
// again) comes before the answer by construction. With AUntilRefused it stays away until an
// attempt of the reconnect keeper was refused; without, it is back before the keeper's first
// attempt. Either way the attempt after that waits until the broker is back (a refused attempt
// makes three, and another refused one would end the session). AWhileHeld runs once the
// catch-up has asked (it asks once the broker has answered our subscriptions) and the edges
// are back on the broker. Returns with the answer released: wait for its effect.
// With ABeforeOurSubscriptions the client's network thread is held once the connection is
// made, so the subscriptions it queued do not reach the broker yet. ABeforeOurSubscriptions
// runs then, once the catch-up waits for the broker's answers (or, were it not to wait, has
// asked already) and the edges are back; the subscriptions go out after it.
inline void OutageThenASlowCatchUp(TStackRun& AStack, IZELMQTTService& AMQTT, bool AUntilRefused,
                                   const std::function<void()>& ADuringOutage = {},
                                   const std::function<void()>& AWhileHeld = {},
                                   const std::function<void()>& ABeforeOurSubscriptions = {}) {
  using TJSON = nlohmann::ordered_json;
  auto& LMQTT = dynamic_cast<TZELMQTTService&>(AMQTT);
  const auto LEdgesBack = [&AStack] {
    return WaitUntil(
        [&AStack] { return TJSON::parse(AStack.ControlBody("/health"), nullptr, false).value("subscribed", false); },
        std::chrono::seconds(20));
  };
  TConnectsHeld LConnects(LMQTT.Client(), AUntilRefused ? 1 : 0);
  ASSERT_TRUE(AStack.StopBroker());
  ASSERT_TRUE(WaitUntil([&] { return !LMQTT.IsConnected(); }, LossBound()));
  if (ADuringOutage) {
    ASSERT_NO_FATAL_FAILURE(ADuringOutage());
  }
  if (AUntilRefused) {
    // The loss made the count 2, the refusal of the attempt let through makes it 3.
    ASSERT_TRUE(WaitUntil([&] { return LMQTT.GetReconnectAttempts() >= 3; }, KeeperAttemptBound()));
  }
  ASSERT_TRUE(LConnects.WaitHeld()) << "the keeper's next attempt did not come";
  THeldAnswer LCatchUp(AStack, "/eventAlerts");
  ASSERT_TRUE(LCatchUp.Armed());
  // Cleared on every way out, so that nothing stays held.
  struct THold {
    IMQTTClient* Client = nullptr;
    ~THold() {
      if (Client) Client->SetHoldAfterConnect(false);
    }
  } LHold;
  if (ABeforeOurSubscriptions) {
    LHold.Client = &LMQTT.Client();
    LHold.Client->SetHoldAfterConnect(true);
  }
  ASSERT_TRUE(AStack.RestartBroker()) << ReadFileBytes(AStack.BrokerFolder() + "/broker.log");
  LConnects.Release();
  ASSERT_TRUE(WaitUntil([&] { return LMQTT.IsConnected(); }, KeeperAttemptBound()));
  if (ABeforeOurSubscriptions) {
    ASSERT_TRUE(WaitUntil(
        [&] {
          return LMQTT.Client().HoldingAfterConnect() && !LMQTT.Client().SessionSubscriptions().empty() &&
                 (LMQTT.AwaitingSubscribed() || HeldAnswers(AStack, "/eventAlerts") >= 1);
        },
        std::chrono::seconds(20)))
        << "the catch-up neither waits nor asked";
    ASSERT_TRUE(LEdgesBack()) << AStack.ControlBody("/health");
    ASSERT_NO_FATAL_FAILURE(ABeforeOurSubscriptions());
    LHold.Client->SetHoldAfterConnect(false);
    ASSERT_TRUE(WaitUntil([&] { return AllSubscribed(&LMQTT); }, std::chrono::seconds(20)));
  }
  ASSERT_TRUE(LCatchUp.WaitHeld()) << "the catch-up did not ask: " << AStack.ControlBody("/calls");
  ASSERT_TRUE(LEdgesBack()) << AStack.ControlBody("/health");
  if (AWhileHeld) {
    ASSERT_NO_FATAL_FAILURE(AWhileHeld());
  }
  ASSERT_TRUE(LCatchUp.Release());
}

// The demo account signed in at the stack's backend, with an identity provider that answers
// at once; the REST and auth services stay registered until Release.
class TStackSignIn {
public:
  TStackSignIn() = default;
  ~TStackSignIn() { Release(); }
  TStackSignIn(const TStackSignIn&) = delete;
  TStackSignIn& operator=(const TStackSignIn&) = delete;

  // Registers the services and signs in; whether it signed in within 20 s.
  bool SignIn() {
    Firebase->SetNextIdToken(MakeIdToken(Time::Now() + std::chrono::hours(1)));
    Rest = std::make_shared<TZELRESTService>();
    Auth = std::make_shared<TAuthService>(Firebase);
    GlobalContainer().RegisterInstance<IZELRESTService>("", Rest);
    GlobalContainer().RegisterInstance<IAuthService>("", Auth);
    Auth->OnLoginSuccess = [this](IAuthService*) { FSignedIn = true; };
    Auth->LoginUser("demo@zel.test", "zel-demo-pass");
    return WaitUntil([this] { return FSignedIn; }, std::chrono::seconds(20));
  }
  // Unregisters the services; a session that uses them goes first.
  void Release() {
    if (!Auth) return;
    GlobalContainer().Unregister<IAuthService>();
    GlobalContainer().Unregister<IZELRESTService>();
    Auth.reset();
    Rest.reset();
  }

  std::shared_ptr<TInstantFirebase> Firebase = std::make_shared<TInstantFirebase>();
  std::shared_ptr<TZELRESTService> Rest;
  std::shared_ptr<TAuthService> Auth;

private:
  bool FSignedIn = false;
};

}  // namespace ZEL::Test
