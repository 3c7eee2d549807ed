/*
 * Asks for files to open: OpenFileName takes the first result of OpenFileNames, which calls the
 * installed answerer or else runs a modal dialog. The answerer is one process-wide object without
 * a lock.
 */
#include "common/ui/FileDialogs.h"

#include <QDir>
#include <QFileDialog>

namespace {

// Created on first use, so installing an answerer does not depend on the order in which static
// objects are initialised.
TOpenFileAnswerer& Answerer() {
    static TOpenFileAnswerer answerer;
    return answerer;
}

QStringList RunDialog(QWidget* parent, const TOpenFileRequest& request) {
    QFileDialog dialog(parent, request.Title, request.Folder, request.Filter);
    dialog.setFileMode(request.MultiSelect ? QFileDialog::ExistingFiles
                                           : QFileDialog::ExistingFile);
    dialog.setSizeGripEnabled(true);
    if (!request.FileName.isEmpty())
        dialog.selectFile(request.FileName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

QStringList OpenFileNames(QWidget* parent, const TOpenFileRequest& request) {
    return Answerer() ? Answerer()(request) : RunDialog(parent, request);
}

QString OpenFileName(QWidget* parent, const TOpenFileRequest& request) {
    const QStringList chosen = OpenFileNames(parent, request);
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

TOpenFileAnswerer SetOpenFileAnswerer(TOpenFileAnswerer answerer) {
    // The caller gets the former answerer back and can reinstall it afterwards.
    return std::exchange(Answerer(), std::move(answerer));
}
