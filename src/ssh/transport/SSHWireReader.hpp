#pragma once

// The wire codec lives with the client values (the payload encoders and the agent client use it too).
#include "ssh/core/SSHWireReader.hpp"
