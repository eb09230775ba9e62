// The local stack end to end, as the client will meet it: an account at the identity
// emulator, the backend's endpoints over verified TLS with that account's token, and the
// edges on the broker with the client's certificate. The CTest fixture starts the stack.

#include "PeersHttp.h"
#include "PeersMqtt.h"
#include "PeersStack.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The checkout's simulator seed (a generated source of the build).
const char* PeersSeedPath();

namespace ZelPeers {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The default bound for every wait on the stack: polling, the broker connect and subscribe, and
// waiting for messages.
constexpr auto cWait = 10s;

// Parses without exceptions: text that is not JSON gives nlohmann's discarded value instead of a
// throw.
json Parse(const std::string& AText) { return json::parse(AText, nullptr, false); }

// Decodes a base64url segment without padding, as used in a JWT. Each character adds 6 bits, and
// whenever 8 or more are pending the top 8 go out as a byte. For example, in "eyJ" the letters 'e'
// (30) and 'y' (50) give 12 bits; the top 8 are 0x7B '{', leaving 4 bits. 'J' (9) makes 10 bits,
// and the top 8 are 0x22 '"'.
std::string Base64UrlDecode(const std::string& AText) {
  static const std::string cAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char ch : AText) {
    const auto pos = cAlphabet.find(ch);
    // Decoding stops at the first character outside the alphabet, such as '=' or '.'. Fewer than 8
    // leftover bits are dropped.
    if (pos == std::string::npos) break;
    buffer = (buffer << 6) | static_cast<unsigned>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// Polls ACondition until it holds or AWithin has passed.
bool Eventually(const std::function<bool()>& ACondition, std::chrono::milliseconds AWithin = cWait) {
  // Unlike WaitUntil, this runs no event loop; it just sleeps 20 ms between checks. A condition
  // that already holds returns true at once.
  const auto until = std::chrono::steady_clock::now() + AWithin;
  while (!ACondition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// 24 random lowercase hex digits, the length the backend's ids have (see the _id check below). The
// generator is seeded once per process, so ids differ between runs.
std::string NewObjectId() {
  static std::mt19937_64 random{std::random_device{}()};
  static const char* const cHex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 24; ++i) id.push_back(cHex[random() % 16]);
  return id;
}

// The stack is set up once for the whole suite, and the results are kept in static members. A
// setup problem is recorded in SetUpError rather than thrown, so every test then fails with that
// message.
class PeersIntegration : public testing::Test {
protected:
  // The steps run in order, and each needs the one before: load the stack, read the seed, check
  // health, reset, replace the account, sign up, then fetch the edges. The first step that goes
  // wrong sets SetUpError and stops the rest.
  static void SetUpTestSuite() {
    // Load returns a description of what is wrong, or "" when the stack is usable.
    const std::string problem = Stack.Load();
    if (!problem.empty()) {
      SetUpError = problem;
      return;
    }
    std::ifstream seed(PeersSeedPath());
    std::stringstream text;
    text << seed.rdbuf();
    // A seed without "demo" gives an empty object, so the later Demo.value calls fall back to
    // their defaults.
    Demo = Parse(text.str()).value("demo", json::object());

    // The edges listen before the fixture hands over; check it once more, as the client would wait.
    const THttpResponse health = Send({"GET", Stack.Get("ZEL_SIM_CONTROL_URL") + "/health", {}, {}, {}});
    // Health must answer 200 and report "subscribed": true; a body that is not JSON or lacks the
    // key counts as not subscribed.
    if (health.Status != 200 || !Parse(health.Body).value("subscribed", false)) {
      SetUpError = "the simulator's edges are not on the broker: " + health.Body + health.Error;
      return;
    }

    // The seed's data, also when the program runs again against the same stack.
    const THttpResponse reset = Send({"POST", Stack.Get("ZEL_SIM_CONTROL_URL") + "/reset", {}, {}, {}});
    // Reset brings back the seed's data even when the stack is reused by a later run.
    if (reset.Status != 200) {
      SetUpError = "the simulator did not reset: " + reset.Body + reset.Error;
      return;
    }

    // A fresh account with the demo user's e-mail, so that the backend knows who it is.
    const std::string emulator = "http://" + Stack.Get("FIREBASE_AUTH_EMULATOR_HOST");
    // The project's accounts are deleted first, so signing up again with the same e-mail does not
    // collide with an account from an earlier run; this call's result is not checked.
    Send({"DELETE", emulator + "/emulator/v1/projects/zeldevstand/accounts", {}, {}, {}});
    const json credentials = {{"email", Demo.value("email", "")},
                              {"password", Demo.value("password", "")},
                              {"returnSecureToken", true}};
    // The idToken in the answer is the token for every REST call of the suite. The whole answer is
    // kept in SignUp for the token test.
    SignUp = Send({"POST", emulator + "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=any",
                   {"Content-Type: application/json"}, credentials.dump(), {}});
    const json answer = Parse(SignUp.Body);
    if (SignUp.Status != 200 || !answer.is_object() || !answer.contains("idToken")) {
      SetUpError = "sign-up at the emulator failed: " + SignUp.Body + SignUp.Error;
      return;
    }
    Token = answer["idToken"].get<std::string>();

    // The edges come from /sync with the token. Tests index Edges[0], which is why an empty list
    // is a setup error.
    const THttpResponse sync = Rest("GET", "/sync", true);
    Edges = Parse(sync.Body).value("Sync", json::array());
    if (Edges.empty()) SetUpError = "no edges from /sync: " + sync.Body + sync.Error;
  }

  void SetUp() override {
    // FAIL() is a fatal failure in SetUp, so gtest skips the test body.
    if (!SetUpError.empty()) FAIL() << SetUpError;
  }

  // The token goes in the AuthToken header. TLS is verified against the stack's CA unless another
  // CA file is given, which the untrusted-CA test does.
  static THttpResponse Rest(const std::string& AMethod, const std::string& APathAndQuery, bool AWithToken,
                            const std::string& ACAFile = {}) {
    THttpRequest r;
    r.Method = AMethod;
    r.Url = Stack.Get("ZEL_BACKEND_URL") + APathAndQuery;
    if (AWithToken) r.Headers.push_back("AuthToken: " + Token);
    r.CAFile = ACAFile.empty() ? Stack.Get("ZEL_CA_FILE") : ACAFile;
    return Send(r);
  }

  // A POST of JSON to the simulator's control port. A status other than 200 is a non-fatal
  // failure, and the parsed body is returned either way.
  static json Control(const std::string& APath, const json& ABody) {
    const THttpResponse r = Send({"POST", Stack.Get("ZEL_SIM_CONTROL_URL") + APath,
                                  {"Content-Type: application/json"}, ABody.dump(), {}});
    EXPECT_EQ(r.Status, 200) << APath << ": " << r.Body << r.Error;
    return Parse(r.Body);
  }

  // Returns the raw response, for callers that check the status themselves or that talk to a
  // simulator other than the stack's through AControlUrl.
  static THttpResponse ControlCall(const std::string& AMethod, const std::string& APath,
                                   const json& ABody = json::object(), const std::string& AControlUrl = {}) {
    return Send({AMethod, (AControlUrl.empty() ? Stack.Get("ZEL_SIM_CONTROL_URL") : AControlUrl) + APath,
                 {"Content-Type: application/json"}, ABody.dump(), {}});
  }
  // How many answers for APath the simulator holds now.
  static int Held(const std::string& APath, const std::string& AControlUrl = {}) {
    // -1 when /faults does not answer with an object, and 0 when the path is missing from "held".
    // For example, {"held":{"/eventAlerts":1}} gives 1 for "/eventAlerts".
    const json faults = Parse(ControlCall("GET", "/faults", json::object(), AControlUrl).Body);
    return faults.is_object() ? faults.value("held", json::object()).value(APath, 0) : -1;
  }
  static std::vector<std::string> Captions(const THttpResponse& AAlerts) {
    // Captions come in the list's order, with "" for an alert that has none.
    std::vector<std::string> out;
    for (const auto& a : Parse(AAlerts.Body).value("EventAlerts", json::array())) out.push_back(a.value("Caption", ""));
    return out;
  }

  // A client with the client's own certificate, connected.
  static std::unique_ptr<TMqttClient> ClientOnBroker() {
    // The outcome is checked with EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value. A client that did not connect then shows up when the caller
    // subscribes.
    auto client = std::make_unique<TMqttClient>();
    const auto outcome = client->Connect(Stack.Get("ZEL_MQTT_BROKER_HOST"), std::stoi(Stack.Get("ZEL_MQTT_BROKER_PORT")),
                                         {Stack.Get("ZEL_CA_FILE"), Stack.Pki("mobile_app.crt"),
                                          Stack.Pki("mobile_app.key")},
                                         cWait);
    EXPECT_EQ(outcome, TMqttClient::TOutcome::Connected) << client->Failure();
    return client;
  }

  static std::string Topic(const json& AEdge, const std::string& AMiddle, const std::string& ATail) {
    // The topic is "<edge GUID>/<middle>/<tail>". Below, the middle is the edge's ID for Event,
    // Update and Service/Request, and the user's e-mail for Service/Response.
    return AEdge.value("GUID", "") + "/" + AMiddle + "/" + ATail;
  }

  // These are filled once in SetUpTestSuite and only read by the tests.
  static inline TStack Stack;
  static inline std::string SetUpError;
  static inline json Demo;
  static inline THttpResponse SignUp;
  static inline std::string Token;
  static inline json Edges;
};

TEST_F(PeersIntegration, SignUpGivesAnUnsignedTokenForTheDemoUser) {
  // A JWT has three dot-separated parts: the header before the first dot, and the payload between
  // the first and the second.
  const auto dot1 = Token.find('.');
  const auto dot2 = Token.find('.', dot1 + 1);
  ASSERT_NE(dot2, std::string::npos) << Token;
  const json header = Parse(Base64UrlDecode(Token.substr(0, dot1)));
  const json payload = Parse(Base64UrlDecode(Token.substr(dot1 + 1, dot2 - dot1 - 1)));
  EXPECT_EQ(header.value("alg", ""), "none");
  EXPECT_EQ(payload.value("aud", ""), "zeldevstand");
  // The default "x" stops a seed without an e-mail from passing, because both sides would
  // otherwise be "".
  EXPECT_EQ(payload.value("email", ""), Demo.value("email", "x"));
  EXPECT_FALSE(Parse(SignUp.Body).value("localId", "").empty());
}

TEST_F(PeersIntegration, EveryEndpointAnswersOverVerifiedTlsWithTheToken) {
  const std::string email = Demo.value("email", "");
  const json user = Parse(Rest("GET", "/authZelUser", true).Body);
  EXPECT_EQ(user.value("email", ""), email);
  EXPECT_EQ(user.value("_id", "").size(), 24u);

  const json invite = Parse(Rest("GET", "/verifyZelInvite?inviteCode=" + Escape(Demo.value("inviteCode", "")), false).Body);
  EXPECT_EQ(invite.value("email", ""), email);
  // An unknown invite code gives exactly {"result": false}, not an error status.
  EXPECT_EQ(Parse(Rest("GET", "/verifyZelInvite?inviteCode=NO-SUCH-CODE", false).Body), json({{"result", false}}));
  EXPECT_EQ(Parse(Rest("GET", "/isValidToken", true).Body), json({{"result", true}}));

  // Alerts by period: newest first, the bounds inclusive.
  const json alerts =
      Parse(Rest("GET", "/eventAlerts?beginPeriod=2000-01-01T00:00:00.000Z&endPeriod=2100-01-01T00:00:00.000Z", true).Body)
          .value("EventAlerts", json::array());
  // Two alerts are the fewest that can show the order.
  ASSERT_GE(alerts.size(), 2u);
  // The DateTime strings share one UTC format, so comparing them as text compares them as times.
  EXPECT_GE(alerts[0].value("DateTime", ""), alerts[1].value("DateTime", ""));
  const std::string newest = alerts[0].value("DateTime", "");
  // With both bounds set to the newest time, the newest alert is still returned only because the
  // bounds are inclusive.
  const json onlyNewest =
      Parse(Rest("GET", "/eventAlerts?beginPeriod=" + Escape(newest) + "&endPeriod=" + Escape(newest), true).Body)
          .value("EventAlerts", json::array());
  ASSERT_FALSE(onlyNewest.empty());
  EXPECT_EQ(onlyNewest[0].value("DateTime", ""), newest);

  // By id, down to the attachments; the first available picture is fetched.
  std::string pictureId;
  std::string itemId;
  // Each alert must be found by its id exactly once and must have items. Over all the items'
  // extras, only the first that matches the state and type is kept as the picture.
  for (const auto& alert : alerts) {
    const std::string alertId = alert.value("ObjectId", "");
    const json byId = Parse(Rest("GET", "/eventAlerts?eventid=" + alertId, true).Body).value("EventAlerts", json::array());
    ASSERT_EQ(byId.size(), 1u);
    EXPECT_EQ(byId[0].value("ObjectId", ""), alertId);
    const json items = Parse(Rest("GET", "/eventAlertItems?alertId=" + alertId, true).Body).value("EventAlertItems", json::array());
    ASSERT_FALSE(items.empty()) << alertId;
    for (const auto& item : items) {
      const json extras = Parse(Rest("GET", "/eventAlertItemExtra?alertItemId=" + item.value("ObjectId", ""), true).Body)
                              .value("EventAlertItemExtra", json::array());
      for (const auto& x : extras)
        if (pictureId.empty() && x.value("State", -1) == 2 && x.value("DataType", -1) == 1) {
          pictureId = x.value("ObjectId", "");
          itemId = item.value("ObjectId", "");
        }
    }
  }
  ASSERT_FALSE(pictureId.empty()) << "no available picture in the seed";

  // HEAD must report the same type and length as the bytes GET sends; the body must start with the
  // PNG signature.
  const THttpResponse head = Rest("HEAD", "/extra?objectid=" + pictureId, true);
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.ContentType, "image/png");
  const THttpResponse get = Rest("GET", "/extra?objectid=" + pictureId, true);
  EXPECT_EQ(get.Status, 200);
  EXPECT_EQ(get.Body.substr(0, 4), "\x89PNG");
  EXPECT_EQ(head.ContentLength, static_cast<long long>(get.Body.size()));
  // The token is also accepted as an AuthToken query parameter, with no header, and gives the same
  // bytes.
  const THttpResponse inQuery = Rest("GET", "/extra?objectid=" + pictureId + "&AuthToken=" + Escape(Token), false);
  EXPECT_EQ(inQuery.Status, 200);
  EXPECT_EQ(inQuery.Body, get.Body);

  // Unknown ids.
  const std::string unknown = "000000000000000000000000";
  // An id of the right shape that the seed does not hold gets 404 from every lookup, not an empty
  // list.
  for (const std::string path : {"/eventAlerts?eventid=", "/eventAlertItems?alertId=", "/eventAlertItemExtra?alertItemId=",
                                 "/extra?objectid="})
    EXPECT_EQ(Rest("GET", path + unknown, true).Status, 404) << path;
}

TEST_F(PeersIntegration, EveryEndpointRefusesWithoutAToken) {
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"GET", "/authZelUser"},
      {"GET", "/isValidToken"},
      {"GET", "/sync"},
      {"GET", "/eventAlerts?beginPeriod=2000-01-01T00:00:00.000Z&endPeriod=2100-01-01T00:00:00.000Z"},
      {"GET", "/eventAlerts?eventid=a1e700000000000000000005"},
      {"GET", "/eventAlertItems?alertId=a1e700000000000000000005"},
      {"GET", "/eventAlertItemExtra?alertItemId=17e400000000000000000004"},
      {"GET", "/extra?objectid=a77ac4000000000000000001"},
      {"HEAD", "/extra?objectid=a77ac4000000000000000001"},
  };
  // Each call is made once with no token header and once with a header that is not a token; both
  // must give 401.
  for (const auto& [method, path] : calls) {
    EXPECT_EQ(Rest(method, path, false).Status, 401) << method << " " << path;
    // The fields are, in order, method, URL, headers, body and CA file, the same order the braced
    // requests elsewhere use.
    THttpRequest forged{method, Stack.Get("ZEL_BACKEND_URL") + path, {"AuthToken: not.a.token"}, {}, Stack.Get("ZEL_CA_FILE")};
    EXPECT_EQ(Send(forged).Status, 401) << method << " " << path << " with a forged token";
  }
}

