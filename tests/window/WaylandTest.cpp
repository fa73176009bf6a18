// What a Wayland compositor decides itself, the window says so and leaves Ruvo.ini as it was: run as a client of
// weston's headless back end (scripts/with-wayland.sh).
#include "WindowTest.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace {

using namespace ruvo::test;

class Wayland : public WindowTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland")) << "run through scripts/with-wayland.sh";
    }
};

// StayOnTop is offered disabled, with a tooltip that says why; its choice and the position stay as the file had them.
TEST_P(Wayland, StayOnTopSaysItCannotBeHonouredAndTheFileKeepsItsChoice)
{
    const QByteArray file = "[Ruvo]\r\nTop=300\r\nLeft=400\r\nRegler=2\r\nStayOnTop=" + QByteArray(GetParam() ? "1" : "0")
                            + "\r\nBeep=0\r\n\r\n";
    writeSettings(file);
    TMainForm *form = open();
    EXPECT_FALSE(form->StayOnTopCheckBox->isEnabled());
    EXPECT_FALSE(form->StayOnTopCheckBox->toolTip().isEmpty());
    EXPECT_EQ(form->StayOnTopCheckBox->isChecked(), GetParam());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint) << "nothing asked of the compositor";
    form->StayOnTopCheckBox->trigger();
    EXPECT_EQ(form->StayOnTopCheckBox->isChecked(), GetParam()) << "a disabled option cannot be changed";
    close();
    EXPECT_EQ(settingsBytes(), file);
}

INSTANTIATE_TEST_SUITE_P(Choices, Wayland, testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "On" : "Off"); });

} // namespace
