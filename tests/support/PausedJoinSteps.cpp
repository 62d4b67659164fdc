// The steps of a join for the tests of files changed while a join runs: the
// tool built with this in place of the join's own steps waits at the step
// that MIRELTIO_JOIN_PAUSE names ("examined p1.avi", "copying p1.avi" or
// "closing", the file as the command line gives it), announces that by
// creating MARK.ready, MARK being MIRELTIO_JOIN_PAUSE_MARK, and goes on once
// MARK.go exists (after two minutes at most). It pauses once a run.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "join/JoinSteps.h"

namespace join {

void Reached(Step step, const std::string& file) {
    const char* pause = std::getenv("MIRELTIO_JOIN_PAUSE");
    const char* mark = std::getenv("MIRELTIO_JOIN_PAUSE_MARK");
    static bool paused = false;
    if (!pause || !mark || paused) return;
    static constexpr const char* kSteps[] = {"examined ", "copying ", "closing"};
    const std::string reached = kSteps[static_cast<int>(step)] + (step == Step::Closing ? std::string() : file);
    if (reached != pause) return;
    paused = true;
    std::ofstream(std::string(mark) + ".ready") << "ready\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!std::filesystem::exists(std::string(mark) + ".go") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace join
