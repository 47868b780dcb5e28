#include "line/otheropens.h"
#include "privatelock.h"
#include "ptyline.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct OpenMode {
    const char *name;
    int flags;
};

class OtherOpensByMode : public testing::TestWithParam<OpenMode> {
protected:
    void SetUp() override
    {
        if (!privatelock::isPrivate())
            GTEST_SKIP() << privatelock::whyNot().toStdString();
        ASSERT_TRUE(m_line.isValid());
        ASSERT_TRUE(m_opens.watch(m_line.devicePath())) << std::strerror(m_opens.watchError());
    }

    PtyLine m_line;
    OtherOpens m_opens;
};

// A program that only reads the line, as cat or stty -F does, closes with another event than
// one that wrote to it: either close ends the count.
TEST_P(OtherOpensByMode, anotherProgramsOpen_countsUntilItCloses)
{
    const int descriptor = ::open(m_line.slaveName().toLocal8Bit().constData(),
                                  GetParam().flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(descriptor, 0) << std::strerror(errno);
    QSignalSpy closed(&m_opens, &OtherOpens::otherClosed);
    EXPECT_EQ(m_opens.count(), 1);
    ::close(descriptor);
    EXPECT_EQ(m_opens.count(), 0);
    EXPECT_EQ(closed.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, OtherOpensByMode,
                         testing::Values(OpenMode{"readOnly", O_RDONLY}, OpenMode{"writeOnly", O_WRONLY},
                                         OpenMode{"readWrite", O_RDWR}),
                         [](const testing::TestParamInfo<OpenMode> &info) { return info.param.name; });

} // namespace
