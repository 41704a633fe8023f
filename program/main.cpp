// The desktop program: binds the engine, then runs the main window.
#include <QApplication>

#include "MainFrm.h"
#include "Pellum.h"
#include "framework/WexaArt.h"
#include "framework/WexaMessageBox.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(TARNWELL_FILE_VERSION));
  QApplication::setWindowIcon(ProgramIcon());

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
