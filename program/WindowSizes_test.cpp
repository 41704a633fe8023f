// Every dialog of the program can shrink to fit the smallest screens it is
// meant for: 1024x600 at scale 1.0 and 1280x800 at scale 1.5 (853x533
// logical), with room for the window frame.
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "ProfileFrm.h"
#include "RestoreFrm.h"
#include "ScheduleFrm.h"
#include "SourceItemsFrm.h"
#include "VersionsFrm.h"
#include "framework/WexaDirDialog.h"
#include "framework/WexaHelp.h"
#include "framework/WexaScreen.h"
#include "framework/WexaSkin.h"
#include "testing/GuiTest.h"

class WindowSizesTest : public QObject {
  Q_OBJECT
 private slots:
  void everyDialogFitsSmallScreens() {
    const QSize room = QSize(853, 533) - kWindowFrame;
    const std::vector<std::function<QDialog*()>> dialogs = {
        [] { return new TProfileForm(nullptr, &DialogSkin(), &MainSkin()); },
        [] { return new TRestoreForm(nullptr, &DialogSkin(), &MainSkin()); },
        [] { return new TScheduleForm(nullptr, &DialogSkin(), &MainSkin()); },
        [] { return new TSourceItemsForm(nullptr, &DialogSkin(), &MainSkin()); },
        [] { return new TVersionsForm(nullptr, &DialogSkin(), &MainSkin()); },
        [] { return new TWexaDirDialog(nullptr); },
        [] { return new TWexaHelpForm(nullptr, QString()); },
    };
    for (const auto& make : dialogs) {
      std::unique_ptr<QDialog> dialog(make());
      dialog->show();
      const QSize smallest = dialog->minimumSize().expandedTo(dialog->minimumSizeHint());
      QVERIFY2(smallest.width() <= room.width() && smallest.height() <= room.height(),
               qPrintable(QStringLiteral("%1: %2x%3")
                              .arg(dialog->objectName())
                              .arg(smallest.width())
                              .arg(smallest.height())));
      // Shown on this screen, it is inside the room the screen leaves.
      const QSize screenRoom = dialog->screen()->availableGeometry().size() - kWindowFrame;
      QVERIFY2(dialog->width() <= screenRoom.width() && dialog->height() <= screenRoom.height(),
               qPrintable(dialog->objectName()));
    }
  }
};

GUI_TEST(WindowSizesTest)
#include "WindowSizes_test.moc"
