// Texts as the tests compare them: recorded host calls and reports.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "hostapi/HostFunctions.h"

using Strings = std::vector<std::string>;

inline Strings Repeat(const std::string& text, std::size_t times) { return Strings(times, text); }

inline Strings Concat(std::initializer_list<Strings> parts) {
    Strings all;
    for (const Strings& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

template <class T>
std::vector<T> Concat2(const std::vector<T>& a, const std::vector<T>& b) {
    std::vector<T> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Recorded host calls other than the reports.
inline Strings WithoutReports(const Strings& calls) {
    Strings rest;
    for (const std::string& call : calls)
        if (!call.starts_with("app.ReportError(")) rest.push_back(call);
    return rest;
}

// A test-name suffix for a host function: "var.CreateTemp" -> "var_CreateTemp".
inline std::string TestName(HostFn fn) {
    std::string name = HostFunctionName(fn);
    name[name.find('.')] = '_';
    return name;
}

// A test-name suffix for a count of frames added: "Added3".
struct AddedName {
    template <class Info>
    std::string operator()(const Info& info) const { return "Added" + std::to_string(info.param); }
};

// What the module reports at each call of a host function it could not bind:
// "CExtAPI::var_CreateTemp error - function not found".
inline std::string Missing(HostFn fn) { return "CExtAPI::" + TestName(fn) + " error - function not found"; }

// What the module reports when it refuses an operation:
// "CMireltio_AVIApp::OpenStream error:\r\n - invalid frame count".
inline std::string Refused(const std::string& operation, const std::string& reason) {
    return "CMireltio_AVIApp::" + operation + " error:\r\n - " + reason;
}

// The calls with each handle renamed by order of appearance (#a, #b, ...),
// for sequences whose handle numbers depend on what the host reused.
inline Strings Canonical(const Strings& calls) {
    static const std::regex handle("#[0-9]+");
    std::map<std::string, std::string> names;
    Strings renamed;
    for (const std::string& call : calls) {
        std::string out;
        auto last = call.cbegin();
        for (std::sregex_iterator it(call.begin(), call.end(), handle), end; it != end; ++it) {
            out.append(last, call.cbegin() + it->position());
            auto [name, fresh] = names.try_emplace(it->str(), "#");
            if (fresh) name->second += static_cast<char>('a' + names.size() - 1);
            out += name->second;
            last = call.cbegin() + it->position() + it->length();
        }
        out.append(last, call.cend());
        renamed.push_back(out);
    }
    return renamed;
}
