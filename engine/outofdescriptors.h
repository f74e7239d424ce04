#pragma once

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

// Whether an error says this machine ran out of descriptors or sockets (not that a peer failed). Compared through
// asio's portable names, so that Winsock's WSAEMFILE and WSAENOBUFS read the same as EMFILE and ENOBUFS.
inline bool outOfDescriptors(const boost::system::error_code &error)
{
    return error == boost::asio::error::no_descriptors || error == boost::system::errc::too_many_files_open_in_system
        || error == boost::asio::error::no_buffer_space || error == boost::asio::error::no_memory;
}
