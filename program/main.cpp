// The desktop program: binds the engine, then runs the main window.
#include <QApplication>
#include <QFileInfo>

#include "MainFrm.h"
#include "Pellum.h"
#include "Setting.h"
#include "framework/WexaArt.h"
#include "framework/WexaMessageBox.h"
#include "framework/WexaSkin.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(TARNWELL_FILE_VERSION));
  QApplication::setWindowIcon(ProgramIcon());
  {
    TSetting setting(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    setting.LoadSetting();
    ApplyColorScheme(setting.ColorScheme);
  }

  static PellumFunctions engine;
  QString problem;
  if (!BindEngine(engine, PellumProcAddress, problem)) {
    TWexaMessageBox::Current().Show(nullptr, TMsgDlgType::Error, problem);
    return 1;
  }

  static TEngineExtras extras;
  extras.Bind(PellumProcAddress);
  TMainForm form(engine, extras);
  PellumSetMessageBoxHandler(ShowEngineWarning, &form);
  form.show();
  const int result = application.exec();
  PellumSetMessageBoxHandler(nullptr, nullptr);
  return result;
}
