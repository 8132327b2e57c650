// Start-up of the editor. Only the window frame exists yet: the pages, single instance and the
// full start-up sequence come with the application shell.
#include "i18n/i18n.h"

#include <QApplication>
#include <QString>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kordane Cut"));
    window.resize(1360, 820);
    window.show();
    return app.exec();
}
