#pragma once

// The connection object of a network connection node's UDP protocol: it holds nothing and does nothing.

#include "net/CRefCountible.h"

class CUdpConnection_impl final : public CRefCountible {};
