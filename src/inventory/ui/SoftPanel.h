#pragma once

#include "common/ui/plButton.h"

class QLabel;

// One product on the product page: a drawn button with the product's state picture, its title
// and its install folder. A double-click anywhere on it is the panel's double-click.
class TSoftPanel : public TplButton {
public:
    explicit TSoftPanel(QWidget* scrollBoxClient);

    int Row() const { return FRow; }
    // Puts the panel at its row of the column.
    void SetRow(int value);
    QString ApplicationTitle() const;
    void SetApplicationTitle(const QString& value);
    void SetInstallPath(const QString& value);

    void SetFoundImage(const QPixmap& bitmap, const QString& hint);
    void SetDisableImage(const QPixmap& graphic);

    QLabel* FoundImage() const { return FFoundImage; }
    QLabel* DisableImage() const { return FDisableImage; }
    QLabel* TitleLabel() const { return FTitleLabel; }
    QLabel* PathLabel() const { return FPathLabel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int FRow = 0;
    QLabel* FFoundImage;
    QLabel* FDisableImage;
    QLabel* FTitleLabel;
    QLabel* FPathLabel;
};
