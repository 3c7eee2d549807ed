#include "common/ui/FileDialogs.h"

#include <QDir>
#include <QFileDialog>

namespace {

TOpenFileAnswerer& Answerer() {
    static TOpenFileAnswerer answerer;
    return answerer;
}

} // namespace

QString OpenFileName(QWidget* parent, const TOpenFileRequest& request) {
    if (Answerer())
        return Answerer()(request);
    QFileDialog dialog(parent, QString(), request.Folder, request.Filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.selectFile(request.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

TOpenFileAnswerer SetOpenFileAnswerer(TOpenFileAnswerer answerer) {
    return std::exchange(Answerer(), std::move(answerer));
}
