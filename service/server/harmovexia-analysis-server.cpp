// harmovexia-analysis-server: the local analysis service over HTTP on 127.0.0.1 only.
// Usage: harmovexia-analysis-server [--port N]; port 0 (the default) picks a free port. The
// port in use is printed as "listening on http://127.0.0.1:<port>".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "service/server/HVXAnalysisHTTPServer.h"

namespace {

HVXAnalysisHTTPServer* gServer = nullptr;

void stopServer(int) {
    if (gServer) gServer->stop();
}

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

    HVXAnalysisHTTPServer server;
    port = server.bind(port);
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    gServer = &server;
    std::signal(SIGINT, stopServer);
    std::signal(SIGTERM, stopServer);
    return server.listen() ? 0 : 1;
}
