/*
 * Checks which language the tool picks from a user's list, that Qt's own texts follow that choice,
 * and that the window running in Chinese shows no stray English. The first two parts use
 * Translations directly and need no window. The last drives the fixture's window through its list,
 * descriptions and failing opens, strips what may stay in Latin letters from each text, and
 * reports the words that are left. It needs the test program to be started in Chinese.
 */
#include "formmain_fixture.h"
#include "qtprinting.h"
#include "window/translations.h"

#include <QAbstractItemView>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// One row: the user's languages, most wanted first, and the expected pick.
struct Choice {
    const char *name;
    QStringList userLanguages;
    const char *chosen;
};

class LanguageChoice : public testing::TestWithParam<Choice> {};

TEST_P(LanguageChoice, isTheFirstOfTheUsersLanguagesThatTheToolHas)
{
    // The list of translations holds zh_CN alone, yet en can win: English needs no translation,
    // and it is also the answer when nothing fits.
    EXPECT_EQ(Translations::choose(GetParam().userLanguages, {"zh_CN"}), GetParam().chosen);
}

// A language the tool lacks is passed over, so de-DE, zh-CN gives zh_CN. Traditional Chinese is
// not served with the simplified texts: zh-TW falls through to en.
INSTANTIATE_TEST_SUITE_P(
    Lists, LanguageChoice,
    testing::Values(
        Choice{"englishBeforeChinese", {"en", "en-Latn-US", "en-US", "zh-CN", "zh-Hans-CN"}, "en"},
        Choice{"chineseBeforeEnglish", {"zh-CN", "zh-Hans-CN", "zh", "en"}, "zh_CN"},
        Choice{"chineseByItsScript", {"zh-Hans-CN"}, "zh_CN"},
        Choice{"aLanguageTheToolLacks_thenChinese", {"de-DE", "zh-CN"}, "zh_CN"},
        Choice{"britishEnglish", {"en-GB", "zh-CN"}, "en"},
        Choice{"traditionalChineseOnly", {"zh-TW", "zh-Hant-TW"}, "en"}, Choice{"theCLocale", {"C"}, "en"},
        Choice{"noList", {}, "en"}),
    [](const testing::TestParamInfo<Choice> &info) { return info.param.name; });

// The box's button is Qt's text and the reason under it the tool's: both in the chosen language.
TEST(Translations, qtsOwnTextsFollowTheToolsChoice)
{
    {
        // The inner block ends this object before the Chinese one is made, so the two are not
        // alive together.
        const Translations english({"en", "zh-CN"});
        EXPECT_FALSE(english.isTranslated());
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), "OK");
    }
    const Translations chinese({"zh-CN", "en"});
    EXPECT_TRUE(chinese.isTranslated());
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), "确定");
    EXPECT_EQ(QCoreApplication::translate("OpenReasons", "the port is not open"), "串口未打开");
}

// Runs in Chinese. Every text the tool shows of its own is in Chinese, but for the window's
// fixed captions, what comes from the system (paths, device names, commands to type) and a few
// names that stay as they are in Chinese too.
class NoEnglishLeft : public FormMainOnPty {
protected:
    void SetUp() override
    {
        // Checked before the window is built. A fatal failure in SetUp keeps the test body from
        // running, so a wrong language gives one clear message instead of a long list of English
        // words.
        ASSERT_EQ(QLocale().language(), QLocale::Chinese) << "run with --language=zh_CN";
        FormMainOnPty::SetUp();
    }

    void expectChinese(const QString &where, const QString &text) const
    {
        // Passes on an empty text, which has no words, so a caller must first bring up the text it
        // wants checked.
        EXPECT_EQ(englishWords(text), QStringList()) << where.toStdString() << ": " << text.toStdString();
    }

