/*
 * Declares the whole command line on one CLI11 app and runs the command that was read. The
 * constructor ties each option to a member, and the parse then fills those members, most numbers
 * as plain text. Problem checks that the parsed command has what it needs and converts the texts
 * into the values that the commands take. Run hands these values to the command's function. The
 * order is therefore construct, parse, check that Parsed is not null, Problem, then Run.
 */
#include "tools/commandline/Options.h"

#include <limits>
#include <tuple>

#include "tools/commandline/CommandLineChecks.h"
#include "tools/words/Words.h"

namespace tool::command_line {

namespace {

constexpr int kMostJobs = 1024;  // each worker holds a frame: a sanity bound, far past any gain
constexpr const char* kOverwriteHelp =
    "write over an existing file: a finished or unfinished video, or any other (never an input, the module or a "
    "read-only file)";
constexpr const char* kJobsHelp =
    "threads that prepare frames ahead of the export (default: the processors available; 1: none, "
    "each frame prepared on the export thread)";
constexpr const char* kFpsHelp = "frames per second, such as 25 or 30000/1001";

}  // namespace

CCommandLine::CCommandLine()
    : m_app{"Exports uncompressed AVI videos through the Mireltio_AVI plug-in module, loaded from its file\n"
            "and driven through its script functions as the host application does.",
            "mireltio-avi"} {
    // MIRELTIO_VERSION has to be a string literal, since it is joined to the text before it at
    // compile time.
    m_app.set_version_flag("-V,--version", "mireltio-avi " MIRELTIO_VERSION);
    // A line without a command passes the parser, so that NoCommand can word the refusal.
    m_app.require_subcommand(0, 1);
    // CLI11 copies this setting and the next into a subcommand when it is created, so both must be
    // made before the Add calls below.
    m_app.allow_extras();  // what is left over is said in the tool's words
    m_app.fallthrough();   // the common options also after the command
    // Left empty when not given; Common::ModulePath then looks beside the program.
    m_app.add_option("--module", m_common.module, "the module's file (default: next to this program)");
    m_app.add_flag("-q,--quiet", m_common.quiet, "no progress and no summary");
    // Read as text and checked in TakeNumbers. Empty means not given, which lets --quiet decide.
    m_app.add_option("--progress", m_common.progress,
                     "how progress is shown on standard error: auto (bar on a terminal, lines otherwise), bar, lines "
                     "(a plain line at most once a second), json (one object a line) or none");
    // The order of these calls is the order in which the commands are named in the help and in the
    // refusals that list them.
    AddDemo();
    AddEncode();
    AddProbe();
    AddRepair();
    AddJoin();
    AddVerify();
}

// Several commands tie their options to the same members of m_common. They cannot disturb each
// other, because one command at most is parsed and only its options are written.
void CCommandLine::WritesAVideo(CLI::App* command) {
    command->add_flag("-y,--overwrite", m_common.overwrite, kOverwriteHelp);
    command->add_flag("--no-space-check", m_common.noSpaceCheck,
                      "write even if the disk's free space is less than the video needs (a compressed or "
                      "network file system, whose free space says little)");
    command->add_option("--hashes", m_common.hashes,
                        "write the frames' framemd5 list (ffmpeg's, with its header) to this file as they are "
                        "exported");
    command->add_option("--md5", m_common.md5, "write the finished video's MD5 to this file, as md5sum does");
}

// See "Frame sequences" in the README.
void CCommandLine::TakesSequences(CLI::App* command) {
    // No default is shown or stored: an empty text is how TakeNumbers knows that the option was
    // not given.
    command->add_option("--start-number", m_numbers.startNumber,
                        "the number of a pattern's first file (default: the first of 0 to 4 that exists)");
    command->add_flag("--allow-gaps", m_sequences.allowGaps,
                      "go on when a numbered sequence lacks numbers or has one twice, with the files there are");
}

// capture_default_str copies the text that the member holds at this moment into the help, so the
// default must be in place before the call.
void CCommandLine::TakesJobs(CLI::App* command, const char* help) {
    command->add_option("--jobs", m_numbers.jobs, help)->capture_default_str();
}

void CCommandLine::AddDemo() {
    m_demo = m_app.add_subcommand("demo", "render a terrain fly-over of our own and export it");
    // Set before the option is declared, for the help to show it. The member is shared, so it
    // holds this name under the other commands as well, and a non-empty output does not prove that
    // -o was given.
    m_common.output = "flyover.avi";
    m_demo->add_option("-o,--output", m_common.output, "the video file to write")->capture_default_str();
    m_demo->add_option("--size", m_size, "frame size, WIDTHxHEIGHT")->capture_default_str();
    m_demo->add_option("--frames", m_numbers.frames, "number of frames of the fly-over")->capture_default_str();
    m_demo->add_option("--first", m_numbers.first, "render from this frame on (0-based), to continue a run or "
                                                   "render the fly-over in parts")
        ->capture_default_str();
    // Shows no captured default, because its text starts empty and stays so to mean "to the end".
    m_demo->add_option("--count", m_numbers.count, "render only this many frames from --first (default: to the end)");
    m_demo->add_option("--fps", m_common.fps, kFpsHelp)->capture_default_str();
    TakesJobs(m_demo, kJobsHelp);
    WritesAVideo(m_demo);
}

void CCommandLine::AddEncode() {
    m_encode = m_app.add_subcommand("encode", "turn a sequence of images into a video, in the order given");
    // Declared without a captured default, which would show demo's file name; Missing insists on
    // the option instead.
    m_encode->add_option("-o,--output", m_common.output, "the video file to write (needed)");
    m_encode->add_option("--fps", m_common.fps, kFpsHelp)->capture_default_str();
    TakesJobs(m_encode, kJobsHelp);
    WritesAVideo(m_encode);
    TakesSequences(m_encode);
    // A name without dashes makes a positional, and the vector behind it takes any number of
    // words.
    m_encode->add_option("images", m_images,
                         "images (PNG, JPEG, BMP, TGA, PPM, ...), all of one size: files, wildcards such as "
                         "frames/f*.png, patterns such as frames/f%04d.png, folders, or @LIST, a text file of "
                         "paths, one a line");
}

void CCommandLine::AddProbe() {
    m_probe = m_app.add_subcommand("probe", "describe an AVI file and check its structure");
    // A list even without --json, so that a second file reaches Problem and is refused there by
    // name.
    m_probe->add_option("file", m_probeFiles, "the AVI file (with --json, one or more)");
    m_probe->add_flag("--json", m_probeJson, "one JSON object a file, on a line of its own (README: probe --json)");
}

void CCommandLine::AddRepair() {
    m_repair = m_app.add_subcommand(
        "repair", "finish, in place, an export of the module that was cut short (its host killed, say)");
    // Holds one file; a second word is left over by the parse and refused by LeftOver.
    m_repair->add_option("file", m_repairRequest.file, "the AVI file");
    m_repair->add_flag("--salvage", m_repairRequest.salvage,
                       "of a damaged file, keep the whole frames before the damage and remove the rest");
    m_repair->add_option("--against", m_repairRequest.against,
                         "a list of framemd5 lines (framemd5's, or verify --hashes'): keep only the frames that "
                         "match their lines, from the first on");
}

void CCommandLine::AddJoin() {
    m_join = m_app.add_subcommand(
        "join", "append the frames of finished exports to the first one, in place, or join them into -o OUT: "
                "the result is the one export of all their frames");
    m_join->add_option("files", m_joinFiles,
                       "FIRST, then each PART, in order; as encode's images: files, wildcards such as part*.avi, "
                       "patterns, folders (their .avi files) or @LIST");
    // Kept in a member of its own, since m_common.output already holds demo's default and would
    // look like a given -o.
    m_join->add_option("-o,--output", m_joinOutput, "write the joined video to this file, every input left as it is");
    WritesAVideo(m_join);
    TakesSequences(m_join);
}

void CCommandLine::AddVerify() {
    m_verify = m_app.add_subcommand(
        "verify", "check that a video holds exactly its frames: against its images (PASS or FAIL), against saved "
                  "hash lists (--against), or print each frame's line of ffmpeg's framemd5");
    // verify reads a video and writes none, so it does not call WritesAVideo. Its --hashes and
    // --md5 go into the request, and only --overwrite shares the member of the other commands.
    command::VerifyRequest& request = m_verifyRequest;
    // Positionals are filled in the order of their declaration: the first word is the video and
    // the rest are images, so these two calls must keep their order.
    m_verify->add_option("video", request.video, "the AVI file");
    m_verify->add_option("images", request.images, "the images it must hold, as encode takes them");
    TakesSequences(m_verify);
    m_verify->add_option("--hashes", request.hashes, "write the frames' framemd5 lines to this file");
    m_verify->add_flag("-y,--overwrite", m_common.overwrite, kOverwriteHelp);
    m_verify->add_option("--against", request.against,
                         "a list of framemd5 lines (framemd5's, or --hashes'), the frames in order; more than one "
                         "for the parts of a joined video");
    m_verify->add_option("--md5", request.md5, "write the video's MD5 to this file, as md5sum does");
    m_verify->add_flag("--json", request.json, "the answer as one JSON object (README: verify --json)");
    // With 25 frames a task, task 2 renders frames 50 to 74.
    m_verify->add_option("--rerender", request.perTask,
                         "print only the tasks to render again, as Slurm's --array takes them, for tasks of this "
                         "many frames each (task t renders frames t x N to t x N + N - 1)")
        ->check(CLI::PositiveNumber);
    TakesJobs(m_verify, "threads that read and check frames (default: the processors available)");
}

// Compares nothing but the parsed state, so it gives null before the parse. The pointer it returns
// is one of the members, which lets Missing and Problem tell the commands apart by comparing
// pointers.
CLI::App* CCommandLine::Parsed() const {
    for (CLI::App* command : {m_demo, m_encode, m_probe, m_repair, m_join, m_verify})
        if (command->parsed()) return command;
    return nullptr;
}

// The numbers of the options into the commands' values; empty, or the line for the first wrong one.
std::string CCommandLine::TakeNumbers() {
    // Passing the limits of int makes WholeNumber leave the range out of its line. A negative
    // number passes here as well: "--frames -3" is stored as -3.
    constexpr long long kLeast = std::numeric_limits<int>::min(), kMost = std::numeric_limits<int>::max();
    long long value = 0;
    // The defaults are texts too and take the same path as given values, whichever command was
    // parsed.
    if (std::string wrong = WholeNumber("--jobs", m_numbers.jobs, 1, kMostJobs, value); !wrong.empty()) return wrong;
    m_common.jobs = static_cast<int>(value);
    // The tuples hold pointers, so the assignment in the loop reaches m_range itself. Their order
    // decides which of several wrong values is reported.
    for (const auto& [option, text, into] : {std::tuple{"--frames", &m_numbers.frames, &m_range.frames},
                                             std::tuple{"--first", &m_numbers.first, &m_range.first},
                                             std::tuple{"--count", &m_numbers.count, &m_range.count}}) {
        if (text->empty()) continue;  // --count not given: to the end
        if (std::string wrong = WholeNumber(option, *text, kLeast, kMost, value); !wrong.empty()) return wrong;
        *into = static_cast<int>(value);
    }
    // Kept apart from the loop because its value is a long long, not an int. Without the option
    // m_sequences.startNumber is left untouched.
    if (!m_numbers.startNumber.empty()) {
        if (std::string wrong = WholeNumber("--start-number", m_numbers.startNumber, 0,
                                            std::numeric_limits<long long>::max(), value);
            !wrong.empty())
            return wrong;
        m_sequences.startNumber = value;
    }
    // A name that is accepted here is known to Common::Progress later, which has no way to report
    // a wrong one.
    if (!m_common.progress.empty() && !ProgressStyleNamed(m_common.progress))
        return "--progress must be auto, bar, lines, json or none, not '" + m_common.progress + "'";
    return {};
}

// What the parsed command needs and was not given; empty when it has it all.
std::string CCommandLine::Missing() const {
    const CLI::App* command = Parsed();
    const std::string help = SeeHelp(m_app);
    // Asks whether the option was given, not whether the member is empty: AddDemo has already put
    // "flyover.avi" in it.
    if (command == m_encode && m_encode->count("--output") == 0) return "encode needs -o FILE, the video to write" + help;
    if (command == m_encode && m_images.empty())
        return "encode needs its images: files, wildcards, patterns, folders or @LIST" + help;
    if (command == m_probe && m_probeFiles.empty()) return "probe needs the AVI file" + help;
    if (command == m_repair && m_repairRequest.file.empty()) return "repair needs the AVI file" + help;
    if (command == m_verify && m_verifyRequest.video.empty()) return "verify needs the AVI file to check" + help;
    if (command == m_join && m_joinFiles.empty()) return words::kJoinNeedsParts + help;
    return {};
}

// Call it after a parse and before Run, as TakeNumbers, its last step, fills in the job count, the
// frame range and the start number. What is missing is reported before a wrong value.
std::string CCommandLine::Problem() {
    // probe describes one file, and gives programs an object for each of several.
    if (Parsed() == m_probe && !m_probeJson && m_probeFiles.size() > 1) return ArgumentTooMany(m_app, m_probeFiles[1]);
    if (std::string missing = Missing(); !missing.empty()) return missing;
    return TakeNumbers();
}

int CCommandLine::Run() {
    using namespace command;
    if (m_demo->parsed()) return Demo(m_common, m_size, m_range);
    if (m_join->parsed()) return Join(m_common, m_joinFiles, m_joinOutput, m_sequences);
    if (m_encode->parsed()) return Encode(m_common, m_images, m_sequences);
    if (m_repair->parsed()) return Repair(m_common, m_repairRequest);
    if (m_verify->parsed()) {
        // The sequence options are read into m_sequences, which encode and join use as well. They
        // are copied only now, when TakeNumbers has set the start number.
        m_verifyRequest.sequences = m_sequences;
        return Verify(m_common, m_verifyRequest);
    }
    // Reached for probe, but also when no command was parsed, so the caller has to rule that out
    // with Parsed first.
    return Probe(m_probeFiles, m_probeJson);
}

}  // namespace tool::command_line
