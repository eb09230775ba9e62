#include "RestApi.h"

#include "IdToken.h"
#include "Png.h"
#include "RawBytes.h"
#include "Simulator.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <filesystem>

namespace ZelSim {

namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&, const std::string& AEmail)>;

// Passes the dumped text through WithRawBytes, so code points U+F780..U+F7FF in the data reach the
// client as single raw bytes.
void Answer(httplib::Response& ARes, int AStatus, const json& ABody) {
  ARes.status = AStatus;
  ARes.set_content(WithRawBytes(ABody.dump()), "application/json");
}

void Refuse(httplib::Response& ARes, int AStatus, const std::string& AText) {
  Answer(ARes, AStatus, json{{"error", AText}});
}

// Wraps a value under one member, e.g. Rooted("Sync", [e1, e2]) gives {"Sync": [e1, e2]}. This is
// the same root name that the malformed and noid faults use.
json Rooted(const char* ARoot, json AValue) {
  json body = json::object();
  body[ARoot] = std::move(AValue);
  return body;
}

// A missing or empty parameter means no bound on that side. A present value that does not parse
// throws ESimError 400, which guarded's catch turns into a 400 refusal.
std::optional<TInstant> PeriodBound(const httplib::Request& AReq, const char* AName) {
  if (!AReq.has_param(AName) || AReq.get_param_value(AName).empty()) return std::nullopt;
  TInstant t;
  if (!ParseISO8601(AReq.get_param_value(AName), t))
    throw ESimError(400, std::string("\"") + AName + "\" is not an ISO 8601 date and time");
  return t;
}

// The throw is caught inside guarded, so a missing query becomes a 400 JSON refusal rather than a
// failed request.
std::string RequiredParam(const httplib::Request& AReq, const char* AName) {
  if (!AReq.has_param(AName) || AReq.get_param_value(AName).empty())
    throw ESimError(400, std::string("query \"") + AName + "\" missing");
  return AReq.get_param_value(AName);
}

}  // namespace

TRestApi::TRestApi(TSimulator& ASim) : FSim(ASim) {}

TRestApi::~TRestApi() { Stop(); }

// Checks both paths before building the server, so the error names the missing file instead of the
// general load failure below.
bool TRestApi::Start(const std::string& ACertFile, const std::string& AKeyFile, int APort, std::string& AError) {
  for (const auto& f : {ACertFile, AKeyFile})
    if (!std::filesystem::is_regular_file(f)) {
      AError = "REST TLS file not found: \"" + f + "\"";
      return false;
    }
  FServer = std::make_unique<httplib::SSLServer>(ACertFile.c_str(), AKeyFile.c_str());
  if (!FServer->is_valid()) {
    AError = "the REST certificate or key cannot be loaded";
    return false;
  }
  // The client speaks TLS 1.2 or 1.3 only; so does the backend.
  SSL_CTX_set_min_proto_version(FServer->ssl_context(), TLS1_2_VERSION);
  // Routes are registered before binding, and the listening thread starts only once the bind has
  // worked.
  Routes();
  // Port 0 lets the system choose, and bind_to_any_port returns the chosen port. A fixed port maps
  // the bool result to APort or -1, so any value of 0 or below means failure.
  FPort = APort == 0 ? FServer->bind_to_any_port("127.0.0.1") : (FServer->bind_to_port("127.0.0.1", APort) ? APort : -1);
  if (FPort <= 0) {
    AError = "cannot bind the REST port " + std::to_string(APort) + " on 127.0.0.1";
    return false;
  }
  // listen_after_bind blocks until FServer->stop(), so it gets its own thread.
  FThread = std::thread([this] { FServer->listen_after_bind(); });
  return true;
}

// The destructor calls this as well. After an explicit Stop the thread is no longer joinable, so
// the second call only calls stop again.
void TRestApi::Stop() {
  if (FServer) FServer->stop();
  if (FThread.joinable()) FThread.join();
}

