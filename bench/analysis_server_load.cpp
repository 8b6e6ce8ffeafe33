// The local analysis server, run as its own program under a soft limit of 1,024 descriptors, while
// 16 clients drip request bodies and 2,000 more drip request heads: the time a good request (the
// versions, on a new connection) takes to be answered. Target: under 1 s.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <memory>
#include <thread>

#include "Harmovexia/analysisqueue/HVXAnalysisServiceClient.h"
#include "tests/support/HVXSlowClients.h"

namespace {

constexpr rlim_t kServerDescriptors = 1024;
constexpr int kDrippingBodies = 16;

class LoadedServer {
public:
    LoadedServer() {
        // The modifier runs in the child after the fork and before the server program starts, so
        // the benchmark keeps its own descriptor limit for its ends of the slow connections. Soft
        // and hard limit are both set, so an unprivileged server cannot raise its limit again.
        m_program.setChildProcessModifier([] {
            const rlimit limit{kServerDescriptors, kServerDescriptors};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        m_program.start(QStringLiteral(HVX_ANALYSIS_SERVER_PROGRAM), {});
        if (!m_program.waitForReadyRead(30000)) return;
        const QByteArray line = m_program.readLine().trimmed();
        // Takes the digits after the last colon, so a line ending in ":8080" gives 8080. Text that
        // is no number gives 0, which isReady() rejects.
        m_port = line.mid(line.lastIndexOf(':') + 1).toInt();
        m_slowHeads = HVXSlowClientCount();
        // The bodies connect before the heads, which makes them the longest waiting once the heads
        // fill the server.
        m_bodies = std::make_unique<HVXDrippingClients>(
            m_port, kDrippingBodies,
            "POST /Services/Analysis/AnalyzeSong10 HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n");
        m_heads = std::make_unique<HVXDrippingClients>(m_port, m_slowHeads);
        // More slow clients than the server holds: it closes the longest waiting, the bodies.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Passing the deadline is no error here; the closed count is reported with the results.
        while (m_bodies->closedByServer() < size_t(kDrippingBodies) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~LoadedServer() {
        // The clients go first; as plain members they would outlive this body and keep dripping
        // while the server is waited for.
        m_heads.reset();
        m_bodies.reset();
        ::kill(pid_t(m_program.processId()), SIGTERM);
        m_program.waitForFinished(30000);
    }
    bool isReady() const {
        // The port is tested first because the client pointers are still null when the constructor
        // returned early.
        return m_port > 0 && m_bodies->allConnected() && m_heads->allConnected();
    }
    int port() const { return m_port; }
    int slowClients() const { return kDrippingBodies + m_slowHeads; }
    size_t closedByServer() const { return m_bodies->closedByServer() + m_heads->closedByServer(); }

private:
    QProcess m_program;
    int m_port = 0;
    int m_slowHeads = 0;
    std::unique_ptr<HVXDrippingClients> m_bodies;
    std::unique_ptr<HVXDrippingClients> m_heads;
};

void BM_GoodRequestBesideSlowClients(benchmark::State& state) {
    LoadedServer server;
    if (!server.isReady())
        return state.SkipWithError("the server or its slow clients did not start");
    int failures = 0;
    for (auto _ : state) {
        // A client made inside the loop puts the cost of connecting into each measured request.
        httplib::Client client("127.0.0.1", server.port());
        client.set_connection_timeout(std::chrono::seconds(10));
        client.set_read_timeout(std::chrono::seconds(10));
        const httplib::Result result = client.Get(HVXAnalysisVersionsPath.toStdString());
        // A failed request is counted and its time kept, so a timeout also shows as a slow
        // iteration.
        if (!result || result->status != 200) ++failures;
    }
    state.counters["slow clients"] = server.slowClients();
    state.counters["closed by server"] = double(server.closedByServer());
    state.counters["failed"] = failures;
    state.SetLabel("target < 1 s a request");
}
// The count is fixed because the library would otherwise choose it from CPU time, which stays
// small while the thread waits on a socket.
BENCHMARK(BM_GoodRequestBesideSlowClients)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
