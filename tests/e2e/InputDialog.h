// Options → Input… answered by a test, and the notice the window shows in its status bar.
#pragma once

#include "Main.h"
#include "StatusNotice.h"
#include "WindowTest.h"

#include <QAction>
#include <QInputDialog>

namespace ruvo::test {

// Opens Options → Input…, notes what it offers and answers with `item`.
inline QStringList chooseInput(TMainForm *form, const QString &item)
{
    QStringList offered;
    const Poller answerer = answerDialogs([&](QWidget *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        if (!input)
            return;
        offered = input->comboBoxItems();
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