void TRestApi::Routes() {
  // Every endpoint: a fault set by the control port first, then the identity token, then the
  // answer. Refusals carry a JSON body with "error".
  auto guarded = [this](const std::string& APath, const char* ARoot, bool ANeedsToken, Handler AHandler) {
    // Path, root, token flag and handler are captured by value, so each route keeps its own copy
    // after guarded returns.
    return [this, APath, ARoot, ANeedsToken, AHandler](const httplib::Request& req, httplib::Response& res) {
      // Counted before any fault or token check, so the call log includes calls that were faulted
      // or refused.
      FSim.World().RecordCall(APath);
      int slowMs = 0;
      bool held = false;
      bool noID = false;
      // TakeEndpoint uses up one application of the fault. The fault variable declared here stays
      // visible in the else branches below.
      if (auto fault = FSim.Faults().TakeEndpoint(APath); fault && fault->Mode == "noid") {
        std::fprintf(stderr, "[sim] REST %s: first element without \"ObjectId\"\n", APath.c_str());
        noID = true;
      } else if (fault && (fault->Mode == "slow" || fault->Mode == "hold")) {
        // The answer is what the backend knew now; it reaches the client only later (after the
        // delay, or once released), as over a slow line, so what happens meanwhile is not in it.
        if (fault->Mode == "slow") {
          std::fprintf(stderr, "[sim] REST %s: slow answer (%d ms)\n", APath.c_str(), fault->DelayMs);
          slowMs = fault->DelayMs;
        } else {
          std::fprintf(stderr, "[sim] REST %s: answer held until released\n", APath.c_str());
          held = true;
        }
      } else if (fault) {
        std::fprintf(stderr, "[sim] REST %s: injected fault \"%s\"\n", APath.c_str(), fault->Mode.c_str());
        // These codes return at once, before the token is read, so even a request without a token
        // gets the injected status.
        if (fault->Mode == "500") return Refuse(res, 500, "injected server error");
        if (fault->Mode == "502") return Refuse(res, 502, "injected bad gateway");
        if (fault->Mode == "503") return Refuse(res, 503, "injected unavailable");
        if (fault->Mode == "malformed") {
          res.status = 200;
          // Sends cut-off JSON, e.g. {"Sync": [{"ObjectId":  with "result" as the member when the
          // route has no root.
          res.set_content(std::string("{\"") + (ARoot ? ARoot : "result") + "\": [{\"ObjectId\": ",
                          "application/json");
          return;
        }
        if (fault->Mode == "deep") {
          // Valid JSON whose one element holds a member nested 70,000 levels deep.
          constexpr std::size_t levels = 70000;
          std::string body = std::string("{\"") + (ARoot ? ARoot : "result") + "\": [{\"_id\": \"d1\", \"deep\": ";
          body.append(levels, '[');
          body.append(levels, ']');
          body += "}]}";
          res.status = 200;
          res.set_content(body, "application/json");
          return;
        }
        // Released early by the control port, a reset or the stop.
        FSim.Faults().Hold(APath, std::chrono::milliseconds(fault->DelayMs));
        // The client gets 504 whether the hold was released early or ran its full DelayMs.
        return Refuse(res, 504, "injected time-out");
      }
      // A refusal (a bad token) is held or slowed as the right answer is.
      const auto answer = [&] {
        std::string email;
        if (ANeedsToken) {
          // The token comes from the AuthToken header. For /extra only, a query parameter of the
          // same name is used when the header is empty.
          std::string token = req.get_header_value("AuthToken");
          if (token.empty() && APath == "/extra") token = req.get_param_value("AuthToken");
          const TTokenCheck check = CheckIdToken(token, FSim.Options().Audience, Now());
          if (!check.Valid) return Refuse(res, 401, check.Reason);
          // A valid token is still refused unless its email matches a seeded user; that match
          // ignores ASCII case.
          if (!FSim.World().IsKnownUser(check.Email)) return Refuse(res, 401, "unknown user " + check.Email);
          email = check.Email;
        }
        try {
          AHandler(req, res, email);
          // Only a non-empty array under the route's root has its first element's ObjectId
          // removed. Routes without a root are left as the handler answered.
          if (noID && ARoot) {
            json body = json::parse(res.body, nullptr, false);
            if (body.is_object() && body[ARoot].is_array() && !body[ARoot].empty()) body[ARoot][0].erase("ObjectId");
            res.set_content(body.dump(), "application/json");
          }
        } catch (const ESimError& e) {
          Refuse(res, e.Code, e.what());
        } catch (const std::exception& e) {
          Refuse(res, 500, e.what());
        }
      };
      answer();
      // Sleeps in 50 ms steps so that a stop cuts the wait short. The delay rounds up to a
      // multiple of 50: 120 ms sleeps at 0, 50 and 100, i.e. 150 ms.
      for (int waited = 0; waited < slowMs && !FSim.Stopping(); waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Waits with no time limit until Release, ClearAll or Stop lets this path's answer go.
      if (held) FSim.Faults().Hold(APath, std::nullopt);
    };
  };

  // Answers the user record for the email taken from the token; a missing record gets 404.
  FServer->Get("/authZelUser", guarded("/authZelUser", nullptr, true, [this](auto&, auto& res, auto& email) {
    const auto rec = FSim.World().UserRecordByEmail(email);
    if (!rec) return Refuse(res, 404, "no user record");
    Answer(res, 200, *rec);
  }));

  // The registration view checks an invitation before the account exists, so the code itself
  // is the credential here.
  FServer->Get("/verifyZelInvite", guarded("/verifyZelInvite", nullptr, false, [this](auto& req, auto& res, auto&) {
    const auto rec = FSim.World().UserRecordByInvite(RequiredParam(req, "inviteCode"));
    // An unknown invite code still gets 200, with {"result": false}. An empty or missing code is
    // refused with 400 by RequiredParam.
    Answer(res, 200, rec ? *rec : json{{"result", false}});
  }));

  FServer->Get("/isValidToken", guarded("/isValidToken", nullptr, true, [](auto&, auto& res, auto&) {
    Answer(res, 200, json{{"result", true}});
  }));

  FServer->Get("/sync", guarded("/sync", "Sync", true, [this](auto&, auto& res, auto&) {
    Answer(res, 200, Rooted("Sync", FSim.World().SyncArray()));
  }));

  FServer->Get("/eventAlerts", guarded("/eventAlerts", "EventAlerts", true, [this](auto& req, auto& res, auto&) {
    // A present but empty eventid does not fall back to the period query: RequiredParam refuses it
    // with 400.
    if (req.has_param("eventid")) {
      const std::string id = RequiredParam(req, "eventid");
      const auto alert = FSim.World().AlertById(id);
      if (!alert) return Refuse(res, 404, "no alert " + id);
      return Answer(res, 200, Rooted("EventAlerts", json::array({*alert})));
    }
    // Both bounds are inclusive and either may be absent. With neither bound, every alert is
    // returned, newest first.
    const auto begin = PeriodBound(req, "beginPeriod");
    const auto end = PeriodBound(req, "endPeriod");
    Answer(res, 200, Rooted("EventAlerts", FSim.World().AlertsInPeriod(begin, end)));
  }));

  FServer->Get("/eventAlertItems", guarded("/eventAlertItems", "EventAlertItems", true, [this](auto& req, auto& res, auto&) {
    const std::string id = RequiredParam(req, "alertId");
    const auto items = FSim.World().ItemsOfAlert(id);
    if (!items) return Refuse(res, 404, "no alert " + id);
    Answer(res, 200, Rooted("EventAlertItems", *items));
  }));

  FServer->Get("/eventAlertItemExtra", guarded("/eventAlertItemExtra", "EventAlertItemExtra", true,
                                               [this](auto& req, auto& res, auto&) {
    const std::string id = RequiredParam(req, "alertItemId");
    const auto extras = FSim.World().ExtrasOfItem(id);
    if (!extras) return Refuse(res, 404, "no alert item " + id);
    Answer(res, 200, Rooted("EventAlertItemExtra", *extras));
  }));

  // GET and HEAD (the server answers HEAD from the GET route, without the body).
  FServer->Get("/extra", guarded("/extra", nullptr, true, [this](auto& req, auto& res, auto&) {
    const std::string id = RequiredParam(req, "objectid");
    const auto info = FSim.World().ExtraById(id);
    if (!info) return Refuse(res, 404, "no attachment " + id);
    // Only state 2 is served. Any other state, or a missing one (read as 3), gets 404 with the
    // state in the text.
    if (info->State != 2)
      return Refuse(res, 404, "attachment " + id + " is not available (state " + std::to_string(info->State) + ")");
    res.status = 200;
    // DataType 1 gets a PNG made from the id. Any other DataType gets the clip read at start.
    if (info->DataType == 1)
      res.set_content(MakePng(id), "image/png");
    else
      res.set_content(FSim.Clip(), "video/webm");
  }));

  // Fills in a JSON error only when the body is still empty, so refusals already written by
  // handlers keep their own text.
  FServer->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) Refuse(res, res.status, res.status == 404 ? "no such endpoint" : "bad request");
  });
}

}  // namespace ZelSim
