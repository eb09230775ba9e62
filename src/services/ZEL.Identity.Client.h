#pragma once
// Our client of the cloud identity service's REST calls: sign-up, sign-in with a password,
// refresh with a refresh token, user data, display-name update. Each request runs on a
// thread of its own; its completion is handed to the UI thread. Against the local emulator
// when $FIREBASE_AUTH_EMULATOR_HOST is set (the same paths under that host, plain HTTP).

#include "ZEL.Http.Curl.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ZEL {

class IFirebaseUser {
public:
  virtual ~IFirebaseUser() = default;
  virtual std::string UID() const = 0;
  virtual std::string EMail() const = 0;
  virtual std::string DisplayName() const = 0;
  virtual bool IsDisplayNameAvailable() const = 0;
};

class TFirebaseUser : public IFirebaseUser {
public:
  static constexpr std::string_view TypeName = "TFirebaseUser";
  TFirebaseUser(std::string AUID, std::string AEMail, std::string ADisplayName, bool AHasDisplayName)
      : FUID(std::move(AUID)), FEMail(std::move(AEMail)), FDisplayName(std::move(ADisplayName)),
        FHasDisplayName(AHasDisplayName) {}
  std::string UID() const override { return FUID; }
  std::string EMail() const override { return FEMail; }
  std::string DisplayName() const override { return FDisplayName; }
  bool IsDisplayNameAvailable() const override { return FHasDisplayName; }

private:
  std::string FUID, FEMail, FDisplayName;
  bool FHasDisplayName;
};

// The answer of a request whose callback looks at the status itself (the profile change).
struct TFirebaseResponse {
  long StatusCode = 0;
  std::string Body;
  bool StatusOk() const { return StatusCode >= 200 && StatusCode <= 299; }
  bool StatusIsUnauthorized() const { return StatusCode == 401 || StatusCode == 403; }
};

using TFirebaseUserList = std::vector<std::shared_ptr<IFirebaseUser>>;
using TOnUserResponse = std::function<void(const std::string& AInfo, std::shared_ptr<IFirebaseUser> AUser)>;
using TOnRequestError = std::function<void(const std::string& AInfo, const std::string& AErrMsg)>;
using TOnTokenRefresh = std::function<void(bool ATokenRefreshed)>;
using TOnGetUserData = std::function<void(const TFirebaseUserList& AUsers)>;
using TOnFirebaseResponse = std::function<void(const std::string& AInfo, const TFirebaseResponse& AResponse)>;

// What the authentication service needs of the identity service. Callbacks run on the UI
// thread; an exception escaping a success callback goes to the same request's error
// callback. After a successful sign-in, sign-up or refresh the request's own callback runs
// first, then the installed token notification with true.
class IFirebaseAuthentication {
public:
  virtual ~IFirebaseAuthentication() = default;
  virtual void SignUpWithEmailAndPassword(const std::string& AEmail, const std::string& APassword,
                                          TOnUserResponse AOnUser, TOnRequestError AOnError) = 0;
  virtual void SignInWithEmailAndPassword(const std::string& AEmail, const std::string& APassword,
                                          TOnUserResponse AOnUser, TOnRequestError AOnError) = 0;
  virtual void RefreshToken(const std::string& ARefreshToken, TOnTokenRefresh AOnToken,
                            TOnRequestError AOnError) = 0;
  virtual void GetUserData(TOnGetUserData AOnUserData, TOnRequestError AOnError) = 0;
  // Callbacks may be empty: nobody then hears the answer.
  virtual void ChangeProfile(const std::string& ADisplayName, TOnFirebaseResponse AOnResponse,
                             TOnRequestError AOnError) = 0;
  // Forgets the tokens and reports a failed refresh through the installed notification.
  virtual void SignOut() = 0;
  virtual void InstallTokenRefreshNotification(TOnTokenRefresh AOnToken) = 0;
  virtual bool Authenticated() = 0;
  // Copies, safe from any thread.
  virtual std::string Token() = 0;
  virtual std::string GetRefreshToken() = 0;
};

class TFirebaseAuthentication : public IFirebaseAuthentication {
public:
  static constexpr std::string_view TypeName = "TFirebaseAuthentication";

  explicit TFirebaseAuthentication(std::string AApiKey, Http::Curl::TLimits ALimits = {});
  // Waits for requests still under way; their completions are then dropped.
  ~TFirebaseAuthentication() override;

  void SignUpWithEmailAndPassword(const std::string& AEmail, const std::string& APassword, TOnUserResponse AOnUser,
                                  TOnRequestError AOnError) override;
  void SignInWithEmailAndPassword(const std::string& AEmail, const std::string& APassword, TOnUserResponse AOnUser,
                                  TOnRequestError AOnError) override;
  void RefreshToken(const std::string& ARefreshToken, TOnTokenRefresh AOnToken, TOnRequestError AOnError) override;
  void GetUserData(TOnGetUserData AOnUserData, TOnRequestError AOnError) override;
  void ChangeProfile(const std::string& ADisplayName, TOnFirebaseResponse AOnResponse,
                     TOnRequestError AOnError) override;
  void SignOut() override;
  void InstallTokenRefreshNotification(TOnTokenRefresh AOnToken) override;
  bool Authenticated() override;
  std::string Token() override;
  std::string GetRefreshToken() override;

  struct TShared;  // state shared with the request threads

private:
  // Runs ARequest on a thread of its own; ADone gets the answer (or the transport error)
  // on the UI thread.
  void Launch(Http::Curl::TRequest ARequest,
              std::function<void(const Http::Curl::TResponse*, const std::string& ATransportError)> ADone);
  std::string AccountsURL(std::string_view AMethod) const;

  const std::string FApiKey;
  const Http::Curl::TLimits FLimits;
  std::shared_ptr<TShared> FShared;
  struct TRunning {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Finished;
  };
  std::mutex FThreadsLock;
  std::vector<TRunning> FThreads;  // finished ones are joined at the next launch
};

}  // namespace ZEL

namespace ZEL::Identity::Client {

// The cloud project's web API key (the emulator takes any key).
inline constexpr std::string_view FIREBASE_WEB_API_KEY = "AIzaSyD7zelTarveloDesktopClient2024Kq7Z";

// A local part, "@" and a domain with at least one dot, of the characters an address allows.
bool IsEMailAdress(std::string_view AText);

// The error message of an identity-service answer ("CODE : detail" as the service gives it),
// or a text naming the status when the answer carries none.
std::string ErrorMessageOf(long AStatus, const std::string& ABody);

}  // namespace ZEL::Identity::Client
