/*
 * Builds the program's help window: a text browser showing the given help file when it exists,
 * otherwise the copy compiled into the program's resources, with a Close button below it. The
 * window is sized, filled, laid out and fitted into its screen during construction, so it is ready
 * once shown.
 */
#include "WexaHelp.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "WexaScreen.h"

// Registers the built-in help resource, so that the ":/help/..." path below can be opened.
static void InitHelpResources() { Q_INIT_RESOURCE(help); }

TWexaHelpForm::TWexaHelpForm(QWidget* owner, const QString& helpFile) : QDialog(owner) {
  InitHelpResources();
  setObjectName(QStringLiteral("HelpForm"));
  setWindowTitle(QStringLiteral("Help"));
  resize(720, 560);
  txtHelp = new QTextBrowser(this);
  txtHelp->setObjectName(QStringLiteral("txtHelp"));
  txtHelp->setOpenExternalLinks(true);
  btnClose = new QPushButton(QStringLiteral("&Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

  const QString source = QFileInfo(helpFile).isFile() ? helpFile : QStringLiteral(":/help/tarnwell-help.html");
  QFile file(source);
  if (file.open(QIODevice::ReadOnly)) {
    // Images and links in the page that use relative paths are looked up in the page's own folder.
    txtHelp->setSearchPaths({QFileInfo(source).absolutePath()});
    txtHelp->setHtml(QString::fromUtf8(file.readAll()));
  } else {
    // An unreadable file or resource leaves a short plain notice instead of an empty window.
    txtHelp->setPlainText(QStringLiteral("The help text is not available."));
  }

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(txtHelp, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnClose);
  layout->addLayout(buttons);
  FitIntoScreen(this);
}
