/*
 * Finds desktop entry files, reads the few keys needed from them and turns their Exec line into a
 * program with arguments. find() walks the application folders and hands each candidate to read(),
 * which yields an entry only for a visible application. launch() goes through command(), which
 * splits Exec first and fills in the field codes afterwards, so inserted text is never split or
 * scanned for codes again. Failures come back as empty optionals or false, and launch() logs the
 * reason.
 */
#include "HVXDesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include "platform/foundation/HVXFoundationLog.h"

namespace {

// 1048576 bytes. A larger file is refused before it is read, which bounds the memory that
// readAll() can take.
constexpr qint64 kMaxEntryBytes = 1 << 20;

// A string value with the format's escapes (\s \n \t \r \\) resolved.
QString unescapeValue(const QString& value) {
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash in last place has nothing to escape and stays as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            result += c;
            continue;
        }
        // The increment consumes the escaped character too, so two backslashes followed by s give
        // one backslash and a plain s, not a blank.
        switch (value[++i].unicode()) {
            case 's':
                result += QLatin1Char(' ');
                break;
            case 'n':
                result += QLatin1Char('\n');
                break;
            case 't':
                result += QLatin1Char('\t');
                break;
            case 'r':
                result += QLatin1Char('\r');
                break;
            case '\\':
                result += QLatin1Char('\\');
                break;
            default:
                // Unknown escapes keep their backslash. Exec depends on this: a backslash before a
                // double quote must get through here so that splitExec() can resolve it.
                result += QLatin1Char('\\') + value[i];
                break;
        }
    }
    return result;
}

// Exec split into arguments: blanks separate, double quotes group, and inside quotes a backslash
// keeps the next of " ` $ \ literally. None when a quote is left open.
std::optional<QStringList> splitExec(const QString& exec) {
    QStringList arguments;
    QString current;
    // Kept apart from current being empty, so that a pair of quotes with nothing between them
    // still counts as an argument, an empty one.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            // The closing quote ends the grouping but not the argument: a"b c"d comes out as the
            // single argument ab cd. A backslash before a character outside the listed four is
            // kept, and that character follows in the next round.
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                current += exec[++i];
            } else {
                current += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // The exchange empties current for the next argument. Runs of blanks add nothing,
            // because inArgument is already false at the second blank.
            if (inArgument) arguments.append(std::exchange(current, {}));
            inArgument = false;
        } else {
            inArgument = true;
            if (c == QLatin1Char('"'))
                quoted = true;
            else
                current += c;
        }
    }
    // Checked before the last argument is added, so an unfinished quote yields no partial list.
    if (quoted) return std::nullopt;
    if (inArgument) arguments.append(current);
    return arguments;
}

// The four codes are treated alike because command() takes a single file: the list forms get that
// one path, and the URL forms get the plain path too, not a URL.
bool isFileCode(QChar code) { return QStringLiteral("fFuU").contains(code); }
bool isDeprecatedCode(QChar code) { return QStringLiteral("dDnNvm").contains(code); }

}  // namespace

QStringList HVXDesktopEntry::applicationFolders() {
    // An unset variable reads as an empty string, so unset and empty both take the default.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    // The data home comes first, so the user's own entry is tried before one of the same name in a
    // system folder.
    QStringList folders{dataHome};
    folders += dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (QString& folder : folders) folder = QDir(folder).filePath(QStringLiteral("applications"));
    return folders;
}

std::optional<HVXDesktopEntry> HVXDesktopEntry::find(const QString& fileName) {
    // A name with a slash could lead out of the application folders, so it is refused before a
    // path is built from it.
    if (fileName.contains(QLatin1Char('/'))) return std::nullopt;
    for (const QString& folder : applicationFolders()) {
        const QString path = QDir(folder).filePath(fileName);
        if (QFileInfo(path).isFile()) {
            if (std::optional<HVXDesktopEntry> entry = read(path)) return entry;
        }
    }
    return std::nullopt;
}

