#include "privatelock.h"

#include <QApplication>

#include <gtest/gtest.h>

// Widget tests run in process on the offscreen platform unless told otherwise.
int main(int argc, char *argv[])
{
    privatelock::enter();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
