#pragma once

#include "devices/devicefacts.h"
#include "line/otheropens.h"
#include "line/outputline.h"
#include "line/ownhold.h"
#include "settings/linesettings.h"
#include "system/backgroundwork.h"
#include "system/otherholders.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// An open of a device, under way or ended; it ends once, with the line or the reason it was
// refused.
// 1. It watches the node's opens and closes, and is refused without that watch: the port reads
//    it before each write, and a refused reopen waits on it.
// 2. A line of this process that still sends to the device refuses it; a close of such a line
//    that is under way is waited for.
// 3. It takes the tool's own hold (OwnHold) on the device.
// 4. It searches for other holders on a thread of its own, while the window goes on painting.
// 5. Once the search has ended, and again just before the frame, an open of the line by another
//    program since the watch began refuses it, and nothing is set on the line.
// 6. It sets the frame, and keeps the line only when the driver set the frame as typed and,
//    by the driver's own rule, the chip runs it.
// A refused open emits ended() once its hold is closed, with the line as it was before. One
// refused at its start has ended when start() returns. Destroyed before its end, it closes its
// hold.
class LineOpening final : public QObject {
    Q_OBJECT

public:
    // `otherOpens` watches the device before anything else is done, and stays on it until the
    // open has ended; it must live that long.
    // `suspectProbeOf` is the device's facts as udev knows them, given for the user's open
    // only: there a suspected ModemManager probe alone refuses the open. A reopen never gets
    // them, as no event would say when the probe is over. `ttyDriver` is the device's driver as
    // sysfs names it: some drivers report the frame asked, not the one their chip runs.
    static std::unique_ptr<LineOpening> start(const QString &devicePath, const LineSettings &settings,
                                              OtherOpens &otherOpens,
                                              const std::optional<DeviceFacts> &suspectProbeOf = std::nullopt,
                                              const QString &ttyDriver = {});
    ~LineOpening() override;
    // Ends an open still under way, as the user's close does: its hold is released now.
    void abandon();

    LineOpening(const LineOpening &) = delete;
    LineOpening &operator=(const LineOpening &) = delete;

    const QString &devicePath() const { return m_devicePath; }
    bool hasEnded() const { return m_ended; }
    // Once ended: the line, or nothing, and then reason() says why.
    std::unique_ptr<OutputLine> takeLine() { return std::move(m_line); }
    const QString &reason() const { return m_reason; }
    // Whether this process refused it, with a line that still sends or still has the device's
    // lock file; that ends when this process closes the line or removes the lock file.
    bool refusedByThisProcess() const { return m_refusedByThisProcess; }
    // Whether another program that has the line refused it; no udev event says when that program
    // closes it.
    bool refusedByAnotherProgram() const { return m_refusedByAnotherProgram; }

signals:
    void ended();

private:
    struct Look;

    LineOpening(QString devicePath, const LineSettings &settings,
                const std::optional<DeviceFacts> &suspectProbeOf, QString ttyDriver);
    void takeHold();
    void refuseUnwatched();
    void lookForOtherHolders();
    void onLookFinished();
    // Refuses the open when another program has opened the line since the watch began.
    bool refuseIfOpenedMeanwhile(const otherholders::Look &found);
    void searchForTheOpener();
    void applyFrame();
    // Built again in the source language for the diagnosis.
    void refuse(const std::function<QString()> &reason);
    void end();

    QString m_devicePath;
    LineSettings m_settings;
    std::optional<DeviceFacts> m_suspectProbeOf;
    QString m_ttyDriver;
    std::unique_ptr<OwnHold> m_hold;
    std::shared_ptr<Look> m_look;
    std::unique_ptr<BackgroundWork> m_work;
    OtherOpens *m_otherOpens = nullptr;
    // The search once more, for the name of a program that opened the line during the first.
    std::shared_ptr<otherholders::Look> m_opener;
    std::unique_ptr<BackgroundWork> m_openerSearch;
    std::unique_ptr<OutputLine> m_line;
    QString m_reason;
    bool m_refusedByThisProcess = false;
    bool m_refusedByAnotherProgram = false;
    bool m_watched = false;
    int m_watchError = 0;
    bool m_ended = false;
};

namespace lineopening {

// The search for other holders that an open runs on its thread. It is in a file of its own,
// lineopeningsearch.cpp, so that a test can link its own search in its place and hold it there.
otherholders::Look searchForOtherHolders(const QString &devicePath, const std::optional<QString> &ownLock);

} // namespace lineopening
