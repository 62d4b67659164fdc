/*
 * Finds what is wrong with a command line and returns it as one line of text, an empty string
 * meaning that nothing is wrong. UnknownCommand and MissingValue look at the raw words and need
 * only the declared options, so they can run before the parse. LeftOver, ArgumentTooMany, Refused
 * and SeeHelp depend on what the parse left in the app, such as which command was parsed.
 * WholeNumber stands apart and converts one option's text. No state is kept between calls.
 */
#include "tools/commandline/CommandLineChecks.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace tool::command_line {

namespace {

// The options of the tool and of its commands, a command's after the tool's.
std::vector<const CLI::Option*> AllOptions(const CLI::App& app) {
    std::vector<const CLI::Option*> options = app.get_options();
    // An empty filter makes CLI11 list every declared command; without an argument it would list
    // only the parsed ones, and there are none before the parse.
    for (const CLI::App* command : app.get_subcommands({})) {
        const std::vector<const CLI::Option*> own = command->get_options();
        options.insert(options.end(), own.begin(), own.end());
    }
    return options;
}

// The option among `options` that `word` names ("-o", "--output",
// "--output=x.avi"); null for none.
const CLI::Option* OptionNamed(const std::vector<const CLI::Option*>& options, const std::string& word) {
    // Without a '=', find gives npos and substr keeps the whole word; "--output=x.avi" is cut to
    // "--output".
    const std::string name = word.substr(0, word.find('='));
    for (const CLI::Option* option : options) {
        // A positional is never typed by its name, so a word must not match one.
        if (option->get_positional()) continue;
        for (const std::string& longName : option->get_lnames())
            if (name == "--" + longName) return option;
        for (const std::string& shortName : option->get_snames())
            if (name == "-" + shortName) return option;
    }
    return nullptr;
}

// Searches the options of all commands, whichever was parsed. Where several declare the same name,
// the first in the list is returned, the tool's own before a command's.
const CLI::Option* OptionNamed(const CLI::App& app, const std::string& word) {
    return OptionNamed(AllOptions(app), word);
}

// False for null, so the result of OptionNamed can be passed without a test. A flag expects no
// items and gives false too.
bool TakesValue(const CLI::Option* option) { return option && option->get_items_expected_min() > 0; }

// The command that was parsed; null for none.
const CLI::App* ParsedCommand(const CLI::App& app) {
    for (const CLI::App* command : app.get_subcommands({}))
        if (command->parsed()) return command;
    return nullptr;
}

// "demo, encode, probe, repair, join and verify".
std::string CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    std::string list;
    // The test for the first name comes before the one for the last, so a single name gets no "
    // and " before it.
    for (std::size_t n = 0; n < names.size(); ++n)
        list += (n == 0 ? "" : n + 1 == names.size() ? " and " : ", ") + names[n];
    return list;
}

bool IsCommand(const CLI::App& app, const std::string& word) {
    const std::vector<const CLI::App*> commands = app.get_subcommands({});
    return std::any_of(commands.begin(), commands.end(), [&](const CLI::App* c) { return c->get_name() == word; });
}

}  // namespace

std::string SeeHelp(const CLI::App& app) {
    const CLI::App* command = ParsedCommand(app);
    return " (see mireltio-avi " + (command ? command->get_name() + " " : std::string()) + "--help)";
}

// The first word that is neither an option nor an option's value decides; the words after it are
// the command's arguments and are not looked at.
std::string UnknownCommand(const CLI::App& app, const std::vector<std::string>& words) {
    for (std::size_t k = 0; k < words.size(); ++k) {
        // In "--fps 25 encode" the 25 is stepped over and encode is found, although --fps belongs
        // to a command. "--fps=25" carries its value, so the next word is looked at by itself.
        if (words[k].find('=') == std::string::npos && TakesValue(OptionNamed(app, words[k]))) {
            ++k;  // its value
            continue;
        }
        if (words[k].starts_with("-")) continue;
        if (IsCommand(app, words[k])) return {};
        return "unknown command '" + words[k] + "': the commands are " + CommandNames(app) +
               " (see mireltio-avi --help)";
    }
    return {};
}

