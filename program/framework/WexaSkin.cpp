#include "WexaSkin.h"

#include <QFile>
#include <QStyle>
#include <QVariant>
#include <QWidget>

static void InitSkinResources() { Q_INIT_RESOURCE(skins); }

namespace {

TWexaSkin LoadSkin(const QString& name) {
  InitSkinResources();
  QFile file(QStringLiteral(":/skins/%1.qss").arg(name));
  TWexaSkin skin{name, QString()};
  if (file.open(QIODevice::ReadOnly)) skin.StyleSheet = QString::fromUtf8(file.readAll());
  return skin;
}

}  // namespace

const TWexaSkin& MainSkin() {
  static const TWexaSkin skin = LoadSkin(QStringLiteral("main"));
  return skin;
}

const TWexaSkin& DialogSkin() {
  static const TWexaSkin skin = LoadSkin(QStringLiteral("dialog"));
  return skin;
}

void SetSkinElement(QWidget* widget, const char* element) {
  widget->setProperty("skin", QString::fromLatin1(element));
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

QString SkinElement(const QWidget* widget) { return widget->property("skin").toString(); }
