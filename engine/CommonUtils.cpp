#include "engine/CommonUtils.h"

#include <unistd.h>

#include <algorithm>

#include "core/ByteSource.h"
#include "core/ByteUtils.h"
#include "core/ChildRun.h"

int CommonUtils::searchBytes(const unsigned char* hay, unsigned long hayLen, const unsigned char* needle,
                             unsigned long needleLen) {
    if (needleLen == 0) return 0;
    if (hay == nullptr || needleLen > hayLen) return -1;
    const size_t at = kiv::findBytes(hay, hayLen, needle, needleLen);
    return at == SIZE_MAX ? -1 : static_cast<int>(at);
}

std::string CommonUtils::getValueOf(const std::string& key, const std::string& json) {
    size_t k = json.find("\"" + key + "\"");
    if (k == std::string::npos) return "";
    std::string rest = json.substr(k);
    size_t colon = rest.find(':');
    if (colon == std::string::npos) return "";
    std::string value = rest.substr(colon + 1);
    size_t end = value.find(",\"");
    if (end != std::string::npos) value = value.substr(0, end);
    if (value.find('"') != std::string::npos) {
        // A quoted value: the text between its quotes. A closing brace after the last quote
        // belongs to the object, one before it to the value ("x}" stays "x}").
        if (!value.empty() && value.back() == '}' && value.size() >= 2 && value[value.size() - 2] == '"')
            value.pop_back();
        return value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string();
    }
    if (!value.empty() && value.back() == '}') value.pop_back();
    return value;
}

std::string CommonUtils::getCurrentDir() {
    char buf[4096];
    if (getcwd(buf, sizeof buf) == nullptr) return "";
    std::string dir(buf);
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
    return dir;
}

// Written by hand: a regular expression over a very long run of blanks recurses deep enough
// to overflow the stack. Each whitespace run is enclosed in double quotes and every bracket
// gets a backslash, as the archiver's old command lines expected.
void CommonUtils::replaceSpaceInPath(std::string& path) {
    std::string out;
    out.reserve(path.size() + 8);
    for (size_t i = 0; i < path.size();) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (kiv::isAsciiSpace(c)) {
            out += '"';
            while (i < path.size() && kiv::isAsciiSpace(static_cast<unsigned char>(path[i]))) out += path[i++];
            out += '"';
            continue;
        }
        if (std::strchr("()[]{}", c) != nullptr && c != '\0') out += '\\';
        out += path[i++];
    }
    path.swap(out);
}

std::string CommonUtils::executeCommandAndGetOutput(const std::vector<std::string>& argv) {
    std::vector<char> bytes;
    if (!executeCommandAndGetOutputChar(argv, bytes)) return "";
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes)
        if (c != '\0') out += c;
    return out;
}

bool CommonUtils::executeCommandAndGetOutputChar(const std::vector<std::string>& argv, std::vector<char>& output,
                                                 size_t maxBytes, int* exitStatus) {
    kiv::RunLimits limits;
    limits.outputCap = maxBytes;
    kiv::RunResult run = kiv::ChildRun::run(argv, limits);
    if (!run.started) return false;
    if (output.empty())
        output = std::move(run.output);
    else
        output.insert(output.end(), run.output.begin(), run.output.end());
    if (exitStatus) *exitStatus = run.status;
    return true;
}

std::istream& CommonUtils::safeGetline(std::istream& is, std::string& line, size_t maxLen) {
    line.clear();
    std::istream::sentry se(is, true);
    std::streambuf* sb = is.rdbuf();
    if (sb == nullptr) {
        is.setstate(std::ios::badbit);
        return is;
    }
    for (;;) {
        int c = sb->sbumpc();
        switch (c) {
            case '\n':
                return is;
            case '\r':
                if (sb->sgetc() == '\n') sb->sbumpc();
                return is;
            case std::streambuf::traits_type::eof():
                if (line.empty()) is.setstate(std::ios::eofbit);
                return is;
            default:
                line += static_cast<char>(c);
                // An overlong line: one character past the cap tells the caller so, and the
                // rest of a line without breaks (a multi-gigabyte binary) is never read.
                if (line.size() > maxLen) return is;
        }
    }
}

bool CommonUtils::removeSpace(std::string& text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return true;
}

bool CommonUtils::compare2ArrayUsingXor(const unsigned char* a, const unsigned char* b, int count) {
    for (int i = 0; i < count; ++i)
        if ((a[i] ^ b[i]) != 0) return false;
    return true;
}
