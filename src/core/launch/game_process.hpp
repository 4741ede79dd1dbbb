#pragma once
// Games start through the shared process helper.
#include "common/process.hpp"

namespace core {

using GameProcessSpec = common::ProcessSpec;
using GameProcess = common::Process;
using common::ensure_executable;

}  // namespace core
