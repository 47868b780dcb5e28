// The toolkit's floor for the tool's window: the same size, title and captions in the same
// fonts, built from the same widget kinds, with no serial code and no logic behind it.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("KestrowII 出厂设置恢复工具"));
    window.setFixedSize(340, 79);
    QFont font = window.font();
    font.setPixelSize(10);
    window.setFont(font);
    auto *frame = new QGroupBox(QStringLiteral("Serial:"), &window);
    frame->setGeometry(8, 8, 153, 65);
    auto *selector = new QComboBox(frame);
    selector->addItem(QStringLiteral("Com1"));
    selector->setGeometry(8, 16, 73, 20);
    auto *settings = new QLineEdit(QStringLiteral("115200,n,8,1"), frame);
    font.setPixelSize(9);
    settings->setFont(font);
    settings->setGeometry(8, 40, 73, 18);
    (new QPushButton(QStringLiteral("打开串口"), frame))->setGeometry(88, 16, 57, 41);
    (new QPushButton(QStringLiteral("上电后3秒内点我"), &window))->setGeometry(168, 16, 161, 57);
    window.show();
    return app.exec();
}
