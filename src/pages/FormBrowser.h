#pragma once

#include <QList>
#include <QPair>
#include <QString>

// What the inquiry submission needs of an embedded browser: the page it holds, reached by
// element ids. Values travel as data, never as script text.
class TFormBrowser {
public:
    using TFieldValues = QList<QPair<QString, QString>>;

    virtual ~TFormBrowser() = default;

    // Writes each value into the element of its id, in order (the option of that value is
    // chosen in a selection list), then submits the form that owns the element submitId.
    // Writes and submits nothing and returns false when there is no page, or when the page
    // lacks one of the elements or submitId has no form.
    virtual bool FillAndSubmit(const TFieldValues& values, const QString& submitId) = 0;

    // The value of the element of that id; false when there is no page or no such element.
    virtual bool ReadValue(const QString& id, QString& value) = 0;
};
