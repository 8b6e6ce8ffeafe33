// Any bytes as the "theme.plist" of a theme folder, read through every accessor.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Harmovexia/theme/HVXTheme.h"

namespace {

// Home folder of the whole run, holding one theme with an empty images folder. Its constructor
// points HOME and the configuration folder there, so that the user's own files have no influence.
struct Folder {
    Folder() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QDir(home.path()).mkpath(QStringLiteral("t.hvxtheme/images"));
        setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
        setenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()).constData(), 1);
    }
    QString theme() const { return home.filePath(QStringLiteral("t.hvxtheme")); }
    QTemporaryDir home;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Statics are built once, on the first input, and in this order: the folder selects the
    // offscreen platform before the application reads that choice. argc and argv must live as long
    // as the application, which keeps referring to them.
    static Folder folder;
    static int argc = 1;
    static char name[] = "hvx_fuzz_theme_folder";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
    QFile plist(folder.theme() + QStringLiteral("/theme.plist"));
    // Truncating matters, as a shorter input would otherwise keep the tail of the one before.
    if (!plist.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    plist.write(reinterpret_cast<const char*>(data), qint64(size));
    plist.close();
    const std::shared_ptr<HVXTheme> theme = HVXTheme::themeAtPath(folder.theme());
    // Even an unreadable plist must give a theme, so null counts as a failure.
    if (!theme) std::abort();
    theme->version();
    theme->name();
    theme->specialEditionMessage();
    theme->topURL();
    theme->labelColor();
    theme->tableColor();
    theme->tableLinkColor();
    theme->tableHighLightColor();
    theme->tableHighLightNoFocusColor();
    theme->tableHighLightBackgroundImage();
    theme->tableHighLightNoFocusBackgroundImage();
    theme->tableHeaderBackgroundImage();
    theme->mainThemeImage();
    theme->analysisMessageImage();
    theme->description();
    return 0;
}
