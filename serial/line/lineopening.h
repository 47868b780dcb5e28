#pragma once

#include "devices/devicefacts.h"
#include "line/otheropens.h"
#include "line/outputline.h"
#include "line/ownhold.h"
#include "settings/linesettings.h"
#include "system/backgroundwork.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// An open of a device, under way or ended. The tool's own hold comes first, then the look for
// other holders, on a thread of its own while the window goes on painting, then the frame,
// kept only when the driver set it as typed. It ends once, with the line or why it was refused.
// A watch on the node's opens and closes comes before all of that, and the open is refused
// without it: the port reads it before each write, and a refused return waits on it.
// An open refused before the look has ended when it starts; one that ends later says so with
// ended(), a refused one once its hold is let go and the line is as it was. An open of a line
// that a hold of this process is still closing waits for that close first. Dropped before its
// end, it lets its hold go.
class LineOpening final : public QObject {
    Q_OBJECT

public:
    // `otherOpens` is pointed at the device before anything else, and stays on it. The device's
    // facts as udev knows them, where ModemManager's probe, suspected alone, refuses the open: a
    // user's open, never a return, of which nothing would tell when the probe is over.
    static std::unique_ptr<LineOpening>
    start(const QString &devicePath, const LineSettings &settings, OtherOpens &otherOpens,
          const std::optional<DeviceFacts> &suspectProbeOf = std::nullopt);
    ~LineOpening() override;

    LineOpening(const LineOpening &) = delete;
    LineOpening &operator=(const LineOpening &) = delete;

    const QString &devicePath() const { return m_devicePath; }
    bool hasEnded() const { return m_ended; }
    // Once ended: the line, or nothing, and then reason() says why.
    std::unique_ptr<OutputLine> takeLine() { return std::move(m_line); }
    const QString &reason() const { return m_reason; }
    // Whether what refused it is a hold of this process, which ends when that is let go: a
    // line that still sends, or that holds the device's lock.
    bool refusedByThisProcess() const { return m_refusedByThisProcess; }
    // Whether what refused it is another program that has the line, which tells nobody when it
    // lets go.
    bool refusedByAnotherProgram() const { return m_refusedByAnotherProgram; }

signals:
    void ended();

private:
    struct Look;

    LineOpening(QString devicePath, const LineSettings &settings,
                const std::optional<DeviceFacts> &suspectProbeOf);
    void takeHold();
    void refuseUnwatched();
    void lookForOtherHolders();
    void onLookFinished();
    void applyFrame();
    // Built again in the source language for the diagnosis.
    void refuse(const std::function<QString()> &reason);
    void end();

    QString m_devicePath;
    LineSettings m_settings;
    std::optional<DeviceFacts> m_suspectProbeOf;
    std::unique_ptr<OwnHold> m_hold;
    std::shared_ptr<Look> m_look;
    std::unique_ptr<BackgroundWork> m_work;
    std::unique_ptr<OutputLine> m_line;
    QString m_reason;
    bool m_refusedByThisProcess = false;
    bool m_refusedByAnotherProgram = false;
    bool m_watched = false;
    int m_watchError = 0;
    bool m_ended = false;
};
