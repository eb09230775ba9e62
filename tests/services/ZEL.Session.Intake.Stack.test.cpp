// Text from outside against the whole local stack: alerts whose captions are not clean
// UTF-8, from the broker and from the backend; broker payloads shaped to forge log lines;
// and the cause of a session's end in the log.

#include "Core/ZEL.Edge.TestFakes.h"
#include "Core/ZEL.LogsPipe.TestFiles.h"
#include "ZEL.Auth.Service.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.MQTT.Service.h"
#include "ZEL.PlatformLog.h"
#include "ZEL.Session.h"
#include "ZEL.Stack.TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace ZEL {
namespace {

namespace ZT = ZEL::Test;
using namespace std::chrono_literals;

// The simulator sends U+F7FF as the single byte 0xFF.
constexpr const char* cStrayCaption = R"(Door \uF7FF open)";
constexpr const char* cRepairedCaption = "Door \xEF\xBF\xBD open";

class SessionIntakeStack : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Stack = new ZT::TStackRun();
    Error = Stack->Start("intake", ZT::QuickKeeper());
  }
  static void TearDownTestSuite() {
    delete Stack;
    Stack = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(Error.empty()) << Error;
    ASSERT_EQ(Stack->Control("POST", "/reset", ""), "200");
    ASSERT_TRUE(Login.SignIn());
  }
  void TearDown() override {
    Session.reset();
    Login.Release();
  }

  // A session whose sync is under way; OnSyncFailed and OnSynced are the test's.
  void NewSession() {
    Session = std::make_unique<TZELSession>();
    Session->OnSynced = [this](std::int32_t) { Synced = true; };
    Session->OnConnected = [this](bool) { ++Connections; };
  }
  // Synced, connected, and every topic accepted by the broker.
  void StartSession() {
    NewSession();
    Session->StartSync();
    ASSERT_TRUE(ZT::WaitUntil([this] { return Synced && Connections > 0; }, 20s));
    ASSERT_TRUE(ZT::WaitUntil([this] {
      return dynamic_cast<TZELMQTTService&>(*Session->MQTTService()).AcceptedTopics().size() >= 7u;
    }));
  }
  TZELEventList& List() { return *Session->EventsService()->GetEventsList(); }
  // The backend's whole period pulled into the list, as the Events view pulls it.
  bool Pull() {
    int result = -1;
    TZELEventsService::StartPull(Session->EventsService(), false, "", "", [&](bool AOk) { result = AOk; });
    return ZT::WaitUntil([&] { return result >= 0; }, 20s) && result == 1;
  }
  int Count(TLogType AType, const std::string& AText) const {
    int n = 0;
    for (const auto& e : Log.Entries()) n += e.Type == AType && e.Message.find(AText) != std::string::npos;
    return n;
  }
  // The last entries logged, for a failure's message.
  std::string Tail(std::size_t ACount) const {
    const auto entries = Log.Entries();
    std::string out;
    for (std::size_t i = entries.size() > ACount ? entries.size() - ACount : 0; i < entries.size(); ++i)
      out += "[" + entries[i].Tag + "] " + entries[i].Message + "\n";
    return out;
  }
  // Every line of this process's log files, once all that was logged is written.
  static std::vector<std::string> LogLines() {
    LogsPipe::Flush();
    std::vector<std::string> lines;
    for (const auto& f : std::filesystem::directory_iterator(LogsPipe::LogsPath()))
      if (f.path().filename().string().rfind(LogsPipe::ModuleName() + ".", 0) == 0)
        for (auto& line : ZT::LogFileLines(f.path().string())) lines.push_back(std::move(line));
    return lines;
  }

  static ZT::TStackRun* Stack;
  static std::string Error;
  LogsPipe::TLogCapture Log;
  ZT::TStackSignIn Login;
  std::unique_ptr<TZELSession> Session;
  bool Synced = false;
  int Connections = 0;
};

ZT::TStackRun* SessionIntakeStack::Stack = nullptr;
std::string SessionIntakeStack::Error;

// A stray byte in a caption costs that byte, not the alert: raised at a site, the alert
// reaches the list from the broker with U+FFFD in its place; pulled from the backend, the
// answer keeps it and every other alert.
TEST_F(SessionIntakeStack, AlertWithAStrayByteIsAddedFromTheBrokerAndTheBackend) {
  StartSession();
  ASSERT_TRUE(Pull());
  const int pulled = List().Count();
  ASSERT_GT(pulled, 0);

  ZT::TMessageRecorder<TEventAddedMessage> added([](const TEventAddedMessage& M) { return M.Value()->ID(); });
  ASSERT_EQ(Stack->Control("POST", "/alerts", std::string(R"({"edge":"EDGE-NORTH-01","caption":")") + cStrayCaption +
                                                  R"("})"),
            "200");
  ASSERT_TRUE(ZT::WaitUntil([&] { return !added.Received.empty(); }));
  const std::string id = added.Received[0].Text;
  ASSERT_NE(List().FindEventByID(id), nullptr);
  EXPECT_EQ(List().FindEventByID(id)->Caption(), cRepairedCaption);
  EXPECT_GE(Count(TLogType::Warning, "MQTT payload is not valid UTF-8: 1 ill-formed byte sequence(s)"), 1);
  EXPECT_EQ(Count(TLogType::Warning, "MQTT payload is untyped."), 0);

  // The next pull replaces the list: the answer holds the same alert, and all the others.
  ASSERT_TRUE(Pull());
  EXPECT_EQ(List().Count(), pulled + 1);
  ASSERT_NE(List().FindEventByID(id), nullptr);
  EXPECT_EQ(List().FindEventByID(id)->Caption(), cRepairedCaption);
  EXPECT_EQ(Count(TLogType::Warning, "Answer is not valid UTF-8: 1 ill-formed byte sequence(s)"), 1);
}

