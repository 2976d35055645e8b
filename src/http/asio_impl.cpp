// SPDX-License-Identifier: Apache-2.0
// The one translation unit that compiles Asio, Asio's TLS layer and Beast; every other file is
// built with BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
