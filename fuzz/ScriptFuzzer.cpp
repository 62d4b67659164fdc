// Coverage-guided fuzzing of the module through its script functions.
//
// The input is decoded into a host (each called host function normal,
// hidden or refusing) and a sequence of script calls with arbitrary
// arguments. After every call: no temporary may be left in the host, and a
// stream closed with a true answer must be a consistent file.
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "host/PelloxHost.h"
#include "plugin/Exports.h"
#include "probe/AviProbe.h"

using pellox::ScriptArg;

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Reads the input from the front; zeros once it is used up.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_at >= m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | Byte();
        return v;
    }
    // Small values most of the time, any 32-bit value sometimes.
    std::int32_t Int() {
        const std::uint8_t kind = Byte();
        if (kind < 200) return static_cast<std::int32_t>(kind % 20) - 2;
        return static_cast<std::int32_t>(U32());
    }
    float Float() {
        static constexpr float kRates[] = {25.0f, 0.1f, 24.0f, 1e6f, 1000001.0f, 0.0f, -1.0f, 1e-4f, NAN, INFINITY, 0.5f};
        const std::uint8_t kind = Byte();
        if (kind < 200) return kRates[kind % (sizeof kRates / sizeof kRates[0])];
        const std::uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

pellox::ScriptEntry Entry(const std::string& exportName) {
    if (exportName == "ExtOpenStream") return &ExtOpenStream;
    if (exportName == "ExtAddFrame") return &ExtAddFrame;
    if (exportName == "ExtCloseStream") return &ExtCloseStream;
    return nullptr;
}

// A directory of this process for the files written, removed at exit.
struct OutputDirectory {
    OutputDirectory()
        : path((std::filesystem::temp_directory_path() / ("mireltio-fuzz-" + std::to_string(getpid()))).string()) {
        std::filesystem::create_directories(path);
    }
    ~OutputDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

const std::string& OutputDir() {
    static const OutputDirectory dir;
    return dir.path;
}

class Session {
    // How the host offers each called function, from one input byte modulo 8.
    static constexpr std::uint8_t kHidden = 0;
    static constexpr std::uint8_t kRefusing = 1;
    static constexpr std::uint8_t kNormal = 2;  // and every other value

public:
    Session(Input& in) : m_in(in) {
        for (HostFn fn : kCalledHostFunctions) {
            // Mostly normal; an input that has run out leaves the rest normal.
            const std::uint8_t mode = m_in.Done() ? kNormal : m_in.Byte() % 8;
            if (mode == kHidden) m_host.Hide(fn);
            if (mode == kRefusing) m_host.Refuse(fn);
            // Without a working "var.Delete" temporaries stay with the host by design.
            if ((mode == kHidden || mode == kRefusing) && fn == HostFn::var_Delete) m_keepsTemporaries = true;
        }
        m_host.SetEntryLookup(&Entry);
        if (!ExtInitPlugin(&pellox::Host::Resolve, m_host.ID())) Fail("binding refused");
    }

    ~Session() { ExtShutdown(); }  // leaves theApp closed for the next input

    void Run() {
        while (!m_in.Done()) Step();
    }

private:
    std::string FileName() {
        switch (m_in.Byte() % 4) {
            case 0: return "";
            case 1: return OutputDir() + "/no/such/dir/x.avi";
            default: return OutputDir() + "/out.avi";
        }
    }

    ScriptArg AnyArg() {
        switch (m_in.Byte() % 6) {
            case 0: return ScriptArg::String(FileName());
            case 1: return ScriptArg::Float(m_in.Float());
            case 2: return ScriptArg::Bool(m_in.Byte() & 1);
            case 3: return ScriptArg::VarId(Frame());
            default: return ScriptArg::Int(m_in.Int());
        }
    }

    // A map handle: of the open stream's size, of any small size, of another
    // type, null, or a handle that names nothing.
    PVarHandle Frame() {
        switch (m_in.Byte() % 6) {
            case 0: return nullptr;
            case 1: return reinterpret_cast<PVarHandle>(std::uintptr_t{0xFFFF} + m_in.Byte());
            case 2: return m_host.NewVariable(VARTYPE_INT);
            case 3: return m_host.NewColourMap(m_in.Byte() % 17, m_in.Byte() % 17, m_in.Byte() % 5);
            default: {
                const std::int32_t w = m_nx > 0 && m_nx * m_ny <= 4096 ? m_nx : 1 + m_in.Byte() % 16;
                const std::int32_t h = m_nx > 0 && m_nx * m_ny <= 4096 ? m_ny : 1 + m_in.Byte() % 16;
                PVarHandle hMap = m_host.NewColourMap(w, h);
                std::uint32_t* p = m_host.Pixels(hMap);
                for (std::int32_t k = 0; k < w * h; ++k) p[k] = m_in.Byte() * 0x010203u;
                return hMap;
            }
        }
    }

    pellox::ScriptResult Call(const char* name, const std::vector<ScriptArg>& args) {
        const std::size_t live = m_host.LiveVariables();
        const pellox::ScriptResult r = m_host.Call(name, args);
        if (!m_keepsTemporaries && m_host.LiveVariables() != live) Fail("a call left a variable in the host");
        return r;
    }

    void Step() {
        switch (m_in.Byte() % 8) {
            case 0:
            case 1: {  // OpenStream, usually with the five arguments
                std::vector<ScriptArg> args;
                if (m_in.Byte() % 4 != 0) {
                    const std::int32_t nx = m_in.Int(), ny = m_in.Int();
                    args = {ScriptArg::String(FileName()), ScriptArg::Int(nx), ScriptArg::Int(ny),
                            ScriptArg::Int(m_in.Int()), ScriptArg::Float(m_in.Float())};
                    if (Call("Mireltio_AVI.OpenStream", args).value) m_nx = nx, m_ny = ny;
                    return;
                }
                for (int n = m_in.Byte() % 7; n > 0; --n) args.push_back(AnyArg());
                Call("Mireltio_AVI.OpenStream", args);
                return;
            }
            case 2:
            case 3:
            case 4: {
                std::vector<ScriptArg> args;
                if (m_in.Byte() % 8 == 0) {
                    for (int n = m_in.Byte() % 3; n > 0; --n) args.push_back(AnyArg());
                } else {
                    args = {ScriptArg::VarId(Frame())};
                }
                Call("Mireltio_AVI.AddFrame", args);
                return;
            }
            case 5: {
                const pellox::ScriptResult r = Call("Mireltio_AVI.CloseStream", {});
                if (r.value) CheckFile();
                m_nx = m_ny = 0;
                return;
            }
            case 6: {  // an entry point with no argument list
                static const char* const kNames[] = {"Mireltio_AVI.OpenStream", "Mireltio_AVI.AddFrame",
                                                     "Mireltio_AVI.CloseStream"};
                PVarHandle hRval = m_host.NewVariable(VARTYPE_BOOL);
                const std::size_t live = m_host.LiveVariables();
                m_host.CallEntry(kNames[m_in.Byte() % 3], hRval, nullptr);
                if (!m_keepsTemporaries && m_host.LiveVariables() != live) Fail("a call left a variable in the host");
                m_host.DeleteVariable(hRval);
                return;
            }
            default:
                ExtShutdown();
                m_nx = m_ny = 0;
                return;
        }
    }

    void CheckFile() {
        const probe::AviReport report = probe::ProbeAvi(OutputDir() + "/out.avi");
        if (!report.Consistent()) {
            std::fputs(probe::Describe(report).c_str(), stderr);
            Fail("a stream closed with a true answer is not a consistent file");
        }
    }

    Input& m_in;
    pellox::Host m_host;
    bool m_keepsTemporaries = false;
    std::int32_t m_nx = 0, m_ny = 0;
};

}  // namespace

// Files larger than this cannot be written: a stream declared absurdly long
// (its OpenDML super index reserves room for every RIFF) then ends in the
// module's write failure instead of gigabytes on the disk. Run with
// -handle_xfsz=0, so that libFuzzer leaves SIGXFSZ ignored.
constexpr rlim_t kFileSizeLimit = rlim_t{64} << 20;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Session session(in);
    session.Run();
    return 0;
}