// A payload that carries a line break and then text shaped like an entry: every line of the
// log files that begins like an entry is one, and the payload's further lines are marked.
TEST_F(SessionIntakeStack, PayloadCannotForgeALogLine) {
  StartSession();
  const std::string forged = "2026-01-01T00:00:00.000Z [TID 1] [INFO] [Auth] injected line";
  const std::string topic = Session->EdgeService()->GetEdge(0)->MQTTEventChannel();
  for (const std::string& payload : {"untyped\\r\\nFAKE " + forged, "untyped\\r\\n" + forged, "untyped\\n" + forged,
                                     "untyped\\r" + forged, "untyped\\u2028" + forged, "untyped\\u0085" + forged}) {
    SCOPED_TRACE(payload);
    const auto skipped = [&] { return Count(TLogType::Warning, "MQTT payload is untyped. Skipping."); };
    const int before = skipped();
    ASSERT_EQ(Stack->Control("POST", "/publish", R"({"topic":")" + topic + R"(","payload":")" + payload + R"("})"),
              "200");
    ASSERT_TRUE(ZT::WaitUntil([&] { return skipped() > before; }));
  }

  const std::regex entry(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) \[TID \d+\] \[[A-Z]+\] \[)");
  int injected = 0;
  for (const std::string& line : LogLines()) {
    if (line.find("injected line") == std::string::npos) continue;
    ++injected;
    // The payload's own text is in the entry's first line or in a marked one; its stamp
    // never begins a line.
    EXPECT_TRUE(line.rfind(TPlatformLog::cContinuation, 0) == 0 ||
                (std::regex_search(line, entry, std::regex_constants::match_continuous) &&
                 line.rfind(forged, 0) == std::string::npos && line.rfind("FAKE ", 0) == std::string::npos))
        << line;
    EXPECT_NE(line.rfind("2026-01-01T00:00:00.000Z", 0), 0u) << line;
  }
  // Each payload is in the receive line and the skip warning.
  EXPECT_GE(injected, 12);
}

// The cause of a session's end is in the log at Error by the time the user is told.
TEST_F(SessionIntakeStack, RefusedSyncLeavesItsStatusAndReasonInTheLog) {
  ASSERT_EQ(Stack->Control("POST", "/faults", R"({"path":"/sync","mode":"500","count":1})"), "200");
  const std::string cause = R"(Sync refused. Status: 500 Reason: {"error":"injected server error"})";
  NewSession();
  int loggedWhenTold = -1;
  Session->OnSyncFailed = [&] { loggedWhenTold = Count(TLogType::Error, cause); };
  Session->StartSync();
  ASSERT_TRUE(ZT::WaitUntil([&] { return loggedWhenTold >= 0; }, 20s));
  EXPECT_EQ(loggedWhenTold, 1);
  EXPECT_EQ(Count(TLogType::Warning, "Calling Sync failed."), 1);
  bool inFile = false;
  for (const std::string& line : LogLines())
    inFile |= line.find("[ERROR] [TZELRESTService.Sync] " + cause) != std::string::npos;
  EXPECT_TRUE(inFile);
}

// A forced sign-out: the broker's last error and the reason the user is shown, both at Error
// by the time the user is told.
TEST_F(SessionIntakeStack, ForcedSignOutLeavesItsCauseInTheLog) {
  std::vector<int> loggedWhenTold;
  Login.Auth->OnLoginFailure = [&](IAuthService*, TAuthServiceState, const std::string& AReason) {
    loggedWhenTold.push_back(Count(TLogType::Error, "The broker stays out of reach (attempt ") +
                             Count(TLogType::Error, "Signed out, not by the user: " + AReason));
  };
  StartSession();
  ASSERT_TRUE(Stack->StopBroker());
  // Attempts that fail one after the other: a loaded machine takes a while.
  ASSERT_TRUE(ZT::WaitUntil([&] { return !loggedWhenTold.empty(); }, 60s)) << Tail(40);
  const bool restarted = Stack->RestartBroker();
  EXPECT_EQ(loggedWhenTold, std::vector<int>{2});
  EXPECT_EQ(Count(TLogType::Error, std::string("Signed out, not by the user: ") + TZELSession::cForcedSignOutReason),
            1);
  Login.Auth->OnLoginFailure = nullptr;
  // The stack as the suite's other tests need it: the edges back at the broker.
  ASSERT_TRUE(restarted) << ZT::ReadFileBytes(Stack->BrokerFolder() + "/broker.log");
  ASSERT_TRUE(ZT::WaitUntil(
      [] { return TJSON::parse(Stack->ControlBody("/health"), nullptr, false).value("subscribed", false); }, 60s));
}

}  // namespace
}  // namespace ZEL
