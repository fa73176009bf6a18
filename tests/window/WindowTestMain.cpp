// Runs the window tests inside a real application.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char *argv[])
{
    // Real widgets: on the display the test command provides, else off screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
