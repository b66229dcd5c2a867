// Kept apart from the fatal report, so that a harness can link its own fatal_report and
// still describe errors as the program does.

#include <cstring>
#include <string>

#include "fatal_report.hpp"

std::string os_error_detail(int error) {
  std::string detail = std::strerror(error);
  detail += " (os error ";
  detail += std::to_string(error);
  detail += ')';
  return detail;
}
