#pragma once
// A client layer under the MQTT service that does what it is told; the test raises its
// events itself, on the UI thread.

#include "ZEL.MQTT.Client.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ZEL::Test {

class TScriptedClient final : public IMQTTClient {
public:
  TEvents Events;
  bool Connected = false;
  int NextId = 1;
  std::vector<std::string> Subscribed, Unsubscribed, Published;
  // Each subscription asked for: its packet id and topic, in order.
  std::vector<std::pair<int, std::string>> Asked;
  int Connects = 0, Disconnects = 0;
  std::string LastError = "scripted";
  // Runs inside Connect, on the caller's thread (the keeper's worker for its attempts).
  std::function<void()> OnConnect;

  void SetEvents(TEvents AEvents) override { Events = std::move(AEvents); }
  void SetTimings(TMQTTClientTimings) override {}
  void SetLogLevel(HardConfig::TMQTTLogLevel) override {}
  void SetBrokerHost(const std::string& A) override { Host = A; }
  std::string BrokerHost() const override { return Host; }
  void SetBrokerPort(std::uint32_t A) override { Port = A; }
  std::uint32_t BrokerPort() const override { return Port; }
  void SetClientID(const std::string& A) override { Id = A; }
  std::string ClientID() const override { return Id; }
  void SetUserName(const std::string&) override {}
  std::string UserName() const override { return ""; }
  void SetPassword(const std::string&) override {}
  std::string Password() const override { return ""; }
  void Connect(bool) override {
    ++Connects;
    if (OnConnect) OnConnect();
  }
  void Disconnect() override { ++Disconnects; }
  bool IsConnected() const override { return Connected; }
  std::string LastConnectionError() const override { return LastError; }
  std::vector<std::string> SessionSubscriptions() const override { return Subscribed; }
  int Subscribe(const std::string& T) override {
    Subscribed.push_back(T);
    Asked.emplace_back(NextId, T);
    return NextId++;
  }
  int Unsubscribe(const std::string& T) override {
    Unsubscribed.push_back(T);
    return NextId++;
  }
  bool Publish(const std::string& T, const std::string&) override {
    Published.push_back(T);
    return true;
  }
  void Shutdown() override {}

  void Status(bool AConnected, TMQTTConnectionStatus AStatus) {
    Connected = AConnected;
    Events.OnConnectedStatusChanged(AConnected, AStatus);
  }
  // The broker's answer to the subscription of APacketID: accepted with QoS 0, or refused
  // as not authorised.
  void Answer(int APacketID, const std::string& ATopic, bool AAccepted = true) {
    Events.OnSubscriptionAcknowledged(APacketID, {{ATopic, AAccepted, 0, AAccepted ? 0 : 0x87}});
  }
  // The answer to the last subscription of ATopic.
  void Answer(const std::string& ATopic, bool AAccepted = true) {
    for (auto it = Asked.rbegin(); it != Asked.rend(); ++it)
      if (it->second == ATopic) return Answer(it->first, ATopic, AAccepted);
  }
  // Accepts every subscription asked for from the AFrom-th on; the count of Asked now.
  std::size_t AnswerAll(std::size_t AFrom = 0) {
    const std::vector<std::pair<int, std::string>> asked = Asked;
    for (std::size_t i = AFrom; i < asked.size(); ++i) Answer(asked[i].first, asked[i].second);
    return asked.size();
  }

private:
  std::string Host, Id;
  std::uint32_t Port = 0;
};

}  // namespace ZEL::Test
