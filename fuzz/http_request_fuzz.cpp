// SPDX-License-Identifier: MIT
// What aldlview serve reads of a request before the HTTP library does: the head's limits and
// framing, the Host and Origin checks, the token and a mark's label. An input whose first byte
// is odd is repeated past the head's limits, so the refusals of long heads are reached too.
#include "fuzz_check.h"

#include "reply_json.h"
#include "request_checks.h"
#include "request_head.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool isControl(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

void checkHead(const std::string& data) {
    const HeadCheck check = checkRequestHead(data.data(), data.size());
    require(check.skip <= data.size(), "the empty lines skipped are within the input");
    for (std::size_t i = 0; i < check.skip; ++i)
        require(data[i] == '\r' || data[i] == '\n', "only empty lines are skipped");
    if (check.state == HeadState::Complete) {
        require(check.skip + check.length <= data.size(), "a head is within the input");
        require(check.length <= kHeadMax, "a head taken is within the limit");
        const std::string_view head(data.data() + check.skip, check.length);
        require(head.size() >= 4 && head.substr(head.size() - 4) == "\r\n\r\n",
                "a head ends with an empty line");
        require(head.find("\r\n\r\n") == head.size() - 4, "a head ends at its first empty line");
        const std::size_t firstLine = head.find("\r\n");
        require(firstLine > 0 && firstLine < kRequestLineMax, "its request line is within limits");
        int lines = 0;
        for (std::size_t i = 0; i < head.size(); ++i) {
            const auto c = static_cast<unsigned char>(head[i]);
            if (c == '\r') {
                require(head[i + 1] == '\n', "every CR ends a line");
                ++lines;
                ++i;
                continue;
            }
            require(c != '\n' && !isControl(c), "no control character in a head taken");
        }
        require(lines - 1 <= kHeaderLinesMax + 1, "its lines are within the limit");
        // What follows the head (a body, the next request) does not change it.
        const std::string longer = data + "GET / HTTP/1.1\r\n\r\n";
        const HeadCheck again = checkRequestHead(longer.data(), longer.size());
        require(again.state == HeadState::Complete && again.length == check.length &&
                    again.skip == check.skip,
                "a whole head stays what it was when more bytes follow");
    }
    if (check.state == HeadState::Incomplete) {
        require(data.size() - check.skip < kHeadMax + 2, "an incomplete head is under the limit");
        for (std::size_t cut = 0; cut < data.size(); cut += 1 + data.size() / 16) {
            const HeadCheck part = checkRequestHead(data.data(), cut);
            require(part.state == HeadState::Incomplete, "a prefix of an incomplete head is too");
        }
    }
}

void checkNames(const std::string& text) {
    ServedNames served;
    served.names = {"localhost", "127.0.0.1", "[::1]", "192.168.43.17", "Car-Laptop"};
    served.port = 8192;
    if (hostAllowed(text, served)) {
        bool known = false;
        for (const std::string& name : served.names) {
            if (text.size() != name.size() + 5) continue;
            bool same = text.compare(name.size(), 5, ":8192") == 0;
            for (std::size_t i = 0; same && i < name.size(); ++i)
                same = std::tolower(static_cast<unsigned char>(text[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            known = known || same;
        }
        require(known, "a Host taken is a served name and the port");
    }
    if (originAllowed(text, served))
        require(text.empty() || (text.rfind("http://", 0) == 0 &&
                                 hostAllowed(std::string_view(text).substr(7), served)),
                "an Origin taken is this server's");
    require(tokenMatches(text, text), "a token matches itself");
    require(tokenMatches(text, ""), "no token wanted: anything goes");
    if (!text.empty()) require(!tokenMatches(text + "x", text), "a longer token is another");
    if (markLabelAllowed(text)) {
        require(text.size() <= kMarkLabelMax, "a label taken is short");
        for (const char c : text)
            require(!isControl(static_cast<unsigned char>(c)), "a label taken is one line");
    }
    std::string json;
    appendJsonString(json, text);
    for (const char c : json)
        require(!isControl(static_cast<unsigned char>(c)), "JSON strings carry no raw control");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    checkNames(input);
    if ((data[0] & 1) != 0 && !input.empty())
        while (input.size() < kRequestLineMax + kHeadMax + 64)
            input += input;
    checkHead(input);
    return 0;
}
