#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Every file-open dialog of the tool goes through OpenFileName or OpenFileNames; tests install
// an answerer so no test waits on a real dialog.

struct TOpenFileRequest {
    QString Folder;           // where the dialog starts
    QString Filter;           // "description (pattern)"; empty: every file
    QString FileName;         // proposed file name
    QString Title;            // empty: the toolkit's own
    bool MultiSelect = false; // several files may be chosen
};

// The chosen files' full paths in the dialog's order; none when the user cancels.
using TOpenFileAnswerer = std::function<QStringList(const TOpenFileRequest&)>;

// The chosen file's full path, or empty when the user cancels.
QString OpenFileName(QWidget* parent, const TOpenFileRequest& request);
// The chosen files' full paths (the request asks for several), none when the user cancels.
QStringList OpenFileNames(QWidget* parent, const TOpenFileRequest& request);

// Installs an answerer (an empty one restores the real dialog) and returns the one it replaces.
TOpenFileAnswerer SetOpenFileAnswerer(TOpenFileAnswerer answerer);
