// The serial path of the Linux program: bytes per second from ComSendString
// through the UART and interrupt controller models and the socket line to a
// caller on a TCP connection, beside plain write() calls of the same bytes
// on the same socket, round by round, the median of the rounds: in writes
// of one byte (a key's echo), of 255 (the most one door write carries) and
// of 4,096 (a screen, as the chat's repaint and a real door's come, which
// the door sends 255 bytes at a time); and a caller's burst of 1023 bytes
// through the ring, read as the door waits for it.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/limits.h"
#include "door/state.h"
#include "platform/host/board.h"
#include "platform/host/clock.h"
#include "platform/host/line_backends.h"
#include "platform/host/testing/testing.h"
#include "serial/port.h"

namespace {

constexpr size_t kChunk = 255;  // the most that one door write carries
// One run of this many rounds, so that the limit is checked on a whole
// measurement rather than on the first short trial run; the first few warm
// the caches, the connection and the reader up and do not count. An odd
// count of rounds that count, for a median of one of them.
constexpr int kWarmUpRounds = 5;
constexpr int kRounds = kWarmUpRounds + 41;
constexpr size_t kBurst = 1023;
constexpr int kPumpLimit = 100000000;

// A size of write, how many of them make a round, and the least share of
// plain write()'s rate the serial path must carry with it.
struct WriteSize {
    size_t bytes;
    int perRound;
    double ratioFloor;
};
// One byte: a little under the share measured before the serial path
// sent a string at a time, where it is lowest: about 95 on any cores, 47
// on two (taskset -c 0,1), where a write() of one byte costs half as much.
// 255 bytes: a quarter. 4,096 bytes: a half.
constexpr WriteSize kOneByte = {1, 4096, 40};
constexpr WriteSize kChunkWrites = {kChunk, 256, 0.25};
constexpr WriteSize kScreenWrites = {4096, 16, 0.5};

// A TCP connection on the loopback interface: the door's end and the caller's.
struct Connection {
    int door = -1;
    int caller = -1;

    Connection() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), size);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        caller = socket(AF_INET, SOCK_STREAM, 0);
        connect(caller, reinterpret_cast<sockaddr*>(&address), size);
        door = accept(listener, nullptr, nullptr);
        close(listener);
        int on = 1;
        setsockopt(door, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Connection() {
        close(door);
        close(caller);
    }
};

// The caller reading everything that arrives, counting it.
class Reader {
  public:
    explicit Reader(int fd) : fd_(fd), thread_([this] { Run(); }) {}
    ~Reader() {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
    }
    size_t Count() const { return count_.load(std::memory_order_acquire); }

  private:
    void Run() {
        char buffer[65536];
        ssize_t n;
        while ((n = recv(fd_, buffer, sizeof buffer, 0)) > 0) {
            count_.fetch_add(static_cast<size_t>(n), std::memory_order_release);
        }
    }
    int fd_;
    std::atomic<size_t> count_{0};
    std::thread thread_;
};

std::string Text(size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        text += "\x1b[0;1;33;40mKestor ";
        text += static_cast<char>('A' + i % 26);
    }
    return text.substr(0, size);
}

// One write of the door: the text in pieces of at most 255 bytes.
void SendWrite(const std::string& text) {
    for (size_t at = 0; at < text.size(); at += kChunk) {
        size_t piece = std::min(kChunk, text.size() - at);
        ComSendString(StrRef(text.data() + at, static_cast<uint8_t>(piece)));
    }
}

// The door's machine with COM1 on the connection's door end, on the real
// clock as the program runs.
bool OpenDoorPort(const Connection& connection) {
    HostTest::Reset();
    HostTest::UseSystemClock();
    std::string error;
    if (!Host::ConfigureLine(1, "fd:" + std::to_string(connection.door), error)) return false;
    ComOpen(1);
    ComSetParams(115200, 8, 0, 1);
    return true;
}

void CloseDoorPort() {
    ComClose();
    HostTest::Reset();
}

