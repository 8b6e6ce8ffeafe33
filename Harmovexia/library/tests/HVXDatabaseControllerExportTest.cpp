/*
 * Checks how collections are exported as CSV and JSON, from the text built for a single collection
 * up to the file a user saves through the dialog, with the cases in which saving is refused. The
 * text tests call the static representation functions directly. The dialog tests start an export,
 * find the dialog among the visible windows by object name, type a path, and then wait for a file
 * or an alert, since the writing goes on in another thread. User defaults and the account source
 * are shared by the whole process, so the fixture sets them to known values or clears them around
 * a test.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "HVXDatabaseControllerTestSupport.h"
#include "Harmovexia/library/HVXCollectionExportMenu.h"
#include "Harmovexia/settings/HVXSettingsKeys.h"
#include "platform/foundation/HVXAccounts.h"
#include "platform/foundation/HVXUserDefaults.h"
#include "tests/support/HVXCommaLocale.h"

namespace {

// Opens the text made for a list of collections. The text for a single collection has rows only,
// without this line.
const QString kHeader = QStringLiteral("Collection name,File name,Key result,BPM,Energy");

// The analysis queue's sidebar item, as far as the export sees it.
class QueueItem : public HVXDataSongCollection {
public:
    QString name() const override { return QStringLiteral("Analysis Queue"); }
    void setName(const QString&) override {}
    qint16 index() const override { return 0; }
    void setIndex(const qint16&) override {}
    QList<std::shared_ptr<HVXDataSong>> songs() const override { return m_songs; }
    void setSongs(const QList<std::shared_ptr<HVXDataSong>>& songs) override { m_songs = songs; }
    QString filter() const override { return {}; }
    void setFilter(const QString&) override {}
    bool isUserCollection() const override { return false; }

private:
    QList<std::shared_ptr<HVXDataSong>> m_songs;
};

// A folder nobody may write into, not even the superuser (whom only the immutable flag stops).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path) : m_path(std::move(path)) {
        QDir().mkpath(m_path);
        // Read and search rights remain, so the folder can still be opened and listed, but no
        // entry can be added.
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
        // For an ordinary user the permissions are enough. The superuser ignores them, so there
        // the result depends on whether the file system takes the immutable flag; callers have to
        // ask isReadOnly before relying on the folder.
        m_readOnly = geteuid() != 0 || setImmutable(true);
    }
    ~ReadOnlyFolder() {
        // The flag has to go first, because the permissions of an immutable folder cannot be
        // changed. Write permission is then given back so the folder can be deleted.
        if (geteuid() == 0) setImmutable(false);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool isReadOnly() const { return m_readOnly; }

private:
    // Reads the flags, changes one bit and writes them back, so other flags on the folder survive.
    // Gives false if opening, reading or writing fails, for instance on a file system without such
    // flags.
    bool setImmutable(bool on) {
        // The flags are reached through an open descriptor; opening for reading is enough, also
        // for a folder nobody may write to.
        const int descriptor =
            ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY);
        if (descriptor < 0) return false;
        int flags = 0;
        bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(descriptor);
        return done;
    }
    QString m_path;
    bool m_readOnly = false;
};

// An unreadable or missing file gives the same empty result as an empty one, so callers compare
// against the full expected content.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives null when nothing suitable shows up before qWaitFor's time limit, so callers assert on the
// result. A window with the right name but another class counts as not found.
template <typename Widget>
Widget* waitForVisible(const char* name) {
    Widget* found = nullptr;
    QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The export dialog has the same object name every time. Checking visibility keeps one
            // that was closed earlier in the test from being returned again.
            if (widget->objectName() == name && widget->isVisible())
                found = qobject_cast<Widget*>(widget);
        }
        return found != nullptr;
    });
    return found;
}

// Types the name into the dialog's name field and presses Return, as a DJ would once the
// completion list (which takes the Return key while shown) has gone.
void typeNameAndConfirm(QFileDialog& dialog, const QString& name) {
    // This is the name Qt gives the field in its own file dialog; a native dialog of the desktop
    // would have no such child. A failed ASSERT in this helper leaves only the helper, and the
    // calling test goes on.
    auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(field);
    dialog.activateWindow();
    // Key presses and focus need an active window, so typing waits for the window system to make
    // the dialog active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    field->setFocus();
    // The field comes with a suggested name, which would otherwise be mixed with the typed one.
    field->clear();
    QTest::keyClicks(field, name);
    if (QCompleter* completer = field->completer()) completer->popup()->hide();
    QTest::keyClick(field, Qt::Key_Return);
}

// Says Yes when the dialog asks whether to replace the file at the chosen name, keeping the
// question: it holds its own event loop, so the answer waits for it from the start.
void replaceWhenAsked(QString* question) {
    auto* watch = new QTimer;
    QObject::connect(watch, &QTimer::timeout, [watch, question] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // The failure alert is a message box too. It is skipped so that it is not taken for
            // the question and stays open for the test to read.
            if (!box || !box->isVisible() || box->objectName() == "exportFailureAlert") continue;
            *question = box->text();
            // The text is stored before the click, as the click closes the box.
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
            // Deleted later, not at once, because this code is running inside the timer's own
            // signal.
            watch->deleteLater();
            return;
        }
    });
    watch->start(10);
}

class HVXDatabaseControllerExportTest : public HVXDatabaseControllerTest {
protected:
    void SetUp() override {
        HVXDatabaseControllerTest::SetUp();
        // The expected strings below rest on these settings: keys in the form 8A, not 08A, and
        // tempos as stored, not folded into a range. A test that needs something else switches it
        // on itself.
        HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
        defaults.setInteger(HVXKeyViewOptionKey, 0);
        defaults.setBool(HVXPadKeywheelKeysWithZeroKey, false);
        defaults.setBool(HVXAdjustTempoKey, false);
    }
    void TearDown() override {
        // A test's source refers to that test's local variables, so it must not stay installed
        // after the test has ended.
        HVXAccounts::setSourceForTesting({});
        HVXDatabaseControllerTest::TearDown();
    }

    // Without a file name the song has no file, which keeps it out of the JSON export but not out
    // of the CSV one.
    std::shared_ptr<HVXDataSong> addAnalysedSong(const QString& name, const QString& key,
                                                 float tempo, float energy,
                                                 const QString& fileName = {}) {
        auto song = addSong(name, fileName);
        song->setKey(key);
        song->setTempo(tempo);
        song->setEnergy(energy);
        return song;
    }
    // Converts library, user collections and queue item to their common base, so a test can list
    // them together in braces.
    HVXDatabaseController::Items items(
        std::initializer_list<std::shared_ptr<HVXDataSongCollection>> list) {
        return HVXDatabaseController::Items(list);
    }
    // The window the controller's dialogs belong to, shown, and a collection of one song to export.
    std::shared_ptr<HVXDataCollection> showWindowWithWarmUp(QMainWindow& window) {
        window.resize(900, 600);
        window.show();
        // The controller gets the address of the caller's window, so the window must stay alive
        // while an export dialog or alert is open.
        m_controller->setWindow(&window);
        auto warmUp = addCollection("Warm-up", 1);
        warmUp->addSong(addAnalysedSong("Intro", "8A", 124, 6, "intro.mp3"));
        return warmUp;
    }
};

TEST_F(HVXDatabaseControllerExportTest, CSVRowsEscapeEveryTextField) {
    struct Row {
        const char* name;
        QString collection;
        QString song;
        QString key;
        QString secondKey;
        float tempo;
        float energy;
        QString expected;
    };
    // Energy is rounded, 7.5 to 8, and zero leaves the field empty. A quote inside a field is
    // doubled, and a comma, quote or carriage return puts the field in quotes. A leading equals
    // sign gets an apostrophe in front so a spreadsheet shows text instead of running a formula.
    // The key 13A comes out as All, and a second key follows after a slash. As a float, 100.005 is
    // slightly less, about 100.004997, so it gives 100.00.
    const Row rows[] = {
        {"comma", "Warm-up", "Intro, Part 1", "8A", "", 124, 6,
         "Warm-up,\"Intro, Part 1\",8A,124.00,6"},
        {"quote", "Warm-up", "12\" Mix", "9B", "", 128.5f, 7.5f,
         "Warm-up,\"12\"\" Mix\",9B,128.50,8"},
        {"energy 0", "Warm-up", "Quiet", "1A", "", 90, 0, "Warm-up,Quiet,1A,90.00,"},
        {"carriage return", "Warm-up", "Line\rBreak", "1A", "", 90, 3,
         "Warm-up,\"Line\rBreak\",1A,90.00,3"},
        {"formula", "=cmd", "=SUM(1)", "1A", "", 90, 3, "'=cmd,'=SUM(1),1A,90.00,3"},
        {"no key", "Set, Late", "None", "13A", "", 0, 0, "\"Set, Late\",None,All,0.00,"},
        {"two keys", "Warm-up", "Both", "8A", "9A", 100.005f, 10, "Warm-up,Both,8A/9A,100.00,10"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new collection with one song, so the result is a single row and neither a header nor a
        // line feed may appear in it.
        auto collection = addCollection(row.collection, 1);
        auto song = addAnalysedSong(row.song, row.key, row.tempo, row.energy);
        song->setSecondKey(row.secondKey);
        collection->addSong(song);
        EXPECT_EQ(HVXDatabaseController::CSVRepresentationForCollection(*collection).toStdString(),
                  row.expected.toStdString());
    }
    // Keys follow the notation setting; padding applies to Keywheel codes only.
    auto collection = addCollection("Keys", 2);
    collection->addSong(addAnalysedSong("Padded", "8A", 120, 5));
    // The stored key stays 8A; only its written form changes to 08A.
    HVXUserDefaults::standardUserDefaults().setBool(HVXPadKeywheelKeysWithZeroKey, true);
    EXPECT_EQ(HVXDatabaseController::CSVRepresentationForCollection(*collection),
              "Keys,Padded,08A,120.00,5");
}

// The list shows a nameless song by its file's name; the exports write its own, empty, name.
TEST_F(HVXDatabaseControllerExportTest, ASongWithoutANameExportsAnEmptyName) {
    // The song has a file name that could serve as a title, yet the CSV has nothing between the
    // first two commas.
    auto collection = addCollection("Warm-up", 1);
    collection->addSong(addAnalysedSong("", "8A", 120, 5, "Fresh Track.mp3"));
    EXPECT_EQ(HVXDatabaseController::CSVRepresentationForCollection(*collection),
              "Warm-up,,8A,120.00,5");
    const QJsonArray songs =
        QJsonDocument::fromJson(
            HVXDatabaseController::JSONRepresentationForCollections(items({collection}))->toUtf8())
            .array();
    ASSERT_EQ(songs.size(), 1);
    // Compared with an empty string value and not through toString, which would also give an empty
    // string if the name were missing from the object.
    EXPECT_EQ(songs.first().toObject()["name"], QJsonValue(""));
}

TEST_F(HVXDatabaseControllerExportTest, WholeFilesLeaveOutTheQueueEmptyCollectionsAndFileless) {
    const auto library = database().libraryCollection();
    auto warmUp = addCollection("Warm-up", 1);
    auto peak = addCollection("Peak", 2);
    auto empty = addCollection("Empty", 3);
    auto shared = addAnalysedSong("Shared", "8A", 124.3f, 6, "shared.mp3");
    auto fileless = addAnalysedSong("Fileless", "5B", 99, 2);
    // Added out of order, to show further down that the export sorts them to 5, 40 and 90.
    for (double time : {90.0, 5.0, 40.0}) addCuePoint(shared, time);
    warmUp->addSong(shared);
    peak->addSong(shared);
    peak->addSong(fileless);
    auto queue = std::make_shared<QueueItem>();
    // This song exists only in the queue, so finding its name in the output would mean the queue
    // was exported.
    auto queued = database().tempSong();
    queued->setName("Queued only");
    queue->setSongs({queued});

    const auto all = items({queue, library, warmUp, peak, empty});
    const QStringList lines =
        HVXDatabaseController::CSVRepresentationForCollections(all).split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), kHeader);
    // One header, two library rows, one for Warm-up and two for Peak make six lines. The song
    // without a file is among them, and a line feed at the end would add a seventh, empty entry to
    // the split.
    EXPECT_EQ(lines.size(), 1 + 2 + 1 + 2)
        << "library, Warm-up and Peak rows; no line feed at the end";
    EXPECT_EQ(lines.filter("Queued only").size(), 0);
    EXPECT_EQ(lines.filter("Empty").size(), 0);

    const std::optional<QString> json =
        HVXDatabaseController::JSONRepresentationForCollections(all);
    ASSERT_TRUE(json);
    const QJsonArray songs = QJsonDocument::fromJson(json->toUtf8()).array();
    ASSERT_EQ(songs.size(), 1) << "each song once; songs without a file left out";
    const QJsonObject song = songs.first().toObject();
    // QJsonObject returns its keys sorted, so this checks which keys exist and not the order they
    // were written in.
    EXPECT_EQ(song.keys(), (QStringList{"album", "artist", "cuePoints", "energy", "key", "name",
                                        "tempo", "url"}));
    EXPECT_EQ(song["url"].toString(), path("shared.mp3"));
    EXPECT_EQ(song["name"].toString(), "Shared");
    EXPECT_EQ(song["album"].toString(), "");
    EXPECT_EQ(song["key"].toString(), "8A");
    EXPECT_EQ(song["energy"].toInt(), 6);
    EXPECT_EQ(song["cuePoints"].toArray(), (QJsonArray{5.0, 40.0, 90.0}));
    // Checks the text itself, since 124.3 is stored as a float that widens to about 124.300003.
    // The comma or line feed right after it shows that the number was written short and not with
    // those extra digits.
    EXPECT_TRUE(json->contains("124.3,") || json->contains("124.3\n")) << json->toStdString();

    // The shown tempo, folded into the user's range.
    HVXUserDefaults& defaults = HVXUserDefaults::standardUserDefaults();
    defaults.setBool(HVXAdjustTempoKey, true);
    defaults.setInteger(HVXTempoMinimumKey, 70);
    defaults.setInteger(HVXTempoMaximumKey, 100);
    const QJsonArray folded =
        QJsonDocument::fromJson(
            HVXDatabaseController::JSONRepresentationForCollections(items({warmUp}))->toUtf8())
            .array();
    // 124.3 is above the maximum of 100 and is halved to 62.15. That is below the minimum of 70
    // but is kept: a range whose top is less than twice its bottom cannot hold every tempo.
    EXPECT_FLOAT_EQ(float(folded.first().toObject()["tempo"].toDouble()),
                    62.15f * 1.0f + 62.15f * 0.0f);

    // With nothing to export the CSV is the header followed by a line feed, unlike a filled one,
    // which ends without. The JSON is a present but empty array, not a missing value.
    for (const auto& nothing : {items({}), items({empty}), items({queue, empty})}) {
        EXPECT_EQ(HVXDatabaseController::CSVRepresentationForCollections(nothing), kHeader + "\n");
        EXPECT_EQ(QJsonDocument::fromJson(
                      HVXDatabaseController::JSONRepresentationForCollections(nothing)->toUtf8())
                      .array(),
                  QJsonArray());
    }
}

TEST_F(HVXDatabaseControllerExportTest, NumbersKeepAFullStopInAnyLocale) {
    HVXCommaLocale comma;
    // The C library's locale and Qt's default locale can each bring in a decimal comma, so both
    // are changed. Where the first cannot be set up, the test is skipped.
    if (!comma.apply()) GTEST_SKIP() << "no localedef";
    // Takes a copy of the current default, so it has to come before the change below. It is put
    // back at the end because the default holds for the whole process.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto collection = addCollection("Warm-up", 1);
    // 124.25 is exact as a float, so a difference in the output can only come from the decimal
    // sign.
    collection->addSong(addAnalysedSong("Intro", "8A", 124.25f, 6, "intro.mp3"));
    EXPECT_EQ(HVXDatabaseController::CSVRepresentationForCollection(*collection),
              "Warm-up,Intro,8A,124.25,6");
    const QString json =
        *HVXDatabaseController::JSONRepresentationForCollections(items({collection}));
    EXPECT_TRUE(json.contains("124.25")) << json.toStdString();
    QLocale::setDefault(previous);
}

TEST_F(HVXDatabaseControllerExportTest, MenuTitleAndFormatFollowTheModifiers) {
    using namespace HVXCollectionExportMenu;
    // The title offers JSON when Alt is the only modifier, with the keypad bit not counting as
    // one; Shift beside Alt brings Excel back.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    EXPECT_EQ(title(none), "Export Collections to Excel");
    EXPECT_EQ(title(Qt::AltModifier), "Export Collections to JSON");
    EXPECT_EQ(title(Qt::AltModifier | Qt::KeypadModifier), "Export Collections to JSON");
    EXPECT_EQ(title(Qt::AltModifier | Qt::ShiftModifier), "Export Collections to Excel");
    EXPECT_TRUE(exportsJSON("Export Collections to JSON", none));
    EXPECT_FALSE(exportsJSON("Export Collections to Excel", none));
    // The choice is looser than the title: a title that says JSON is enough, and so is Alt, even
    // together with Control.
    EXPECT_TRUE(exportsJSON("Export Collections to Excel", Qt::AltModifier | Qt::ControlModifier));
    EXPECT_FALSE(exportsJSON("Export Collections to Excel", Qt::ControlModifier));
    // Of these pairs only a first number above zero with a second of zero disables the item.
    EXPECT_TRUE(isEnabled(0, 0));
    EXPECT_FALSE(isEnabled(1, 0));
    EXPECT_TRUE(isEnabled(1, 3));
}

TEST_F(HVXDatabaseControllerExportTest, DJExportsThroughTheDialogAndSeesWhyAWriteFailed) {
    QMainWindow window;
    window.resize(900, 600);
    window.show();
    m_controller->setWindow(&window);
    const auto library = database().libraryCollection();
    // The library's name appears in its CSV rows, so it is set to a known value.
    library->setName("Library");
    auto warmUp = addCollection("Warm-up", 1);
    auto intro = addAnalysedSong("Intro, Part 1", "8A", 124, 6, "intro.mp3");
    warmUp->addSong(intro);
    QDir().mkpath(path("exports"));

    // Library and Warm-up to CSV: the name is preset, the DJ types another and presses Return.
    m_controller->exportCollections(items({library, warmUp}));
    auto* dialog = waitForVisible<QFileDialog>("exportDialog");
    ASSERT_TRUE(dialog);
    // Modal to its window only. exportCollections has already returned, which is why the test can
    // drive the dialog from here.
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->labelText(QFileDialog::FileName), "Export as");
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Export");
    // It opens in the home folder, not the program's working folder.
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(QDir::homePath()).absolutePath());
    auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(nameField);
    // Several collections get this general name; a single one suggests its own, as the last export
    // in this test shows.
    EXPECT_EQ(nameField->text(), "All Collections");
    grabBothLooks(*dialog, "export-dialog");
    // A full path typed into the field overrides the folder on show, and the missing extension is
    // added by the export.
    typeNameAndConfirm(*dialog, path("exports/set"));
    // The file is written by another thread, so it is waited for and not expected at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path("exports/set.csv")); }));
    EXPECT_EQ(
        QString::fromUtf8(readFile(path("exports/set.csv"))),
        kHeader + "\nLibrary,\"Intro, Part 1\",8A,124.00,6\nWarm-up,\"Intro, Part 1\",8A,124.00,6");

    // With Alt held the menu offers JSON; a song of three collections is written once.
    EXPECT_EQ(HVXCollectionExportMenu::title(Qt::AltModifier), "Export Collections to JSON");
    auto peak = addCollection("Peak", 2);
    peak->addSong(intro);
    for (double time : {64.0, 8.0}) addCuePoint(intro, time);
    // The format follows from the method called here; the modifiers matter only to the menu.
    m_controller->exportCollectionsAsJSON(items({library, warmUp, peak}));
    dialog = waitForVisible<QFileDialog>("exportDialog");
    ASSERT_TRUE(dialog);
    typeNameAndConfirm(*dialog, path("exports/songs"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path("exports/songs.json")); }));
    const QJsonArray songs = QJsonDocument::fromJson(readFile(path("exports/songs.json"))).array();
    // The song is in the library, Warm-up and Peak, yet the array holds it once, with its cue
    // points sorted from the 64 and 8 added above.
    ASSERT_EQ(songs.size(), 1);
    EXPECT_EQ(songs.first().toObject()["cuePoints"].toArray(), (QJsonArray{8.0, 64.0}));

    // A read-only folder: no file, and an alert that says why.
    ReadOnlyFolder readOnly(path("locked"));
    // Without this check the export would succeed where the folder cannot be locked, and the wait
    // for the alert would fail for the wrong reason.
    if (!readOnly.isReadOnly()) GTEST_SKIP() << "no way to make a folder read-only here";
    m_controller->exportCollections(items({warmUp}));
    dialog = waitForVisible<QFileDialog>("exportDialog");
    ASSERT_TRUE(dialog);
    nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
    EXPECT_EQ(nameField->text(), "Warm-up");
    typeNameAndConfirm(*dialog, path("locked/Warm-up"));
    auto* alert = waitForVisible<QMessageBox>("exportFailureAlert");
    ASSERT_TRUE(alert);
    // The alert names the file with the extension added, not just the name that was typed.
    EXPECT_EQ(alert->text(), "The file \u201cWarm-up.csv\u201d could not be saved.");
    EXPECT_FALSE(alert->informativeText().isEmpty());
    grabBothLooks(*alert, "export-failure-alert");
    // Hidden entries are listed too, so a temporary file left behind by the failed save would be
    // noticed.
    EXPECT_TRUE(QDir(path("locked"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
    alert->close();
}

TEST_F(HVXDatabaseControllerExportTest, ALinkPlantedAtTheChosenNameIsLeftAndWhatItNamesKept) {
    QMainWindow window;
    auto warmUp = showWindowWithWarmUp(window);
    QDir().mkpath(path("shared"));
    // Any user may add or replace names in a shared folder.
    ASSERT_TRUE(QFile::setPermissions(path("shared"), QFileDevice::Permissions(0x7777)));
    QDir().mkpath(path("own"));
    {
        // The inner block closes the file, so its content is on disk before the first export runs.
        QFile notes(path("own/notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("the DJ's own notes");
    }
    // Whether the dialog asks depends on what the link leads to: an existing file counts as taken,
    // while a link to nothing looks like a free name. The save must be refused in both cases.
    const struct {
        const char* label;
        QString target;
        bool asksToReplace;
    } rows[] = {
        {"a link to a file of the DJ", path("own/notes.txt"), true},
        {"a link to no file yet", path("own/made by the link.csv"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(QFile::link(row.target, path("shared/Warm-up.csv")));
        m_controller->exportCollections(items({warmUp}));
        auto* dialog = waitForVisible<QFileDialog>("exportDialog");
        ASSERT_TRUE(dialog);
        QString question;
        // Set up before the name is typed, since the question appears while Return is still being
        // handled.
        if (row.asksToReplace) replaceWhenAsked(&question);
        typeNameAndConfirm(*dialog, path("shared/Warm-up"));
        // Checked in both directions: for the link without a target the string stays empty, which
        // shows that no question came.
        EXPECT_EQ(question.contains("Warm-up.csv already exists"), row.asksToReplace)
            << question.toStdString();
        auto* alert = waitForVisible<QMessageBox>("exportFailureAlert");
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->text(), "The file \u201cWarm-up.csv\u201d could not be saved.");
        const QString reason = alert->informativeText();
        // The folder others can change refuses the save before the link is looked at.
        EXPECT_TRUE(reason.startsWith(QStringLiteral("“%1”, a folder of").arg(path("shared"))) &&
                    reason.endsWith(QStringLiteral("can be changed by other users, on the way to "
                                                   "“%1”: nothing was written.")
                                        .arg(path("shared/Warm-up.csv"))))
            << reason.toStdString();
        if (row.asksToReplace) grabBothLooks(*alert, "export-link-alert");
        alert->close();
        // The link itself must still be there with its old target, so it was neither replaced by a
        // new file nor removed.
        EXPECT_EQ(QFileInfo(path("shared/Warm-up.csv")).symLinkTarget(), row.target);
        // Qt lists a link whose target is missing only with the System filter. The link has to be
        // the sole entry, so no temporary file may remain beside it.
        EXPECT_EQ(
            QDir(path("shared"))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList{"Warm-up.csv"});
        // Removes the link and not its target, which frees the name for the next row.
        ASSERT_TRUE(QFile::remove(path("shared/Warm-up.csv")));
    }
    // Checked after both rows: the notes are unchanged, and the file the second link points to was
    // not created by writing through it.
    EXPECT_EQ(readFile(path("own/notes.txt")), "the DJ's own notes");
    EXPECT_EQ(QDir(path("own")).entryList(QDir::Files), QStringList{"notes.txt"});
}

// Who may change a folder its group may write is asked of the account database, which may wait on
// a name service: the export's file is written off the main thread, so the window answers while
// the look-up waits, and quitting meanwhile writes the file before the program ends.
TEST_F(HVXDatabaseControllerExportTest, TheFileIsWrittenOffTheMainThreadAndBeforeQuitting) {
    QMainWindow window;
    auto warmUp = showWindowWithWarmUp(window);
    ASSERT_TRUE(QDir().mkpath(path("group")));
    // Mode 0775 lets the group write and others not, so whether the folder is acceptable depends
    // on who is in the group, and that makes the save consult the accounts.
    ASSERT_EQ(::chmod(QFile::encodeName(path("group")).constData(), 0775), 0);
    // The folder's group holds the DJ alone; a look-up off the main thread waits to be let go.
    const HVXAccountDatabase accounts{{{"dj", ::geteuid(), ::getegid()}}, {{::getegid(), {}}}};
    // Guards the three variables below, which the main thread, the saving thread and the releasing
    // thread share.
    std::mutex lock;
    std::condition_variable changed;
    bool letGo = false;
    int waitingLookUps = 0;
    bool lookedUpOnMainThread = false;
    HVXAccounts::setSourceForTesting([&] {
        std::unique_lock guard(lock);
        // On the main thread the look-up is only noted and answered at once. Waiting here would
        // hang the test, because the main thread is the one that later starts the release.
        if (QThread::currentThread() == qApp->thread()) {
            lookedUpOnMainThread = true;
            changed.notify_all();
            return accounts;
        }
        ++waitingLookUps;
        changed.notify_all();
        // Waiting gives up the lock, so the main thread can read the counter and the releasing
        // thread can set letGo. Checking the flag also covers a release that came before this
        // wait.
        changed.wait(guard, [&] { return letGo; });
        return accounts;
    });

    m_controller->exportCollections(items({warmUp}));
    auto* dialog = waitForVisible<QFileDialog>("exportDialog");
    ASSERT_TRUE(dialog);
    typeNameAndConfirm(*dialog, path("group/Warm-up"));
    {
        std::unique_lock guard(lock);
        // No events are handled during this wait, so the save must already be running in its own
        // thread. A look-up on the main thread ends the wait too, and the check after it then
        // reports the failure.
        changed.wait(guard, [&] { return waitingLookUps > 0 || lookedUpOnMainThread; });
        EXPECT_FALSE(lookedUpOnMainThread);
    }
    // The main thread goes on while the save waits: the window still takes a click.
    QTest::mouseClick(&window, Qt::LeftButton);
    // The look-up is still held, so nothing may have been written yet.
    EXPECT_FALSE(QFile::exists(path("group/Warm-up.csv")));

    // Released from a second thread because the call below blocks until the save is finished.
    // Released after it on this thread, the two would wait for each other forever.
    std::thread letGoOfLookUps([&] {
        std::lock_guard guard(lock);
        letGo = true;
        changed.notify_all();
    });
    m_controller->saveLibraryBeforeQuitting();
    // Read without waiting: the file has to be complete by the time saveLibraryBeforeQuitting
    // returns.
    EXPECT_EQ(QString::fromUtf8(readFile(path("group/Warm-up.csv"))),
              kHeader + "\nWarm-up,Intro,8A,124.00,6");
    // The thread uses this test's local variables and must end before they do; destroying a thread
    // that was not joined would also terminate the program.
    letGoOfLookUps.join();
    EXPECT_FALSE(lookedUpOnMainThread);
}

}  // namespace