    QStringList englishWords(QString text) const
    {
        // Takes out commands in backquotes, paths up to a blank or closing punctuation, code
        // points such as U+2800, port names and tty names. In "/dev/ttyS0 Linux firmware" the path
        // goes here, Linux is allowed by name below, and firmware is reported.
        static const QRegularExpression kSystems(
            QStringLiteral(R"(`[^`]*`|/[^\s"“”，；：、（）()]*|U\+[0-9A-F]+|Com\d+|tty\w+)"));
        // Two letters or more, so that a single parity letter such as n does not count as English.
        static const QRegularExpression kWord(QStringLiteral("[A-Za-z]{2,}"));
        static const QSet<QString> kNames{"Linux", "ModemManager", "brltty", "USB", "VID", "PID", "pid"};
        for (const QString &caption :
             {m_window->windowTitle(), QStringLiteral("Open Com Err"), QStringLiteral("Serial:"),
              QStringLiteral("OFF"), QStringLiteral("ON"), QStringLiteral("115200,n,8,1")})
            text.remove(caption);
        text.remove(kSystems);
        QStringList words;
        for (const QRegularExpressionMatch &match : kWord.globalMatch(text)) {
            if (!kNames.contains(match.captured()))
                words.append(match.captured());
        }
        return words;
    }

    void expectChineseBox(const QString &settingsText, int position = 0)
    {
        settings()->setText(settingsText);
        selector()->setCurrentIndex(position);
        const SeenBox box = clickExpectingBox(openCom());
        // Leaves this helper alone, so the caller goes on with its next settings text.
        ASSERT_EQ(box.text, "Open Com Err") << settingsText.toStdString();
        expectChinese(QStringLiteral("the box's reason for ") + settingsText, box.detail);
        expectChinese(QStringLiteral("the box's button"), box.okText);
    }
};

TEST_F(NoEnglishLeft, inTheListItsTooltipsTheDescriptionsAndTheBoxes)
{
    // The tooltips are empty until the list has popped up, and empty texts would pass unchecked.
    selector()->showPopup();
    for (int position = 0; position < selector()->count(); ++position) {
        for (const int role : {int(Qt::ToolTipRole), int(Qt::AccessibleDescriptionRole)})
            expectChinese(QStringLiteral("entry %1").arg(position),
                          selector()->itemData(position, role).toString());
    }
    selector()->hidePopup();
    for (const QWidget *widget : m_window->findChildren<QWidget *>()) {
        expectChinese(widget->objectName() + " description", widget->accessibleDescription());
        expectChinese(widget->objectName() + " tooltip", widget->toolTip());
    }
    expectChinese(QStringLiteral("the settings' name"), settings()->accessibleName());

    // Each text makes the open fail in its own way, from a stray character or missing field to a
    // frame that the line cannot carry, so that many different reasons get read.
    for (const QString &refused :
         {QStringLiteral("115200,n,8,1\u2800"), QStringLiteral("115200 n,8,1"), QStringLiteral("115200,n,8"),
          QStringLiteral("x,n,8,1"), QStringLiteral("115200,q,8,1"), QStringLiteral("115200,n,9,1"),
          QStringLiteral("115200,n,8,1.5"), QStringLiteral("115200,n,8,3"), QStringLiteral("115200,e,7,1")})
        expectChineseBox(refused);
    // Good settings, but position 2 is Com3, which has no device behind it.
    expectChineseBox(QStringLiteral("115200,n,8,1"), 2);

    // Plays another program that holds the device. An flock lock belongs to the open file
    // description, so it stands against the tool's own open even within one process.
    const int held = ::open(m_line.devicePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    expectChineseBox(QStringLiteral("115200,n,8,1"));
    ::close(held);

    // The lock went with the descriptor closed above, so this open can succeed.
    click(openCom());
    ASSERT_TRUE(portOpen());
    m_line.unplug();
    // The unplug is noticed by way of the event loop, so the texts about the missing device are
    // read once the port reports it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return port()->absence().has_value(); }, 10000));
    expectChinese(QStringLiteral("the selector's tooltip while the device is away"), selector()->toolTip());
    expectChinese(QStringLiteral("its description"), selector()->accessibleDescription());
    click(openCom());
}

} // namespace
