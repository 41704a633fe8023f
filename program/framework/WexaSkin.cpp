/*
 * Builds skins from style sheets compiled into the "skins" resource and caches the main and dialog
 * skins on first use. Widgets are tagged with a "skin" property and re-polished. A dark Fusion
 * palette is also provided. MainSkin reads the application palette only once, so ApplyColorScheme
 * has to run before MainSkin's first call for the dark variant to be included.
 */
#include "WexaSkin.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStringList>
#include <QStyleFactory>
#include <QStyle>
#include <QVariant>
#include <QWidget>

// Q_INIT_RESOURCE must be used outside any namespace, which is why it sits in this helper; it
// registers the skins resource before the first read.
static void InitSkinResources() { Q_INIT_RESOURCE(skins); }

QString SkinStyleSheet(const QString& name, bool dark) {
  InitSkinResources();
  // A dark palette adds the skin's "-dark" sheet, where it has one.
  QStringList files{name};
  if (dark) files << name + QStringLiteral("-dark");
  QString sheet;
  for (const QString& file : files) {
    QFile resource(QStringLiteral(":/skins/%1.qss").arg(file));
    // A sheet that cannot be opened adds nothing: a skin with no "-dark" file yields just its base
    // sheet, and an unknown name yields an empty text.
    if (resource.open(QIODevice::ReadOnly)) sheet += QString::fromUtf8(resource.readAll());
  }
  return sheet;
}

bool IsDarkPalette(const QPalette& palette) {
  // A palette counts as dark when its window background is less light than its window text.
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

const TWexaSkin& MainSkin() {
  static const TWexaSkin skin{QStringLiteral("main"),
                              SkinStyleSheet(QStringLiteral("main"), IsDarkPalette(QApplication::palette()))};
  return skin;
}

const TWexaSkin& DialogSkin() {
  // Dialog frames always get the light sheet, whatever the palette.
  static const TWexaSkin skin{QStringLiteral("dialog"), SkinStyleSheet(QStringLiteral("dialog"), false)};
  return skin;
}

void SetSkinElement(QWidget* widget, const char* element) {
  widget->setProperty("skin", QString::fromLatin1(element));
  // Unpolishing and then polishing makes the style re-evaluate its rules against the new property
  // value; without this step the old look would stay.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

QString SkinElement(const QWidget* widget) { return widget->property("skin").toString(); }

void ApplyColorScheme(const QString& scheme) {
  // Any other value, an empty one included, leaves the platform's style and palette untouched.
  if (scheme != QLatin1String("dark")) return;
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(DarkPalette());
}

QPalette DarkPalette() {
  QPalette dark;
  const QColor window(0x2b, 0x2d, 0x31), base(0x1e, 0x1f, 0x22), text(0xe6, 0xe6, 0xe6);
  dark.setColor(QPalette::Window, window);
  dark.setColor(QPalette::WindowText, text);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, window);
  dark.setColor(QPalette::ToolTipBase, base);
  dark.setColor(QPalette::ToolTipText, text);
  dark.setColor(QPalette::Text, text);
  dark.setColor(QPalette::Button, QColor(0x3a, 0x3d, 0x42));
  dark.setColor(QPalette::ButtonText, text);
  dark.setColor(QPalette::BrightText, Qt::white);
  dark.setColor(QPalette::Highlight, QColor(0x25, 0x63, 0xeb));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::Link, QColor(0x60, 0xa5, 0xfa));
  dark.setColor(QPalette::PlaceholderText, QColor(0x9c, 0xa3, 0xaf));
  // Disabled text of all three roles shares one grey, so disabled controls look alike.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    dark.setColor(QPalette::Disabled, role, QColor(0x80, 0x84, 0x8a));
  return dark;
}
