#pragma once

#include "module/version.h"

// Texts of this module that the host and the user see.
constexpr char kServerName[] = "Orvalen" ORVALEN_VERSION;
constexpr char kProductName[] = "Orvalen";
