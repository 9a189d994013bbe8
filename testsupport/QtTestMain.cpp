#include "OwnConfigHome.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// Tests with signal spies, timers or queued connections need an application object and
// an event loop on the main thread.
int main(int argc, char **argv)
{
    TestSupport::OwnConfigHome config;
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
