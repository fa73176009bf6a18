// Runs the desktop tests on a display of their own, where they may start and stop a window manager.
#include "PrivateDesktop.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    const ruvo::test::PrivateDisplay xvfb;
    if (xvfb.name().empty()) {
        std::fputs("Xvfb did not come up\n", stderr);
        return 1;
    }
    // This process and the programs it starts show their windows there.
    qputenv("DISPLAY", xvfb.name().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
