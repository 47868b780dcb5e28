#pragma once

#include <QString>

#include <ostream>

// A settings text the tool must refuse, and a word of the reason it gives.
struct RefusedSettings {
    QString text;
    const char *why;
};

// Long texts are shown by their start, so that test lists stay readable.
inline void PrintTo(const RefusedSettings &c, std::ostream *out)
{
    *out << '"' << c.text.left(32).toStdString() << (c.text.size() > 32 ? "...\"" : "\"");
}

// Every text here is one the tool must never open a port with.
inline const RefusedSettings kRefusedSettings[] = {
    {"", "four fields"},
    {"115200", "four fields"},
    {"115200,n,8", "four fields"},
    {"115200,n,8,1,", "four fields"},
    {",,,", "baud"},
    {"0,n,8,1", "baud"},
    {"49,n,8,1", "baud"},
    {"4000001,n,8,1", "baud"},
    {"-9600,n,8,1", "baud"},
    {"+9600,n,8,1", "baud"},
    {"12345678901234567890,n,8,1", "baud"},
    {"9600.0,n,8,1", "baud"},
    {"0x2580,n,8,1", "baud"},
    {QString::fromUtf8("١١٥٢٠٠,n,8,1"), "baud"},
    {"115200,x,8,1", "parity"},
    {"115200,,8,1", "parity"},
    {"115200,no,8,1", "parity"},
    {"115200,n,9,1", "data bits"},
    {"115200,n,4,1", "data bits"},
    {"115200,n,08,1", "data bits"},
    {"115200,n,8x,1", "data bits"},
    {"115200,n,87,1", "data bits"},
    {"115200,nx,8,1", "parity"},
    {"115200x,n,8,1", "baud"},
    {"115200,n,8,3", "stop bits"},
    {"115200,n,8,0", "stop bits"},
    {"115200,n,8,", "stop bits"},
    {"115200,n,8,1x", "stop bits"},
    {"115200,n,8,12", "stop bits"},
    {"115200;n;8;1", "four fields"},
    {"115200,n,8,1.5", "1.5 stop bits"},
    {"115200 n 8 1", "separated by commas"},
    {"115200,n,8 1", "separated by commas"},
    {"115200,n,8,\t", "stop bits"},
    {QString::fromUtf8("115200,n,8,1\u200F"), "invisible character, U+200F, after \"115200,n,8,1\""},
    {QString::fromUtf8("\u200B115200,n,8,1"), "invisible character, U+200B, at the start"},
    {QString::fromUtf8("115200\u00AD,n,8,1"), "U+00AD"},
    {QString::fromUtf8("115200,n,8,1\n"), "U+000A"},
    {QString::fromUtf8("115200,n,8,1\U000E0001"), "U+E0001"},
    // Characters that show nothing though they are neither formats nor controls, named as typed:
    // folding would turn a Hangul filler into another.
    {QString::fromUtf8("115200,n,8,1\uFE0F"), "invisible character, U+FE0F, after"},
    {QString::fromUtf8("115200,n,8,1\u034F"), "invisible character, U+034F, after"},
    {QString::fromUtf8("115200,n,8,1\u3164"), "invisible character, U+3164, after"},
    {QString::fromUtf8("115200,n,8,1\u115F"), "invisible character, U+115F, after"},
    {QString::fromUtf8("115200,n,8,1\u2800"), "invisible character, U+2800, after"},
    {QString::fromUtf8("115200,n,8,1\U000E0100"), "invisible character, U+E0100, after"},
    {QString::fromUtf8("115200,n,8,1\uFFA0"), "invisible character, U+FFA0, after"},
    {QString::fromUtf8("115200,n,8,1\u1160"), "invisible character, U+1160, after"},
    {QString::fromUtf8("115200,n,8,1\u17B4"), "invisible character, U+17B4, after"},
    {QString(100000, u'9') + QStringLiteral(",n,8,1"), "baud"},
    {QString(100000, u'9') + QStringLiteral("\u200F,n,8,1"), "U+200F, after \"…99999999999999999999\";"},
    {QString(100000, u','), "four fields"},
};
