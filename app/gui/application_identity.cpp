#include "app/gui/application_identity.h"

#include <QApplication>
#include <QIcon>

void SetApplicationIdentity(QApplication& app) {
    app.setApplicationName(QStringLiteral("Ruvudar"));
    app.setDesktopFileName(QStringLiteral("jp.ruvudar.Ruvudar"));
    // The icon built in (drawn from the package's SVG), else the desktop theme's, which the
    // installed package provides.
    QIcon built_in(QStringLiteral(":/ruvudar-icon.png"));
    app.setWindowIcon(built_in.availableSizes().isEmpty()
                          ? QIcon::fromTheme(QStringLiteral("ruvudar"))
                          : built_in);
}
