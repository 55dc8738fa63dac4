#pragma once

#include "ui/sftp/SFTPSessionScreenParts.hpp"

namespace kestrix {

// The browser's own views in every place of the session screen.
SFTPSessionScreenParts standardSFTPSessionScreenParts();

}  // namespace kestrix
