#pragma once
// Why a file was refused, for the message on standard error: the viewer's
// verdict comes from the open itself, this only explains it.

#include <string>

#include "image/byte_view.h"

namespace korvane::dump {

// For "Could not open file!": the system's error, or what kind of file it is.
std::string OpenFailureReason(const std::string& path);

// For "Not a valid PE file!": which of the header checks the file fails.
std::string InvalidImageReason(const std::string& path);
// The same for bytes already in memory.
std::string InvalidImageReason(ByteView bytes);

}  // namespace korvane::dump
