// The desktop program: binds the engine, then runs the main window.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "MainFrm.h"
#include "Pellum.h"
#include "Setting.h"
#include "framework/WexaArt.h"
#include "framework/WexaMessageBox.h"
#include "framework/WexaSkin.h"
#include "pellum/pellum_library.h"

namespace {

// --version and --help answer before Qt starts, so they work without a display.
bool AnswerInformationOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tarnwell %s\n", TARNWELL_VERSION);
      return true;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("Usage: tarnwell [Qt options]\n"
                  "Starts the Tarnwell desktop program (backup profiles, backups, restores).\n"
                  "  -h, --help   show this text\n"
                  "  --version    show the version\n"
                  "See tarnwell(1); the command line front end is tarnwell-cli(1).\n");
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerInformationOption(argc, argv)) return 0;
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(TARNWELL_FILE_VERSION));
  QApplication::setWindowIcon(ProgramIcon());
  {
    TSetting setting(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    setting.LoadSetting();
    ApplyColorScheme(setting.ColorScheme);
  }
  // Names the installed menu entry, so that desktops (Wayland) show its icon.
  QApplication::setDesktopFileName(QStringLiteral("org.tarnwell.Tarnwell"));

  static PellumFunctions engine;
  QString problem;
  if (!PellumLibraryFound())
    problem = QStringLiteral("The engine library pellum.dll was not found beside the program.\n\n"
                             "The program cannot start. Please reinstall it.");
  if (!problem.isEmpty() || !BindEngine(engine, PellumResolve, problem)) {
    TWexaMessageBox::Current().Show(nullptr, TMsgDlgType::Error, problem);
    return 1;
  }
  // The further functions the engine has: without browsing the restore
  // dialog restores whole time points, without rename a profile keeps its
  // name, and so on.
  std::string missing;
  engine.BindFurther(PellumResolve, missing, PellumFunctions::Missing::LeaveNull);
  TMainForm form(engine);
  PellumInstallMessageBoxHandler(ShowEngineWarning, &form);
  form.show();
  const int result = application.exec();
  PellumInstallMessageBoxHandler(nullptr, nullptr);
  return result;
}
