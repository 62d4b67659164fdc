// A process that holds a file as one of the product's holders does, until
// it is told to let go, for the tests of who is refused meanwhile: it takes
// the hold (a writer's, as a repair or a join writing the file, or a
// reader's, as a join reading it as a part), announces itself by creating
// FILE.ready and waits until FILE.go exists.
//
//   hold_file repair|join|reading FILE
// On Windows also as another program does, which opens it to read and
// shares only reading (a player), or shares nothing:
//   hold_file player|alone FILE
//
// Exit status 0 when the hold was taken and let go.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "io/FileHold.h"

namespace {

// Announces the hold, and waits to be told to let go; false after two minutes.
bool HoldUntilGo(const std::string& file) {
    std::ofstream(file + ".ready") << "ready\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!std::filesystem::exists(file + ".go")) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string kind = argv[1], file = argv[2];
#if defined(_WIN32)
    if (kind == "player" || kind == "alone") {
        const HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, kind == "player" ? FILE_SHARE_READ : 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return 3;
        const bool told = HoldUntilGo(file);
        CloseHandle(handle);
        return told ? 0 : 4;
    }
#endif
    const bool reading = kind == "reading";
    const io::Holder as = reading ? io::Holder::JoinReading : kind == "join" ? io::Holder::Join : io::Holder::Repair;
    const io::HeldHandle held = io::OpenHeld(file.c_str(), reading ? io::HoldMode::Read : io::HoldMode::Update, as);
    if (!held.file) return 3;
    return HoldUntilGo(file) ? 0 : 4;
}
