// Tells the user how a run ended when the main window is not the active one
// (a desktop notification over D-Bus, org.freedesktop.Notifications), and
// shows a tray icon while a run goes on.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QSystemTrayIcon;
class QWidget;

struct TNotice {
  QString outcome;  // "completed", "failed", "stopped"
  QString summary;
  QString body;
  bool delivered = false;  // the notification service took it
};

class TNotifier : public QObject {
  Q_OBJECT
 public:
  explicit TNotifier(QWidget* window);
  ~TNotifier() override;

  // A run began: the tray icon shows with the text as its tooltip.
  void RunStarted(const QString& text);
  // The run is over: the tray icon goes.
  void RunEnded();
  // Notifies the outcome unless the window is the active one.
  void Notify(const QString& outcome, const QString& summary, const QString& body);

  bool TrayShown() const;
  // What was notified, oldest first.
  QList<TNotice> Sent;

 private:
  bool SendToDesktop(const TNotice& notice);

  QWidget* FWindow;
  QSystemTrayIcon* FTray = nullptr;
};
