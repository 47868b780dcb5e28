#include "window/formmain.h"

#include "handlers/captions.h"
#include "handlers/portselector.h"
#include "handlers/porttoggle.h"
#include "handlers/restorecommand.h"
#include "line/mscomm.h"
#include "settings/linesettings.h"
#include "window/boxdetail.h"
#include "window/enterpressesbutton.h"
#include "window/lockablecombobox.h"
#include "window/oneclickatatime.h"
#include "window/portentrydelegate.h"
#include "window/qtcolour.h"
#include "window/tooltiptext.h"

#include <QAbstractItemView>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The layout is given in pixels, at 15 twips a pixel; Qt scales them on HiDPI displays.
constexpr QRect kFrameGeometry{8, 8, 153, 65};
constexpr QRect kSelectorGeometry{8, 16, 73, 20};
constexpr QRect kSettingsGeometry{8, 40, 73, 18};
constexpr QRect kOpenComGeometry{88, 16, 57, 41};
constexpr QRect kRestoreGeometry{168, 16, 161, 57};

// Sizes in pixels, so that they scale with the layout. The window's controls are small: at
// these sizes every caption, and the settings text in its 73-pixel box, shows whole.
constexpr int kFontPixels = 10;
constexpr int kSettingsFontPixels = 9;

QFont withPixelSize(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

// A control's accessible name is what it shows, as Qt gives it: a screen reader then says the
// caption the user sees. The description says what the control does.
template <typename Control>
Control *place(Control *control, const char *name, const QRect &geometry, const QString &description)
{
    control->setObjectName(QLatin1StringView(name));
    control->setGeometry(geometry);
    control->setAccessibleDescription(description);
    return control;
}

} // namespace

