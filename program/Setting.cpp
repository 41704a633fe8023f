#include "Setting.h"

#include <QSettings>

TSetting::TSetting(const QString& keyName) : TWexaSetting(keyName) {}

void TSetting::LoadSetting() {
  TWexaSetting::LoadSetting();
  // The program reads the open filter index again, with its own default 13.
  OpenFilterIndex = OpenSection()->value(QStringLiteral("OpenFilterIndex"), 13).toInt();
}

void TSetting::SaveSetting() { TWexaSetting::SaveSetting(); }
