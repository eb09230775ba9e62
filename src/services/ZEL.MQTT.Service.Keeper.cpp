// The reconnect keeper of the MQTT service: the attempt counter, the toast and one attempt
// at a time on a one-shot task "Keeper".

#include <fmt/format.h>

#include "ZEL.Exceptions.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.MQTT.Service.h"
#include "ZEL.UINotification.h"

namespace ZEL {

namespace {
constexpr std::string_view Tag = TZELMQTTService::LogTag;
constexpr std::string_view KTag = TZELMQTTService::KeeperLogTag;

ILogWriter& Log() { return LogsPipe::ZELLog(); }

std::string Prefix(const TScheduledTask& ATask) {
  return fmt::format("[ID: {}][Retries: {}/{}] ", ATask.IdTask(), ATask.NumRetries(), ATask.MaxRetries());
}
}  // namespace

void TZELMQTTService::RequestReconnect() {
  // The prefix reads, for a task with id 3 on its first retry of 5, "[ID: 3][Retries: 1/5] ".
  Log().DebugFmt(Tag, "RequestReconnect. RetryCount = {}", FRetryCount.load());
  // The incremented value numbers the toast and becomes the CurrentTry of a newly built task; a
  // connection sets the counter back to 1, so the first request after one shows 2.
  const std::int32_t count = ++FRetryCount;
  Log().DebugFmt(Tag, "RequestReconnect. new RetryCount = {}", count);
  TZELUINotification::ShowToast("MQTT reconnect attempt(" + std::to_string(count) + ")...");

  // A scheduler that exists but is not running is thrown away with its task, so the code below
  // builds both anew and the new task takes this request's count as CurrentTry.
  if (FTasks && !FTasks->IsStarted()) {
    Log().Debug(Tag, "RequestReconnect. Killing task...");
    FReconnectTask.reset();
    FTasks.reset();
  }
  if (!FTasks) FTasks = std::make_unique<TScheduledTasks>();
  if (!FReconnectTask) {
    // Built once per scheduler: a task that is reused keeps the CurrentTry it was built with.
    FReconnectTask = FTasks->AddTask(KeeperTaskName, [this](TScheduledTask& ATask) { KeeperExecute(ATask); });
    FReconnectTask->SetParameter("CurrentTry", count)
        .WaitAndRetry(MQTT::Service::MQTT_KEEPER_RETRIES, MQTT::Service::KeeperRetryWait())
        .OnRetry([this](TScheduledTask& ATask, const std::exception* AException, bool& AStop) {
          KeeperRetry(ATask, AException, AStop);
        })
        .OnExpired([this](TScheduledTask& ATask) { KeeperExpired(ATask); })
        .OnException([this](TScheduledTask& ATask, const std::exception& AException) { KeeperException(ATask, AException); })
        .OnTerminated([this](TScheduledTask& ATask) { KeeperTerminated(ATask); });
  }
  // Only a finished task is marked to run again; otherwise this request only counts and shows its
  // toast.
  if (FReconnectTask->Done()) {
    Log().Debug(Tag, "RequestReconnect. Mark task to start...");
    // Held with the flags of KeeperExecute, so the worker cannot reset them between this check and
    // the mark.
    std::lock_guard<std::mutex> guard(FKeeperLock);
    FReconnectTask->RunOnce();
    if (FTasks->IsStarted()) {
      Log().Warn(Tag, "RequestReconnect. Sheduler already is running.");
      // Too late for the running attempt: the task runs once more.
      if (FKeeperAttempted) FKeeperAgain = true;
    } else {
      Log().Debug(Tag, "RequestReconnect. Starting sheduler...");
      FTasks->Start();
    }
  } else {
    Log().Warn(Tag, "RequestReconnect. Sheduler is not Done.");
  }
}

// On the scheduler's worker. The service outlives the worker (the destructor stops and
// joins it first), so the task calls the service directly.
void TZELMQTTService::KeeperExecute(TScheduledTask& ATask) {
  Log().Warn(KTag, Prefix(ATask) + "Start.");
  {
    std::lock_guard<std::mutex> guard(FKeeperLock);
    FKeeperAttempted = false;
    FKeeperAgain = false;
  }
  // With CurrentTry 1 the attempt connects at once; from 2 on it first waits KeeperWait, and a
  // wait that ends because the scheduler stopped makes no attempt.
  if (ATask.GetParameter("CurrentTry") > 1 && !ATask.Wait(MQTT::Service::KeeperWait())) return;  // released
  {
    std::lock_guard<std::mutex> guard(FKeeperLock);
    FKeeperAttempted = true;
  }
  // An open connection needs no attempt, and Connect itself ignores a call while an attempt is in
  // progress.
  if (!IsConnected()) Connect();
}

void TZELMQTTService::KeeperRetry(TScheduledTask& ATask, const std::exception* AException, bool& AStopRetries) {
  Log().Warn(KTag, Prefix(ATask) + "Retry.");
  if (AException) {
    Log().ErrorFmt(KTag, "{}Retry error: {}: {}", Prefix(ATask), Exceptions::ClassNameOf(*AException), AException->what());
    // An exception ends the retries at once instead of letting them run up to MQTT_KEEPER_RETRIES.
    AStopRetries = true;
  }
}

void TZELMQTTService::KeeperExpired(TScheduledTask& ATask) { Log().Fatal(KTag, Prefix(ATask) + "Expiried."); }

void TZELMQTTService::KeeperException(TScheduledTask& ATask, const std::exception& AException) {
  Log().FatalFmt(KTag, "{}Exception: {}: {}", Prefix(ATask), Exceptions::ClassNameOf(AException), AException.what());
}

void TZELMQTTService::KeeperTerminated(TScheduledTask& ATask) {
  Log().Fatal(KTag, Prefix(ATask) + "Finished.");
  std::lock_guard<std::mutex> guard(FKeeperLock);
  // The scheduler stays started, so the run that RequestReconnect marked still happens.
  if (FKeeperAgain) {
    Log().Warn(KTag, Prefix(ATask) + "A reconnect was requested after the attempt: the task runs again.");
    return;
  }
  if (ATask.Owner().IsStarted()) {
    Log().Fatal(KTag, Prefix(ATask) + "Stopping sheduler...");
    // A stopped scheduler is rebuilt, with a new task, by the next RequestReconnect.
    ATask.Owner().Stop();
  }
}

}  // namespace ZEL
