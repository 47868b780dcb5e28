#include "line/otheropens.h"
#include "mscomm_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct OpenMode {
    const char *name;
    int flags;
};

class OtherOpensByMode : public MSCommOnPty, public testing::WithParamInterface<OpenMode> {};

// A program that only reads the line, as cat or stty -F does, closes with another event than
// one that wrote to it: either close ends the count.
TEST_P(OtherOpensByMode, anotherProgramsOpen_countsUntilItCloses)
{
    OtherOpens opens;
    ASSERT_TRUE(opens.watch(m_line.devicePath())) << std::strerror(opens.watchError());
    const int descriptor = ::open(m_line.slaveName().toLocal8Bit().constData(),
                                  GetParam().flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(descriptor, 0) << std::strerror(errno);
    QSignalSpy closed(&opens, &OtherOpens::otherClosed);
    EXPECT_EQ(opens.count(), 1);
    ::close(descriptor);
    EXPECT_EQ(opens.count(), 0);
    EXPECT_EQ(closed.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, OtherOpensByMode,
                         testing::Values(OpenMode{"readOnly", O_RDONLY}, OpenMode{"writeOnly", O_WRONLY},
                                         OpenMode{"readWrite", O_RDWR}),
                         [](const testing::TestParamInfo<OpenMode> &info) { return info.param.name; });

} // namespace
