#include <QApplication>
#include <QMainWindow>
#include <QStringList>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Harmovexia"));
    QApplication::setApplicationName(QStringLiteral("Harmovexia"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Harmovexia"));
    window.resize(1100, 700);
    window.show();
    return application.exec();
}
