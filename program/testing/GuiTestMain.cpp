// Runs every registered GUI test class. HOME, XDG_DATA_HOME and
// XDG_CONFIG_HOME point at a private temporary folder, so no test touches the
// real profiles or settings; the platform is offscreen unless set otherwise.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <vector>

#include "GuiTest.h"

namespace {
std::vector<QObject* (*)()>& Registry() {
  static std::vector<QObject* (*)()> makers;
  return makers;
}
QString g_home;
}  // namespace

int RegisterGuiTest(QObject* (*make)()) {
  Registry().push_back(make);
  return int(Registry().size());
}

QString TestHome() { return g_home; }

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tarnwell-gui-XXXXXX"));
  g_home = home.path();
  QDir(g_home).mkpath(QStringLiteral("data"));
  QDir(g_home).mkpath(QStringLiteral("config"));
  qputenv("HOME", g_home.toLocal8Bit());
  qputenv("XDG_DATA_HOME", (g_home + QStringLiteral("/data")).toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (g_home + QStringLiteral("/config")).toLocal8Bit());
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication application(argc, argv);
  int failures = 0;
  for (auto make : Registry()) {
    std::unique_ptr<QObject> test(make());
    failures += QTest::qExec(test.get(), argc, argv);
  }
  return failures == 0 ? 0 : 1;
}