TEST_F(PeersIntegration, BackendIsNotTrustedWithAnotherCa) {
  // With a CA that did not sign the server's certificate, the handshake fails: the transport
  // reports an error and there is no HTTP status.
  const THttpResponse r = Rest("GET", "/isValidToken", true, Stack.Pki("other-ca.crt"));
  EXPECT_NE(r.CurlCode, 0);
  EXPECT_EQ(r.Status, 0) << r.Body;
}

TEST_F(PeersIntegration, AlertRaisedByTheControlPortArrivesOnTheEdgesEventTopic) {
  // Edges has at least one entry, because SetUp fails otherwise.
  const json& edge = Edges[0];
  auto client = ClientOnBroker();
  // The subscription comes before the alert is raised, so its message cannot pass unseen.
  ASSERT_TRUE(client->Subscribe(Topic(edge, edge.value("ID", ""), "Event"), cWait));

  const json raised = Control("/alerts", {{"edge", edge.value("ID", "")}, {"caption", "Integration test"}});
  const std::string alertId = raised["alert"].value("ObjectId", "");
  ASSERT_FALSE(alertId.empty()) << raised.dump();

  // The alert is matched by its Type and ObjectId. Its history entry is matched by ParentObjectId,
  // so messages about other alerts on the topic are ignored.
  const auto alert = client->WaitFor([&](const TMqttMessage& m) {
    const json p = Parse(m.Payload);
    return p.value("Type", 0) == 1 && p.value("ObjectId", "") == alertId;
  }, cWait);
  ASSERT_TRUE(alert.has_value()) << "no alert " << alertId;
  EXPECT_EQ(Parse(alert->Payload).value("Caption", ""), "Integration test");
  const auto item = client->WaitFor([&](const TMqttMessage& m) {
    const json p = Parse(m.Payload);
    return p.value("Type", 0) == 2 && p.value("ParentObjectId", "") == alertId;
  }, cWait);
  EXPECT_TRUE(item.has_value()) << "no item of alert " << alertId;
}

