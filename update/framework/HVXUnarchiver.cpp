/*
 * Reads an archive entry by entry with libarchive and writes each one below an open descriptor of
 * the destination folder. unpack sets up the reader and loops over the headers; Extraction judges
 * an entry, opens its parent folder and makes a folder, link or file, returning an empty string or
 * the reason for a refusal. One Extraction serves the whole archive, as its entry count, byte
 * count and reserved names carry over. The order of entries matters: a link's target is resolved
 * against what is already on disk.
 */
#include "HVXUnarchiver.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "HVXUpdaterErrors.h"

namespace {

constexpr size_t kReadBlockSize = 64 * 1024;
// Links followed while resolving one link's target, as the system's own limit.
constexpr int kMaxLinkHops = 40;

// Lets unpack return from any point; archive_read_free also closes the archive file.
struct ArchiveDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

// Owns one descriptor, with -1 for none. Declaring the moves rules out copies, so no descriptor is
// closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        // The old descriptor passes to the other object, whose destructor closes it. In openFolder
        // that is a temporary, so a parent is closed once its child has been opened.
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~FileDescriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// The path's components without "." and empty ones; nothing for an absolute path or "..".
std::optional<std::vector<std::string>> relativeComponents(const std::string& path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::vector<std::string> components;
    size_t start = 0;
    // Running up to and including the size takes in the text after the last slash; without a
    // further slash, npos is cut to the size. "a//b/./c" gives a, b and c, while "./" gives an
    // empty list, which is not a refusal.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string component = path.substr(start, end - start);
        if (component == "..") return std::nullopt;
        if (!component.empty() && component != ".") components.push_back(component);
        start = end + 1;
    }
    return components;
}

class Extraction {
public:
    Extraction(int root, qint64 maxEntries, qint64 maxBytes, const std::atomic<bool>& cancelled)
        : m_root(root), m_maxEntries(maxEntries), m_maxBytes(maxBytes), m_cancelled(cancelled) {}

