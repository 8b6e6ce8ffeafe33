// The local analysis server, run as its own program, while 64 or 256 clients on the loopback
// interface each send valid analysis requests (one segment of 600,000 features, 4 MB, or of
// 173,000, 1.04 MB) one after another: the time a good request (a song's usual analysis, on a new
// connection) takes to be answered, target 0.3 s; then, once the clients have left, how long until
// the server's resident memory is back within 10 % of its idle size, target under a minute
// (waited for, up to 90 s). The label gives the machine's load when the run ended.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>

#include <QFile>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "BenchApplication.h"

namespace {

constexpr auto kMemoryWait = std::chrono::seconds(90);
// How long the clients may take to have each sent a request.
constexpr auto kClientsStartWait = std::chrono::seconds(120);
const std::string kAnalysisPath = "/Services/Analysis/AnalyzeSong10";

std::string analysisRequest(int features) {
    std::string body =
        R"({"Tempo":124,"DurationInSeconds":300,"Segments":[{"StartTime":0,"EndTime":300,)"
        R"("PitchProbabilities":[0.9,0.1,0.5,0.1,0.8,0.4,0.1,0.7,0.1,0.5,0.1,0.4],"Features":[)";
    for (int i = 0; i < features; ++i) {
        // "0.ddd", the same every run.
        const unsigned thousandths = unsigned((i * 7919ULL) % 1000);
        body += i > 0 ? ",0." : "0.";
        body += char('0' + thousandths / 100);
        body += char('0' + thousandths / 10 % 10);
        body += char('0' + thousandths % 10);
    }
    return body + "]}]}";
}

// The program's resident memory, in megabytes; -1 when it cannot be read.
double residentMegabytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024;
    }
    return -1;
}

class Server {
public:
    Server() {
        m_program.start(QStringLiteral(HVX_ANALYSIS_SERVER_PROGRAM), {});
        if (!m_program.waitForReadyRead(30000)) return;
        const QByteArray line = m_program.readLine().trimmed();
        m_port = line.mid(line.lastIndexOf(':') + 1).toInt();
    }
    ~Server() {
        ::kill(pid_t(m_program.processId()), SIGTERM);
        m_program.waitForFinished(30000);
    }
    int port() const { return m_port; }
    double resident() const { return residentMegabytes(m_program.processId()); }

private:
    QProcess m_program;
    int m_port = 0;
};

// The machine's load averages, as /proc/loadavg gives them.
std::string loadAverages() {
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly)) return "unknown";
    return load.readAll().split(' ').mid(0, 3).join(' ').toStdString();
}

// Clients that each send the costly request again as soon as it is answered, until they stop.
class CostlyClients {
public:
    CostlyClients(int port, const std::string& body, int count) {
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this, port, &body] {
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(true);
                client.set_read_timeout(std::chrono::seconds(120));
                while (!m_stop.load()) {
                    const auto result = client.Post(kAnalysisPath, body, "application/json");
                    if (result && result->status == 200) ++m_answered;
                    if (result) ++m_sent;
                }
            });
        }
    }
    ~CostlyClients() {
        m_stop.store(true);
        for (std::thread& thread : m_threads) thread.join();
    }
    int answered() const { return m_answered.load(); }
    // Requests answered, or refused by the server.
    int sent() const { return m_sent.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::atomic<int> m_sent{0};
    std::vector<std::thread> m_threads;
};

bool answered(int port, const std::string& body) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));
    const auto result = client.Post(kAnalysisPath, body, "application/json");
    return result && result->status == 200;
}

// Arguments: the clients, and the features of each of their requests.
void BM_GoodRequestBesideCostlyClients(benchmark::State& state) {
    Server server;
    const int clientCount = int(state.range(0));
    const std::string good = analysisRequest(352);
    const std::string costly = analysisRequest(int(state.range(1)));
    if (server.port() <= 0 || !answered(server.port(), good))
        return state.SkipWithError("the server did not start");
    const double idle = server.resident();
    double busiest = idle;
    int failures = 0;
    int costlyAnswered = 0;
    {
        CostlyClients clients(server.port(), costly, clientCount);
        // Until the clients have had as many answers as they are (a while at most).
        const auto started = std::chrono::steady_clock::now();
        while (clients.sent() < clientCount &&
               std::chrono::steady_clock::now() - started < kClientsStartWait)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (auto _ : state) {
            if (!answered(server.port(), good)) ++failures;
            busiest = std::max(busiest, server.resident());
        }
        costlyAnswered = clients.answered();
    }
    const auto left = std::chrono::steady_clock::now();
    double after = server.resident();
    while (after > 1.1 * idle && std::chrono::steady_clock::now() - left < kMemoryWait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        after = server.resident();
    }
    state.counters["idle MB"] = idle;
    state.counters["busiest MB"] = busiest;
    state.counters["after MB"] = after;
    state.counters["s to return"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - left).count();
    state.counters["request MB"] = double(costly.size()) / 1e6;
    state.counters["costly answered"] = costlyAnswered;
    state.counters["failed"] = failures;
    state.SetLabel("target < 0.3 s a request; after within 10 % of idle in under 60 s; load " +
                   loadAverages());
}
BENCHMARK(BM_GoodRequestBesideCostlyClients)
    ->Args({64, 600000})
    ->Args({64, 173000})
    ->Args({256, 173000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return HVXRunBenchmarksInApplication(argc, argv); }
