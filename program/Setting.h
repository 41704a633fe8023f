// The program's own settings, on top of the framework's three values. The
// program keeps none of its own yet; this is where they go when a feature
// needs one.
#pragma once

#include "framework/WexaSetting.h"

class TSetting : public TWexaSetting {
 public:
  explicit TSetting(const QString& keyName);

  void LoadSetting() override;
  void SaveSetting() override;
};
