// harmovexia-analysis-server: the local analysis service over HTTP on 127.0.0.1 only.
// Usage: harmovexia-analysis-server [--port N]; port 0 (the default) picks a free port. The
// port in use is printed as "listening on http://127.0.0.1:<port>".
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "service/server/HVXAnalysisHTTPServer.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: harmovexia-analysis-server [--port N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) return usage();
            port = int(value);
        } else {
            return usage();
        }
    }

    // SIGINT and SIGTERM are taken by the main thread alone, which stops the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Connections waiting for their request hold a descriptor each: allow as many as the system
    // lets this user have.
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 &&
        descriptors.rlim_cur < descriptors.rlim_max) {
        descriptors.rlim_cur = descriptors.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
    }

    // Blocks of a megabyte and more (request bodies, parsed features) get mappings of their own,
    // returned when freed, and a worker's heap gives back what it frees at its top: left to
    // itself, the allocator raises both limits after the first large block and keeps a burst's
    // hundreds of megabytes in the workers' heaps, where trimming does not reach them.
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    // Each heap keeps a little when trimmed: the workers share a few.
    ::mallopt(M_ARENA_MAX, 2);
    HVXAnalysisHTTPServer server;
    port = server.bind(port);
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    std::atomic<bool> served{false};
    std::thread serving([&] {
        served = server.listen();
        // Listening failed on its own: the main thread's wait ends too.
        ::kill(::getpid(), SIGTERM);
    });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    serving.join();
    return served ? 0 : 1;
}
