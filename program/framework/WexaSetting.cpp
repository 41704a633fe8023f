/*
 * Loads and saves three fields in the "Misc" group of a per-user QSettings store named after the
 * key. Each call opens its own store through OpenSection, and QSettings writes the changes when
 * that store is destroyed at the end of the call.
 */
#include "WexaSetting.h"

#include <QSettings>

TWexaSetting::TWexaSetting(const QString& keyName) : FKeyName(keyName) {}

TWexaSetting::~TWexaSetting() = default;

QString TWexaSetting::GetDefaultOpenDirectory() const { return QString(); }

std::unique_ptr<QSettings> TWexaSetting::OpenSection() const {
  auto store = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, FKeyName);
  store->beginGroup(QStringLiteral("Misc"));
  return store;
}

void TWexaSetting::LoadSetting() {
  auto store = OpenSection();
  // Missing keys fall back to GetDefaultOpenDirectory for the folder and to 1 for both filter
  // indexes.
  OpenDirectory = store->value(QStringLiteral("OpenDirectory"), GetDefaultOpenDirectory()).toString();
  OpenFilterIndex = store->value(QStringLiteral("OpenFilterIndex"), 1).toInt();
  SaveFilterIndex = store->value(QStringLiteral("SaveFilterIndex"), 1).toInt();
}

void TWexaSetting::SaveSetting() {
  auto store = OpenSection();
  store->setValue(QStringLiteral("OpenDirectory"), OpenDirectory);
  store->setValue(QStringLiteral("OpenFilterIndex"), OpenFilterIndex);
  store->setValue(QStringLiteral("SaveFilterIndex"), SaveFilterIndex);
}
