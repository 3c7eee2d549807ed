#include <QApplication>
#include <QWidget>

// The reference: a bare Qt Widgets window of the main window's size, started the same way.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("BareWindow"));
    QWidget window;
    window.resize(900, 640);
    window.show();
    return app.exec();
}