std::optional<HVXDesktopEntry> HVXDesktopEntry::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEntryBytes) return std::nullopt;
    HVXDesktopEntry entry;
    entry.m_path = path;
    QString type;
    bool hidden = false;
    bool inMainGroup = false;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        // Trimming also removes a carriage return, so files with CRLF line ends read the same.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header sets the flag anew, so a Name or Exec in a later action group
            // cannot replace the one from the main group.
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        // Only the first equals sign separates, so Exec=app --file=%f keeps app --file=%f as its
        // value.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals < 0) continue;
        const QString key = line.left(equals).trimmed();
        // The blanks are trimmed before the escapes are resolved, so a blank written as \s at
        // either end of a value survives.
        const QString value = unescapeValue(line.mid(equals + 1).trimmed());
        // Keys must match exactly: a translated name such as Name[de] is passed over. When a key
        // is repeated, the last one stands.
        if (key == QStringLiteral("Name"))
            entry.m_name = value;
        else if (key == QStringLiteral("Exec"))
            entry.m_exec = value;
        else if (key == QStringLiteral("Icon"))
            entry.m_icon = value;
        else if (key == QStringLiteral("Type"))
            type = value;
        else if (key == QStringLiteral("Hidden"))
            hidden = value == QStringLiteral("true");
        else if (key == QStringLiteral("MimeType"))
            entry.m_mimeTypes = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    // Decided only after the whole file is read, since Type and Hidden may stand anywhere in the
    // group.
    if (type != QStringLiteral("Application") || hidden) return std::nullopt;
    return entry;
}

QString HVXDesktopEntry::folder() const { return QFileInfo(m_path).absolutePath(); }

bool HVXDesktopEntry::canOpenFile(const QString& filePath) const {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(filePath);
    // The file's own type is widened by its aliases and ancestors, so an entry listing a general
    // type such as text/plain also takes files of types derived from it.
    QStringList names{type.name()};
    names += type.aliases();
    names += type.allAncestors();
    for (const QString& name : names)
        if (m_mimeTypes.contains(name)) return true;
    return false;
}

std::optional<HVXDesktopEntry::Command> HVXDesktopEntry::command(const QString& filePath,
                                                                 QString* problem) const {
    // Each failure leaves through this helper, which fills in the reason only if the caller asked
    // for one.
    auto invalid = [problem](const QString& why) -> std::optional<Command> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    const std::optional<QStringList> split = splitExec(m_exec);
    if (!split) return invalid(QStringLiteral("a quote is left open in Exec"));
    QStringList expanded;
    for (const QString& argument : *split) {
        // An argument that is nothing but a code may become none, one or two arguments: %f
        // vanishes without a file, and %i gives two. Inside a longer argument a code can only
        // insert text, so %i there falls through to the unknown codes below.
        if (argument.size() == 2 && argument[0] == QLatin1Char('%')) {
            const QChar code = argument[1];
            if (isFileCode(code)) {
                if (!filePath.isEmpty()) expanded.append(filePath);
                continue;
            }
            if (code == QLatin1Char('i')) {
                if (!m_icon.isEmpty()) expanded << QStringLiteral("--icon") << m_icon;
                continue;
            }
        }
        QString result;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument[i] != QLatin1Char('%')) {
                result += argument[i];
                continue;
            }
            // A percent sign at the end has no code after it, as in 50%, and makes the whole line
            // invalid.
            if (i + 1 == argument.size()) return invalid(QStringLiteral("a lone % in Exec"));
            const QChar code = argument[++i];
            if (code == QLatin1Char('%'))
                result += QLatin1Char('%');
            else if (code == QLatin1Char('c'))
                result += m_name;
            else if (code == QLatin1Char('k'))
                result += m_path;
            else if (isFileCode(code))
                result += filePath;
            else if (!isDeprecatedCode(code))
                return invalid(QStringLiteral("the field code %%1 in Exec").arg(code));
        }
        // An argument whose codes came to nothing, such as %d alone, is dropped, while one written
        // as empty quotes in Exec is kept.
        if (!result.isEmpty() || argument.isEmpty()) expanded.append(result);
    }
    if (expanded.isEmpty()) return invalid(QStringLiteral("no Exec"));
    Command command;
    command.program = expanded.takeFirst();
    // A program without an absolute path is looked up on PATH. findExecutable() returns an empty
    // string when it finds nothing, which the next check turns into a failure.
    if (!QFileInfo(command.program).isAbsolute())
        command.program = QStandardPaths::findExecutable(command.program);
    if (command.program.isEmpty() || !QFileInfo(command.program).isExecutable())
        return invalid(QStringLiteral("no program to run"));
    command.arguments = expanded;
    return command;
}

// True means that the program was started, not that it did its work: it runs detached and its exit
// code is not seen here.
bool HVXDesktopEntry::launch(const QString& filePath) const {
    QString problem;
    const std::optional<Command> line = command(filePath, &problem);
    if (!line) {
        HVXLog(QStringLiteral("%1 not launched: %2").arg(m_path, problem));
        return false;
    }
    if (!QProcess::startDetached(line->program, line->arguments)) {
        HVXLog(QStringLiteral("%1 not launched: %2 could not start").arg(m_path, line->program));
        return false;
    }
    return true;
}
