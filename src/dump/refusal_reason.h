#pragma once
// Why a file was refused, for the message on standard error: the viewer's
// verdict comes from the open itself, this only explains it.

#include <string>

namespace korvane::dump {

// For "Could not open file!": the system's error, or what kind of file it is.
std::string OpenFailureReason(const std::string& path);

// For "Not a valid PE file!": which of the header checks the file fails.
std::string InvalidImageReason(const std::string& path);

}  // namespace korvane::dump
