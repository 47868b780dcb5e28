#include "privatelock.h"
#include "window/translations.h"

#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

// Widget tests run in process on the offscreen platform unless told otherwise, and in English,
// the texts' own language, unless "--language=NAME" asks for another: the tool's translations
// and Qt's are then loaded as the tool loads them.
int main(int argc, char *argv[])
{
    privatelock::enter();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a runtime directory Qt makes one in /tmp, and leaves it there.
    std::optional<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<Translations> translations;
    constexpr const char *kLanguageFlag = "--language=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kLanguageFlag, std::strlen(kLanguageFlag)) == 0) {
            QLocale::setDefault(QLocale(QString::fromLatin1(argv[i] + std::strlen(kLanguageFlag))));
            translations = std::make_unique<Translations>();
            if (!translations->isTranslated()) {
                std::fprintf(stderr, "the tool has no translation for %s\n", argv[i]);
                return 1;
            }
        }
    }
    return RUN_ALL_TESTS();
}