// Waits as the door waits for the caller after a screen, through the
// board's idle wait (which sends what the line holds; it does not sleep in
// the benchmark), until the caller has counted target bytes.
bool PumpUntil(const Reader& reader, size_t target) {
    for (int i = 0; i < kPumpLimit && reader.Count() < target; ++i) {
        Host::TheBoard().Loop().IdleWait();
        BiosTicks();
    }
    return reader.Count() >= target;
}

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Both ways in each iteration, in turn, the order changing from round to
// round, so that a drift of the machine's speed (another process, the
// processor's clock) moves both of a pair alike: the ratio is taken pair by
// pair, and the limit checked on its median, the rates shown on their
// medians.
void BM_SendStringVersusWrite(benchmark::State& state, WriteSize size) {
    Connection connection;
    if (!OpenDoorPort(connection)) {
        state.SkipWithError("the socket line did not open");
        return;
    }
    const std::string text = Text(size.bytes);
    const size_t roundBytes = static_cast<size_t>(size.perRound) * size.bytes;
    std::vector<double> modelRates, writeRates, ratios;
    size_t bytes = 0;
    bool failed = false;
    {
        Reader reader(connection.caller);
        // One round of each way: the text written so many times, and the
        // time until the caller has counted it all.
        auto viaModels = [&] {
            bytes += roundBytes;
            Clock::time_point start = Clock::now();
            for (int i = 0; i < size.perRound; ++i) SendWrite(text);
            if (!PumpUntil(reader, bytes)) {
                state.SkipWithError("the caller did not get the bytes");
                failed = true;
            }
            return Clock::now() - start;
        };
        auto viaWrite = [&] {
            bytes += roundBytes;
            Clock::time_point start = Clock::now();
            for (int i = 0; i < size.perRound && !failed; ++i) {
                if (write(connection.door, text.data(), text.size()) !=
                    static_cast<ssize_t>(text.size())) {
                    state.SkipWithError("write() failed");
                    failed = true;
                }
            }
            while (!failed && reader.Count() < bytes) {
            }
            return Clock::now() - start;
        };
        int round = 0;
        for (auto _ : state) {
            if (failed) continue;
            Clock::duration models{}, writes{};
            if (round % 2 == 0) {
                models = viaModels();
                writes = viaWrite();
            } else {
                writes = viaWrite();
                models = viaModels();
            }
            if (round++ < kWarmUpRounds) continue;
            double modelRate =
                static_cast<double>(roundBytes) / std::chrono::duration<double>(models).count();
            double writeRate =
                static_cast<double>(roundBytes) / std::chrono::duration<double>(writes).count();
            modelRates.push_back(modelRate);
            writeRates.push_back(writeRate);
            ratios.push_back(modelRate / writeRate);
        }
    }
    CloseDoorPort();
    if (failed || ratios.empty()) {
        if (!failed) state.SkipWithError("no round counted");
        return;
    }
    const double modelRate = Median(modelRates);
    const double writeRate = Median(writeRates);
    const double ratio = Median(ratios);
    state.counters["send_string_bytes_per_second"] = modelRate;
    state.counters["write_bytes_per_second"] = writeRate;
    state.counters["ratio"] = ratio;
    state.counters["ratio_lowest"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_highest"] = *std::max_element(ratios.begin(), ratios.end());
    char figure[240];
    snprintf(figure, sizeof figure,
             "the serial path, %zu-byte writes: %.2f MB/s, plain write() %.2f MB/s (medians of %zu"
             " rounds): %.3f of write() (rounds %.3f to %.3f; limit at least %.2f)",
             size.bytes, modelRate / 1e6, writeRate / 1e6, ratios.size(), ratio,
             *std::min_element(ratios.begin(), ratios.end()),
             *std::max_element(ratios.begin(), ratios.end()), size.ratioFloor);
    CheckLimit(state, ratio >= size.ratioFloor, figure);
}
BENCHMARK_CAPTURE(BM_SendStringVersusWrite, 1_byte, kOneByte)->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_SendStringVersusWrite, 255_bytes, kChunkWrites)->Iterations(kRounds);
BENCHMARK_CAPTURE(BM_SendStringVersusWrite, 4096_bytes, kScreenWrites)->Iterations(kRounds);

// The caller sends 1023 bytes at once; they reach the door whole and in
// order through the receive interrupt and the ring, the line handing over a
// key at each of the door's waits.
void BM_CallerBurstIntoTheRing(benchmark::State& state) {
    Connection connection;
    if (!OpenDoorPort(connection)) {
        state.SkipWithError("the socket line did not open");
        return;
    }
    std::string burst;
    for (size_t i = 0; burst.size() < kBurst; ++i) {
        char b = static_cast<char>(i % 251);
        if (b != 0x11 && b != 0x13) burst += b;  // XON and XOFF are flow control
    }
    for (auto _ : state) {
        if (send(connection.caller, burst.data(), burst.size(), 0) !=
            static_cast<ssize_t>(burst.size())) {
            state.SkipWithError("send() failed");
            break;
        }
        // The door waits as it does for a key, and reads what has come.
        std::string got;
        for (int i = 0; i < kPumpLimit && got.size() < burst.size(); ++i) {
            Host::TheBoard().Loop().IdleWait();
            BiosTicks();
            while (ComCharReady()) got += static_cast<char>(ComReadChar());
        }
        if (got != burst) {
            state.SkipWithError("the burst did not arrive whole and in order");
            break;
        }
    }
    CloseDoorPort();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * burst.size()));
}
BENCHMARK(BM_CallerBurstIntoTheRing)->MinTime(0.5);

}  // namespace
