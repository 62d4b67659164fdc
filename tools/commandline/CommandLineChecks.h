// What is wrong with a command line, in the tool's own words: found in the
// words before the parser reads them, in what it leaves over, and for the
// few refusals of its own that remain (an option given twice). The parser
// is told nothing that it would refuse in its words: no option is
// "required", values are read as text and converted here.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace tool::command_line {

// The line for words whose first that is no option is no command; empty
// when it is one (or there is none).
std::string UnknownCommand(const CLI::App& app, const std::vector<std::string>& words);

// The line for an option that takes a value and is given none (the last
// word, or another option after it); empty when there is none.
std::string MissingValue(const CLI::App& app, const std::vector<std::string>& words);

// The line for the first word that the parsed command line left over (an
// unknown option, an argument too many); empty when none is left.
std::string LeftOver(const CLI::App& app);
// The line for `word`, an argument that the parsed command does not take.
std::string ArgumentTooMany(const CLI::App& app, const std::string& word);

// The line for what the parser refused of `words`.
std::string Refused(const CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& words);

// What follows a refusal: " (see mireltio-avi encode --help)" for the parsed
// command, " (see mireltio-avi --help)" for none.
std::string SeeHelp(const CLI::App& app);

// The line for a command line that names no command.
std::string NoCommand(const CLI::App& app);

// `text` as a whole number from `least` to `most` into `value`; empty, or
// the line for `option`'s value.
std::string WholeNumber(const std::string& option, const std::string& text, long long least, long long most,
                        long long& value);

}  // namespace tool::command_line
