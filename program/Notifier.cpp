/*
 * Shows a tray icon while a run goes on, and sends a desktop notification of the outcome when the
 * main window is not active. RunStarted creates the icon on first use and reuses it after that;
 * RunEnded only hides it. Notify records each notice it tries in Sent, with delivered set from
 * SendToDesktop. SendToDesktop queues an org.freedesktop.Notifications Notify call on the session
 * bus.
 */
#include "Notifier.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <QWidget>

#include "framework/WexaArt.h"

TNotifier::TNotifier(QWidget* window) : QObject(window), FWindow(window) {}

TNotifier::~TNotifier() = default;

void TNotifier::RunStarted(const QString& text) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  if (!FTray) {
    // The icon is created once. The activation handler uses FWindow as its context, so the
    // connection goes away with the window.
    FTray = new QSystemTrayIcon(ProgramIcon(), this);
    connect(FTray, &QSystemTrayIcon::activated, FWindow, [this] {
      FWindow->showNormal();
      FWindow->raise();
      FWindow->activateWindow();
    });
  }
  FTray->setToolTip(text);
  FTray->show();
}

void TNotifier::RunEnded() {
  if (FTray) FTray->hide();
}

bool TNotifier::TrayShown() const { return FTray && FTray->isVisible(); }

void TNotifier::Notify(const QString& outcome, const QString& summary, const QString& body) {
  // If the window is active, nothing is sent and nothing is added to Sent.
  if (FWindow->isActiveWindow()) return;
  TNotice notice{outcome, summary, body, false};
  notice.delivered = SendToDesktop(notice);
  Sent << notice;
}

bool TNotifier::SendToDesktop(const TNotice& notice) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  const QString icon = notice.outcome == QLatin1String("failed") ? QStringLiteral("dialog-error")
                                                                 : QStringLiteral("dialog-information");
  QVariantMap hints;
  // Urgency follows the notification spec: 2 (critical) for "failed", 1 (normal) for any other
  // outcome.
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(notice.outcome == QLatin1String("failed") ? 2 : 1));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tarnwell"));
  // The Notify arguments in spec order are: app name, replaces-id 0 for a new notice, icon,
  // summary, body, no actions, hints, and timeout -1 for the server's default.
  call << QApplication::applicationDisplayName() << uint(0) << icon << notice.summary << notice.body
       << QStringList() << hints << int(-1);
  // Asynchronous: the program never waits for the desktop.
  return bus.send(call);
}
