// SPDX-License-Identifier: Apache-2.0
// The TLS side of the kr5 machines: one self-signed certificate, made at start, for all of them,
// with the old protocol versions and key size their firmware uses.
#pragma once

#include "common/result.h"

#include <boost/asio/ssl/context.hpp>

#include <memory>

namespace kestrium::farmsim {

common::Result<std::unique_ptr<boost::asio::ssl::context>> MakeMachineTls();

}  // namespace kestrium::farmsim
