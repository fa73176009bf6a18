// What Ruvo's buffering does to a PipeWire graph: its cycle (quantum) while Ruvo records, and while it replays,
// read from PipeWire's profiler. Run through bench/graph.sh, which starts a PipeWire at a desktop's defaults.
#include "Bench.h"
#include "Process.h"
#include "Signal.h"

#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace {

using namespace ruvo::test;
using namespace ruvo::bench;

constexpr double graphRate = 48000;

// The quantum of the cycles pw-profiler logs in `file`, most frequent first, as "1024 (97 %), 512 (3 %)".
std::string quanta(const std::string &file)
{
    std::map<long, int> counts;
    int cycles = 0;
    std::ifstream log(file);
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        double ignored = 0, periodUs = 0;
        if (fields >> ignored >> ignored >> ignored >> periodUs && periodUs > 0) {
            ++counts[std::lround(periodUs * graphRate / 1e6)];
            ++cycles;
        }
    }
    std::string text;
    for (auto it = counts.rbegin(); it != counts.rend(); ++it)
        text += (text.empty() ? "" : ", ") + std::to_string(it->first) + " ("
                + std::to_string(it->second * 100 / cycles) + " %)";
    return text.empty() ? "no cycles logged" : text;
}

// Logs the graph's cycles for `ms`, from a moment after `during` begins.
std::string profile(const QTemporaryDir &dir, int ms, const std::function<void()> &during = {})
{
    constexpr int settle = 1500;
    const std::string file = dir.filePath(QStringLiteral("profiler.log")).toStdString();
    std::remove(file.c_str()); // the log of the run before is not this one's
    std::unique_ptr<BackgroundProcess> profiler;
    QTimer::singleShot(settle, [&] {
        profiler = std::make_unique<BackgroundProcess>("cd " + dir.path().toStdString() + " && exec timeout " + std::to_string(ms / 1000.0) + " pw-profiler -o "
                                                       + file + " >/dev/null 2>&1");
    });
    if (during)
        during();
    runFor(settle + ms + 200);
    profiler.reset();
    return quanta(file);
}

} // namespace

int main(int argc, char *argv[])
{
    const auto app = makeApplication(argc, argv);
    if (!app)
        return 1;
    Watchdog watchdog(std::chrono::seconds(30));
    QTemporaryDir dir;
    std::printf("graph quantum (frames at 48 kHz; the desktop's default is 1024):\n");
    TMainForm *form = openWindow(dir);
    watchdog.step("recording");
    clickAndSettle(form, form->StartBtn);
    runFor(2500);
    std::printf("  recording:       %s\n", profile(dir, 1500).c_str());
    watchdog.step("replaying");
    std::printf("  replaying:       %s\n", profile(dir, 1500, [&] { form->StopBtn->click(); }).c_str());
    settle(form);
    delete form;
    return 0;
}
