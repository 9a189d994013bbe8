#include <QApplication>
#include <gtest/gtest.h>

// A widget application, not a GUI one: the installer hand-over shows a message box. Defining
// main here keeps GoogleTest's own main out of the link.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
