// Keyboard access to a menu bar whose titles mark no accelerator.
#include "MenuKeys.h"

#include <QMenuBar>
#include <QShortcut>

namespace ruvo {

// Reads the bar's menus once, so one added or retitled later gets no key from here. The shortcuts
// belong to the bar's window, so the bar must already sit in it.
MenuKeys::MenuKeys(QMenuBar *bar) : QObject(bar)
{
    const auto opener = [bar](QAction *menu) { return [bar, menu] { bar->setActiveAction(menu); }; };
    const QList<QAction *> menus = bar->actions();
    if (menus.isEmpty())
        return;
    QWidget *window = bar->window();
    connect(new QShortcut(Qt::Key_F10, window), &QShortcut::activated, this, opener(menus.first()));
    for (QAction *menu : menus) {
        // "file" gives 'F', whose code equals Qt::Key_F; an empty title gives a null character,
        // which is no letter.
        const QChar first = menu->text().isEmpty() ? QChar() : menu->text().front().toUpper();
        if (first.isLetter())
            connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key(first.unicode())), window), &QShortcut::activated, this,
                    opener(menu));
    }
}

} // namespace ruvo
