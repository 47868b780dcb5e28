#pragma once

#include "devices/systemroots.h"
#include "handlers/windowactions.h"

#include <QWidget>

class LockableComboBox;
class MSComm;
class QGroupBox;
class QLineEdit;
class QPushButton;

// The tool's one window. It lays out the controls, owns the port object and hands the clicks
// on its two buttons to the serial logic. It shows what the port object tells: the devices
// behind the entries, when the list pops up and as they change, and why an open port's line
// is away. It makes no decision of its own.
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
    // What each entry stands for, once the list has been looked at.
    QStringList m_entryDetails;
};
