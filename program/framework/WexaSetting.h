// Per-user settings of a program, kept with QSettings under the program's
// file name, in the section "Misc". Each load and save opens and closes the
// store within the call.
#pragma once

#include <QString>
#include <memory>

class QSettings;

class TWexaSetting {
 public:
  // keyName: the program file's name without its extension ("tarnwell").
  explicit TWexaSetting(const QString& keyName);
  virtual ~TWexaSetting();

  QString OpenDirectory;
  int OpenFilterIndex = 1;
  int SaveFilterIndex = 1;

  // Default of OpenDirectory when the store has none.
  virtual QString GetDefaultOpenDirectory() const;
  virtual void SaveSetting();
  virtual void LoadSetting();

  const QString& KeyName() const { return FKeyName; }

 protected:
  // The store, opened at the section "Misc".
  std::unique_ptr<QSettings> OpenSection() const;

 private:
  QString FKeyName;
};