TEST_F(PeersIntegration, ServiceRequestGetsItsResponseAndTheConditionUpdate) {
  // The first active condition of the first edge that offers a pause.
  json edge, condition;
  int pauseIndex = -1;
  // The pauseIndex < 0 test keeps the first match: later matches in the loops are skipped and do
  // not overwrite it.
  for (const auto& e : Edges)
    for (const auto& c : e.value("Conditions", json::array()))
      for (const auto& s : c.value("Services", json::array()))
        if (pauseIndex < 0 && s.value("Type", -1) == 15 && c["State"]["Data"].value("State", -1) == 1) {
          edge = e;
          condition = c;
          pauseIndex = s.value("Index", -1);
        }
  ASSERT_GE(pauseIndex, 0) << "no active condition with a pause service";

  const std::string email = Demo.value("email", "");
  const std::string edgeId = edge.value("ID", "");
  auto client = ClientOnBroker();
  // Both topics are subscribed before the request is published. The response comes on the user's
  // e-mail topic and the update on the edge's ID topic.
  ASSERT_TRUE(client->Subscribe(Topic(edge, email, "Service/Response"), cWait));
  ASSERT_TRUE(client->Subscribe(Topic(edge, edgeId, "Update"), cWait));

  // A fresh id means a response left from an earlier run cannot match this request.
  const std::string requestId = NewObjectId();
  // ObjectId and RequestId carry the same new id, and ServiceProvider names the chosen condition.
  // The Interval of 600 must come back as the condition's PauseInterval.
  const json request = {
      {"Source", {{"GUID", edge.value("GUID", "")}, {"Type", 200}, {"ID", email}, {"Name", "Demo Operator"}}},
      {"Type", 6},
      {"DateTime", "2025-03-03T10:15:30.123Z"},
      {"ObjectId", requestId},
      {"RequestId", requestId},
      {"ServiceProvider", {{"GUID", condition.value("GUID", "")}, {"ID", condition.value("ID", "")}}},
      {"ServiceIndex", pauseIndex},
      {"RequestData", {{"Params", {{"Interval", 600}}}}},
  };
  ASSERT_TRUE(client->Publish(Topic(edge, edgeId, "Service/Request"), request.dump(4)));

  const auto response = client->WaitFor([&](const TMqttMessage& m) {
    return m.Topic.ends_with("/Service/Response") && Parse(m.Payload).value("RequestId", "") == requestId;
  }, cWait);
  ASSERT_TRUE(response.has_value()) << "no response to " << requestId;
  const json answer = Parse(response->Payload);
  EXPECT_EQ(answer.value("Type", 0), 4);
  EXPECT_EQ(answer["Response"].value("Code", 0), 200) << answer.dump();
  EXPECT_EQ(answer["Originator"]["State"]["Data"].value("State", -1), 2) << answer.dump();

  // The update is picked by its originator being the condition. Unlike the response, it must carry
  // no RequestId.
  const auto update = client->WaitFor([&](const TMqttMessage& m) {
    const json p = Parse(m.Payload);
    return m.Topic.ends_with("/Update") && p["Originator"].value("ID", "") == condition.value("ID", "");
  }, cWait);
  ASSERT_TRUE(update.has_value()) << "no update of " << condition.value("ID", "");
  const json changed = Parse(update->Payload);
  EXPECT_FALSE(changed.contains("RequestId"));
  EXPECT_EQ(changed["Originator"]["State"]["Data"].value("State", -1), 2);
  EXPECT_EQ(changed["Originator"]["State"]["Data"].value("PauseInterval", -1), 600);
}

