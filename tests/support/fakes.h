#pragma once

#include "handlers/captions.h"
#include "handlers/portproperties.h"
#include "handlers/windowactions.h"
#include "settings/linesettings.h"

#include <QSet>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>
#include <vector>

// Operations of the fakes are named; a name in `failing` makes that operation fail.
// The port's reads of PortOpen are numbered in order: "PortOpen?1", "PortOpen?2", ...
// With `openEndsLater`, an open the port begins ends only at endOpen(), as a real one ends once
// its look for other holders has.
struct FakePort final : PortProperties {
    bool open = false;
    QSet<QString> failing;
    QStringList writes;
    QList<QByteArray> output;
    mutable int openReads = 0;
    bool openEndsLater = false;
    std::vector<std::function<void()>> afterOpen;

    std::optional<bool> portOpen() const override
    {
        if (failing.contains(QStringLiteral("PortOpen?%1").arg(++openReads)))
            return std::nullopt;
        return open;
    }
    bool setPortOpen(bool value) override
    {
        const QString name = QStringLiteral("PortOpen=%1").arg(value ? "true" : "false");
        if (failing.contains(name) || value == open)
            return false;
        open = value;
        return record(name);
    }
    bool setCommPort(qint16 number) override { return write(QStringLiteral("CommPort=%1").arg(number)); }
    bool setSettings(const QString &text) override { return write(QStringLiteral("Settings=") + text); }
    bool setInputMode(InputMode mode) override
    {
        return write(QStringLiteral("InputMode=%1").arg(static_cast<int>(mode)));
    }
    bool setRThreshold(qint16 value) override { return write(QStringLiteral("RThreshold=%1").arg(value)); }
    bool setOutput(const QByteArray &bytes) override
    {
        if (!open)
            return false;
        output.append(bytes);
        return true;
    }
    QString lastError() const override { return QStringLiteral("why it failed"); }
    void whenOpenEnds(std::function<void()> then) override
    {
        if (openEndsLater)
            afterOpen.push_back(std::move(then));
        else
            then();
    }
    void endOpen()
    {
        for (const std::function<void()> &then : std::exchange(afterOpen, {}))
            then();
    }

private:
    // Writes fail by the property's name alone ("CommPort", "Settings", ...).
    bool write(const QString &assignment)
    {
        // "CommPort=3" is looked up as "CommPort", so a name in `failing` that includes the value
        // has no effect here.
        if (failing.contains(assignment.section(u'=', 0, 0)))
            return false;
        return record(assignment);
    }
    bool record(const QString &assignment)
    {
        writes.append(assignment);
        return true;
    }
};

// A window that starts as the real one does: its first caption, white, unlocked.
struct FakeWindow final : WindowActions {
    std::map<int, QString> entries;
    int selected = -1;
    QString text = linesettings::kDefaultText.toString();
    QString caption = captions::kOpenComAtStart;
    BgrColour colour = colours::kWhite;
    bool locked = false;
    QStringList messages;
    QStringList details;
    QSet<QString> failing;

    bool addPortEntry(int position, const QString &entry) override
    {
        return act("add", [&] { entries[position] = entry; });
    }
    bool selectPortEntry(int position) override
    {
        return act("select", [&] { selected = position; });
    }
    std::optional<int> selectedPortEntry() const override
    {
        // The starting -1 is returned as a value; an empty optional means only that the read
        // failed.
        return failing.contains("selected") ? std::nullopt : std::optional(selected);
    }
    std::optional<QString> settingsText() const override
    {
        return failing.contains("text") ? std::nullopt : std::optional(text);
    }
    bool setOpenComCaption(const QString &value) override
    {
        return act("caption", [&] { caption = value; });
    }
    bool setPortSelectorColour(BgrColour value) override
    {
        return act("colour", [&] { colour = value; });
    }
    bool setPortSelectorLocked(bool value) override
    {
        return act("lock", [&] { locked = value; });
    }
    bool showMessage(const QString &message, const QString &detail) override
    {
        // Both lists grow in one step, so a message and its detail share an index.
        return act("message", [&] {
            messages.append(message);
            details.append(detail);
        });
    }

private:
    template <typename Change>
    bool act(const char *name, Change change)
    {
        if (failing.contains(QLatin1StringView(name)))
            return false;
        change();
        return true;
    }
};
