// The About box: the program's name, version and purpose, and links to its maker.
#pragma once

#include "ui_AboutForm.h"

#include <QDialog>
#include <QString>

class QLabel;

// The components of the design are inherited from Ui::AboutForm under their
// own names. Created hidden at start and shown modally by the Info command;
// a child of the main window, so that it comes up above it, on top or not.
class TAboutForm : public QDialog, public Ui::AboutForm {
    Q_OBJECT

public:
    explicit TAboutForm(QWidget *parent = nullptr);
    ~TAboutForm() override;

    // Shared by both link labels: underline the label under the mouse, and back.
    void Label6MouseEnter(QLabel *sender);
    void Label6MouseLeave(QLabel *sender);
    void Label6Click();
    void Label7Click();

protected:
    // Labels have no mouse events of their own: hover and click come through here.
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The one About box; set while it exists.
extern TAboutForm *AboutForm;

namespace ruvo {
// An address as shown to the user: "http://host/path" becomes "host/path".
QString withoutScheme(const QString &address);
// A link that opens a new message to `address` with `subject`, encoded for a URL.
QString mailLink(const QString &address, const QString &subject);
} // namespace ruvo
