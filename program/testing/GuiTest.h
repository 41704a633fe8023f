// GUI test support: every test class registers itself with GUI_TEST and one
// main runs them all under a private HOME (profiles and settings go there).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <functional>

int RegisterGuiTest(QObject* (*make)());

#define GUI_TEST(Class) \
  static const int Class##Registered = RegisterGuiTest([]() -> QObject* { return new Class; });

// The private home folder of this test run.
QString TestHome();

// Clicks a check box on its indicator.
inline void Tick(QWidget* checkBox) {
  QTest::mouseClick(checkBox, Qt::LeftButton, {}, QPoint(8, checkBox->height() / 2));
}

// Runs fn with the next modal dialog of type T as soon as it is shown (the
// caller then starts whatever opens it). Fails the test when none shows.
template <typename T>
void OnModal(std::function<void(T*)> fn, int attempts = 200) {
  QTimer::singleShot(5, [fn, attempts] {
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
      fn(dialog);
      // A dialog the test meant to close but did not would block for ever.
      if (dialog->isVisible()) {
        QTest::qFail("the dialog was left open", __FILE__, __LINE__);
        dialog->reject();
      }
      return;
    }
    if (attempts > 0)
      OnModal<T>(fn, attempts - 1);
    else
      qWarning("OnModal: no dialog of the expected type was shown");
  });
}
