#include "OwnConfigHome.h"

#include <QApplication>
#include <gtest/gtest.h>

// Windows, web pages, menus and message boxes need a QApplication rather than a
// QGuiApplication.
int main(int argc, char **argv)
{
    TestSupport::OwnConfigHome config;
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