TEST_F(PeersIntegration, BrokerRefusesClientsWithoutAValidCertificate) {
  struct TCase {
    const char* Name;
    std::string Cert, Key;
  };
  // Both cases use the stack's CA, so only the client's certificate differs from a connection that
  // works.
  const std::vector<TCase> cases = {
      {"no certificate", "", ""},
      {"expired certificate", Stack.Pki("expired.crt"), Stack.Pki("expired.key")},
  };
  for (const auto& c : cases) {
    TMqttClient client;
    const auto outcome = client.Connect(Stack.Get("ZEL_MQTT_BROKER_HOST"), std::stoi(Stack.Get("ZEL_MQTT_BROKER_PORT")),
                                        {Stack.Get("ZEL_CA_FILE"), c.Cert, c.Key}, cWait);
    EXPECT_NE(outcome, TMqttClient::TOutcome::Connected) << c.Name;
    // NoAnswer would be a time-out; the broker has to give a definite refusal.
    EXPECT_NE(outcome, TMqttClient::TOutcome::NoAnswer) << c.Name << ": neither accepted nor refused";
  }
}

// A held answer is made when its request comes (an alert raised meanwhile is not in it) and
// goes only when released; the fault was for one request, so the next is answered at once.
TEST_F(PeersIntegration, AHeldAnswerIsMadeWhenAskedAndSentOnlyOnceReleased) {
  const std::string all = "/eventAlerts?beginPeriod=2000-01-01T00:00:00.000Z&endPeriod=2100-01-01T00:00:00.000Z";
  // The fault holds one request to /eventAlerts.
  Control("/faults", {{"path", "/eventAlerts"}, {"mode", "hold"}, {"count", 1}});
  std::atomic<bool> answered{false};
  THttpResponse held;
  // Rest blocks until the simulator answers, so the held request is made on its own thread.
  std::thread asker([&] {
    held = Rest("GET", all, true);
    answered = true;
  });
  const bool holding = Eventually([] { return Held("/eventAlerts") == 1; });
  // When nothing was held, the middle steps are skipped; the thread is joined before the ASSERT
  // below, since leaving the test with a joinable std::thread would end the program.
  if (holding) {
    // The answer was already made when the request came, so this alert must not be in it.
    Control("/alerts", {{"edge", Edges[0].value("ID", "")}, {"caption", "Raised while held"}});
    EXPECT_FALSE(answered) << "the answer went before its release";
    EXPECT_EQ(Control("/faults/release", {{"path", "/eventAlerts"}}).value("released", -1), 1);
  }
  asker.join();
  ASSERT_TRUE(holding) << "the request was never held";
  EXPECT_EQ(Held("/eventAlerts"), 0);
  EXPECT_EQ(held.Status, 200) << held.Body << held.Error;
  const auto before = Captions(held);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(std::count(before.begin(), before.end(), "Raised while held"), 0);
  // The fault had a count of 1, so this request is answered at once and already includes the new
  // alert.
  const auto after = Captions(Rest("GET", all, true));
  EXPECT_EQ(std::count(after.begin(), after.end(), "Raised while held"), 1);
}

