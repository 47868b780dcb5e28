#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

enum class InputMode : qint32 { Text = 0, Binary = 1 };

// The serial port as the toggle and the restore command see it: its properties CommPort,
// Settings, InputMode, RThreshold, PortOpen and Output. Any read or write may fail; a write
// that fails returns false, a read that fails returns nothing, and lastError() says why.
// Setting PortOpen may begin an open that ends later, in the event loop: whenOpenEnds() runs
// what comes after it once it has ended.
class PortProperties {
public:
    virtual ~PortProperties() = default;

    [[nodiscard]] virtual std::optional<bool> portOpen() const = 0;
    [[nodiscard]] virtual bool setPortOpen(bool open) = 0;
    [[nodiscard]] virtual bool setCommPort(qint16 portNumber) = 0;
    [[nodiscard]] virtual bool setSettings(const QString &settings) = 0;
    [[nodiscard]] virtual bool setInputMode(InputMode mode) = 0;
    [[nodiscard]] virtual bool setRThreshold(qint16 threshold) = 0;
    // The bytes go to the line as they are.
    [[nodiscard]] virtual bool setOutput(const QByteArray &bytes) = 0;

    virtual QString lastError() const = 0;
    // Runs `then` once no open of the port is under way: at once, or when the one begun ends.
    virtual void whenOpenEnds(std::function<void()> then) = 0;
};
