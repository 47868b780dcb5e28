#pragma once

#include "devices/portmap.h"
#include "devices/systemroots.h"
#include "handlers/windowactions.h"

#include <QWidget>

#include <memory>

class LockableComboBox;
class MSComm;
class OneClickAtATime;
class QGroupBox;
class QLineEdit;
class QPushButton;

// The tool's one window: it lays out the controls, owns the port object and passes the clicks on
// its two buttons to the serial logic, one click at a time. It shows what the port object reports
// (the device behind each entry, why an open port's device is away) and decides nothing itself.
class FormMain final : public QWidget, private WindowActions {
    Q_OBJECT

public:
    static constexpr QSize kClientSize{340, 79};

    explicit FormMain(SystemRoots roots = {}, QWidget *parent = nullptr);

private:
    static QString selectorDescription();
    void Form_Load();
    void Cmd_openCom_Click();
    void Cmd_restore_Click();
    void refreshPortList();
    void describeSelection();

    bool addPortEntry(int position, const QString &text) override;
    bool selectPortEntry(int position) override;
    std::optional<int> selectedPortEntry() const override;
    std::optional<QString> settingsText() const override;
    bool setOpenComCaption(const QString &caption) override;
    bool setPortSelectorColour(BgrColour colour) override;
    bool setPortSelectorLocked(bool locked) override;
    bool showMessage(const QString &text, const QString &detail) override;

    QGroupBox *Frame;
    LockableComboBox *Cbo_com;
    QPushButton *Cmd_openCom;
    QLineEdit *Txt_serialcfg;
    QPushButton *Cmd_restore;
    MSComm *m_comm;
    OneClickAtATime *m_clicks;
    // Device events wait while the open button's click is under way.
    std::unique_ptr<PortMap::Deferral> m_clickDeferral;
    // The details of the device behind each entry, once the devices have been scanned.
    QStringList m_entryDetails;
};