// Every way a held answer goes: its release (by its path, or of all), clearing the faults and
// a reset; a release for another path leaves it held. A time-out's 504 goes at its release.
TEST_F(PeersIntegration, HeldAnswersGoWhenReleasedClearedOrReset) {
  // Release ends the hold in that case's way and returns its response; Status is what the held
  // request must finally get.
  struct TCase {
    const char* Name;
    json Fault;
    std::function<THttpResponse()> Release;
    long Status;
  };
  const json hold = {{"path", "/isValidToken"}, {"mode", "hold"}, {"count", 1}};
  // A 600000 ms (ten minute) delay outlasts every wait here, so only the release ends it.
  const json timeout = {{"path", "/isValidToken"}, {"mode", "timeout"}, {"count", 1}, {"delayMs", 600000}};
  const auto releaseItsPath = [] { return ControlCall("POST", "/faults/release", {{"path", "/isValidToken"}}); };
  const std::vector<TCase> cases = {
      {"release of its path", hold, releaseItsPath, 200},
      // No body at all.
      {"release of all", hold,
       [] { return Send({"POST", Stack.Get("ZEL_SIM_CONTROL_URL") + "/faults/release", {}, {}, {}}); }, 200},
      {"faults cleared", hold, [] { return ControlCall("DELETE", "/faults"); }, 200},
      {"reset", hold, [] { return ControlCall("POST", "/reset"); }, 200},
      {"time-out released", timeout, releaseItsPath, 504},
  };
  // The cases share one simulator, in order; each must leave nothing held (checked at its end), or
  // the next case's Held count would be off.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Control("/faults", c.Fault);
    std::atomic<bool> answered{false};
    THttpResponse r;
    // Taken before the request starts, this is an upper bound on how long the answer was held.
    const auto asked = std::chrono::steady_clock::now();
    std::thread asker([&] {
      r = Rest("GET", "/isValidToken", true);
      answered = true;
    });
    const bool holding = Eventually([] { return Held("/isValidToken") == 1; });
    if (holding) {
      // Taken once the hold is seen, this gives a lower bound.
      const auto seen = std::chrono::steady_clock::now();
      // A release for another path must send nothing and leave this request held.
      EXPECT_EQ(Control("/faults/release", {{"path", "/sync"}}).value("released", -1), 0);
      EXPECT_EQ(Held("/isValidToken"), 1);
      EXPECT_FALSE(answered);
      const auto releasing = std::chrono::steady_clock::now();
      const THttpResponse released = c.Release();
      const auto done = std::chrono::steady_clock::now();
      EXPECT_EQ(released.Status, 200) << released.Body << released.Error;
      // A release says how many it sent and how long the longest of them was held: since
      // before the test saw it held, until the release came.
      if (const json body = Parse(released.Body); body.contains("heldMs")) {
        const auto ms = [](std::chrono::steady_clock::duration ATime) {
          return std::chrono::duration_cast<std::chrono::milliseconds>(ATime).count();
        };
        EXPECT_EQ(body.value("released", -1), 1) << released.Body;
        const std::int64_t heldMs = body.value("heldMs", std::int64_t{-1});
        EXPECT_GE(heldMs, ms(releasing - seen)) << released.Body;
        EXPECT_LE(heldMs, ms(done - asked)) << released.Body;
      }
    }
    // The thread is joined before r is read, since the thread writes it.
    asker.join();
    EXPECT_TRUE(holding) << "the request was never held";
    // 200 for the hold cases, 504 for the time-out.
    EXPECT_EQ(r.Status, c.Status) << r.Body << r.Error;
    EXPECT_EQ(Held("/isValidToken"), 0);
  }
}

