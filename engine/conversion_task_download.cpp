#include <stdexcept>

#include "engine/conversion_task.h"

void ConversionTask::Download(const std::string& /*tempPath*/) {
  throw std::runtime_error("Downloading links is not available yet");
}
