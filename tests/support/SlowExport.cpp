// A host that exports slowly, for the tests of what other processes may do
// to a file while its export runs: it loads the module, opens a stream,
// adds the first frames, then announces itself by creating FILE.ready and
// waits until FILE.go exists before it adds the rest and closes.
//
//   slow_export MODULE FILE WIDTH HEIGHT DECLARED FIRST TOTAL
//
// Exit status 0 when every script call answered true.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "host/PelloxHost.h"
#include "host/PluginModule.h"
#include "support/Frames.h"

namespace {

bool AddFrames(pellox::Host& host, std::int32_t nx, std::int32_t ny, std::int32_t from, std::int32_t to) {
    using pellox::ScriptArg;
    for (std::int32_t k = from; k < to; ++k) {
        const PVarHandle hMap = MakeTestFrame(host, nx, ny, k);
        const bool ok = host.Call("Mireltio_AVI.AddFrame", {ScriptArg::VarId(hMap)}).value;
        host.DeleteVariable(hMap);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) return 2;
    const std::string module = argv[1], file = argv[2];
    const std::int32_t nx = std::atoi(argv[3]), ny = std::atoi(argv[4]), declared = std::atoi(argv[5]);
    const std::int32_t first = std::atoi(argv[6]), total = std::atoi(argv[7]);

    pellox::Host host;
    std::string error;
    auto plugin = pellox::PluginModule::Load(module, error);
    if (!plugin || !plugin->Initialise(host)) return 3;
    using pellox::ScriptArg;
    if (!host.Call("Mireltio_AVI.OpenStream", {ScriptArg::String(file), ScriptArg::Int(nx), ScriptArg::Int(ny),
                                               ScriptArg::Int(declared), ScriptArg::Float(25.0f)})
             .value)
        return 4;
    if (!AddFrames(host, nx, ny, 0, first)) return 5;

    std::ofstream(file + ".ready") << "ready\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!std::filesystem::exists(file + ".go")) {
        if (std::chrono::steady_clock::now() > deadline) return 6;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!AddFrames(host, nx, ny, first, total)) return 7;
    return host.Call("Mireltio_AVI.CloseStream", {}).value ? 0 : 8;
}