FormMain::FormMain(SystemRoots roots, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      Frame(place(new QGroupBox(captions::kFrame, this), "Frame", kFrameGeometry,
                  tr("The serial port and its settings"))),
      Cbo_com(place(new LockableComboBox(Frame), "Cbo_com", kSelectorGeometry, selectorDescription())),
      Cmd_openCom(place(new QPushButton(captions::kOpenComAtStart, Frame), "Cmd_openCom", kOpenComGeometry,
                        tr("Opens the chosen port with the settings, or closes it"))),
      Txt_serialcfg(place(new QLineEdit(linesettings::kDefaultText.toString(), Frame), "Txt_serialcfg",
                          kSettingsGeometry,
                          tr("Baud rate, parity, data bits and stop bits, as in 115200,n,8,1"))),
      Cmd_restore(place(new QPushButton(captions::kRestore, this), "Cmd_restore", kRestoreGeometry,
                        tr("Sends the restore command; click within 3 seconds of switching the device on"))),
      m_comm(new MSComm(std::move(roots), this)), m_clicks(new OneClickAtATime(*this))
{
    setObjectName(QStringLiteral("FormMain"));
    m_comm->setObjectName(QStringLiteral("MSComm"));
    setWindowTitle(captions::kWindowTitle);
    setFixedSize(kClientSize);

    setFont(withPixelSize(font(), kFontPixels));
    Txt_serialcfg->setFont(withPixelSize(font(), kSettingsFontPixels));
    // The text box has no visible label; this name is for screen readers.
    Txt_serialcfg->setAccessibleName(tr("Serial settings"));
    Cbo_com->setBackground(toQColor(colours::kWhite));
    Frame->setFocusPolicy(Qt::NoFocus);
    setTabOrder(Cbo_com, Cmd_openCom);
    setTabOrder(Cmd_openCom, Txt_serialcfg);
    setTabOrder(Txt_serialcfg, Cmd_restore);
    Cbo_com->setFocus();

    connect(Cmd_openCom, &QPushButton::clicked, this, &FormMain::Cmd_openCom_Click);
    connect(Cmd_restore, &QPushButton::clicked, this, &FormMain::Cmd_restore_Click);
    EnterPressesButton::install({Cmd_openCom, Cmd_restore});
    Cbo_com->setItemDelegate(new PortEntryDelegate(Cbo_com));
    connect(Cbo_com, &LockableComboBox::popupAboutToShow, this, &FormMain::refreshPortList);
    connect(m_comm, &MSComm::portEntriesChanged, this, &FormMain::refreshPortList);
    connect(Cbo_com, &QComboBox::currentIndexChanged, this, &FormMain::describeSelection);
    connect(m_comm, &MSComm::absenceChanged, this, &FormMain::describeSelection);
    connect(m_comm, &MSComm::sharingChanged, this, &FormMain::describeSelection);

    Form_Load();
}

QString FormMain::selectorDescription()
{
    return tr("The port to open; it cannot be changed while the port is open");
}

void FormMain::Form_Load()
{
    portselector::fill(*this);
}

// Device events wait until the click is done, so the list never changes while its box is up.
void FormMain::Cmd_openCom_Click()
{
    m_clicks->run([this](const OneClickAtATime::Ended &ended) {
        m_clickDeferral = m_comm->deferDeviceEvents();
        togglePort(*this, *m_comm, [this, ended] {
            m_clickDeferral.reset();
            ended();
        });
    });
}

// A restore clicked while the port reopens its returning device goes out once the reopen has
// ended; the clicks after it wait their turn.
void FormMain::Cmd_restore_Click()
{
    m_clicks->run([this](const OneClickAtATime::Ended &ended) {
        m_comm->whenOpenEnds([this, ended] {
            sendRestoreCommand(*m_comm);
            ended();
        });
    });
}

// The devices are first scanned when the user is about to choose, not at start-up; from then on
// the list follows them as they come and go, also while it is open.
void FormMain::refreshPortList()
{
    const QList<devicedescriptions::Entry> shown = m_comm->portEntries();
    m_entryDetails.clear();
    for (int position = 0; position < shown.size() && position < Cbo_com->count(); ++position) {
        Cbo_com->setItemData(position, shown.at(position).description, PortEntryDelegate::kDescriptionRole);
        Cbo_com->setItemData(position, tooltiptext::plain(shown.at(position).tooltip), Qt::ToolTipRole);
        Cbo_com->setItemData(position, shown.at(position).tooltip, Qt::AccessibleDescriptionRole);
        m_entryDetails.append(shown.at(position).tooltip);
    }
    // The popup may be wider than the selector, so that the second column shows whole.
    Cbo_com->view()->setMinimumWidth(Cbo_com->view()->sizeHintForColumn(0));
    describeSelection();
}

// The closed selector's tooltip describes the device behind its entry, after saying whether the
// open port's device is away or another program has its line open too.
void FormMain::describeSelection()
{
    QStringList facts;
    if (const std::optional<QString> absence = m_comm->absence())
        facts.append(*absence);
    if (const std::optional<QString> sharing = m_comm->sharing())
        facts.append(*sharing);
    if (const int position = Cbo_com->currentIndex(); position >= 0 && position < m_entryDetails.size())
        facts.append(m_entryDetails.at(position));
    Cbo_com->setToolTip(tooltiptext::plain(facts.join(u'\n')));
    facts.prepend(selectorDescription());
    Cbo_com->setAccessibleDescription(facts.join(u'\n'));
}

bool FormMain::addPortEntry(int position, const QString &text)
{
    Cbo_com->insertItem(position, text);
    return Cbo_com->itemText(position) == text;
}

bool FormMain::selectPortEntry(int position)
{
    Cbo_com->setCurrentIndex(position);
    return Cbo_com->currentIndex() == position;
}

std::optional<int> FormMain::selectedPortEntry() const
{
    return Cbo_com->currentIndex();
}

std::optional<QString> FormMain::settingsText() const
{
    return Txt_serialcfg->text();
}

bool FormMain::setOpenComCaption(const QString &caption)
{
    Cmd_openCom->setText(caption);
    return true;
}

bool FormMain::setPortSelectorColour(BgrColour colour)
{
    Cbo_com->setBackground(toQColor(colour));
    return true;
}

bool FormMain::setPortSelectorLocked(bool locked)
{
    Cbo_com->setLocked(locked);
    return true;
}

bool FormMain::showMessage(const QString &text, const QString &detail)
{
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("OpenComErr"));
    box.setTextFormat(Qt::PlainText);
    boxdetail::set(box, detail);
    const OneClickAtATime::BoxShown shown(*m_clicks);
    box.exec();
    return true;
}
