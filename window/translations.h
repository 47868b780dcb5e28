#pragma once

#include <QTranslator>

// The tool's own texts and Qt's in the system's language, while it lives: Simplified Chinese
// where the locale asks for it, English, the texts' own language, elsewhere. The window's
// fixed captions are the same in every language.
class Translations {
public:
    Translations();
    ~Translations();
    Translations(const Translations &) = delete;
    Translations &operator=(const Translations &) = delete;

    // Whether the tool's texts are in another language than English.
    bool isTranslated() const { return !m_tool.isEmpty(); }

private:
    QTranslator m_tool;
    QTranslator m_qt;
};
