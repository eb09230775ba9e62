// Program entry.

#include "ZEL.App.HardConfig.h"
#include "ZEL.App.Instance.h"
#include "ZEL.App.Run.h"
#include "ZEL.App.Signals.h"
#include "ZEL.Application.h"
#include "ZEL.ExceptionReporter.h"
#include "ZEL.LogsPipe.h"
#include "ZEL.TLS.h"

#include <QCoreApplication>
#include <QLockFile>

#include <memory>

int main(int argc, char** argv) {
  // First of all: a TERM from here on ends the program as the user ending it does, and a write
  // past the file-size limit fails instead of ending the process.
  ZEL::App::Signals::InstallForProcess();
  // Before any thread uses TLS: no OpenSSL clean-up at exit beside a thread that is ending.
  ZEL::TLS::InitForProcess();
  // The web view window's engine shares its GL contexts; asked for before any application.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Before the first log line: a second client must not write into the first one's files.
  const std::unique_ptr<QLockFile> instance = ZEL::App::Instance::TakeLock();
  if (!instance) {
    TZELApplication app(argc, argv);
    return ZEL::App::Instance::TellAlreadyRunning();
  }
  ZEL::App::Run::LogStartupSequence();
  TZELApplication app(argc, argv);
  ZEL::ExceptionReporter::Install(ZEL::HardConfig::EXCEPTION_CALLSTACK_SIZE);
  if (!instance->isLocked()) ZEL::App::Instance::TellUnguarded();
  const int rc = ZEL::App::Run::RunApplication();
  ZEL::LogsPipe::Shutdown();
  return rc;
}