    // Empty on success, else why the entry was refused.
    QString extract(archive* reader, archive_entry* entry) {
        if (m_cancelled) return QStringLiteral("cancelled");
        // Counted before the entry is looked at, so entries that are skipped below use up the
        // limit too.
        if (++m_entries > m_maxEntries) return QStringLiteral("too many entries");
        const char* rawPath = archive_entry_pathname(entry);
        const std::string path = rawPath ? rawPath : "";
        const auto components = relativeComponents(path);
        if (!components) return QStringLiteral("a path outside the folder");
        // An entry such as "./" names the destination itself, which is already there.
        if (components->empty()) return {};
        // No AE_IF file type stands for a hard link, so the type check below cannot be relied on
        // to catch one.
        if (archive_entry_hardlink(entry)) return QStringLiteral("a hard link");
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return QStringLiteral("a device file, fifo or socket");
        // Refuses early on the declared size, before anything is made. Nothing is added to the
        // total here; writeData counts the bytes that really arrive.
        if (archive_entry_size_is_set(entry) &&
            archive_entry_size(entry) > m_maxBytes - m_expandedBytes)
            return QStringLiteral("contents beyond the size cap");

        // Must come before the link branch, which takes the entry's folders as real ones on disk.
        FileDescriptor parent = openFolder(*components);
        if (!parent.isValid()) return QStringLiteral("a path through a link");
        const char* name = components->back().c_str();
        if (type == AE_IFDIR) {
            struct stat status {};
            // A folder may already exist because an earlier entry lay inside it. That is accepted
            // only for a real folder, as the status is taken without following a link.
            if (mkdirat(parent.get(), name, 0755) != 0 &&
                !(errno == EEXIST &&
                  fstatat(parent.get(), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISDIR(status.st_mode)))
                return QStringLiteral("a folder that cannot be made");
            return {};
        }
        if (type == AE_IFLNK) {
            // An earlier target was judged inside on the footing that this name is a folder; a
            // link here would change where that target leads.
            if (m_reserved.count(joined(*components, components->size())))
                return QStringLiteral("a link where an earlier link's target passes a folder");
            const char* target = archive_entry_symlink(entry);
            // A relative target starts from the folder holding the link, so the entry's own name
            // is left out. openFolder has just made or opened these folders, hence all of them
            // count as physical.
            Resolution resolution{{components->begin(), components->end() - 1}};
            resolution.physical = resolution.components.size();
            const Verdict verdict = target ? resolve(resolution, target, false) : Verdict::Outside;
            if (verdict == Verdict::TooLong)
                return QStringLiteral("a link through more links than can be followed");
            if (verdict == Verdict::Outside)
                return QStringLiteral("a link leading outside the folder");
            if (symlinkat(target, parent.get(), name) != 0)
                return QStringLiteral("a link that cannot be made");
            return {};
        }
        // Drops set-id bits and group or world write, and keeps the owner able to read and write:
        // 0777 becomes 0755, and 0444 becomes 0644. The process's umask still applies.
        const mode_t mode = (archive_entry_perm(entry) & 0755) | 0600;
        // O_EXCL makes a second entry of the same name fail instead of overwriting the first, and
        // also fails where a link has that name.
        FileDescriptor file(
            openat(parent.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file.isValid()) return QStringLiteral("a file that cannot be written");
        return writeData(reader, file.get());
    }

    QString entryPath(archive_entry* entry) const {
        const char* path = archive_entry_pathname(entry);
        return QString::fromUtf8(path ? path : "");
    }

private:
    // Where a path stands while a link's target is resolved: its components from the root, the
    // first `physical` of them as they are on disk (links followed), the rest as written, not
    // extracted (yet).
    struct Resolution {
        std::vector<std::string> components;
        size_t physical = 0;
        int hops = 0;
    };
    enum class Verdict { Inside, Outside, TooLong };

    static std::string joined(const std::vector<std::string>& components, size_t count) {
        std::string path;
        for (size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + components[i];
        return path;
    }

    // Compares whole components, so a name like "a..b" is not taken for a parent step.
    static bool holdsParent(std::string_view target) {
        for (size_t start = 0; start <= target.size();) {
            const size_t end = std::min(target.find('/', start), target.size());
            if (target.substr(start, end - start) == "..") return true;
            start = end + 1;
        }
        return false;
    }

    // Where target, taken from the resolution's folder, leads. Names are followed as the system
    // will: a link already extracted leads where its own target does ("l/.." is the folder above
    // where l leads); a name not extracted yet is a folder, and one that ".." leaves is reserved,
    // as no later entry may make it a link. Once no ".." is left, nothing can lead further up
    // (every link made leads inside), so only a position some ".." starts from (mustEnd) is
    // followed to its end. A chain of more links than the system follows is TooLong.
    Verdict resolve(Resolution& resolution, std::string_view target, bool mustEnd) {
        if (target.empty() || target.front() == '/') return Verdict::Outside;
        for (size_t start = 0; start <= target.size();) {
            const size_t end = std::min(target.find('/', start), target.size());
            const std::string component(target.substr(start, end - start));
            start = end + 1;
            if (component.empty() || component == ".") continue;
            std::vector<std::string>& components = resolution.components;
            if (component == "..") {
                // Already at the root, so one more step up leaves it. For a link "a/l", the target
                // "../b" stays inside, but "../../b" ends here.
                if (components.empty()) return Verdict::Outside;
                // For a link "l" to "x/../y" with no x on disk, "x" is reserved, and a later entry
                // making x a link is refused.
                if (components.size() > resolution.physical)
                    m_reserved.insert(joined(components, components.size()));
                components.pop_back();
                resolution.physical = std::min(resolution.physical, components.size());
                continue;
            }
            components.push_back(component);
            // After the last component start is one past the end, where substr would throw, hence
            // the min.
            if (!mustEnd && !holdsParent(target.substr(std::min(start, target.size()))))
                return Verdict::Inside;
            // A folder further up is not on disk, so this name cannot be there either and stays as
            // written.
            if (resolution.physical + 1 != components.size()) continue;
            const std::string path = joined(components, components.size());
            struct stat status {};
            if (fstatat(m_root, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            resolution.physical = components.size();
            if (!S_ISLNK(status.st_mode)) continue;
            // The count lives in the resolution, which nested calls share, so it covers the whole
            // chain: the 40th link is followed, the 41st is not.
            if (++resolution.hops > kMaxLinkHops) return Verdict::TooLong;
            std::string linkTarget(PATH_MAX, '\0');
            const ssize_t length =
                readlinkat(m_root, path.c_str(), linkTarget.data(), linkTarget.size());
            // A full buffer may hold a cut-off target, which cannot be judged, so it is refused
            // like an unreadable one.
            if (length <= 0 || size_t(length) >= linkTarget.size()) return Verdict::Outside;
            linkTarget.resize(size_t(length));
            // The link's own name gives way to its target, which starts from the folder holding
            // the link.
            components.pop_back();
            resolution.physical = components.size();
            // With "l" linking to the folder "a/b", the target "l/../c" goes on from a/b; ".."
            // then leaves a, and the result is a/c. The end must be reached because a ".." still
            // follows in the outer target.
            const Verdict followed = resolve(resolution, linkTarget, true);
            if (followed != Verdict::Inside) return followed;
        }
        return Verdict::Inside;
    }

    // The folder holding the entry, made as needed, never reached through a link.
    FileDescriptor openFolder(const std::vector<std::string>& components) const {
        // A duplicate lets the caller close the result while the root stays open; an entry
        // directly in the root gets just this duplicate.
        FileDescriptor folder(fcntl(m_root, F_DUPFD_CLOEXEC, 0));
        for (size_t i = 0; i + 1 < components.size() && folder.isValid(); ++i) {
            const char* name = components[i].c_str();
            // An existing name is let through here and judged by the open below. Folders are
            // opened one at a time because O_NOFOLLOW guards only the last component of a path.
            if (mkdirat(folder.get(), name, 0755) != 0 && errno != EEXIST) return FileDescriptor();
            folder = FileDescriptor(
                openat(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        return folder;
    }

    QString writeData(archive* reader, int file) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            // Checked for each block too, so cancelling does not wait for the end of a large file.
            if (m_cancelled) return QStringLiteral("cancelled");
            const int status = archive_read_data_block(reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF) return {};
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
                return QStringLiteral("damaged contents");
            // Comparing with what is left avoids overflowing a sum. With a cap of 100 and 60 bytes
            // written, a block of 40 passes and one of 41 is refused before it is written.
            if (qint64(size) > m_maxBytes - m_expandedBytes)
                return QStringLiteral("contents beyond the size cap");
            m_expandedBytes += qint64(size);
            // Each block brings its own offset, which need not follow on from the previous block.
            // A short write counts as a failure.
            if (pwrite(file, block, size, offset) != ssize_t(size))
                return QStringLiteral("a file that cannot be written");
        }
    }

    int m_root;
    qint64 m_maxEntries;
    qint64 m_maxBytes;
    // Refers to the unarchiver's own flag, so a cancel from another thread is seen in the middle
    // of unpacking.
    const std::atomic<bool>& m_cancelled;
    qint64 m_entries = 0;
    qint64 m_expandedBytes = 0;
    // Names a link's target passes as folders (with ".." after them) before they were extracted.
    std::set<std::string> m_reserved;
};

// Always returns false, so that unpack can report and leave in one statement.
bool refuse(HVXError* error, const QString& reason) {
    HVXError::set(error, HVXUpdaterError(
                             HVXUnarchivingError,
                             QStringLiteral("The update could not be unpacked: %1.").arg(reason)));
    return false;
}

}  // namespace

bool HVXUnarchiver::unpack(HVXError* error) {
    // Extraction only borrows this descriptor, so it has to stay open until the loop is done.
    FileDescriptor root(
        open(QFile::encodeName(m_destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.isValid()) return refuse(error, QStringLiteral("no folder to unpack into"));
    std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
    // Only the filters and formats enabled here are recognised; a plain tar needs no filter.
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_bzip2(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_zstd(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(m_archivePath).constData(),
                                   kReadBlockSize) != ARCHIVE_OK)
        return refuse(error, QStringLiteral("not an archive"));

    Extraction extraction(root.get(), m_maxEntries, m_maxExpandedBytes, m_cancelled);
    archive_entry* entry = nullptr;
    for (;;) {
        // Moving to the next header skips data the last entry left unread. The entry belongs to
        // the reader and is reused, so it must not be kept past this call.
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) return true;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return refuse(error, QStringLiteral("a damaged archive"));
        // A cancelled run ends here as well, as a refusal with the reason "cancelled". Nothing
        // resets the flag, so an unarchiver once cancelled stays so.
        const QString reason = extraction.extract(reader.get(), entry);
        if (!reason.isEmpty())
            return refuse(error,
                          QStringLiteral("%1 (%2)").arg(reason, extraction.entryPath(entry)));
    }
}
