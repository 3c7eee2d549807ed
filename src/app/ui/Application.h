#pragma once

#include <QApplication>
#include <QTranslator>

// The tool's application object: the application title, the hint timing of every window and
// the general error handler, which shows an exception that escapes an event handler as an
// error box with its text and lets the tool run on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the text of an unexpected error in an error box.
    static void ShowException(const QString& text);

private:
    QTranslator FQtTexts;
};
