/*
 * Strips the fields that concern one connection only from a request or response head. It first
 * collects every token listed in any Connection field, then erases those tokens and a fixed set of
 * per-connection fields.
 */
#include "hopbyhop.h"

#include <boost/beast/core/string.hpp>

#include <string>
#include <vector>

namespace beast = boost::beast;
namespace http = beast::http;

template <bool isRequest>
void removeHopByHop(http::header<isRequest> &head)
{
    std::vector<std::string> listed;
    for (const auto &field : head) {
        if (field.name() != http::field::connection)
            continue;
        std::string value(field.value());
        std::size_t start = 0;
        // Using <= lets the text after the last comma be read too. For "close, Upgrade", the loop
        // yields "close" and then "Upgrade", and start ends at size+1.
        while (start <= value.size()) {
            auto end = value.find(',', start);
            if (end == std::string::npos)
                end = value.size();
            std::string token = value.substr(start, end - start);
            token.erase(0, token.find_first_not_of(" \t"));
            token.erase(token.find_last_not_of(" \t") + 1);
            if (!token.empty())
                listed.push_back(token);
            start = end + 1;
        }
    }
    for (const std::string &name : listed) {
        // Transfer-Encoding and Content-Length stay even when listed, since they frame the body
        // that is passed on.
        if (!beast::iequals(name, "transfer-encoding") && !beast::iequals(name, "content-length"))
            head.erase(name);
    }
    // Not Trailer: it announces the trailer fields, which pass on with the chunked body they end.
    for (const char *name :
        {"Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authorization", "Proxy-Authenticate", "TE", "Upgrade"})
        head.erase(name);
}

// These explicit instantiations match the extern declarations in the header; only these two forms
// are built.
template void removeHopByHop<true>(http::header<true> &);
template void removeHopByHop<false>(http::header<false> &);
