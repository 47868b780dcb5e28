#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Lets GoogleTest print Qt's strings as text when a check fails.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '{' << list.join(QStringLiteral(" | ")).toStdString() << '}';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}

// Lets GoogleTest print a table's row by its name. GoogleTest looks for a row's PrintTo in the
// row's own namespace, and a test file's rows are in its unnamed namespace: this is the same one.
namespace {

template <typename Row>
concept NamedRow = requires(const Row &row, std::ostream &out) { out << row.name; };

template <NamedRow Row>
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

} // namespace
