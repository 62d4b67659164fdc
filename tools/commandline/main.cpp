// mireltio-avi: exports AVI videos through the Mireltio_AVI module, playing
// the host application's part. The module writes every video; this program
// loads it, makes the frames and calls its script functions by name. Only
// `repair` and `join` write into a file themselves: an unfinished export's
// index and counts, and the frames of finished exports after one another,
// through the module's own layout code.
//
// Exit status: 0 done, 1 failed (one "mireltio-avi: error:" line), 2 a wrong
// command line (one such line too), 130 or 143 interrupted (Ctrl+C or
// SIGTERM: the video so far finished, one "mireltio-avi: interrupted:"
// line). Results go to standard output (probe's report); progress and the
// summary line go to standard error, so that an output of /dev/stdout stays
// a clean video. The commands themselves are in Commands.h, their options
// in Options.h.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "tools/commandline/CommandLineChecks.h"
#include "tools/commandline/Options.h"
#include "tools/commands/Commands.h"
#include "tools/system/ExecutablePath.h"
#include "tools/system/Interrupt.h"

namespace {

using tool::kUsage;
using tool::command::Fail;
namespace command_line = tool::command_line;

// The ways a user asks for help besides --help: /? or -? anywhere, for the
// tool or for the command before it.
std::vector<std::string> Words(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    for (std::string& word : words)
        if (word == "/?" || word == "-?") word = "--help";
    return words;
}

// Reads `words` into `line`: its exit status when the run ends here (help,
// the version, or a refusal said), or -1 when a command is to run.
int Parse(command_line::CCommandLine& line, const std::vector<std::string>& words) {
    CLI::App& app = line.App();
    for (const std::string& wrong : {command_line::UnknownCommand(app, words), command_line::MissingValue(app, words)})
        if (!wrong.empty()) return Fail(wrong, kUsage);
    std::vector<std::string> reversed(words.rbegin(), words.rend());  // as CLI11 takes a vector: the last word first
    try {
        app.parse(reversed);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& wrong) {
        return Fail(command_line::Refused(app, wrong, words), kUsage);
    }
    if (const std::string left = command_line::LeftOver(app); !left.empty()) return Fail(left, kUsage);
    if (!line.Parsed()) return Fail(command_line::NoCommand(app), kUsage);
    if (const std::string problem = line.Problem(); !problem.empty()) return Fail(problem, kUsage);
    return -1;
}

int Run(int argc, char** argv) {
    command_line::CCommandLine line;
    if (argc == 2 && std::string(argv[1]) == "help") {
        std::fputs(line.App().help().c_str(), stdout);
        return 0;
    }
    if (const int ended = Parse(line, Words(argc, argv)); ended >= 0) return ended;
    return line.Run();
}

}  // namespace

int main(int argc, char** argv) {
    // What memory cannot hold ends the run with one line, never an abort; an
    // export under way has already been closed by then.
    try {
        std::vector<std::string> arguments = tool::CommandLine(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        return tool::EndOfRun(Run(static_cast<int>(arguments.size()), pointers.data()));
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
