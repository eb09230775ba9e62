/*
 * Reads the broker settings from ZEL_* environment overrides, falling back to hard-config
 * defaults, wires a client's events into the service, and tracks the session in three parts:
 * topics the broker accepted (FSubs), subscription requests not yet answered (FUnanswered), and
 * callers waiting for those answers (FWaits). Each status change from the client clears the
 * unanswered requests and ends the waits as lost. It resubscribes the accepted topics after a
 * connection not preceded by a manual disconnect, and asks the keeper for a reconnect after a
 * refusal or a loss. Subscription answers add topics to FSubs and end the waits once every request
 * of the connection has been answered. The destructor stops the keeper, disconnects and then shuts
 * the client down, in that order.
 */
#include "ZEL.MQTT.Service.h"

#include <fmt/format.h>

#include <QByteArray>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "ZEL.Exceptions.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.Utils.UTF8.h"
#include "ZEL.Utils.h"

namespace ZEL::MQTT::Service {

namespace {
// Qt's reads of the environment are locked against its writes (the tests change overrides
// while a session's threads run); the C library's are not.
std::string Env(const char* AName) { return qgetenv(AName).toStdString(); }

// The whole text must be a base-10 number of at least AMin; anything else gives the default. For
// example, "1883" gives 1883, while "1883x", or "0" with AMin 1, gives ADefault.
long long EnvNumber(const char* AName, long long ADefault, long long AMin) {
  const std::string v = Env(AName);
  if (v.empty()) return ADefault;
  char* end = nullptr;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  return end && *end == '\0' && n >= AMin ? n : ADefault;
}
}  // namespace

std::string BrokerHost() {
  const std::string v = Env("ZEL_MQTT_BROKER_HOST");
  return !v.empty() ? v : MQTT_BROKER_HOST;
}

std::uint32_t BrokerPort() {
  // A port must be at least 1.
  return static_cast<std::uint32_t>(EnvNumber("ZEL_MQTT_BROKER_PORT", MQTT_BROKER_PORT, 1));
}

std::string CertsFolder() {
  std::string dir = Env("ZEL_MQTT_CERTS_DIR");
  if (dir.empty()) dir = Utils::AppCertsStoragePath();
  // The folder always ends with '/', so file names can be appended to it directly.
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string CAFile() {
  const std::string v = Env("ZEL_MQTT_CA_FILE");
  // An override is used as the whole path, not as a name inside the certs folder.
  return !v.empty() ? v : CertsFolder() + MQTT_SSL_CAFILE;
}

std::chrono::milliseconds ConnectTimeout() {
  return std::chrono::milliseconds(EnvNumber("ZEL_MQTT_CONNECT_TIMEOUT_MS", MQTT_CONNECT_TIMEOUT.count(), 1));
}

// The keep-alive must be at least 5 seconds; a smaller or unreadable value gives the default.
int KeepAliveSeconds() { return static_cast<int>(EnvNumber("ZEL_MQTT_KEEPALIVE_S", MQTT_KEEPALIVE_SECONDS, 5)); }

// The keeper and acknowledgement waits accept 0.
std::chrono::milliseconds KeeperWait() {
  return std::chrono::milliseconds(EnvNumber("ZEL_MQTT_KEEPER_WAIT_MS", MQTT_KEEPER_WAIT.count(), 0));
}

std::chrono::milliseconds KeeperRetryWait() {
  return std::chrono::milliseconds(EnvNumber("ZEL_MQTT_KEEPER_RETRY_MS", MQTT_KEEPER_RETRY_WAIT.count(), 0));
}

std::chrono::milliseconds SubscribeAckWait() {
  return std::chrono::milliseconds(EnvNumber("ZEL_MQTT_SUBACK_WAIT_MS", MQTT_SUBSCRIBE_ACK_WAIT.count(), 0));
}

}  // namespace ZEL::MQTT::Service

namespace ZEL {

namespace {
using S = TMQTTConnectionStatus;
namespace Cfg = MQTT::Service;
constexpr std::string_view Tag = TZELMQTTService::LogTag;

ILogWriter& Log() { return LogsPipe::ZELLog(); }
const char* TrueFalse(bool AValue) { return AValue ? "True" : "False"; }

bool FileExists(const std::string& APath) {
  std::error_code ec;
  return std::filesystem::is_regular_file(APath, ec);
}
}  // namespace

// Delegates to the constructor that takes a client, which can also be given any other IMQTTClient.
TZELMQTTService::TZELMQTTService() : TZELMQTTService(NewMQTTClient()) {}

TZELMQTTService::TZELMQTTService(std::unique_ptr<IMQTTClient> AClient) : FClient(std::move(AClient)) {
  FClient->SetLogLevel(HardConfig::DEFAULT_MQTT_CLIENT_LOGGING);
  FClient->SetTimings({Cfg::ConnectTimeout(), Cfg::KeepAliveSeconds()});

  const std::string folder = Cfg::CertsFolder();
  FSSLKeyFile = folder + HardConfig::MQTT_SSL_KEYFILE;
  FSSLCertFile = folder + HardConfig::MQTT_SSL_CERTFILE;
  Log().DebugFmt(Tag, "The SSL Key file = \"{}\"", FSSLKeyFile);
  Log().DebugFmt(Tag, "The SSL Cert file = \"{}\"", FSSLCertFile);

  IMQTTClient::TEvents events;
  // A client certificate is offered only when both the key file and the cert file exist; without a
  // handler the client presents no certificate.
  if (FileExists(FSSLKeyFile) && FileExists(FSSLCertFile)) {
    Log().Info(Tag, "OnSSLIOHandlerConfiguration attached.");
    events.OnSSLIOHandlerConfiguration = [this](TMQTTTLSOptions& AOptions) { ClientOnSSLIOHandlerConfiguration(AOptions); };
  } else {
    Log().FatalFmt(Tag, "The SSL Key file {} or SSL Cert file {} not exist!", FSSLKeyFile, FSSLCertFile);
  }
  const std::string caFile = Cfg::CAFile();
  if (FileExists(caFile)) {
    FCAFile = caFile;
    Log().InfoFmt(Tag, "The broker's certificate is verified against \"{}\".", FCAFile);
  } else {
    Log().InfoFmt(Tag, "The broker's certificate is verified against the system's trust store: no CA file \"{}\".", caFile);
  }
  // When no certificate is offered, a handler is still needed to pass a CA file; with neither, no
  // handler is set and the broker is checked against the system's trust store.
  if (!events.OnSSLIOHandlerConfiguration && !FCAFile.empty())
    events.OnSSLIOHandlerConfiguration = [this](TMQTTTLSOptions& AOptions) { AOptions.CAFile = FCAFile; };

  events.OnConnectedStatusChanged = [this](bool AConnected, S AStatus) { ClientOnConnectStatusChange(AConnected, AStatus); };
  events.OnPublishReceived = [this](int AId, const std::string& ATopic, const std::string& APayload) {
    ClientOnPublishReceived(AId, ATopic, APayload);
  };
  events.OnSubscriptionAcknowledged = [this](int AId, const std::vector<TMQTTSubscriptionAck>& AAcks) {
    ClientOnTopicSubscribed(AId, AAcks);
  };
  events.OnUnSubscribeAcknowledged = [this](int AId, const std::vector<int>& ACodes) { ClientOnTopicUnsubscribed(AId, ACodes); };
  events.OnPingTimeout = [this] { OnPingTimeout(); };
  events.OnLog = [this](HardConfig::TMQTTLogLevel ALevel, const std::string& AMessage) { OnMQTTLog(ALevel, AMessage); };
  FClient->SetEvents(std::move(events));

  FClient->SetBrokerHost(Cfg::BrokerHost());
  FClient->SetBrokerPort(Cfg::BrokerPort());
  // The user name and password are set empty.
  FClient->SetUserName("");
  FClient->SetPassword("");
}

TZELMQTTService::~TZELMQTTService() {
  // The keeper first: its worker may be about to call Connect.
  ReleaseKeeper();
  // Passing false makes this a manual disconnect, so the loss it reports asks for no reconnect;
  // Shutdown then comes last, so no event reaches a service being destroyed.
  Disconnect(false);
  FClient->Shutdown();
}

// Stop comes before the reset, so the worker's waits end at once and the join does not wait out a
// keeper delay.
void TZELMQTTService::ReleaseKeeper() {
  if (FTasks) FTasks->Stop();
  FTasks.reset();  // waits for the worker, whose waits end at once
  FReconnectTask.reset();
}

void TZELMQTTService::SetBrokerHost(const std::string& host) { FClient->SetBrokerHost(host); }
std::string TZELMQTTService::GetBrokerHost() { return FClient->BrokerHost(); }
void TZELMQTTService::SetBrokerPort(std::uint32_t port) { FClient->SetBrokerPort(port); }
std::uint32_t TZELMQTTService::GetBrokerPort() { return FClient->BrokerPort(); }
void TZELMQTTService::SetUserName(const std::string& Value) { FClient->SetUserName(Value); }
std::string TZELMQTTService::GetUserName() { return FClient->UserName(); }
void TZELMQTTService::Setpassword(const std::string& Value) { FClient->SetPassword(Value); }
std::string TZELMQTTService::GetPassword() { return FClient->Password(); }

void TZELMQTTService::SetClientID(const std::string& Value) {
  FClient->SetClientID(Value);
  Log().Debug(Tag, "SetClientID. ClientID is \"" + Value + "\"");
}

std::string TZELMQTTService::GetClientID() { return FClient->ClientID(); }
IMQTTMessageDelegate* TZELMQTTService::GetOnMessageDelegate() { return &FOnMessage; }
IMQTTConnectedDelegate* TZELMQTTService::GetOnConnectionStateChange() { return &FOnConnectionStateChange; }
std::int32_t TZELMQTTService::GetReconnectAttempts() { return FRetryCount.load(); }

void TZELMQTTService::Connect() {
  Log().Info(Tag, "Attempt to connect....");
  // FConnecting is true only while the last status received was csConnecting.
  if (FConnecting.load()) {
    Log().Warn(Tag, "Connect attempt already in progress.");
    return;
  }
  // Only started here: "Connected to broker." follows when the broker has accepted us.
  Log().InfoFmt(Tag, "Connecting to broker {}:{}...", FClient->BrokerHost(), FClient->BrokerPort());
  // A clean session keeps nothing at the broker; the topics are restored from FSubs once the
  // connection is made.
  FClient->Connect(true);
}

bool TZELMQTTService::IsConnected() { return FClient->IsConnected(); }

void TZELMQTTService::Disconnect(bool ASimulateConnectionLost) {
  Log().Info(Tag, "Disconnect. Attempt to disconnect....");
  try {
    if (FClient->IsConnected()) {
      // Unsubscribes through the client directly, leaving FSubs unchanged, unlike Unsubscribe
      // below.
      for (const std::string& topic : FClient->SessionSubscriptions()) FClient->Unsubscribe(topic);
      // With false the coming loss counts as manual: no reconnect is requested and the next
      // connection does not restore FSubs. With true it looks like a network loss, so the keeper
      // reconnects and the topics are restored.
      FIsManualDisconnect.store(!ASimulateConnectionLost);
      FClient->Disconnect();
    }
  } catch (...) {
    // The closing entry below is written whatever happened.
  }
  Log().Warn(Tag, "Disconnect. Disconnected from broker.");
}

std::string TZELMQTTService::LastErrorMessage() {
  std::string text = FClient->LastConnectionError();
  Log().Warn(Tag, "LastErrorMessage: " + text);
  return text;
}

void TZELMQTTService::Subscribe(const std::string& ATopic) {
  if (!IsConnected() || ATopic.empty()) return;
  if (MQTT::Client::HasWildcard(ATopic)) {
    Log().ErrorFmt(Tag, "Subscribe. Topic \"{}\" holds a wildcard and is refused.", ATopic);
    return;
  }
  int id = -1;
  {
    // The send and its record happen under the same lock that ClientOnTopicSubscribed takes to
    // erase the id, so an answer cannot be looked up before the id is recorded.
    std::lock_guard<std::mutex> guard(FAckLock);
    id = FClient->Subscribe(ATopic);
    // Only a request that was sent (id >= 0) is awaited.
    if (id >= 0) FUnanswered[id] = ATopic;
  }
  if (id < 0) {
    Log().ErrorFmt(Tag, "Subscribe. Subscribe to \"{}\" failed.", ATopic);
    return;
  }
  Log().Debug(Tag, "Subscribe. Subscribe to \"" + ATopic + "\"... PackedId: " + std::to_string(id));
}

// ADone runs exactly once. It runs at once with soLost when not connected, or with soAcknowledged
// or soRefused when nothing is unanswered. Otherwise EndWaits runs it later: when the last answer
// arrives, on any status change (soLost), or after SubscribeAckWait (soTimedOut).
void TZELMQTTService::WhenSubscribed(std::function<void(TMQTTSubscribedOutcome)> ADone) {
  if (!ADone) return;
  std::size_t unanswered = 0;
  bool refused = false;
  {
    std::lock_guard<std::mutex> guard(FAckLock);
    unanswered = FUnanswered.size();
    refused = FRefusedOnConnection;
  }
  // Gone already: its loss is on its way, and the next connection has a wait of its own.
  if (!IsConnected()) return ADone(TMQTTSubscribedOutcome::soLost);
  if (unanswered == 0)
    return ADone(refused ? TMQTTSubscribedOutcome::soRefused : TMQTTSubscribedOutcome::soAcknowledged);
  // The pre-increment starts the ids at 1, leaving 0 free for EndWaits to mean every wait.
  const std::uint64_t id = ++FLastWaitID;
  FWaits.push_back({id, std::move(ADone)});
  const std::chrono::milliseconds bound = Cfg::SubscribeAckWait();
  Log().DebugFmt(Tag, "WhenSubscribed. Waiting for the broker to answer {} subscription(s), at most {} ms.", unanswered,
                 bound.count());
  // The weak pointer to FAlive fails to lock once the service is gone, so a timer that fires later
  // does nothing.
  QTimer::singleShot(bound, [this, alive = std::weak_ptr<bool>(FAlive), id, bound] {
    if (!alive.lock()) return;
    // A wait already ended by an answer or a status change is no longer in FWaits.
    if (std::none_of(FWaits.begin(), FWaits.end(), [id](const TSubscribedWait& AWait) { return AWait.ID == id; }))
      return;  // ended already
    std::string topics;
    {
      std::lock_guard<std::mutex> guard(FAckLock);
      for (const auto& [packet, topic] : FUnanswered) topics += fmt::format(" \"{}\"", topic);
    }
    Log().WarnFmt(Tag, "WhenSubscribed. The broker did not answer within {} ms for:{}", bound.count(), topics);
    // Ends only this wait; each other wait has a timer of its own.
    EndWaits(TMQTTSubscribedOutcome::soTimedOut, id);
  });
}

void TZELMQTTService::EndWaits(TMQTTSubscribedOutcome AOutcome, std::uint64_t AWaitID) {
  // Taken out first: a handler may ask for a new wait.
  std::vector<TSubscribedWait> ended;
  for (auto it = FWaits.begin(); it != FWaits.end();) {
    // An AWaitID of 0 ends every wait.
    if (AWaitID == 0 || it->ID == AWaitID) {
      ended.push_back(std::move(*it));
      it = FWaits.erase(it);
    } else {
      ++it;
    }
  }
  for (TSubscribedWait& wait : ended) {
    try {
      // A handler that throws is logged and the remaining handlers still run.
      wait.Done(AOutcome);
    } catch (...) {
      const auto caught = Exceptions::DescribeCurrent();
      Log().FatalFmt(Tag, "WhenSubscribed. Handler exception: {}: {}", caught.ClassName, caught.Message);
    }
  }
}

// Called on each status change: requests sent on an earlier connection can no longer be answered.
void TZELMQTTService::ForgetUnanswered() {
  {
    std::lock_guard<std::mutex> guard(FAckLock);
    FUnanswered.clear();
    FRefusedOnConnection = false;
  }
  if (!FWaits.empty()) EndWaits(TMQTTSubscribedOutcome::soLost);
}

void TZELMQTTService::Unsubscribe(const std::string& ATopic) {
  if (!IsConnected() || ATopic.empty()) return;
  // The id is logged even when it is -1 and nothing was sent.
  const int id = FClient->Unsubscribe(ATopic);
  Log().Debug(Tag, "Unsubscribe. Unsubscribing from \"" + ATopic + "\"... PackedId: " + std::to_string(id));
  std::lock_guard<std::mutex> guard(FSubsLock);
  // The topic leaves FSubs either way, so it is not restored after a reconnect; every equal entry
  // is removed.
  std::erase(FSubs, ATopic);
}

bool TZELMQTTService::Publish(const std::string& ATopic, const std::string& AMessage) {
  Log().DebugFmt(Tag, "Publish. Topic = \"{}\" Messsage = \"{}\"", ATopic, AMessage);
  // The topic is checked before the connection, so a bad topic is reported even while offline.
  if (ATopic.empty() || MQTT::Client::HasWildcard(ATopic)) {
    Log().ErrorFmt(Tag, "Publish. Topic \"{}\" is not a valid topic name.", ATopic);
    return false;
  }
  if (!IsConnected()) {
    Log().Error(Tag, "Publish. MQTT is not connected!");
    return false;
  }
  if (!FClient->Publish(ATopic, AMessage)) {
    Log().ErrorFmt(Tag, "Publish. The message to \"{}\" was not sent.", ATopic);
    return false;
  }
  return true;
}

std::vector<std::string> TZELMQTTService::AcceptedTopics() const {
  std::lock_guard<std::mutex> guard(FSubsLock);
  // Returns a copy, taken under the lock.
  return FSubs;
}

bool TZELMQTTService::KeeperRunning() const { return FTasks && FTasks->IsStarted(); }

void TZELMQTTService::ClientOnConnectStatusChange(bool AConnected, TMQTTConnectionStatus AStatus) {
  const int status = static_cast<int>(AStatus);
  Log().InfoFmt(Tag, "OnConnectStatusChange. Connected: {} Status: \"{}\" Status text: \"{}\"", TrueFalse(AConnected),
                MQTT::Client::StatusName(AStatus), MQTT::Client::StatusText(AStatus));
  // Set before the handlers run: they tell an attempt that starts from one that failed.
  FConnecting.store(AStatus == S::csConnecting);
  // Before the handlers too: what they subscribe on a new connection is what its waits await.
  ForgetUnanswered();
  try {
    FOnConnectionStateChange.MQTTStatusChange(AConnected);
  } catch (...) {
    const auto caught = Exceptions::DescribeCurrent();
    Log().FatalFmt(Tag, "OnConnectStatusChange. Handler exception: {}: {}", caught.ClassName, caught.Message);
  }

  // Statuses 1 to 5 are csConnectionRejected_InvalidProtocolVersion to
  // csConnectionRejected_ClientNotAuthorized; later rejection statuses match none of these
  // branches and request no reconnect below.
  if (status == 0) {
    Log().Warn(Tag, "MQTT Client disconnected.");
  } else if (status >= 1 && status <= 5) {
    // Says what happened and who refused: the broker, or this client refusing the broker.
    Log().Error(Tag, "OnConnectStatusChange. MQTT Client connection failed: " + FClient->LastConnectionError());
  } else if (AStatus == S::csConnectionLost) {
    Log().Warn(Tag, "OnConnectStatusChange. MQTT Client connection with the broker is lost.");
  } else if (AStatus == S::csConnecting) {
    Log().Warn(Tag, "OnConnectStatusChange. MQTT Client connecting to broker...");
  } else if (AStatus == S::csReconnecting) {
    Log().Info(Tag, "OnConnectStatusChange. MQTT Client is trying to reconnect to the broker ...");
  } else if (AStatus == S::csConnected) {
    // Back to 1, so the first reconnect request after this connection shows attempt 2.
    FRetryCount.store(1);
    Log().Info(Tag, "Connected to broker.");
    Log().Warn(Tag, "OnConnectStatusChange. MQTT Client is connected to broker.");
    // Restores the accepted topics unless the loss before this connection was manual; the flag is
    // then cleared so later losses reconnect again.
    if (!FIsManualDisconnect.load()) {
      const std::vector<std::string> topics = AcceptedTopics();
      Log().WarnFmt(Tag, "OnConnectStatusChange. Topics to recover subscription: {}", topics.size());
      for (const std::string& topic : topics) Subscribe(topic);
    }
    FIsManualDisconnect.store(false);
  } else if (AStatus == S::csDisconnecting) {
    Log().Warn(Tag, "OnConnectStatusChange. MQTT Client disconnecting from the broker...");
  }

  // A reconnect is asked for only after one of the rejections 1 to 5 or a loss, and only when the
  // disconnect was not manual.
  if (!AConnected && ((status >= 1 && status <= 5) || AStatus == S::csConnectionLost)) {
    const bool manual = FIsManualDisconnect.load();
    Log().WarnFmt(Tag, "MQTT Client requesting reconnect (Manual disconnect: {})...", TrueFalse(manual));
    if (manual) {
      Log().Warn(Tag, "MQTT Client disconnected by user/direct disconnect call. Reconnect request aborted.");
    } else {
      Log().Warn(Tag, "MQTT Client disconnected by user (debugging) or network error. Reconnect is requested.");
      RequestReconnect();
    }
  }
}

void TZELMQTTService::OnPingTimeout() {
  Log().Warn(Tag, "OnPingTimeout. MQTT Ping timeout happened.");
  // A ping timeout asks for a reconnect whatever the manual flag says.
  RequestReconnect();
}

void TZELMQTTService::ClientOnPublishReceived(int APacketID, const std::string& ATopic, const std::string& APayload) {
  // The payload may be anything; only the log line needs valid text, and only its start.
  // Text that is valid already (nearly every payload) goes as it is.
  std::string text = LogsPipe::Shortened(APayload);
  // Only the shortened copy for the log is repaired; the handlers get the payload unchanged.
  Utils::UTF8::Repair(text);
  Log().DebugFmt(Tag, "ClientOnPublishReceived. PackedId: {} Topic: \"{}\"  Payload: {}", APacketID, ATopic, text);
  try {
    FOnMessage.MQTTMessageReceived(this, ATopic, APayload);
  } catch (...) {
    const auto caught = Exceptions::DescribeCurrent();
    Log().FatalFmt(Tag, "ClientOnPublishReceived. Handler exception: {}: {}", caught.ClassName, caught.Message);
  }
}

void TZELMQTTService::ClientOnTopicSubscribed(int APacketID, const std::vector<TMQTTSubscriptionAck>& AAcks) {
  std::string report;
  {
    std::lock_guard<std::mutex> guard(FSubsLock);
    for (const TMQTTSubscriptionAck& ack : AAcks) {
      // Only an accepted topic with reason code 0 joins FSubs, and never twice.
      if (ack.Accepted && ack.ReasonCode == 0 && std::find(FSubs.begin(), FSubs.end(), ack.Topic) == FSubs.end())
        FSubs.push_back(ack.Topic);
      report += fmt::format("Topic: \"{}\" Accepted: {} QoS: \"{}\" Reason({}): \"{}\"\r\n", ack.Topic,
                            TrueFalse(ack.Accepted), MQTT::Client::QoSText(ack.GrantedQoS), ack.ReasonCode,
                            MQTT::Client::ReasonCodeText(ack.ReasonCode));
    }
  }
  Log().InfoFmt(Tag, "Subscribed to topic(s). PackedId: {} Reasson:\r\n{}", APacketID, report);
  for (const TMQTTSubscriptionAck& ack : AAcks)
    if (!ack.Accepted)
      Log().ErrorFmt(Tag, "The broker refused the subscription to \"{}\": {}", ack.Topic,
                     MQTT::Client::ReasonCodeText(ack.ReasonCode));
  bool answered = false;
  bool refused = false;
  {
    std::lock_guard<std::mutex> guard(FAckLock);
    // Only an answer to this connection's request counts (ids start again with each connection).
    if (FUnanswered.erase(APacketID) == 0) return;
    for (const TMQTTSubscriptionAck& ack : AAcks)
      if (!ack.Accepted) FRefusedOnConnection = true;
    answered = FUnanswered.empty();
    refused = FRefusedOnConnection;
  }
  // The waits end only when the last request is answered. For example, with three subscriptions
  // sent, the third answer empties FUnanswered and ends them with soAcknowledged, or with
  // soRefused if any of the three was refused.
  if (answered && !FWaits.empty())
    EndWaits(refused ? TMQTTSubscribedOutcome::soRefused : TMQTTSubscribedOutcome::soAcknowledged);
}

void TZELMQTTService::ClientOnTopicUnsubscribed(int APacketID, const std::vector<int>& AReasonCodes) {
  std::string report;
  // Reason codes are numbered from 0, in their order in the answer.
  for (std::size_t i = 0; i < AReasonCodes.size(); ++i)
    report += fmt::format("#{} Reason Code ({}): {}\r\n", i, AReasonCodes[i], MQTT::Client::ReasonCodeText(AReasonCodes[i]));
  Log().InfoFmt(Tag, "Unsubscribed from topic(s). PackedId: {} Reasson:\r\n{}", APacketID, report);
}

void TZELMQTTService::ClientOnSSLIOHandlerConfiguration(TMQTTTLSOptions& AOptions) {
  AOptions.CertFile = FSSLCertFile;
  AOptions.KeyFile = FSSLKeyFile;
  // An empty CAFile leaves the broker to be checked against the system's trust store.
  AOptions.CAFile = FCAFile;
}

void TZELMQTTService::OnMQTTLog(HardConfig::TMQTTLogLevel ALevel, const std::string& AMessage) {
  using L = HardConfig::TMQTTLogLevel;
  const std::string text = "[MQTT client] " + AMessage;
  switch (ALevel) {
    case L::vFATAL: Log().Fatal(Tag, text); break;
    case L::vERROR: Log().Error(Tag, text); break;
    case L::vWARNING: Log().Warn(Tag, text); break;
    case L::vINFO: Log().Info(Tag, text); break;
    // Any other level, debug included, is logged as debug.
    default: Log().Debug(Tag, text); break;
  }
}

}  // namespace ZEL
