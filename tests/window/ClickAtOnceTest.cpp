// A button's mnemonic clicks it at once, not after Qt's 100 ms of showing it pressed; an ambiguous one still only
// moves the focus.
#include "ClickAtOnce.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

struct Mnemonic {
    const char *name;
    QStringList texts; // the window's buttons; the first is the one watched
    int clicks;        // of the first, as the key returns
};

void PrintTo(const Mnemonic &m, std::ostream *os)
{
    *os << m.name;
}

class ClickAtOnce : public testing::TestWithParam<Mnemonic> {};

TEST_P(ClickAtOnce, AltLetter)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QList<QPushButton *> buttons;
    for (const QString &text : GetParam().texts) {
        buttons.append(new QPushButton(text));
        layout->addWidget(buttons.back());
        new ruvo::ClickAtOnce(buttons.back());
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy clicked(buttons.front(), &QPushButton::clicked);

    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(clicked.count(), GetParam().clicks);
    EXPECT_TRUE(buttons.front()->hasFocus());
    QTest::qWait(200); // and no click comes late
    EXPECT_EQ(clicked.count(), GetParam().clicks);
}

INSTANTIATE_TEST_SUITE_P(Mnemonics, ClickAtOnce,
                         testing::Values(Mnemonic{"Unique", {"&Stop Recording and Play", "&Play again"}, 1},
                                         Mnemonic{"Ambiguous", {"&Stop", "&Start"}, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
