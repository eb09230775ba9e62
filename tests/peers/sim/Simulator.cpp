/*
 * Wires the world, faults, broker and scheduler together. Start reads the clip and the seed, loads
 * the world, schedules pending resumes, connects the broker and arms automatic alerts, in that
 * order. Control operations and scheduled tasks change the world, which fills an outbox that
 * Publish sends on the broker after WithRawBytes. Broker requests go through OnRequest, which
 * applies the next request policy before the world answers. Stop marks the stop and releases held
 * answers before ending the scheduler and the broker.
 */
#include "Simulator.h"

#include "RawBytes.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace ZelSim {

TSimulator::TSimulator(TSimOptions AOptions) : FOptions(std::move(AOptions)) {}

bool TSimulator::Start(std::string& AError) {
  {
    std::ifstream clip(FOptions.ClipPath, std::ios::binary);
    std::stringstream bytes;
    if (clip) bytes << clip.rdbuf();
    FClip = bytes.str();
    // A missing file and an empty one both end here, since both leave FClip empty.
    if (FClip.empty()) {
      AError = "cannot read the clip file \"" + FOptions.ClipPath + "\"";
      return false;
    }
  }
  std::ifstream in(FOptions.SeedPath);
  if (!in) {
    AError = "cannot read the seed file \"" + FOptions.SeedPath + "\"";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Parses without exceptions; invalid text yields a discarded value, which is checked next.
  const json seed = json::parse(text.str(), nullptr, false);
  if (seed.is_discarded()) {
    AError = "the seed file \"" + FOptions.SeedPath + "\" is not valid JSON";
    return false;
  }
  try {
    FWorld.Load(seed, SeedTime());
  } catch (const std::exception& e) {  // ESimError, or a value of the wrong JSON type
    AError = std::string("bad seed: ") + e.what();
    return false;
  }
  // Pauses already present in the seed get their resumes scheduled before the broker connects.
  ScheduleResumes(FWorld.PendingResumes());
  // The broker subscribes to the request topics of the loaded edges and hands each message it
  // passes on to OnRequest.
  if (FOptions.UseBroker &&
      !FBroker.Start(FOptions.Broker, FWorld.RequestTopics(),
                     [this](const std::string& t, const std::string& p) { OnRequest(t, p); }, AError))
    return false;
  ArmAutoAlerts();
  return true;
}

void TSimulator::Stop() {
  RequestStop();
  FScheduler.Stop();
  FBroker.Stop();
}

void TSimulator::Publish(const TOutbox& AOut) {
  for (const auto& m : AOut) {
    // Without a broker, messages are only logged and nothing is sent.
    if (!FOptions.UseBroker) {
      std::fprintf(stderr, "[sim] (no broker) would publish on \"%s\"\n", m.Topic.c_str());
      continue;
    }
    FBroker.Publish(m.Topic, WithRawBytes(m.Payload));
  }
}

void TSimulator::OnRequest(const std::string& ATopic, const std::string& APayload) {
  // Takes one use of the policy per request, so a policy with a count affects that many requests
  // in order of arrival.
  const TRequestPolicy policy = FFaults.TakePolicy();
  if (policy.Mode == "drop") {
    FWorld.RecordRequest(ATopic, APayload, "dropped");
    std::fprintf(stderr, "[sim] request on \"%s\" dropped\n", ATopic.c_str());
  } else if (policy.Mode == "delay") {
    FWorld.RecordRequest(ATopic, APayload, "delayed " + std::to_string(policy.DelayMs) + " ms");
    // A delayed request is logged now as delayed, and again with its outcome when ProcessRequest
    // runs. It is then processed with no forced code.
    FScheduler.After(std::chrono::milliseconds(policy.DelayMs),
                     [this, ATopic, APayload] { ProcessRequest(ATopic, APayload, 0); });
  } else {
    ProcessRequest(ATopic, APayload, policy.Mode == "fail" ? policy.Code : 0);
  }
}

void TSimulator::ProcessRequest(const std::string& ATopic, const std::string& APayload, int AForcedCode) {
  TOutbox out;
  std::vector<TResume> resumes;
  // The world fills out and resumes under its own lock. Publishing and scheduling happen after it
  // returns.
  const std::string line = FWorld.HandleServiceRequest(ATopic, APayload, AForcedCode, out, resumes);
  FWorld.RecordRequest(ATopic, APayload, line);
  std::fprintf(stderr, "[sim] request on \"%s\": %s\n", ATopic.c_str(), line.c_str());
  Publish(out);
  ScheduleResumes(resumes);
}

void TSimulator::ScheduleResumes(const std::vector<TResume>& AResumes) {
  for (const auto& r : AResumes)
    FScheduler.At(r.Due, [this, r] {
      TOutbox out;
      FWorld.ResumeIfDue(r, out);
      Publish(out);
    });
}

void TSimulator::ScheduleProgress(const json& AItem, int AStepMs) {
  for (const auto& x : AItem.value("ExtraData", json::array())) {
    const std::string id = x.value("ObjectId", "");
    // Each attachment gets two timed steps. With AStepMs 1500, it moves to state 1 after 1.5 s and
    // to state 2 after 3 s.
    for (int step = 1; step <= 2; ++step) {
      const int state = step == 1 ? 1 : 2;
      FScheduler.After(std::chrono::milliseconds(AStepMs * step), [this, id, state] {
        TOutbox out;
        try {
          FWorld.MoveAttachment({{"objectId", id}, {"state", state}}, out);
        } catch (const ESimError&) {
          return;  // moved on by the control port meanwhile
        }
        Publish(out);
      });
    }
  }
}

json TSimulator::RaiseAlert(const json& AArgs) {
  TOutbox out;
  json result = FWorld.RaiseAlert(AArgs, out);
  Publish(out);
  // Only an integer autoAdvanceMs counts. A missing value or any other type gives 0, and then no
  // progress is scheduled.
  const int step = AArgs.is_object() && AArgs.contains("autoAdvanceMs") && AArgs["autoAdvanceMs"].is_number_integer()
                       ? AArgs["autoAdvanceMs"].get<int>()
                       : 0;
  if (step > 0) ScheduleProgress(result["item"], step);
  return result;
}

json TSimulator::PublishRaw(const json& AArgs) {
  const auto text = [&AArgs](const char* AKey) {
    if (!AArgs.is_object() || !AArgs.contains(AKey) || !AArgs[AKey].is_string())
      throw ESimError(400, std::string("\"") + AKey + "\" (text) is required");
    return AArgs[AKey].get<std::string>();
  };
  const std::string topic = text("topic");
  // The payload goes through Publish unchanged, apart from the WithRawBytes mapping.
  if (topic.empty()) throw ESimError(400, "\"topic\" must not be empty");
  Publish({{topic, text("payload")}});
  return json{{"published", true}};
}

json TSimulator::AddItem(const json& AArgs) {
  TOutbox out;
  json result = FWorld.AddItem(AArgs, out);
  Publish(out);
  return result;
}

json TSimulator::MoveAttachment(const json& AArgs) {
  TOutbox out;
  json result = FWorld.MoveAttachment(AArgs, out);
  Publish(out);
  return result;
}

void TSimulator::Reset() {
  // Scheduled tasks are cancelled first, so old resumes and progress steps cannot act on the
  // reloaded data. ClearAll then releases held REST answers.
  FScheduler.CancelAll();
  FFaults.ClearAll();
  FWorld.Reset(SeedTime());
  ScheduleResumes(FWorld.PendingResumes());
  ArmAutoAlerts();
}

void TSimulator::ArmAutoAlerts() {
  // A value of 0 or below turns automatic alerts off.
  if (FOptions.AutoAlertSeconds <= 0) return;
  // The task re-arms itself after each run, also when no edge has an active condition or the alert
  // fails. Only ESimError is caught here.
  FScheduler.After(std::chrono::seconds(FOptions.AutoAlertSeconds), [this] {
    if (const auto args = FWorld.NextAutoAlertArgs()) {
      json a = *args;
      a["autoAdvanceMs"] = FOptions.AttachmentStepMs;
      try {
        RaiseAlert(a);
      } catch (const ESimError& e) {
        std::fprintf(stderr, "[sim] automatic alert failed: %s\n", e.what());
      }
    }
    ArmAutoAlerts();
  });
}

// Broker fields come from FBroker even when UseBroker is false.
json TSimulator::Health() const {
  json h = json::object();
  h["ok"] = true;
  h["broker"] = FOptions.UseBroker;
  h["brokerConnected"] = FBroker.Connected();
  h["subscribed"] = FBroker.Subscribed();
  h["orgEventTopic"] = FWorld.OrgEventTopic();
  json topics = json::array();
  for (const auto& t : FWorld.RequestTopics()) topics.push_back(t);
  h["requestTopics"] = topics;
  return h;
}

}  // namespace ZelSim
