#pragma once

// The connection object of a network connection node's HTTP protocol: it holds nothing and does nothing.

#include "net/CRefCountible.h"

class CHttpConnection_impl final : public CRefCountible {};
