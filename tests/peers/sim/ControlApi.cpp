/*
 * Serves the simulator's control endpoints as JSON over HTTP on 127.0.0.1. Start makes the server,
 * registers the routes, binds, and runs the listener on FThread; Stop ends the listener and joins
 * that thread, and the destructor calls Stop. Each route is wrapped by Guard, which parses the
 * body and maps each refusal to a status code. The fault and policy routes answer with
 * FSim.Faults().Describe(), so a caller sees the state its change produced.
 */
#include "ControlApi.h"

#include "Simulator.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace ZelSim {

namespace {

using Body = std::function<json(const json& AArgs)>;

// Each reply, including each error, is indented JSON ending in a newline.
void Reply(httplib::Response& ARes, int AStatus, const json& ABody) {
  ARes.status = AStatus;
  ARes.set_content(ABody.dump(2) + "\n", "application/json");
}

// Parses the body (empty means {}), runs the operation and turns every refusal into a 4xx.
httplib::Server::Handler Guard(Body AOperation) {
  return [AOperation](const httplib::Request& req, httplib::Response& res) {
    // Parsing with exceptions off yields a discarded value on malformed JSON, and the next line
    // checks for it; a valid non-object such as [1] is refused too.
    json args = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
    if (args.is_discarded() || !args.is_object())
      return Reply(res, 400, json{{"error", "the body must be a JSON object"}});
    // Order of the catches matters: ESimError carries its own status, argument and JSON type
    // errors are the caller's and get 400, and any other std::exception gets 500.
    try {
      Reply(res, 200, AOperation(args));
    } catch (const ESimError& e) {
      Reply(res, e.Code, json{{"error", e.what()}});
    } catch (const std::invalid_argument& e) {
      Reply(res, 400, json{{"error", e.what()}});
    } catch (const json::exception& e) {
      Reply(res, 400, json{{"error", std::string("bad argument: ") + e.what()}});
    } catch (const std::exception& e) {
      Reply(res, 500, json{{"error", e.what()}});
    }
  };
}

// An absent or null key gives ADefault. A non-integer or out-of-range value throws, and Guard
// turns that into a 400; for example {"count": 0} with AMin 1 is refused.
int IntField(const json& AArgs, const char* AKey, int ADefault, int AMin, int AMax) {
  if (!AArgs.contains(AKey) || AArgs[AKey].is_null()) return ADefault;
  if (!AArgs[AKey].is_number_integer() || AArgs[AKey].get<long long>() < AMin || AArgs[AKey].get<long long>() > AMax)
    throw std::invalid_argument(std::string("\"") + AKey + "\" must be an integer from " + std::to_string(AMin) +
                                " to " + std::to_string(AMax));
  return AArgs[AKey].get<int>();
}

std::string TextField(const json& AArgs, const char* AKey) {
  if (!AArgs.contains(AKey) || !AArgs[AKey].is_string())
    throw std::invalid_argument(std::string("\"") + AKey + "\" (text) is required");
  return AArgs[AKey].get<std::string>();
}

}  // namespace

TControlApi::TControlApi(TSimulator& ASim) : FSim(ASim) {}

TControlApi::~TControlApi() { Stop(); }

bool TControlApi::Start(int APort, std::string& AError) {
  FServer = std::make_unique<httplib::Server>();
  Routes();
  // Port 0 lets the server choose a port, and that port is returned, or -1 on failure; a given
  // port is kept only if it binds. Either failure leaves FPort at or below 0.
  FPort = APort == 0 ? FServer->bind_to_any_port("127.0.0.1") : (FServer->bind_to_port("127.0.0.1", APort) ? APort : -1);
  if (FPort <= 0) {
    AError = "cannot bind the control port " + std::to_string(APort) + " on 127.0.0.1";
    return false;
  }
  // listen_after_bind blocks until Stop calls stop(), so it runs on its own thread.
  FThread = std::thread([this] { FServer->listen_after_bind(); });
  return true;
}

void TControlApi::Stop() {
  if (FServer) FServer->stop();
  // The thread is joined only if it was started, so a failed Start or a second Stop does not wait.
  if (FThread.joinable()) FThread.join();
}

void TControlApi::Routes() {
  auto& s = *FServer;
  s.Get("/health", Guard([this](const json&) { return FSim.Health(); }));
  s.Get("/state", Guard([this](const json&) { return FSim.World().Snapshot(); }));
  s.Post("/alerts", Guard([this](const json& a) { return FSim.RaiseAlert(a); }));
  s.Post("/items", Guard([this](const json& a) { return FSim.AddItem(a); }));
  s.Post("/attachments", Guard([this](const json& a) { return FSim.MoveAttachment(a); }));
  s.Post("/publish", Guard([this](const json& a) { return FSim.PublishRaw(a); }));
  s.Get("/requests", Guard([this](const json&) { return FSim.World().RequestLog(); }));
  s.Get("/calls", Guard([this](const json&) { return FSim.World().CallLog(); }));
  s.Post("/requests/policy", Guard([this](const json& a) {
    TRequestPolicy p;
    p.Mode = TextField(a, "mode");
    // The default count of -1 never runs out, because TakePolicy counts down only values above 0.
    p.Remaining = IntField(a, "count", -1, 1, 1000000);
    // A "delay" policy waits 2000 ms unless the caller gives delayMs; other modes default to no
    // delay.
    p.DelayMs = IntField(a, "delayMs", p.Mode == "delay" ? 2000 : 0, 0, 3600000);
    p.Code = IntField(a, "code", 500, 100, 999);
    FSim.Faults().SetPolicy(p);
    return FSim.Faults().Describe();
  }));
  s.Get("/faults", Guard([this](const json&) { return FSim.Faults().Describe(); }));
  s.Post("/faults", Guard([this](const json& a) {
    const std::string path = TextField(a, "path");
    const std::string mode = TextField(a, "mode");
    // "none" removes the endpoint's fault; TFaults::SetEndpoint itself does not accept that mode.
    if (mode == "none") {
      FSim.Faults().ClearEndpoint(path);
    } else {
      TEndpointFault f;
      f.Mode = mode;
      f.Remaining = IntField(a, "count", -1, 1, 1000000);
      f.DelayMs = IntField(a, "delayMs", 65000, 0, 3600000);
      FSim.Faults().SetEndpoint(path, f);
    }
    return FSim.Faults().Describe();
  }));
  s.Post("/faults/release", Guard([this](const json& a) {
    std::chrono::milliseconds longest{0};
    // Without a path, the empty string asks ReleaseLocked to release every path.
    const int released = FSim.Faults().Release(a.contains("path") ? TextField(a, "path") : std::string(), &longest);
    json out = json{{"released", released}, {"heldMs", longest.count()}};
    out.update(FSim.Faults().Describe());
    return out;
  }));
  s.Delete("/faults", Guard([this](const json&) {
    FSim.Faults().ClearAll();
    return FSim.Faults().Describe();
  }));
  s.Post("/reset", Guard([this](const json&) {
    FSim.Reset();
    return json{{"reset", true}};
  }));
  // The body is filled only when no handler already wrote one.
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    Reply(res, res.status,
          json{{"error", res.status == 404 ? "no such control endpoint or method"
                                           : "bad request (a POST needs a body, or Content-Length: 0)"}});
  });
  // Catches what escapes a handler outside Guard's list, so the client still gets a JSON body.
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Reply(res, 500, json{{"error", "internal error"}});
  });
}

}  // namespace ZelSim
