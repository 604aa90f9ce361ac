// nemtor: the SQL console. No command line; its settings are the window's
// and "ConfigAPI.ini" beside the executable.
#include <QApplication>
#include <QScreen>
#include <QStyle>

#include "nemtor/console_settings.h"
#include "nemtor/sql.h"
#include "platform/service/executable.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("nemtor");
    Console::TForm1 form(Console::LoadConsoleSettings(service::executableDir()));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, form.size(), screen->availableGeometry()));
    form.show();
    return app.exec();
}
