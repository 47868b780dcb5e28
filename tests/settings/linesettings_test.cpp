#include "line/reasons.h"
#include "refusedsettings.h"
#include "settings/linesettings.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

struct Accepted {
    const char *text;
    LineSettings settings;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Accepted; without it a failing row would be printed as raw bytes.
void PrintTo(const Accepted &c, std::ostream *out)
{
    *out << c.text;
}

class SettingsAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(SettingsAccepted, givesExactlyTheTypedParameters)
{
    const SettingsParse parse = parseSettings(QString::fromUtf8(GetParam().text));
    ASSERT_TRUE(parse.settings) << GetParam().text << ": "
                                << reasons::settingsFault(parse.fault).toStdString();
    EXPECT_EQ(*parse.settings, GetParam().settings);
}

// Besides plain texts, the rows cover a rate that is no standard one (123457), letters in either
// case, blanks and a tab around fields, full-width digits, commas and letters, and ideographic
// spaces.
INSTANTIATE_TEST_SUITE_P(Grammar, SettingsAccepted,
                         testing::Values(Accepted{"115200,n,8,1", {115200, Parity::None, 8, 1}},
                                         Accepted{"9600,e,7,2", {9600, Parity::Even, 7, 2}},
                                         Accepted{"9600,E,7,1", {9600, Parity::Even, 7, 1}},
                                         Accepted{"50,o,5,1", {50, Parity::Odd, 5, 1}},
                                         Accepted{"4000000,M,6,2", {4000000, Parity::Mark, 6, 2}},
                                         Accepted{"250000,s,8,1", {250000, Parity::Space, 8, 1}},
                                         Accepted{"123457,N,8,1", {123457, Parity::None, 8, 1}},
                                         Accepted{"115200, n, 8, 1", {115200, Parity::None, 8, 1}},
                                         Accepted{" 9600 ,e,\t7,2 ", {9600, Parity::Even, 7, 2}},
                                         Accepted{"１１５２００，ｎ，８，１", {115200, Parity::None, 8, 1}},
                                         Accepted{"9600,\u3000e,7,2\u3000", {9600, Parity::Even, 7, 2}}));

struct ParityLetter {
    char letter;
    Parity parity;
};

void PrintTo(const ParityLetter &c, std::ostream *out)
{
    *out << c.letter;
}

class SettingsParity : public testing::TestWithParam<ParityLetter> {};

TEST_P(SettingsParity, eachLetterInEitherCaseGivesItsParity)
{
    const SettingsParse parse =
        parseSettings(QStringLiteral("9600,%1,8,1").arg(QLatin1Char(GetParam().letter)));
    ASSERT_TRUE(parse.settings) << reasons::settingsFault(parse.fault).toStdString();
    EXPECT_EQ(parse.settings->parity, GetParam().parity);
}

INSTANTIATE_TEST_SUITE_P(Letters, SettingsParity,
                         testing::Values(ParityLetter{'n', Parity::None}, ParityLetter{'N', Parity::None},
                                         ParityLetter{'e', Parity::Even}, ParityLetter{'E', Parity::Even},
                                         ParityLetter{'o', Parity::Odd}, ParityLetter{'O', Parity::Odd},
                                         ParityLetter{'m', Parity::Mark}, ParityLetter{'M', Parity::Mark},
                                         ParityLetter{'s', Parity::Space}, ParityLetter{'S', Parity::Space}),
                         [](const testing::TestParamInfo<ParityLetter> &info) {
                             // The std::string makes + append the letter; on a bare literal it
                             // would move the pointer. 'N' gives "upperN".
                             return std::string(std::isupper(info.param.letter) ? "upper" : "lower") +
                                    info.param.letter;
                         });

TEST(DefaultSettingsText, standsForTheDefaultLineSettings)
{
    const SettingsParse parse = parseSettings(linesettings::kDefaultText);
    ASSERT_TRUE(parse.settings);
    EXPECT_EQ(*parse.settings, LineSettings{});
    // Pins the rate itself, since the comparison above would still pass if text and defaults
    // changed together.
    EXPECT_EQ(parse.settings->baudRate, 115200);
}

struct RateCase {
    qint32 typed;
    qint32 applied;
    bool carried;
};

void PrintTo(const RateCase &c, std::ostream *out)
{
    *out << c.typed << " set as " << c.applied;
}

class CarriesAsTyped : public testing::TestWithParam<RateCase> {};

TEST_P(CarriesAsTyped, takesARateWithinTwoPercentAsTheTypedOne)
{
    const LineSettings typed{GetParam().typed, Parity::None, 8, 1};
    LineSettings applied = typed;
    applied.baudRate = GetParam().applied;
    // Two percent of 115200 is 2304, so 117504 and 112896 lie exactly on the limit and still
    // count, while 118000 is 2800 away. For 9600 the limit is 192, and 9400 misses it by 8.
    EXPECT_EQ(carriesAsTyped(typed, applied), GetParam().carried);
}

INSTANTIATE_TEST_SUITE_P(Rates, CarriesAsTyped,
                         testing::Values(RateCase{115200, 115200, true}, RateCase{115200, 115384, true},
                                         RateCase{115200, 117504, true}, RateCase{115200, 112896, true},
                                         RateCase{115200, 118000, false}, RateCase{9600, 9400, false},
                                         RateCase{12345, 9600, false}));

TEST(CarriesAsTyped, anyOtherDataBitsParityOrStopBitsIsAnotherFrame)
{
    const LineSettings typed{9600, Parity::Even, 7, 2};
    for (LineSettings applied :
         {LineSettings{9600, Parity::None, 7, 2}, LineSettings{9600, Parity::Odd, 7, 2},
          LineSettings{9600, Parity::Even, 8, 2}, LineSettings{9600, Parity::Even, 7, 1}})
        EXPECT_FALSE(carriesAsTyped(typed, applied)) << int(applied.parity) << applied.dataBits;
    EXPECT_TRUE(carriesAsTyped(typed, typed));
}

class SettingsRefused : public testing::TestWithParam<RefusedSettings> {};

TEST_P(SettingsRefused, namesTheWrongField)
{
    const SettingsParse parse = parseSettings(GetParam().text);
    EXPECT_FALSE(parse.settings) << GetParam().text.toStdString();
    EXPECT_TRUE(reasons::settingsFault(parse.fault).contains(QString::fromUtf8(GetParam().why)))
        << GetParam().text.left(40).toStdString() << " -> "
        << reasons::settingsFault(parse.fault).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Grammar, SettingsRefused, testing::ValuesIn(kRefusedSettings));

} // namespace
