#pragma once

#include <boost/beast/http/message.hpp>

// Removes the fields that concern one connection only, including those the Connection field names. Both the
// engine and the pool gateway pass messages on to another connection.
template <bool isRequest>
void removeHopByHop(boost::beast::http::header<isRequest> &head);

extern template void removeHopByHop<true>(boost::beast::http::header<true> &);
extern template void removeHopByHop<false>(boost::beast::http::header<false> &);
