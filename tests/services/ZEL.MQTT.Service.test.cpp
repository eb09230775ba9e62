// The MQTT service's reactions over a scripted client layer: statuses, acknowledgements,
// the manual-disconnect rules and the delegates.

#include <gtest/gtest.h>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "ZEL.LogsPipe.h"
#include "ZEL.MQTT.ScriptedClient.h"
#include "ZEL.MQTT.TestSupport.h"
#include "ZEL.UIThread.h"

namespace ZEL {
namespace {

namespace ZT = ZEL::Test;
using S = TMQTTConnectionStatus;

using ZT::TScriptedClient;

// A service over a scripted client, with a listener.
struct TRig {
  TRig() {
    auto client = std::make_unique<TScriptedClient>();
    Client = client.get();
    Service = std::make_unique<TZELMQTTService>(std::move(client));
    Listener = std::make_unique<ZT::TMQTTListener>(*Service);
  }
  // The keeper must not reach the scripted client during these tests.
  ZT::TScopedEnv Wait{"ZEL_MQTT_KEEPER_WAIT_MS", "600000"};
  TScriptedClient* Client = nullptr;
  std::unique_ptr<TZELMQTTService> Service;
  std::unique_ptr<ZT::TMQTTListener> Listener;
};

class MQTTService : public testing::Test, public TRig {};

// Which statuses ask for a reconnection, with and without the program's own disconnect.
TEST_F(MQTTService, StatusTable) {
  struct TCase {
    S Status;
    bool Manual;
    bool Requests;
  };
  const TCase cases[] = {
      {S::csNotConnected, false, false},
      {S::csConnectionRejected_InvalidProtocolVersion, false, true},
      {S::csConnectionRejected_ServerUnavailable, false, true},
      {S::csConnectionRejected_ClientNotAuthorized, false, true},
      {S::csConnectionRejected_UnspecifiedError, false, false},
      {S::csConnectionRejected_ConnectionRateExceeded, false, false},
      {S::csConnectionLost, false, true},
      {S::csConnectionLost, true, false},
      {S::csConnectionRejected_ServerUnavailable, true, false},
      {S::csDisconnecting, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(MQTT::Client::StatusName(c.Status)) + (c.Manual ? " manual" : ""));
    TRig fresh;
    fresh.Client->Status(true, S::csConnected);
    if (c.Manual) fresh.Service->Disconnect(false);
    fresh.Client->Status(false, c.Status);
    EXPECT_EQ(fresh.Service->GetReconnectAttempts(), c.Requests ? 2 : 1);
    EXPECT_EQ(fresh.Listener->Toasts().size(), c.Requests ? 1u : 0u);
  }
  for (int i = 0; i < MQTTConnectionStatusCount; ++i) EXPECT_FALSE(MQTT::Client::StatusName(static_cast<S>(i)).empty());
  EXPECT_EQ(MQTT::Client::StatusOfConnAck(0x87), S::csConnectionRejected_ClientNotAuthorized);
  EXPECT_EQ(MQTT::Client::StatusOfConnAck(0x9F), S::csConnectionRejected_ConnectionRateExceeded);
}

// The log tells an attempt from a connection, and a failed attempt says what happened and
// who refused (the client's last error names the side), never only "rejected by broker".
TEST_F(MQTTService, ConnectLogLines) {
  const auto texts = [](const LogsPipe::TLogCapture& ALog) {
    std::vector<std::string> out;
    for (const auto& e : ALog.Entries())
      if (e.Tag == "MQTTService" && e.Type != TLogType::Debug && e.Message.find("OnConnectStatusChange. Connected:") != 0)
        out.push_back(std::string(LogTypeName(e.Type)) + " " + e.Message);
    return out;
  };
  Service->SetBrokerHost("broker.test");
  Service->SetBrokerPort(8883);
  {
    LogsPipe::TLogCapture log;
    Service->Connect();
    EXPECT_EQ(texts(log), (std::vector<std::string>{"INFO Attempt to connect....",
                                                    "INFO Connecting to broker broker.test:8883..."}));
  }
  const struct {
    std::string LastError;  // as the client words it
  } refusals[] = {
      {"The client refused the broker's certificate: certificate has expired (error 10 at depth 0) (A TLS error occurred.)"},
      {"The broker refused the client's certificate: TLS alert \"certificate required\" (A TLS error occurred.)"},
      {"The broker refused the connection: Not authorized"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.LastError);
    LogsPipe::TLogCapture log;
    Client->LastError = r.LastError;
    Client->Status(false, S::csConnectionRejected_ServerUnavailable);
    const auto lines = texts(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "ERROR OnConnectStatusChange. MQTT Client connection failed: " + r.LastError);
    for (const auto& l : lines) {
      EXPECT_EQ(l.find("rejected by broker"), std::string::npos) << l;
      EXPECT_EQ(l.find("Connected to broker."), std::string::npos) << l;
    }
  }
  LogsPipe::TLogCapture log;
  Client->Status(true, S::csConnected);
  const auto lines = texts(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "INFO Connected to broker.");
}

// Only acknowledgements with reason 0 enter the list, once; after a loss they are
// subscribed again after the connection handlers ran.
TEST_F(MQTTService, AcceptedTopicsAndRecovery) {
  Client->Status(true, S::csConnected);
  Client->Events.OnSubscriptionAcknowledged(1, {{"A", true, 0, 0}, {"B", true, 1, 1}, {"C", false, 0, 0x87}, {"A", true, 0, 0}});
  EXPECT_EQ(Service->AcceptedTopics(), std::vector<std::string>{"A"});

  Client->Status(false, S::csConnectionLost);
  Service->Unsubscribe("A");  // not connected: stays
  std::vector<std::string> seenByHandler;
  struct THandler {
    TScriptedClient* C;
    std::vector<std::string>* Seen;
    void On(bool) { *Seen = C->Subscribed; }
  } handler{Client, &seenByHandler};
  Service->GetOnConnectionStateChange()->AddHandler(TMQTTStatusChange::Of(&handler, &THandler::On));
  Client->Subscribed.clear();
  Client->Status(true, S::csConnected);
  EXPECT_TRUE(seenByHandler.empty());
  EXPECT_EQ(Client->Subscribed, std::vector<std::string>{"A"});
  EXPECT_EQ(Service->GetReconnectAttempts(), 1);
  Service->GetOnConnectionStateChange()->RemoveHandler(TMQTTStatusChange::Of(&handler, &THandler::On));
}

// The wait for the broker's answers to a connection's subscriptions (A and B asked for, then
// the wait begun): what ends it and how, once. An earlier connection's subscriptions, and
// late answers to them, never count.
TEST_F(MQTTService, WhenSubscribedEndsOnceOnItsConnectionsAnswers) {
  using O = TMQTTSubscribedOutcome;
  using TOutcomes = std::vector<O>;
  struct TCase {
    const char* Name;
    const char* Bound;  // ZEL_MQTT_SUBACK_WAIT_MS
    std::function<void(TRig&, TOutcomes&)> Script;
    TOutcomes Expected;
  };
  const auto wait = [](TRig& R, TOutcomes& AOutcomes) {
    R.Service->WhenSubscribed([&AOutcomes](O AOutcome) { AOutcomes.push_back(AOutcome); });
  };
  const std::vector<TCase> cases = {
      {"both accepted", "600000", [](TRig& R, TOutcomes&) { R.Client->AnswerAll(); }, {O::soAcknowledged}},
      {"one of two answered", "600000", [](TRig& R, TOutcomes&) { R.Client->Answer("B"); }, {}},
      {"one asked for while waiting is awaited too", "600000",
       [](TRig& R, TOutcomes& AOutcomes) {
         R.Service->Subscribe("C");
         R.Client->Answer("A");
         R.Client->Answer("B");
         EXPECT_TRUE(AOutcomes.empty());
         R.Client->Answer("C");
       },
       {O::soAcknowledged}},
      {"one refused", "600000",
       [](TRig& R, TOutcomes&) {
         R.Client->Answer("A", false);
         R.Client->Answer("B");
       },
       {O::soRefused}},
      {"lost before the answers", "600000",
       [](TRig& R, TOutcomes&) {
         R.Client->Status(false, S::csConnectionLost);
         R.Client->AnswerAll();
       },
       {O::soLost}},
      {"the program's own disconnect", "600000",
       [](TRig& R, TOutcomes&) {
         R.Service->Disconnect(false);
         R.Client->Status(false, S::csDisconnecting);
       },
       {O::soLost}},
      {"no answer within the bound", "1",
       [](TRig& R, TOutcomes& AOutcomes) {
         ASSERT_TRUE(ZT::WaitUntil([&] { return !AOutcomes.empty(); }, std::chrono::seconds(20)));
         R.Client->AnswerAll();
       },
       {O::soTimedOut}},
      {"the next connection", "600000",
       [&wait](TRig& R, TOutcomes& AOutcomes) {
         R.Client->Status(false, S::csConnectionLost);  // A and B never answered
         R.Client->Status(true, S::csConnected);
         R.Service->Subscribe("C");
         wait(R, AOutcomes);
         R.Client->Answer(1, "A", false);  // the earlier connection's, late and refused
         EXPECT_EQ(AOutcomes, TOutcomes{O::soLost});
         R.Client->Answer("C");
       },
       {O::soLost, O::soAcknowledged}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const ZT::TScopedEnv bound("ZEL_MQTT_SUBACK_WAIT_MS", c.Bound);
    TRig r;
    r.Client->Status(true, S::csConnected);
    r.Service->Subscribe("A");
    r.Service->Subscribe("B");
    TOutcomes outcomes;
    wait(r, outcomes);
    c.Script(r, outcomes);
    EXPECT_EQ(outcomes, c.Expected);
  }
}

// Nothing to wait for: no subscription unanswered, or no connection.
TEST_F(MQTTService, WhenSubscribedWithNothingToAwaitEndsAtOnce) {
  using O = TMQTTSubscribedOutcome;
  std::vector<O> outcomes;
  const auto record = [&outcomes](O AOutcome) { outcomes.push_back(AOutcome); };
  Service->WhenSubscribed(record);
  Client->Status(true, S::csConnected);
  Service->WhenSubscribed(record);
  Service->Subscribe("A");
  Client->Answer("A", false);
  Service->WhenSubscribed(record);
  EXPECT_EQ(outcomes, (std::vector<O>{O::soLost, O::soAcknowledged, O::soRefused}));
}

// Handlers run in order; one that throws ends that broadcast only and is logged at Fatal.
TEST_F(MQTTService, DelegatesOrderAndThrowingHandler) {
  std::vector<std::string> calls;
  struct THandler {
    std::vector<std::string>* Calls;
    std::string Name;
    bool Throw = false;
    void On(IZELMQTTService*, const std::string& ATopic, const std::string&) {
      Calls->push_back(Name + ":" + ATopic);
      if (Throw) throw std::runtime_error("handler failed");
    }
  };
  THandler first{&calls, "first"}, second{&calls, "second"};
  auto* d = Service->GetOnMessageDelegate();
  d->AddHandler(TMQTTMessageReceived::Of(&first, &THandler::On));
  d->AddHandler(TMQTTMessageReceived::Of(&second, &THandler::On));
  d->AddHandler(TMQTTMessageReceived::Of(&first, &THandler::On));
  Client->Events.OnPublishReceived(1, "t1", "x");
  first.Throw = true;
  LogsPipe::TLogCapture log;
  Client->Events.OnPublishReceived(2, "t2", "\xff\xfe");
  first.Throw = false;
  Client->Events.OnPublishReceived(3, "t3", "");
  EXPECT_EQ(calls, (std::vector<std::string>{"first:t1", "second:t1", "first:t2", "first:t3", "second:t3"}));
  bool fatal = false;
  for (const auto& e : log.Entries()) fatal |= e.Type == TLogType::Fatal && e.Message.find("handler failed") != std::string::npos;
  EXPECT_TRUE(fatal);
  d->RemoveHandler(TMQTTMessageReceived::Of(&first, &THandler::On));
  d->RemoveHandler(TMQTTMessageReceived::Of(&second, &THandler::On));
}

// The received-publication line shows the payload as text: well-formed UTF-8 as it is,
// anything else with replacement characters; the handlers always get the bytes unchanged.
TEST_F(MQTTService, ReceivedPayloadIsLoggedAsValidText) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct TCase {
    const char* Name;
    std::string Payload;
    bool Valid;
  };
  const std::vector<TCase> cases = {
      {"ascii", R"({"Type":1,"Caption":"Motion"})", true},
      {"two, three and four bytes", "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x93\xB7", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"stray continuation byte", "a\x80" "b", false},
      {"cut multi-byte sequence at the end", "cam \xE2\x82", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"latin-1 byte", "caf\xE9!", false},
  };
  struct THandler {
    std::string Last;
    void On(IZELMQTTService*, const std::string&, const std::string& AData) { Last = AData; }
  } handler;
  Service->GetOnMessageDelegate()->AddHandler(TMQTTMessageReceived::Of(&handler, &THandler::On));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    LogsPipe::TLogCapture log;
    Client->Events.OnPublishReceived(7, "edge/Event", c.Payload);
    EXPECT_EQ(handler.Last, c.Payload);
    std::string logged;
    for (const auto& e : log.Entries())
      if (e.Type == TLogType::Debug && e.Message.rfind("ClientOnPublishReceived. PackedId: 7 Topic: \"edge/Event\"  Payload: ", 0) == 0)
        logged = e.Message.substr(e.Message.find("Payload: ") + 9);
    if (c.Valid) {
      EXPECT_EQ(logged, c.Payload);
    } else {
      EXPECT_NE(logged.find(replacement), std::string::npos) << logged;
      EXPECT_EQ(QString::fromUtf8(logged.data(), static_cast<qsizetype>(logged.size())).toUtf8().toStdString(), logged);
    }
  }
  Service->GetOnMessageDelegate()->RemoveHandler(TMQTTMessageReceived::Of(&handler, &THandler::On));
}

// A second request while the task waits counts and toasts but starts no second attempt.
TEST_F(MQTTService, KeeperCountsWhileATaskWaits) {
  LogsPipe::TLogCapture log;
  Client->Status(true, S::csConnected);
  Client->Status(false, S::csConnectionLost);
  Client->Status(false, S::csConnectionLost);
  EXPECT_EQ(Service->GetReconnectAttempts(), 3);
  EXPECT_TRUE(Service->KeeperRunning());
  EXPECT_EQ(Listener->Toasts(), (std::vector<std::string>{"MQTT reconnect attempt(2)...", "MQTT reconnect attempt(3)..."}));
  bool already = false;
  for (const auto& e : log.Entries()) already |= e.Message == "RequestReconnect. Sheduler already is running.";
  EXPECT_TRUE(already);
  EXPECT_EQ(Client->Connects, 0);
  // Released while the task sleeps: returns at once, the task never connects.
  const auto start = std::chrono::steady_clock::now();
  Service.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// The refusal of the keeper's attempt may reach the UI thread before the task has finished:
// the request it makes must still lead to the next attempt, else the client stays offline
// with no attempt and no end of the session.
TEST_F(MQTTService, KeeperRefusedBeforeItsTaskEndsStillMakesTheNextAttempt) {
  const ZT::TScopedEnv wait("ZEL_MQTT_KEEPER_WAIT_MS", "10");
  std::mutex lock;
  std::condition_variable handled;
  std::atomic<int> attempts{0};
  bool refusalHandled = false;
  // The first attempt is refused at once, and its task goes on only once the UI thread has
  // handled the refusal; the second is left without an answer.
  Client->OnConnect = [&] {
    if (++attempts > 1) return;
    UIThread::RunAsync([&] {
      Client->Status(false, S::csConnecting);
      Client->Status(false, S::csConnectionRejected_ServerUnavailable);
      std::lock_guard<std::mutex> guard(lock);
      refusalHandled = true;
      handled.notify_all();
    });
    std::unique_lock<std::mutex> guard(lock);
    handled.wait_for(guard, std::chrono::seconds(30), [&] { return refusalHandled; });
  };
  Client->Status(true, S::csConnected);
  Client->Status(false, S::csConnectionLost);
  ASSERT_TRUE(ZT::WaitUntil([&] { return attempts.load() >= 1; }, std::chrono::seconds(30)));
  ASSERT_TRUE(ZT::WaitUntil([&] {
    std::lock_guard<std::mutex> guard(lock);
    return refusalHandled;
  }, std::chrono::seconds(30)));
  EXPECT_EQ(Service->GetReconnectAttempts(), 3);
  EXPECT_TRUE(ZT::WaitUntil([&] { return attempts.load() >= 2; }, std::chrono::seconds(30)))
      << "the request of the refused attempt was lost";
  Service.reset();
  Client = nullptr;
}

}  // namespace
}  // namespace ZEL
