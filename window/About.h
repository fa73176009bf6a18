// The About box: the program's name, version and purpose, and links to its maker.
#pragma once

#include "ui_AboutForm.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QUrl;

// The components of the design are inherited from Ui::AboutForm under their
// own names. Created hidden at start and shown modally by the Info command;
// a child of the main window, so that it comes up above it, on top or not,
// centred on it, and tells the length that window keeps.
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
    void showEvent(QShowEvent *event) override;

private:
    // What Ruvo does, with the seconds it keeps.
    void tellLength(int32_t seconds);
};

// The one About box; set while it exists.
extern TAboutForm *AboutForm;

namespace ruvo {
// Ruvo's home page: it has no web site, so its README as installed beside the program.
QUrl homePage();
// An address as shown to the user: "http://host/path" becomes "host/path", "file:///path" "/path".
QString withoutScheme(const QString &address);
// A link that opens a new message to `address` with `subject`, encoded for a URL.
QString mailLink(const QString &address, const QString &subject);
// Hands `link` (a web address, a mail link or a file) to the user's program for it; when none answers, says
// so in a box over `parent` (over the dialog that is up, if one is), with the address to copy.
void openLink(QWidget *parent, const QUrl &link);
} // namespace ruvo
