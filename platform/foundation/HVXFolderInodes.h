#pragma once
/*
 * Whether a folder may hold an entry of a given inode number, from the folder's entries as read
 * before: a library whose files are missing looks for each of them by identity in its folder, and
 * reading a folder of thousands of entries for each would cost in proportion to the folder's size.
 *
 * A folder's inode numbers are kept while the folder keeps its identity and its modification and
 * change times, which every entry that comes, goes or is renamed changes. A reading is kept only
 * when those times were already older than the settling time, so that no change made just after
 * the reading can share them. At most a million inode numbers are kept, the folders read first
 * let go first. A folder that cannot be read may hold anything. Thread-safe.
 */
#include <QHash>
#include <QString>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class HVXFolderInodes {
public:
    // The one the bookmarks resolve with.
    static HVXFolderInodes& shared();
    explicit HVXFolderInodes(std::chrono::nanoseconds settling = std::chrono::seconds(3));

    // False only when the folder, read now or unchanged since read, holds no entry of the inode.
    bool mayHold(const QString& folder, qint64 inode);

private:
    struct FolderState {
        qint64 device = 0;
        qint64 inode = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FolderState&) const = default;
    };
    struct Reading {
        FolderState state;
        std::vector<qint64> inodes;  // sorted
    };
    void keep(const QString& folder, Reading reading);

    const qint64 m_settlingNs;
    std::mutex m_lock;
    QHash<QString, std::shared_ptr<Reading>> m_readings;
    std::vector<QString> m_order;  // earliest kept first
    size_t m_keptInodes = 0;
};
