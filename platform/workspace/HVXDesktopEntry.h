#pragma once
/*
 * HVXDesktopEntry: an application known to the desktop by its desktop entry file, the stand-in
 * for finding an application by its identifier and asking whether it takes a file.
 *
 * - find(fileName) looks for the entry "<fileName>" (for example "com.example.App.desktop") in the
 *   "applications" folder of $XDG_DATA_HOME (default ~/.local/share), then of each folder of
 *   $XDG_DATA_DIRS (default /usr/local/share:/usr/share); the first readable one counts.
 * - Only the [Desktop Entry] group is read: Name, Exec, Icon and MimeType. An entry of another
 *   Type than "Application", or one marked Hidden, is not an application.
 * - canOpenFile(path) is YES when the file's MIME type (by name and contents), one of its aliases
 *   or one of its ancestors is listed in MimeType.
 * - The command line is Exec split as the desktop entry format quotes it. The file codes %f %F
 *   %u %U become the file's path as one argument of its own (dropped when no file is given), %c
 *   the Name, %k the entry's path, %i "--icon" and the Icon (nothing without one), %% a percent
 *   sign; the deprecated %d %D %n %N %v %m are dropped. Any other code, a quote left open, an
 *   empty Exec or a program not found on PATH makes the command line invalid: launch() logs one
 *   line and starts nothing.
 * - launch() starts the program detached, without a shell, so no character of a path is
 *   interpreted.
 */
#include <QString>
#include <QStringList>
#include <optional>

class HVXDesktopEntry {
public:
    struct Command {
        QString program;
        QStringList arguments;
    };

    static std::optional<HVXDesktopEntry> find(const QString& fileName);
    // The entry in the file at path; none when it cannot be read or is no application entry.
    static std::optional<HVXDesktopEntry> read(const QString& path);
    // The folders find() searches, in order.
    static QStringList applicationFolders();

    const QString& path() const { return m_path; }
    const QString& name() const { return m_name; }
    const QString& exec() const { return m_exec; }
    const QStringList& mimeTypes() const { return m_mimeTypes; }
    // The folder holding the entry.
    QString folder() const;

    bool canOpenFile(const QString& filePath) const;
    // The command line for filePath (empty: none); none with *problem set when it is invalid.
    std::optional<Command> command(const QString& filePath, QString* problem = nullptr) const;
    // Starts the program for filePath (empty: without a file); NO, logged, when it cannot.
    bool launch(const QString& filePath = {}) const;

private:
    QString m_path;
    QString m_name;
    QString m_exec;
    QString m_icon;
    QStringList m_mimeTypes;
};