// A simulator of its own, stopped by SIGTERM while it holds an answer: it ends at once, as
// stack.sh and the demo expect, instead of waiting for a release that never comes.
TEST_F(PeersIntegration, TheStopEndsAHeldAnswer) {
  // A separate simulator process, so that stopping it leaves the shared stack running.
  const char* sim = std::getenv("ZEL_BACKEND_SIM");
  ASSERT_TRUE(sim && *sim) << "ZEL_BACKEND_SIM is not set (CTest sets it)";
  // mkdtemp fills in the X's of the template in place and creates the folder.
  char folderTemplate[] = "/tmp/zel-sim-stop-XXXXXX";
  ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;
  // The simulator writes the ports it chose into these files, and the test polls them to learn
  // where to connect.
  const std::string restPort = folder + "/rest.port", controlPort = folder + "/control.port", log = folder + "/sim.log";
  const std::vector<std::string> args = {sim, "--cert", Stack.Pki("server.crt"), "--key", Stack.Pki("server.key"),
                                         "--rest-port-file", restPort, "--control-port-file", controlPort};
  std::vector<char*> argv;
  // posix_spawn takes non-const char pointers, and the list must end with a null pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Standard output goes to the log, and standard error is duplicated onto it. The log is printed
  // if the ports never appear.
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // environ passes this process's environment on to the simulator.
  const int spawned = ::posix_spawn(&pid, sim, &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  ASSERT_EQ(spawned, 0) << sim;
  // Whatever happens below, the process and the folder go.
  int status = 0;
  bool ended = false;
  // ended remembers a successful reap, so waitpid is not called again for a child already
  // collected.
  const auto reap = [&] { return ended || (ended = ::waitpid(pid, &status, WNOHANG) == pid); };
  // The destructor runs on every way out of the test, including an ASSERT's early return. It kills
  // a simulator still running, waits for it, and removes the folder.
  struct TCleanup {
    std::function<void()> Run;
    ~TCleanup() { Run(); }
  } cleanup{[&] {
    if (!reap()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    std::filesystem::remove_all(folder);
  }};
  const auto readPort = [](const std::string& AFile) {
    // A missing or empty file leaves port at 0, so the poll waits until the simulator has written
    // a positive port.
    std::ifstream in(AFile);
    int port = 0;
    in >> port;
    return port;
  };
  // Startup gets 60 seconds, more than cWait.
  ASSERT_TRUE(Eventually([&] { return readPort(restPort) > 0 && readPort(controlPort) > 0; }, std::chrono::seconds(60)))
      << std::ifstream(log).rdbuf();
  const std::string control = "http://127.0.0.1:" + std::to_string(readPort(controlPort));
  // The hold is set on this simulator through its own control port, not on the stack's.
  ASSERT_EQ(ControlCall("POST", "/faults", {{"path", "/isValidToken"}, {"mode", "hold"}}, control).Status, 200);

  THttpResponse r;
  std::thread asker([&] {
    // The request goes straight to this simulator's REST port and is verified against the stack's
    // CA.
    THttpRequest q{"GET", "https://127.0.0.1:" + std::to_string(readPort(restPort)) + "/isValidToken",
                   {"AuthToken: " + Token}, {}, Stack.Get("ZEL_CA_FILE")};
    r = Send(q);
  });
  // SIGTERM is sent even if the hold was never seen, so the test still ends and reports that
  // below.
  const bool holding = Eventually([&] { return Held("/isValidToken", control) == 1; });
  // The stop time is measured from just before SIGTERM.
  const auto since = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  // A fraction of a second; the bound is for a loaded, instrumented tree. A thread held for
  // good would keep the simulator for ever.
  const bool stopped = Eventually(reap, std::chrono::seconds(10));
  const auto took = std::chrono::steady_clock::now() - since;
  // SIGKILL closes the connection, so the asker's Send returns and the join below cannot block.
  if (!stopped) ::kill(pid, SIGKILL);  // so that the asker ends too
  // The join comes before any ASSERT, for the same reason as in the tests above.
  asker.join();
  EXPECT_TRUE(holding) << "the request was never held";
  ASSERT_TRUE(stopped) << "SIGTERM did not end the simulator";
  // The stop must be a normal exit with status 0, not a death by signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(r.Status, 200) << "the held answer was to go at the stop: " << r.Error;
  // The measured stop time is printed to the test's output.
  std::printf("stopped %lld ms after SIGTERM\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace ZelPeers
