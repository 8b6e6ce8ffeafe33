/*
 * Both services go through one recorder, which logs the call and then lets the installed handler
 * decide the outcome. A mutex guards the shared log and handler.
 */
#include "HVXDataSongTagEditing.h"

#include <mutex>

#include "store/HVXDataSong.h"

namespace HVXDataSongTagEditing {
namespace {

struct Recorder {
    std::mutex lock;
    QList<RecordedCall> calls;
    Handler handler;
};

Recorder& recorder() {
    static Recorder instance;
    return instance;
}

bool record(Call call, HVXDataSong& song, HVXError* error) {
    Recorder& r = recorder();
    Handler handler;
    {
        std::lock_guard guard(r.lock);
        r.calls.append({call, song.path()});
        // Copied so that it runs after the lock is released: a handler that calls recordedCalls or
        // setHandler would otherwise deadlock on this non-recursive mutex.
        handler = r.handler;
    }
    return handler ? handler(call, song, error) : true;
}

}  // namespace

bool exportCuePointsWithError(HVXDataSong& song, HVXError* error) {
    return record(Call::ExportCuePoints, song, error);
}

// The handler gets a null error here and its answer is dropped.
void updateFileIfNeeded(HVXDataSong& song) { record(Call::UpdateFileIfNeeded, song, nullptr); }

QList<RecordedCall> recordedCalls() {
    std::lock_guard guard(recorder().lock);
    return recorder().calls;
}

void clearRecordedCalls() {
    std::lock_guard guard(recorder().lock);
    recorder().calls.clear();
}

void setHandler(Handler handler) {
    std::lock_guard guard(recorder().lock);
    recorder().handler = std::move(handler);
}

}  // namespace HVXDataSongTagEditing
