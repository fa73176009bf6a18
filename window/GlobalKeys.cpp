// Options → Global keys…: Ruvo's keys held by the desktop's portal, or how to bind its commands where there is none.
#include "GlobalKeys.h"

#include "Main.h"
#include "RemoteControl.h"
#include "StatusNotice.h"

#include <QMessageBox>
#include <QPushButton>

#include <chrono>
#include <utility>

namespace ruvo {

namespace {

// The ids tie each entry to a branch in activate(), which compares them as plain strings, so an id
// added or renamed here needs the same change there. The key in the third place is only a
// suggestion: ask() shows it while the keys are unbound, and once they are bound shows what the
// portal reports instead.
QList<GlobalShortcut> ruvoShortcuts()
{
    return {
        {QStringLiteral("toggle"), QStringLiteral("Start recording, or stop and replay"), QStringLiteral("CTRL+ALT+r")},
        {QStringLiteral("replay"), QStringLiteral("Replay, or stop the replay"), QStringLiteral("CTRL+ALT+p")},
        {QStringLiteral("save"), QStringLiteral("Save what Ruvo holds"), QStringLiteral("CTRL+ALT+s")},
        {QStringLiteral("replay-phrase"), QStringLiteral("Replay the last phrase, or the one before it"),
         QStringLiteral("CTRL+ALT+BackSpace")},
        {QStringLiteral("mark"), QStringLiteral("Mark the moment while recording"), QStringLiteral("CTRL+ALT+m")},
    };
}

const QString Title = QStringLiteral("Global keys");

const QString WithoutPortal = QStringLiteral(
    "This desktop offers programs no global keys of their own. Bind a key to one of Ruvo's commands in its "
    "keyboard settings instead:\n\n"
    "GNOME: Settings → Keyboard → View and Customize Shortcuts → Custom Shortcuts → +, with the command "
    "ruvo --toggle\n"
    "KDE Plasma: System Settings → Keyboard → Shortcuts → Add New → Command or Script…, with the command "
    "ruvo --toggle\n\n"
    "ruvo --toggle\tStart Recording, or Stop Recording and Play\n"
    "ruvo --replay\tStop Recording and Play, or Play again\n"
    "ruvo --stop\tEnd a replay at once\n"
    "ruvo --replay-phrase\tReplay the last phrase, or the one before it\n"
    "ruvo --save\tSave what Ruvo holds");

} // namespace

GlobalKeys::GlobalKeys(RemoteControl &remote, TMainForm &window)
    : QObject(&window), remote_(remote), window_(window), portal_(ruvoShortcuts())
{
    // The answer to probe() arrives through offered, so asked_ is set first: ask() then finds it
    // set however soon the answer comes.
    connect(window_.GlobalKeysMenu, &QAction::triggered, this, [this] {
        asked_ = true;
        portal_.probe();
    });
    connect(&portal_, &GlobalShortcuts::offered, this, &GlobalKeys::ask);
    connect(&portal_, &GlobalShortcuts::activated, this, &GlobalKeys::activate);
    connect(&portal_, &GlobalShortcuts::failed, this, [this](const QString &error) {
        window_.SaveNotice->showMessage(Title + QStringLiteral(": ") + error, std::chrono::seconds(10));
    });
    // With the setting on, the keys are bound at construction without asked_ being set, so no box
    // comes up for it.
    if (window_.Session->settings().globalKeys)
        portal_.bind();
}

void GlobalKeys::ask(bool offered)
{
    // Reads and clears the request in one step: an answer nobody asked for through the menu shows
    // nothing, and two menu clicks before the first answer bring up one box, not two.
    if (!std::exchange(asked_, false))
        return;
    // On the heap because open() returns at once: the box outlives this call and deletes itself
    // when closed.
    auto *box = new QMessageBox(QMessageBox::Information, Title, QString(), QMessageBox::Close, &window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse); // the commands can be copied
    if (!offered) {
        box->setText(WithoutPortal);
        box->open();
        return;
    }
    QString keys;
    // One line per shortcut. Bound, it shows the portal's trigger, or "no key" where that is empty
    // or missing from triggers(); unbound, the suggestion, as in "Mark the moment while recording:
    // CTRL+ALT+m".
    for (const GlobalShortcut &shortcut : portal_.shortcuts()) {
        const QString trigger = portal_.triggers().value(shortcut.id);
        keys += QStringLiteral("\n%1: %2").arg(shortcut.description,
                                               portal_.isBound() ? (trigger.isEmpty() ? QStringLiteral("no key") : trigger)
                                                                 : shortcut.preferredTrigger);
    }
    QPushButton *change;
    if (portal_.isBound()) {
        box->setText(QStringLiteral("These keys reach Ruvo wherever you are; change them in the desktop's keyboard "
                                    "settings.\n") + keys);
        change = box->addButton(QStringLiteral("Stop using them"), QMessageBox::DestructiveRole);
    } else {
        box->setText(QStringLiteral("The desktop can pass keys to Ruvo wherever you are. Suggested:\n") + keys
                     + QStringLiteral("\n\nThe desktop asks you to confirm or change them."));
        change = box->addButton(QStringLiteral("Use them"), QMessageBox::AcceptRole);
    }
    // One handler serves both buttons, since it looks at isBound() when clicked: bound keys give
    // false and are released, unbound ones give true and are bound. As kept is a reference, the
    // assignment changes the window's settings themselves.
    connect(change, &QPushButton::clicked, this, [this] {
        bool &kept = window_.Session->windowSettings().globalKeys;
        kept = !portal_.isBound();
        if (kept)
            portal_.bind();
        else
            portal_.release();
    });
    box->open();
}

// The replay key depends on the state at the moment it is pressed: it sends Stop while the state
// is "playing" and Replay otherwise. Save triggers the window's own menu entry, where the other
// keys submit a command to remote_. An id that matches no branch does nothing.
void GlobalKeys::activate(const QString &id)
{
    if (id == QLatin1String("toggle"))
        remote_.submit(Command::Toggle);
    else if (id == QLatin1String("replay"))
        remote_.submit(remote_.State() == QLatin1String("playing") ? Command::Stop : Command::Replay);
    else if (id == QLatin1String("save"))
        window_.SaveMenu->trigger();
    else if (id == QLatin1String("replay-phrase"))
        remote_.submit(Command::ReplayPhrase);
    else if (id == QLatin1String("mark"))
        remote_.submit(Command::Mark);
}

} // namespace ruvo
