// A Qt generic plugin that program tests load into the built program (QT_QPA_GENERIC_PLUGINS) to
// use its windows as a person would: it selects the first song of the list, opens the tag editor,
// which loads the listed songs' tags, plays the selected song in the song editor, and writes the
// file named by HVX_PROGRAM_DRIVER_BUSY_FILE while the song plays.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QMainWindow>
#include <QTableView>
#include <QTimer>

namespace {

QWidget* findVisible(const QWidget& parent, const char* className) {
    for (QWidget* widget : parent.findChildren<QWidget*>()) {
        if (widget->inherits(className) && widget->isVisible()) return widget;
    }
    return nullptr;
}

bool listsRows(const QTableView* table) {
    return table && table->isVisible() && table->model() && table->model()->rowCount() > 0;
}

class ProgramDriver : public QObject {
public:
    explicit ProgramDriver(QObject* parent) : QObject(parent) {
        m_busyFile = qEnvironmentVariable("HVX_PROGRAM_DRIVER_BUSY_FILE");
        connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
        m_timer.start(100);
    }

private:
    enum class Stage { SelectSong, ShowTags, Play, Playing, Done };

    static QMainWindow* mainWindow() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->isVisible())
                return window;
        }
        return nullptr;
    }

    static void trigger(const QMainWindow& window, const char* name) {
        if (auto* action = window.findChild<QAction*>(QString::fromLatin1(name))) action->trigger();
    }

    void step() {
        QMainWindow* window = mainWindow();
        if (!window) return;
        switch (m_stage) {
            case Stage::SelectSong:
                if (auto* songs =
                        static_cast<QTableView*>(findVisible(*window, "HVXSongsTableView"));
                    listsRows(songs)) {
                    songs->setFocus();
                    songs->selectRow(0);
                    m_stage = Stage::ShowTags;
                }
                break;
            case Stage::ShowTags:
                trigger(*window, "showTagCleanupPanel");
                m_stage = Stage::Play;
                break;
            case Stage::Play:
                // Once the tag editor lists the songs whose tags it loads.
                if (QWidget* tagEditor = findVisible(*window, "TagEditingBackgroundView")) {
                    for (const QTableView* table : tagEditor->findChildren<QTableView*>()) {
                        if (!listsRows(table)) continue;
                        trigger(*window, "togglePlayback");
                        m_stage = Stage::Playing;
                        break;
                    }
                }
                break;
            case Stage::Playing:
                if (auto* play = window->findChild<QAbstractButton*>(QStringLiteral("play"));
                    play && play->isChecked()) {
                    QFile busy(m_busyFile);
                    if (busy.open(QIODevice::WriteOnly)) busy.write("busy\n");
                    m_stage = Stage::Done;
                } else {
                    // A press before the editor has opened the song's file plays nothing; the
                    // button shows at once whether a press took.
                    trigger(*window, "togglePlayback");
                }
                break;
            case Stage::Done:
                break;
        }
    }

    QString m_busyFile;
    QTimer m_timer;
    Stage m_stage = Stage::SelectSong;
};

}  // namespace

class HVXProgramDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "HVXProgramDriver.json")
public:
    QObject* create(const QString& key, const QString&) override {
        if (key.compare(QLatin1String("hvxprogramdriver"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new ProgramDriver(qApp);
    }
};

#include "HVXProgramDriver.moc"
