#pragma once

#include <QString>
#include <functional>

class QWidget;

// Every file-open dialog of the tool goes through OpenFileName; tests install an answerer so no
// test waits on a real dialog.

struct TOpenFileRequest {
    QString Folder;   // where the dialog starts
    QString Filter;   // "description (pattern)"
    QString FileName; // proposed file name
};

// The chosen file's full path, or empty when the user cancels.
using TOpenFileAnswerer = std::function<QString(const TOpenFileRequest&)>;

QString OpenFileName(QWidget* parent, const TOpenFileRequest& request);

// Installs an answerer (an empty one restores the real dialog) and returns the one it replaces.
TOpenFileAnswerer SetOpenFileAnswerer(TOpenFileAnswerer answerer);
