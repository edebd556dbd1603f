/*
 * Lets makeWriter create the JSON writer without seeing its class.
 */
#pragma once

#include "writers/writers.h"

namespace qpwcat {

std::unique_ptr<Writer> makeJsonWriter(bool raw);

} // namespace qpwcat
