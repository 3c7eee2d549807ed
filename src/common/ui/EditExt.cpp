/*
 * Sets alignment, digit-only input, a hint and a typing limit on a line edit the caller owns. The
 * digit rule is a validator and the limit an event filter; both are children of the box, so they
 * are deleted with it, and a later call replaces the earlier object. The filter sees a key press
 * before the box does.
 */
#include "common/ui/EditExt.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

namespace {

// Digits only.
class TDigitsValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (QChar c : input) {
            if (c < u'0' || c > u'9')
                return Invalid;
        }
        // Empty text skips the loop and is accepted, so the box can be cleared.
        return Acceptable;
    }
};

// Refuses typed or pasted text that would make the box longer than its limit. Text the program
// sets is not limited, so a stored value longer than the limit is shown whole.
class TTypedLengthFilter : public QObject {
public:
    static constexpr const char* kName = "TypedLengthFilter";
    TTypedLengthFilter(QLineEdit* edit, int length) : QObject(edit), FEdit(edit), FLength(length) {
        setObjectName(QString::fromLatin1(kName));
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        QString inserted;
        if (key->matches(QKeySequence::Paste))
            inserted = QGuiApplication::clipboard()->text();
        else if (!key->text().isEmpty() && key->text().at(0).isPrint())
            inserted = key->text();
        else
            return false;
        // An insert replaces the selection: 8 characters with 4 selected and one typed give 8 - 4
        // + 1 = 5, which a limit of 5 lets through.
        const qsizetype after =
            FEdit->text().size() - FEdit->selectedText().size() + inserted.size();
        // The second test holds only when something is inserted, so an empty paste passes even in
        // an overlong box. True swallows the key press.
        return after > FLength && after > FEdit->text().size() - FEdit->selectedText().size();
    }

private:
    QLineEdit* FEdit;
    int FLength;
};

} // namespace

void SetEditAlignment(QLineEdit* edit, int kind) {
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (kind == 1)
        horizontal = Qt::AlignRight;
    else if (kind == 2)
        horizontal = Qt::AlignHCenter;
    edit->setAlignment(horizontal | Qt::AlignVCenter);
    edit->update();
}

void SetEditNumberOnly(QLineEdit* edit, bool on) {
    delete edit->validator();
    edit->setValidator(on ? new TDigitsValidator(edit) : nullptr);
    edit->update();
}

void SetEditCueBanner(QLineEdit* edit, const QString& text) {
    edit->setPlaceholderText(text);
    edit->update();
}

void SetEditTypedLength(QLineEdit* edit, int length) {
    // Without this, filters from earlier calls would stay installed and the smallest limit would
    // win.
    delete edit->findChild<QObject*>(QString::fromLatin1(TTypedLengthFilter::kName),
                                     Qt::FindDirectChildrenOnly);
    if (length > 0)
        edit->installEventFilter(new TTypedLengthFilter(edit, length));
    // A drop comes without a key press, so the filter would not see it; a limited box refuses
    // drops.
    edit->setAcceptDrops(length <= 0);
}
