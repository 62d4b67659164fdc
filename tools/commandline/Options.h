// The tool's command line: each command with its options, declared once,
// and the values they are read into, converted once the line is read so
// that a wrong one is said in the tool's words.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "tools/commands/Commands.h"

namespace tool::command_line {

class CCommandLine {
public:
    CCommandLine();  // every command and its options
    CCommandLine(const CCommandLine&) = delete;  // the options write into its members
    CCommandLine& operator=(const CCommandLine&) = delete;

    CLI::App& App() { return m_app; }
    // The command that was parsed; null for none.
    CLI::App* Parsed() const;
    // What the parsed command needs and was not given, or the first of its
    // values that is wrong: the line of the refusal; empty when none.
    std::string Problem();
    // Runs the parsed command; its exit status.
    int Run();

private:
    // The numbers of the options, as given.
    struct NumberTexts {
        std::string jobs = std::to_string(ProcessorsAvailable());
        std::string frames = "250", first = "0", count;
        std::string startNumber;
    };

    void AddDemo();
    void AddEncode();
    void AddProbe();
    void AddRepair();
    void AddJoin();
    void AddVerify();
    // What the commands that write a video share: how they treat what is
    // there, its disk, and the lists written beside it.
    void WritesAVideo(CLI::App* command);
    // What the commands that take numbered files share.
    void TakesSequences(CLI::App* command);
    void TakesJobs(CLI::App* command, const char* help);
    std::string TakeNumbers();
    std::string Missing() const;

    CLI::App m_app;
    CLI::App *m_demo = nullptr, *m_encode = nullptr, *m_probe = nullptr, *m_repair = nullptr, *m_join = nullptr,
             *m_verify = nullptr;
    command::Common m_common;
    NumberTexts m_numbers;
    command::SequenceOptions m_sequences;
    std::string m_size = "640x480";          // demo
    command::FrameRange m_range;             // demo
    std::vector<std::string> m_images;       // encode
    std::vector<std::string> m_probeFiles;   // probe
    bool m_probeJson = false;
    command::RepairRequest m_repairRequest;  // repair
    std::vector<std::string> m_joinFiles;    // join
    std::string m_joinOutput;
    command::VerifyRequest m_verifyRequest;  // verify
};

}  // namespace tool::command_line
