// harmovexia-analysis-server: the local analysis service over HTTP on 127.0.0.1 only.
// Usage: harmovexia-analysis-server [--port N]; port 0 (the default) picks a free port. The
// port in use is printed as "listening on http://127.0.0.1:<port>".
#include <httplib.h>

#include <QByteArray>
#include <QString>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "service/HVXLocalAnalysisService.h"

namespace {

httplib::Server* gServer = nullptr;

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

    httplib::Server server;
    server.set_payload_max_length(size_t(HVXLocalAnalysisService::kMaxRequestBytes));
    const auto route = [](const httplib::Request& request, httplib::Response& response) {
        int status = 500;
        const QByteArray body = HVXLocalAnalysisService::answer(
            QByteArray::fromStdString(request.method), QString::fromStdString(request.path),
            QByteArray::fromStdString(request.body), &status);
        response.status = status;
        response.set_content(body.toStdString(), "application/json");
    };
    server.Get(".*", route);
    server.Post(".*", route);

    const char* host = "127.0.0.1";
    if (port == 0) {
        port = server.bind_to_any_port(host);
    } else if (!server.bind_to_port(host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen on %s\n", host);
        return 1;
    }
    std::printf("listening on http://%s:%d\n", host, port);
    std::fflush(stdout);
    gServer = &server;
    std::signal(SIGINT, stopServer);
    std::signal(SIGTERM, stopServer);
    return server.listen_after_bind() ? 0 : 1;
}
