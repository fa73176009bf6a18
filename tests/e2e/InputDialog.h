// Options → Input… answered by a test, and the notice the window shows in its status bar.
#pragma once

#include "Main.h"
#include "StatusNotice.h"
#include "WindowTest.h"

#include <QAction>
#include <QElapsedTimer>
#include <QInputDialog>

namespace ruvo::test {

// Opens Options → Input…, notes what it offers and answers with `item`,
// once offered: a window just opened may still be hearing of the inputs.
inline QStringList chooseInput(TMainForm *form, const QString &item)
{
    QStringList offered;
    QElapsedTimer shown;
    const Poller answerer = answerDialogs([&](QWidget *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        if (!input)
            return;
        if (!shown.isValid())
            shown.start();
        offered = input->comboBoxItems();
        if (!offered.contains(item) && shown.elapsed() < 5000)
            return;
        input->setTextValue(item);
        input->accept();
    });
    form->InputMenu->trigger();
    return offered;
}

// What the status bar tells in place of its panels; empty: nothing.
inline QString noticeText(const TMainForm *form)
{
    return form->SaveNotice->isVisible() ? form->SaveNotice->text() : QString();
}

} // namespace ruvo::test
