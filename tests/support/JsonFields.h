// The tool's JSON read by a parser nobody here wrote: Python's json module,
// strictly (support/JsonFields.py), each object's fields by their path
// ("frames.declared.strh", "differ[0][1]") with their values as JSON text
// ("12", "\"a.avi\"", "null", "true").
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Readers.h"

using JsonObject = std::map<std::string, std::string>;

// Every object among `text`'s lines (those that begin with "{"); `valid`
// false when one of them is not valid JSON.
inline std::vector<JsonObject> JsonObjects(const std::string& text, bool& valid, const std::string& folder) {
    const std::string input = folder + "/json-input.txt";
    {
        std::ofstream out(input, std::ios::binary);
        out << text;
    }
    const CommandResult r =
        RunCommand("python3 " + Quoted(MIRELTIO_JSON_FIELDS) + " <" + Quoted(input) + " 2>&1");
    valid = r.status == 0;
    std::vector<JsonObject> objects;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line == "object") {
            objects.emplace_back();
            continue;
        }
        const auto equals = line.find('=');
        if (!objects.empty() && equals != std::string::npos) objects.back()[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return objects;
}

// `text` as a JSON string's value is printed ("\"a.avi\"").
inline std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}
