// SPDX-License-Identifier: MIT
#include "request_checks.h"

#include <cstddef>

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Decimal digits only, no sign, no leading blanks or zeros: the port as a browser writes it.
bool readPort(std::string_view text, int& port) {
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return false;
    port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port <= 65535;
}

// A well-formed UTF-8 sequence starts at text[at]; its length, or 0.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    std::size_t length = c < 0x80                 ? 1
                         : c >= 0xC2 && c <= 0xDF ? 2
                         : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4
                                                  : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
    const auto second = static_cast<unsigned char>(text[at + 1 < text.size() ? at + 1 : at]);
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) ||
        (c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

} // namespace

bool hostAllowed(std::string_view host, const ServedNames& served) {
    std::string_view name = host;
    int port = 80;
    // "[::1]:8192" keeps its brackets as the name; "name:8192" splits at its one colon.
    const std::size_t close = host.rfind(']');
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        name = host.substr(0, colon);
        if (!readPort(host.substr(colon + 1), port)) return false;
    }
    if (name.empty() || port != served.port) return false;
    for (const std::string& known : served.names)
        if (sameName(name, known)) return true;
    return false;
}

bool originAllowed(std::string_view origin, const ServedNames& served) {
    if (origin.empty()) return true;
    constexpr std::string_view scheme = "http://";
    if (origin.substr(0, scheme.size()) != scheme) return false;
    return hostAllowed(origin.substr(scheme.size()), served);
}

bool tokenMatches(std::string_view given, std::string_view token) {
    if (token.empty()) return true;
    unsigned differ = given.size() == token.size() ? 0 : 1;
    for (std::size_t i = 0; i < token.size(); ++i)
        differ |= static_cast<unsigned char>(i < given.size() ? given[i] : 0) ^
                  static_cast<unsigned char>(token[i]);
    return differ == 0;
}

bool markLabelAllowed(std::string_view label) {
    if (label.size() > kMarkLabelMax) return false;
    for (std::size_t at = 0; at < label.size();) {
        const auto c = static_cast<unsigned char>(label[at]);
        if (c < 0x20 || c == 0x7F) return false;
        const std::size_t length = utf8Length(label, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}
