/*
 * Gives tests a temporary directory laid out as a device directory and a sysfs tree, and the roots
 * that point the code under test at it. SetUp makes both folders first, as the helpers create
 * nodes inside them.
 */
#pragma once

#include "devices/systemroots.h"
#include "qtprinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A device directory and a sysfs tree of the test's own.
class DeviceTree : public testing::Test {
protected:
    void addDevice(const QString &name)
    {
        QFile file(m_root.filePath("dev/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The type file holds the UART type as sysfs gives it, a number and a newline, such as "4\n".
    void addTtyS(int index, const char *uartType)
    {
        const QString name = QStringLiteral("ttyS%1").arg(index);
        addDevice(name);
        ASSERT_TRUE(QDir(m_root.path()).mkpath("sys/class/tty/" + name));
        QFile type(m_root.filePath("sys/class/tty/" + name + "/type"));
        ASSERT_TRUE(type.open(QIODevice::WriteOnly));
        type.write(uartType);
    }
    SystemRoots roots() const { return {m_root.filePath("dev"), m_root.filePath("sys")}; }
    QString dev(const QString &name) const { return m_root.filePath("dev/" + name); }

    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkpath("dev"));
        ASSERT_TRUE(QDir(m_root.path()).mkpath("sys"));
    }

    QTemporaryDir m_root;
};
