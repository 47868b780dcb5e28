/*
 * Gives each test a pty as its serial line and ports rooted in that pty's own device and sysfs
 * directories; where the locks are not private, the test is skipped.
 */
#pragma once

#include "line/mscomm.h"
#include "linefiller.h"
#include "openwait.h"
#include "privatelock.h"
#include "ptyline.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

inline const QByteArray kCommand("kestrow:RSTOR");

class MSCommOnPty : public testing::Test {
protected:
    void SetUp() override
    {
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        ASSERT_TRUE(m_line.isValid());
    }

    std::unique_ptr<MSComm> makePort() const
    {
        return std::make_unique<MSComm>(SystemRoots{m_line.deviceDir(), m_line.sysfsDir()});
    }

    /* Refused setters go unchecked: they show as a failed open. */
    static bool openWith(MSComm &port, qint16 number, const QString &settings)
    {
        (void)port.setCommPort(number);
        (void)port.setSettings(settings);
        return openwait::open(port);
    }

    PtyLine m_line;
};
