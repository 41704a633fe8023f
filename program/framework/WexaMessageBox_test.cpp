// The desktop's message boxes: wide enough for their caption in the title
// bar and for a path on one line.
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>

#include "WexaMessageBox.h"
#include "testing/GuiTest.h"

class WexaMessageBoxTest : public QObject {
  Q_OBJECT
 private slots:
  void boxesAreWideEnoughForCaptionAndPath() {
    const QString path = QStringLiteral("/home/someone/backups/photos-of-the-family");
    QMessageBox box(QMessageBox::Question, MessageCaption(TMsgDlgType::Confirmation),
                    QStringLiteral("Remove the profile \u201CPhotos\u201D?"), QMessageBox::Ok);
    box.setInformativeText(QStringLiteral("Its backup set files stay in %1; only the profile is removed.").arg(path));
    WidenMessageBox(box);
    box.show();
    QFont bold = box.font();
    bold.setBold(true);
    const QString caption = box.windowTitle() + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    QVERIFY2(box.width() >= QFontMetrics(bold).horizontalAdvance(caption) + 100, qPrintable(QString::number(box.width())));
    auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(informative);
    QVERIFY2(informative->width() >= informative->fontMetrics().horizontalAdvance(path),
             qPrintable(QString::number(informative->width())));
  }
};

GUI_TEST(WexaMessageBoxTest)
#include "WexaMessageBox_test.moc"