std::string MissingValue(const CLI::App& app, const std::vector<std::string>& words) {
    for (std::size_t k = 0; k < words.size(); ++k) {
        const CLI::Option* option = OptionNamed(app, words[k]);
        // A word with '=' counts as having its value, even when nothing follows the sign.
        if (!TakesValue(option) || words[k].find('=') != std::string::npos) continue;
        // Only a word that names a declared option is refused as a value: "--first --count" stops
        // here, while "--first -5" passes and leaves the -5 to later checks.
        if (k + 1 == words.size() || OptionNamed(app, words[k + 1]))
            return words[k] + " needs a value (see mireltio-avi --help)";
        ++k;
    }
    return {};
}

std::string LeftOver(const CLI::App& app) {
    // True also collects what the parsed command left over, not just the tool itself.
    const std::vector<std::string> left = app.remaining(true);
    if (left.empty()) return {};
    const std::string& word = left.front();
    const CLI::App* command = ParsedCommand(app);
    const std::string of = command ? " of " + command->get_name() : std::string();
    // One of the command's own, given before it: a command's options come after its name.
    if (command && OptionNamed(command->get_options(), word) && !OptionNamed(app.get_options(), word))
        return word.substr(0, word.find('=')) + " is an option of " + command->get_name() + ": give it after " +
               command->get_name() + SeeHelp(app);
    // A lone "-" is no option and is reported as an argument.
    if (word.starts_with("-") && word.size() > 1) return "unknown option " + word + of + SeeHelp(app);
    return ArgumentTooMany(app, word);
}

std::string ArgumentTooMany(const CLI::App& app, const std::string& word) {
    const CLI::App* command = ParsedCommand(app);
    return "'" + word + "' is not an argument" + (command ? " of " + command->get_name() : std::string()) + SeeHelp(app);
}

std::string Refused(const CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& words) {
    // The one refusal left to the parser: an option of one value given twice.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // The words are searched again so that the option is named as the user spelled it, "-o" or
        // "--output".
        for (const std::string& word : words) {
            const CLI::Option* option = OptionNamed(app, word);
            if (option && option->get_items_expected_max() == 1 && option->count() > 1)
                return word.substr(0, word.find('=')) + " is given more than once: give it once" + SeeHelp(app);
        }
    }
    // A flag written with a value, such as "--quiet=1".
    for (const std::string& word : words) {
        const CLI::Option* option = OptionNamed(app, word);
        if (option && !TakesValue(option) && word.find('=') != std::string::npos)
            return word.substr(0, word.find('=')) + " takes no value" + SeeHelp(app);
    }
    return "the command line cannot be read as it is" + SeeHelp(app);
}

std::string NoCommand(const CLI::App& app) {
    return "give a command: " + CommandNames(app) + " (see mireltio-avi --help)";
}

// On a refusal `value` is left as it was.
std::string WholeNumber(const std::string& option, const std::string& text, long long least, long long most,
                        long long& value) {
    // A bound that only the type sets is not said.
    const bool lowest = least <= std::numeric_limits<int>::min(), highest = most >= std::numeric_limits<int>::max();
    // Bounds of 1 and 1024 give " from 1 to 1024", a least of 0 with an open top gives " 0 or
    // more", and two open bounds give nothing.
    const std::string range = lowest && highest ? ""
                              : highest         ? " " + std::to_string(least) + " or more"
                                                : " from " + std::to_string(least) + " to " + std::to_string(most);
    const std::string wanted = option + " must be a whole number" + range;
    const std::size_t sign = text.starts_with("-") ? 1 : 0;
    // The size test catches "" and "-", which hold no digit at all. The digits test refuses "+5",
    // " 5" and "12x", so strtoll below needs no end pointer.
    if (text.size() == sign || text.find_first_not_of("0123456789", sign) != std::string::npos)
        return wanted + ", not '" + text + "'";
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    // On overflow strtoll returns the nearest limit of long long. Where `most` is that limit, as
    // for --start-number, only errno shows that the number was too large.
    if (errno == ERANGE || number < least || number > most) return wanted + ", not " + text;
    value = number;
    return {};
}

}  // namespace tool::command_line
